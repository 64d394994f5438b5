# The null distribution: counts for random sets of items, drawn by the
# compiled resamplers, over the whole population or group by group.

#' Null distribution of close neighbouring pairs
#'
#' Draws `replicates` random sets of items from the population and returns,
#' for each, the count that [adjacent_pairs()] computes.
#'
#' @section Sets drawn:
#' A single `sample_size` draws that many distinct items from the whole
#' population. A named vector (for example `table()` of the groups of a real
#' set) draws, in every replicate, that many items from each named group
#' and sums the groups' counts. Pairs only form within a group, so this is
#' the count of a random set with the same number of items on every group
#' (`null = "group"` in [pair_test()]).
#'
#' @section Generators:
#' `"lecuyer"` (the default) draws as [pair_scan()] and [pair_test()] do,
#' from R's L'Ecuyer-CMRG streams in the package's engine: replicate r
#' draws from the r-th stream after `set.seed(seed, kind =
#' "L'Ecuyer-CMRG")` and, per group, group g from that stream's g-th
#' substream (see "Seeds and reproducibility" in [pair_scan()] for the draw
#' rule, which can be followed in plain R). The counts of a set of one
#' size, or one count per group, are the null that `pair_test(method =
#' "resample")` and `pair_scan()` compare that set with, replicate for
#' replicate, for the same seed. Any non-zero whole number is a seed, and
#' `seed = NULL` takes one from R's generator, so that [set.seed()] makes
#' the run reproducible; the session's generator is otherwise left as it
#' was.
#'
#' `"subtractive"` and `"clock"` are the library's own generators, for
#' those who need its streams (to reproduce its earlier results, say). The
#' subtractive generator's samples are measurably non-uniform: its
#' consecutive draws within one sample are related (a lag-55/24 difference
#' generator). Against the exact distribution of a 100-gene set of
#' `human_genes` at a 50 kb gap, 8 million replicates (seeds 1 to 8) give a
#' chi-squared p-value of 1.4e-44 on 7 degrees of freedom, with a variance
#' 0.8% too high, where the L'Ecuyer streams pass the same test
#' (`tools/validate-resampling.R` runs it). Don't use it for new p-values.
#'
#' @section Seeds and reproducibility:
#' The `"subtractive"` generator is seeded from `seed`. Any
#' non-zero whole number reseeds it, so the same seed gives the same counts
#' whatever ran before. Seeds `s` and `-s` give the same counts (the
#' generator uses only the magnitude), and 0 is refused. `seed = NULL`
#' takes a seed from R's own generator, so that [set.seed()] makes the run
#' reproducible. A per-group run is one stream: the
#' groups are drawn one after another in the population's group order,
#' each continuing the stream where the previous one stopped.
#'
#' The `"clock"` generator draws with the C library's `rand()`, which the
#' library reseeds from the clock (whole seconds) at every call. Its results
#' can't be reproduced, and `seed` must be `NULL`. So that two runs never
#' share a clock second, and with it a null, a clock-seeded run waits for
#' the next second when the previous one fell in the current second, so
#' runs in a loop take a second each. It can't draw more distinct items than
#' `rand()` yields (32,768 on some platforms), and it draws from the whole
#' population only, not group by group.
#'
#' (Callers of the raw `.C` entry point keep its own rule: only a negative
#' seed reseeds, and a non-negative one continues the stream.)
#'
#' A long run is made in chunks that hand the generator on, which gives the
#' same counts as one call, whatever the chunk size.
#'
#' @section Progress:
#' With `progress = TRUE` the run reports, chunk by chunk, through
#' progressr, as [pair_scan()] does: in a [progressr::with_progress()] of its
#' own, shown by the handlers of [progressr::handlers()], or to the global
#' handler when `progressr::handlers(global = TRUE)` is on. Outside an
#' interactive session progressr shows nothing, global handler or not, until
#' `options(progressr.enable = TRUE)` is set: from `Rscript`, set it first
#' (with `progress = TRUE`, since that defaults to `interactive()`).
#' Progress never changes the counts.
#'
#' @inheritParams adjacent_pairs
#' @param sample_size The number of items in each random set, from 0 to the
#'   population size; or a vector named by group of the number to draw from
#'   each group.
#' @param replicates The number of random sets, zero or more.
#' @param seed `NULL`, or a non-zero whole number (not with the clock
#'   generator).
#' @param generator `"lecuyer"` (the default), `"subtractive"` or `"clock"`;
#'   see "Generators". Partial matching is allowed.
#' @param progress Report progress through progressr (see "Progress" in
#'   [resample_pairs()])?
#' @return An integer vector of `replicates` counts.
#' @seealso [pair_test()], which compares a real set with these counts;
#'   [expected_pairs()] for their exact mean.
#' @export
#' @examples
#' set.seed(1)
#' null <- resample_pairs(genes, sample_size = 40, replicates = 1000,
#'                        gap_limit = 50000)
#' table(null)
#'
#' # Keep a set's count on every chromosome.
#' per_group <- table(genes$group[clustered_genes])
#' resample_pairs(genes, per_group, replicates = 10, gap_limit = 50000,
#'                seed = 7)
resample_pairs <- function(population, sample_size, replicates, gap_limit,
                           seed = NULL, generator = c("lecuyer", "subtractive", "clock"),
                           progress = interactive()) {
  call <- sys.call()
  # Validate arguments
  population <- population_arg(population, call = call)
  sizes <- check_sample_sizes(sample_size, population, call = call)
  replicates <- check_count(replicates, "replicates", 0, call = call)
  gap_limit <- check_gap_limit(gap_limit, call = call)
  generator <- check_choice(generator, "generator", c("lecuyer", "subtractive", "clock"),
                            call = call)
  progress <- check_flag(progress, "progress", call = call)
  if (generator == "clock") {
    if (!is.null(seed)) {
      abort("`seed` must be NULL with the clock generator, which seeds ",
            "itself from the clock, not ", describe(seed), ".", call = call)
    }
    if (!is.null(sizes$by_group)) {
      abort("`sample_size` must be a single number with the clock ",
            "generator, which reseeds at every call and so can't draw group ",
            "by group; use the subtractive generator.", call = call)
    }
    return(run_clock(population, sizes$total, replicates, gap_limit))
  }
  seed <- check_seed(seed, call = call)
  if (generator == "lecuyer") {
    return(run_lecuyer(population, sizes, replicates, gap_limit, seed, progress,
                       call = call)$counts)
  }

  if (is.null(sizes$by_group)) {
    return(run_subtractive(population, sizes$total, replicates, gap_limit, seed,
                           progress, call = call)$counts)
  }
  run_groups(population, sizes$by_group, replicates, gap_limit, seed,
             progress, call = call)$counts
}

# A single sample size (`by_group` NULL) or one per group, in group order.
check_sample_sizes <- function(sample_size, population, call) {
  if (length(sample_size) == 1L && is.null(names(sample_size))) {
    total <- check_count(sample_size, "sample_size", 0, population$size,
                         max_label = "the population size", call = call)
    return(list(total = total, by_group = NULL))
  }
  if (!is.numeric(sample_size) || is.null(names(sample_size)) ||
      anyNA(sample_size) || any(sample_size != trunc(sample_size))) {
    abort("`sample_size` must be a single whole number or whole numbers ",
          "named by group, not ", describe(sample_size), ".", call = call)
  }
  unknown <- setdiff(names(sample_size), population$groups)
  if (length(unknown) > 0L) {
    abort("`sample_size` names groups the population does not have: ",
          first_few(unknown), ".", call = call)
  }
  if (anyDuplicated(names(sample_size))) {
    abort("`sample_size` names the group ",
          first_few(names(sample_size)[duplicated(names(sample_size))][1]),
          " twice.", call = call)
  }
  by_group <- integer(length(population$groups))
  on <- match(names(sample_size), population$groups)
  by_group[on] <- as.integer(sample_size)
  over <- which(by_group > population$group_size | by_group < 0L)
  if (length(over) > 0L) {
    g <- over[1]
    abort("`sample_size` must be between 0 and the size of each group; it ",
          "asks for ", by_group[g], " items of group ",
          first_few(population$groups[g]), ", which holds ",
          population$group_size[g], ".", call = call)
  }
  list(total = sum(by_group), by_group = by_group)
}

# A negative seed from R's generator, so that set.seed() fixes the run.
seed_from_r <- function() -sample.int(int_max, 1L)

# The engine's L'Ecuyer-CMRG run: each replicate's count of a set of the
# sizes `sizes` (check_sample_sizes()), drawn as the scan's null draws it,
# from a plan of the scan for this one set (scan_plan(), pair-scan-null.R)
# and the engine's per-replicate routine (src/engine/draws_r.cpp),
# in blocks that pace the progress reports. Returns the counts and the seed
# they came from, and with `longest` TRUE each replicate's longest run of
# close neighbours, in close pairs (`longest`).
run_lecuyer <- function(population, sizes, replicates, gap_limit, seed, progress,
                        call, longest = FALSE) {
  if (is.null(seed)) seed <- seed_from_r()
  null_type <- if (is.null(sizes$by_group)) "population" else "group"
  pairs <- if (null_type == "population") {
    data.frame(profile = 1L, stratum = 1L, size = sizes$total)
  } else {
    on <- which(sizes$by_group >= 2L)
    data.frame(profile = rep.int(1L, length(on)), stratum = on, size = sizes$by_group[on])
  }
  pairs <- pairs[pairs$size >= 2L, , drop = FALSE]
  plan <- scan_plan(population, gap_limit, null_type, pairs, 1L)
  engine <- plan$engine
  block <- block_replicates(plan$drawn, replicates)
  counts <- with_allocation_check(integer(replicates),
                                  paste("the counts of", replicates, "replicates"),
                                  bytes = 4 * replicates, call = call)
  runs <- if (longest) {
    with_allocation_check(integer(replicates),
                          paste("the longest runs of", replicates,
                                "replicates"),
                          bytes = 4 * replicates, call = call)
  }
  if (nrow(pairs) == 0L) {
    return(list(counts = counts, seed = seed, longest = runs))
  }
  with_progress_steps(progress, replicates, function(signal) {
    done <- 0
    while (done < replicates) {
      size <- min(block, replicates - done)
      on <- done + seq_len(size)
      out <- engine_call(
        C_resample_set, engine$last, engine$stratum_first, engine$stratum_size,
        engine$stratum_substream, engine$stratum_draws, as.integer(seed),
        done + 1, size, longest)
      counts[on] <- out$counts
      if (longest) runs[on] <- out$longest
      done <- done + size
      if (!is.null(signal)) signal(amount = size)
    }
    list(counts = counts, seed = seed, longest = runs)
  })
}

# Replicates per chunk. The library answers Ctrl-C inside a call, so chunks
# only pace the progress reports and bound the memory of each call's counts
# (which .C copies): about 10^8 draws (well under a second), never so few
# that copying the population into each call would weigh, and at most 2^22
# replicates. With progress reported, chunks of 10^7 draws move it smoothly.
chunk_replicates <- function(sample_size, population_size, draws = 1e8) {
  draws <- max(draws, 4 * population_size)
  as.integer(min(2^22, max(1, draws %/% max(sample_size, 1L))))
}

# The per-item vectors of positions `from..to` as the seeded entry point
# takes them: it numbers items from 1, so each vector carries an unused
# leading entry.
seeded_layout <- function(population, from = 1L, to = population$size) {
  on <- seq.int(from, length.out = to - from + 1L)
  list(size = length(on), group = c(0L, population$group[on]),
       start = c(0L, population$start[on]), end = c(0L, population$end[on]))
}

# The whole-population run. Returns the counts and the seed it started from
# (the user's, or one taken from R's generator).
run_subtractive <- function(population, sample_size, replicates, gap_limit,
                            seed, progress, call) {
  run_seeded(list(seeded_layout(population)), sample_size, replicates,
             library_gap_limit(population, gap_limit), seed, progress, call = call)
}

# The per-group run: each group with a non-zero size, in group order, drawn
# on its own part of the population. `by_group = TRUE` also returns each
# group's counts, one column per group drawn from.
run_groups <- function(population, sizes, replicates, gap_limit, seed, progress,
                       by_group = FALSE, call) {
  drawn <- which(sizes > 0L)
  first <- population$group_first
  layouts <- lapply(drawn, function(g) {
    seeded_layout(population, first[g], first[g] + population$group_size[g] - 1L)
  })
  names(layouts) <- population$groups[drawn]
  run_seeded(layouts, sizes[drawn], replicates, library_gap_limit(population, gap_limit),
             seed, progress, by_group, call = call)
}

# Runs the seeded resampler on each layout in turn with its sample size,
# the seed cell passed on from one call to the next, so the whole run is one
# stream from one seed; the counts of the layouts are summed. Long runs go
# in chunks. The counts are updated in place, so a long null is never
# copied. `gap_limit` is the library's (library_gap_limit()).
run_seeded <- function(layouts, sizes, replicates, gap_limit, seed, progress,
                       by_group = FALSE, call) {
  if (is.null(seed)) seed <- seed_from_r()
  steps <- replicates * max(length(layouts), 1L)
  with_progress_steps(progress, steps, function(signal) {
    counts <- with_allocation_check(integer(replicates),
                                    paste("the counts of", replicates, "replicates"),
                                    bytes = 4 * replicates, call = call)
    columns <- if (by_group) matrix(0L, replicates, length(layouts),
                                    dimnames = list(NULL, names(layouts)))
    cell <- -abs(seed)
    for (i in seq_along(layouts)) {
      layout <- layouts[[i]]
      draws <- if (is.null(signal)) 1e8 else 1e7
      chunk <- chunk_replicates(sizes[i], layout$size, draws)
      done <- 0L
      while (done < replicates) {
        size <- min(chunk, replicates - done)
        call <- .C("distribution", seed = as.integer(cell),
                   sample_size = as.integer(sizes[i]),
                   population = as.integer(layout$size),
                   replicates = as.integer(size), counts = integer(size),
                   group = layout$group, start = layout$start, end = layout$end,
                   gap_limit = as.integer(gap_limit), PACKAGE = "Quorvel")
        on <- done + seq_len(size)
        counts[on] <- counts[on] + call$counts
        if (by_group) columns[on, i] <- call$counts
        cell <- call$seed
        done <- done + size
        if (!is.null(signal)) signal(amount = size)
      }
    }
    list(counts = counts, seed = seed, by_group = columns)
  })
}

# A gap limit as the library's 32-bit entry points take it: capped past the
# population's widest gap (counted_gap_limit()), then at 2^31 - 1, which
# differs from the cap only for a gap of exactly 2^31 - 1 (an item ending
# at 0 and one of its group starting at 2^31 - 1).
library_gap_limit <- function(population, gap_limit) {
  as.integer(min(counted_gap_limit(population, gap_limit), int_max))
}

# When the last clock-seeded call ran, as a whole second of the clock.
clock_state <- new.env(parent = emptyenv())
clock_state$last_second <- -Inf

# One call of the clock-seeded resampler, which numbers items from 0, so
# position i of the population is its item i - 1. The library reseeds
# rand() from the clock's second; waiting for a second no earlier call used
# keeps two runs from drawing the same null. The margin covers a clock that
# the C library reads a few milliseconds behind R's.
run_clock <- function(population, sample_size, replicates, gap_limit) {
  wait <- clock_state$last_second + 1.02 - as.numeric(Sys.time())
  if (wait > 0) Sys.sleep(wait)
  on.exit(clock_state$last_second <- floor(as.numeric(Sys.time())), add = TRUE)
  .C("distribution1", seed = 0L, sample_size = as.integer(sample_size),
     population = as.integer(population$size),
     replicates = as.integer(replicates),
     counts = integer(replicates), group = as.integer(population$group),
     start = as.integer(population$start), end = as.integer(population$end),
     gap_limit = library_gap_limit(population, gap_limit), PACKAGE = "Quorvel")$counts
}

#' Exact expected number of close neighbouring pairs
#'
#' The mean of the count that [resample_pairs()] draws, computed exactly
#' rather than by resampling. A pair of items `a < b` (in the population's
#' order) of one group that is close by the gap rule is a neighbouring pair
#' of a sorted random `k`-sample of `N` items with probability
#' `choose(N - (b - a + 1), k - 2) / choose(N, k)`: both are drawn, and none
#' of the `b - a - 1` items between them. The expected count is the sum of
#' that over all close pairs, found in about `N log N` steps.
#'
#' @inheritParams resample_pairs
#' @param sample_size A single sample size, or sizes named by group (as in
#'   [resample_pairs()]), for which the per-group expectations are summed.
#' @return A single number.
#' @export
#' @examples
#' expected_pairs(genes, 40, gap_limit = 50000)
#' mean(resample_pairs(genes, 40, replicates = 2000, gap_limit = 50000,
#'                     seed = 1))
expected_pairs <- function(population, sample_size, gap_limit) {
  call <- sys.call()
  # Validate arguments
  population <- population_arg(population, call = call)
  sizes <- check_sample_sizes(sample_size, population, call = call)
  gap_limit <- check_gap_limit(gap_limit, call = call)

  reach <- close_successor(population, gap_limit) - seq_len(population$size)
  if (is.null(sizes$by_group)) {
    return(expected_count(population$size, sizes$total, reach))
  }
  total <- 0
  for (g in which(sizes$by_group >= 2L)) {
    on <- population$group == g
    total <- total + expected_count(population$group_size[g],
                                    sizes$by_group[g], reach[on])
  }
  total
}

# The exact mean count of a k-sample of n items whose close successors lie
# `reach` positions ahead.
expected_count <- function(n, k, reach) {
  sum(pair_probability_sums(n, k, max(reach))[reach + 1L])
}

# Entry d + 1 is the sum over gaps of 1..d positions (d up to `reach`) of
# the probability that two items that many positions apart are neighbours
# in a random k-sample of n items: choose(n - d - 1, k - 2) / choose(n, k).
pair_probability_sums <- function(n, k, reach = n - 1L) {
  if (k < 2L || n < 2L || reach < 1L) return(numeric(reach + 1L))
  d <- seq_len(reach)
  p <- exp(lchoose(n - d - 1, k - 2) - lchoose(n, k))
  c(0, cumsum(p))
}
