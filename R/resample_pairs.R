# The null distribution: counts for random sets of items, drawn by the
# compiled resamplers.

#' Null distribution of close neighbouring pairs
#'
#' Draws `replicates` random sets of `sample_size` distinct items from the
#' population and returns, for each, the count that [adjacent_pairs()]
#' computes.
#'
#' Two generators draw the sets. `"subtractive"` (the default) is a
#' subtractive random generator seeded from `seed`, so a run is reproducible.
#' `seed = NULL` takes a seed from R's own generator, so that [set.seed()]
#' makes the run reproducible; an integer seed is used as given: a negative
#' one reseeds the generator, a non-negative one continues its stream. A long
#' run is made in chunks that hand the generator on, which gives the same
#' counts as one call, shows a progress bar when `progress` is `TRUE`, and can
#' be interrupted between chunks.
#'
#' `"clock"` draws with the C library's `rand()` reseeded from the clock at
#' every call, so its results cannot be reproduced; `seed` must then be
#' `NULL`, and the run is one call (chunks would reseed it).
#'
#' @inheritParams adjacent_pairs
#' @param sample_size The number of items in each random set, from 0 to the
#'   population size.
#' @param replicates The number of random sets, zero or more.
#' @param seed `NULL`, or a whole number for the subtractive generator.
#' @param generator `"subtractive"` or `"clock"`.
#' @param progress Show a progress bar during a long run?
#' @return An integer vector of `replicates` counts.
#' @seealso [pair_test()], which compares a real set with these counts.
#' @export
#' @examples
#' set.seed(1)
#' null <- resample_pairs(genes, sample_size = 40, replicates = 1000,
#'                        gap_limit = 50000)
#' table(null)
resample_pairs <- function(group, start, end, sample_size, replicates, gap_limit,
                           seed = NULL, generator = c("subtractive", "clock"),
                           progress = interactive()) {
  # Validate arguments
  population <- check_population(group, if (missing(start)) NULL else start,
                                 if (missing(end)) NULL else end)
  sample_size <- check_count(sample_size, "sample_size", 0, population$size,
                             max_label = "the population size")
  replicates <- check_count(replicates, "replicates", 0)
  gap_limit <- check_count(gap_limit, "gap_limit")
  generator <- check_choice(generator, "generator", c("subtractive", "clock"))
  progress <- check_flag(progress, "progress")
  if (generator == "clock" && !is.null(seed)) {
    stop_arg("`seed` must be NULL with the clock generator, which seeds itself from ",
             "the clock, not ", describe(seed), ".")
  }
  if (!is.null(seed)) seed <- check_count(seed, "seed")

  if (generator == "clock") {
    return(run_clock(population, sample_size, replicates, gap_limit))
  }
  run_subtractive(population, sample_size, replicates, gap_limit, seed, progress)$counts
}

# A negative seed from R's generator, so that set.seed() fixes the run.
seed_from_r <- function() -sample.int(int_max, 1L)

# Replicates per chunk: about a million draws, a few milliseconds of work, and
# never so few that copying the population into each call would dominate.
chunk_replicates <- function(sample_size, population_size) {
  draws <- max(1e6, 4 * population_size)
  max(1L, as.integer(draws %/% max(sample_size, 1L)))
}

# Runs the seeded resampler in chunks that pass the seed cell on. Item i of
# the population is item i to the library, which numbers items from 1, so
# the vectors carry an unused leading entry. Returns the counts and the seed
# the run started from.
run_subtractive <- function(population, sample_size, replicates, gap_limit, seed,
                            progress) {
  if (is.null(seed)) seed <- seed_from_r()
  group <- c(0L, as.integer(population$group))
  start <- c(0L, as.integer(population$start))
  end <- c(0L, as.integer(population$end))
  counts <- integer(replicates)
  chunk <- chunk_replicates(sample_size, population$size)
  chunks <- ceiling(replicates / chunk)
  bar <- NULL
  if (progress && chunks > 1L && as.double(replicates) * max(sample_size, 1L) > 5e7) {
    bar <- utils::txtProgressBar(min = 0, max = replicates, style = 3)
    on.exit(close(bar), add = TRUE)
  }
  cell <- seed
  done <- 0L
  while (done < replicates) {
    size <- min(chunk, replicates - done)
    call <- .C("distribution", seed = as.integer(cell), sample_size = as.integer(sample_size),
               population = as.integer(population$size), replicates = as.integer(size),
               counts = integer(size), group = group, start = start, end = end,
               gap_limit = as.integer(gap_limit), PACKAGE = "Quorvel")
    counts[done + seq_len(size)] <- call$counts
    cell <- call$seed
    done <- done + size
    if (!is.null(bar)) utils::setTxtProgressBar(bar, done)
  }
  list(counts = counts, seed = seed)
}

# One call of the clock-seeded resampler, which numbers items from 0, so
# item i of the population is its item i - 1.
run_clock <- function(population, sample_size, replicates, gap_limit) {
  .C("distribution1", seed = 0L, sample_size = as.integer(sample_size),
     population = as.integer(population$size), replicates = as.integer(replicates),
     counts = integer(replicates), group = as.integer(population$group),
     start = as.integer(population$start), end = as.integer(population$end),
     gap_limit = as.integer(gap_limit), PACKAGE = "Quorvel")$counts
}
