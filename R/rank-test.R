# Ranked lists without a cutoff: the top n of a ranking tested at several
# sizes n (and gap limits), as pair_test() tests a set, and one p-value for
# the best size corrected for having looked at all of them. The top-n sets
# of one ranking are nested, and so are those of a random ranking: one
# random draw of the largest size serves every size (the gap-limit
# profiles' prefix counts, profile_core()), which is what carries the
# sizes' dependence into the correction.

#' Are the top items of a ranking clustered, at any depth of the list?
#'
#' Tests the top n items of a ranking (genes ordered by a differential
#' expression statistic, say) at each of several sizes n, each exactly as
#' [pair_test()] tests a set, and gives one overall p-value for the best
#' size, corrected for having looked at all of them, so that no cutoff has
#' to be picked first.
#'
#' @section The corrected p-value:
#' The best size is the one with the smallest p-value (p-values within a
#' relative 1e-12 are ties, won by the smaller size, then the smaller gap
#' limit); with several gap limits the best is taken over every size and
#' limit, the grid's cells. Its p-value has had one chance per cell, and is
#' corrected as [gap_profile()] corrects the best gap limit: the corrected
#' p-value is the smaller of
#'
#' * the Westfall-Young min-p estimate (`p_westfall_young`), calibrated on
#'   `replicates` random rankings. A random ranking is a random order of
#'   the population (under `null = "group"`, one that keeps the ranking's
#'   group at every rank, its items on each group in random order), and its
#'   top-n sets are nested as the ranking's are: one random draw of the
#'   largest size serves every size through its prefixes. Each prefix's
#'   close pairs are counted at every limit, each count is turned into a
#'   p-value by the same exact distribution of that size the ranking's own
#'   p-value is read from, and the replicate's smallest p-value over the
#'   grid is kept (`null_min_p`). The estimate is never below
#'   1 / (1 + replicates).
#' * the union bound: the number of cells tested times the best p-value,
#'   at most 1, which keeps a ranking that no random ranking comes near
#'   from sitting at the estimate's floor.
#'
#' From the returned fields, with `cells` the number of testable cells:
#'
#' ```
#' p_westfall_young = (1 + sum(null_min_p <= best_p * (1 + 1e-9))) / (1 + replicates)
#' union            = min(1, cells * best_p)
#' p_overall        = min(p_westfall_young, union)
#' p_overall_source = if (union < p_westfall_young) "union bound" else "Westfall-Young"
#' ```
#'
#' P-values below the smallest double hold that bound, with their digits
#' in the log10 fields, as in [gap_profile()]. The random rankings are
#' drawn with R's generator after `set.seed(seed)`, the session's generator
#' left as it was, and the engine's thread count does not change them; with
#' `seed = NULL` the seed is taken from the session's generator and
#' recorded in the result. A cell whose exact null would pass the work
#' budget takes its p-values from the replicates (its `method` says
#' `"resample"`, and its largest-cluster p-value is `NA`). The alternative
#' is "greater" (more clustered than chance).
#'
#' @section Reading the ranking:
#' `ranking` is one of
#'
#' * ids in rank order, best first (text or numbers, as [pair_test()]
#'   takes them), or row numbers of the population marked with [rows()];
#' * a named numeric vector of scores, its names the ids;
#' * a data frame with the ids in its first column and the scores in the
#'   column `score` names (by default the second).
#'
#' Scores are ordered by `decreasing` (highest first by default; give
#' `decreasing = FALSE` for p-values), ties in the order given. Scores that
#' are `NA` go last, in the order given, with a message that counts them.
#' An item named twice keeps its first rank, with a warning counting the
#' later ones; ids the population lacks are dropped, counted in one
#' message. Nothing else moves: the ranks of the rest are kept in order.
#'
#' @inheritParams pair_test
#' @param ranking The ranking; see "Reading the ranking".
#' @param gap_limit One gap limit, or several: the correction then covers
#'   every size at every limit.
#' @param sizes The numbers of top items tested: whole numbers of at least 2
#'   and at most the ranking's length (its items in the population);
#'   repeats are dropped and the sizes sorted. By default the sizes 50,
#'   100, 200, 500, 1,000 and 2,000 no larger than the ranking (the whole
#'   ranking when it is shorter than 50).
#' @param replicates The number of random rankings that calibrate the
#'   corrected p-value, at least 1.
#' @param seed `NULL` or a non-zero whole number.
#' @param null `"population"` (random sets from the whole population) or
#'   `"group"` (the set's count on every group kept); the region null is not
#'   offered for rankings.
#' @param score For a data frame `ranking`, the name or number of its score
#'   column; by default its second column.
#' @param decreasing Whether higher scores rank first.
#' @return An object of class `rank_test`: `profile`, a data frame with one
#'   row per size (per size and limit with several limits: `size`,
#'   `gap_limit`, `observed`, `expected`, `p_value`, `log10_p` (kept below
#'   the smallest double), `method` (`"exact"` or `"resample"`),
#'   `largest_cluster` and `largest_cluster_p`, as [pair_test()] gives
#'   them); `best_size`, `best_limit`, `best_p` and `best_log10_p`;
#'   `p_overall`, `log10_p_overall`, `p_overall_source` (`"Westfall-Young"`
#'   or `"union bound"`), `p_westfall_young`, `null_min_p` (each random
#'   ranking's smallest p-value over the grid), `cells`; `clusters`, the
#'   clusters of the best size's set at the best limit with their p-values
#'   ([pair_test()]'s `clusters`); `ranked` (the ranking's length in the
#'   population), `dropped` (counts of `unknown` and `repeated` ids and of
#'   `missing_scores`), `replicates`, `seed`, `null_type`, `data.name` and
#'   `method`. It has `print` and `plot` methods; `plot()` draws -log10 p
#'   against the size.
#' @seealso [pair_test()] for one set, [gap_profile()] for one set over
#'   several gap limits.
#' @export
#' @examples
#' # A ranking of the bundled genes whose score favours one clustered set.
#' set.seed(1)
#' score <- rnorm(nrow(genes))
#' score[clustered_genes] <- score[clustered_genes] + 2
#' # `genes` has no ids: its row numbers, best score first.
#' ranking <- rows(order(score, decreasing = TRUE))
#' test <- rank_test(ranking, genes, gap_limit = 50000, sizes = c(25, 50, 100, 200),
#'                   replicates = 199, seed = 1)
#' test
#' test$clusters
#' plot(test)
rank_test <- function(ranking, population, gap_limit,
                      sizes = c(50, 100, 200, 500, 1000, 2000),
                      null = c("population", "group"), replicates = 999, seed = NULL,
                      score = NULL, decreasing = TRUE) {
  call <- sys.call()
  data_name <- deparse1(substitute(ranking))
  # Validate arguments
  population <- population_arg(population, call = call)
  decreasing <- check_flag(decreasing, "decreasing", call = call)
  ranked <- ranked_positions(ranking, population, score, decreasing, call = call)
  gap_limits <- check_gap_limit(gap_limit, "gap_limit", several = TRUE, call = call)
  sizes <- check_rank_sizes(sizes, length(ranked$positions), default = missing(sizes),
                            call = call)
  null_type <- check_choice(null, "null", c("population", "group"), call = call)
  replicates <- check_count(replicates, "replicates", 1, call = call)
  seed <- check_seed(seed, call = call)

  result <- rank_core(ranked$positions, sizes, population, gap_limits, null_type,
                      replicates, seed, call = call)
  structure(c(result, list(
    ranked = length(ranked$positions),
    dropped = ranked$dropped,
    replicates = replicates,
    null_type = null_type,
    data.name = data_name,
    method = rank_method(replicates)
  )), class = "rank_test")
}

rank_method <- function(replicates) {
  sprintf(paste("the smaller of the Westfall-Young min-p over the sizes (%s random",
                "rankings, their top sets nested, counted at every size) and the union",
                "bound (cells x best p)"),
          format(replicates, big.mark = ","))
}

# ---- The ranking --------------------------------------------------------------------

# The ranking's items as positions of the population in rank order, best
# first, and what was set aside (`dropped`: unknown and repeated ids and
# scores that are NA). Scores are ordered here; ids then go through the
# population's keys as a test's items do, but keep their order.
ranked_positions <- function(ranking, population, score, decreasing, call) {
  ordered <- ranking_ids(ranking, score, decreasing, call = call)
  ids <- ordered$ids
  if (inherits(ids, "quorvel_rows")) {
    rows <- as.vector(unclass(ids))
    check_no_missing(rows, "ranking", call = call)
    bad <- which(rows != trunc(rows) | rows < 1 | rows > population$size)
    if (length(bad)) {
      abort("`ranking` must hold whole row numbers in 1..", population$size,
            " (the population size); position ", bad[1L], " holds ", format(rows[bad[1L]]),
            ".", call = call)
    }
    position <- population$position[as.integer(rows)]
    text <- as.character(rows)
  } else {
    if (!(is.character(ids) || is.factor(ids) || is.numeric(ids) && !is.object(ids))) {
      abort("`ranking` must be ids in rank order, a named numeric vector of scores or a ",
            "data frame of ids and scores, not ", describe(ranking), ".", call = call)
    }
    if (is.null(population$keys)) {
      abort("`ranking` names items by id, but the population has none; give ",
            "`as_population()` its `id` column, or mark row numbers with `rows()`.",
            kind = "items", call = call)
    }
    if (is.factor(ids)) ids <- as.character(ids)
    if (is.numeric(ids)) {
      fractional <- which(!is.na(ids) & ids != trunc(ids))
      if (length(fractional)) {
        abort("`ranking` must hold whole numbers as ids; position ", fractional[1L],
              " holds ", format(ids[fractional[1L]]), ".", call = call)
      }
    }
    position <- match_keys(ids, rep(1L, length(ids)), 1L, population, what = "`ranking`",
                           call = call)$position
    text <- as_id_text(ids)
  }
  unknown <- is.na(position)
  repeated <- !unknown & duplicated(position)
  if (any(unknown)) {
    inform("Dropped ", sum(unknown), " of ", length(position), " ids of `ranking` not in ",
           "the population (", first_few(text[unknown]), "); the others keep their order.",
           kind = "dropped", call = call)
  }
  if (any(repeated)) {
    warn(sum(repeated), if (sum(repeated) == 1L) " id of `ranking` repeats" else
           " ids of `ranking` repeat", " an earlier one (", first_few(unique(text[repeated])), "); each item keeps ",
         "its first rank.", call = call)
  }
  positions <- position[!unknown & !repeated]
  if (length(positions) < 2L) {
    abort("`ranking` must name at least 2 items of the population, not ",
          length(positions), ".", kind = "items", call = call)
  }
  list(positions = positions,
       dropped = c(unknown = sum(unknown), repeated = sum(repeated),
                   missing_scores = ordered$missing))
}

# The ranking's ids in rank order: as given, or ordered by their scores
# (named numeric vector, or data frame of ids and scores), NA scores last
# with a message. Ties keep the order given (order() is stable).
ranking_ids <- function(ranking, score, decreasing, call) {
  if (is.data.frame(ranking)) {
    if (ncol(ranking) < 2L) {
      abort("`ranking` as a data frame must have an id column and a score column, not ",
            ncol(ranking), " column.", call = call)
    }
    column <- if (is.null(score)) 2L else score
    ok <- (is.character(column) && length(column) == 1L && column %in% names(ranking)) ||
      (is.numeric(column) && length(column) == 1L && column %in% seq_along(ranking))
    if (!ok) {
      abort("`score` must name a column of `ranking` (", backticked(names(ranking)),
            "), not ", describe(column), ".", call = call)
    }
    ids <- ranking[[1L]]
    scores <- ranking[[column]]
    what <- sprintf("column `%s` of `ranking`",
                    if (is.character(column)) column else names(ranking)[column])
  } else if (is.numeric(ranking) && !is.object(ranking) && !is.null(names(ranking))) {
    if (!is.null(score)) {
      abort("`score` names a column of a data frame `ranking`; a named vector is its ",
            "own scores.", call = call)
    }
    ids <- names(ranking)
    scores <- unname(ranking)
    what <- "`ranking`"
  } else {
    if (!is.null(score)) {
      abort("`score` must be NULL when `ranking` gives ids in rank order, not ",
            describe(score), ".", call = call)
    }
    return(list(ids = ranking, missing = 0L))
  }
  if (!is.numeric(scores) || is.object(scores)) {
    abort("The scores (", what, ") must be numbers, not ", describe(scores), ".",
          call = call)
  }
  missing <- sum(is.na(scores))
  if (missing) {
    inform(missing, " of ", length(scores), " scores of ", what, " are NA; ",
           if (missing == 1L) "its item goes" else "their items go", " last, in the ",
           "order given.", kind = "missing_scores", call = call)
  }
  o <- order(scores, decreasing = decreasing, na.last = TRUE, method = "radix")
  list(ids = ids[o], missing = missing)
}

# The sizes tested: whole numbers from 2 to the ranking's length `n`,
# sorted, repeats dropped. The default sizes are those within the ranking
# (the whole ranking when all lie past it).
check_rank_sizes <- function(sizes, n, default, call) {
  if (default) {
    sizes <- sizes[sizes <= n]
    return(if (length(sizes)) as.integer(sizes) else as.integer(n))
  }
  if (!is.numeric(sizes) || is.object(sizes) || length(sizes) == 0L) {
    abort("`sizes` must be a vector of whole numbers, not ", describe(sizes), ".",
          call = call)
  }
  check_no_missing(sizes, "sizes", call = call)
  bad <- which(!is.finite(sizes) | sizes != trunc(sizes))
  if (length(bad)) {
    abort("`sizes` must hold whole numbers; found ", format(sizes[bad[1L]]),
          " at position ", bad[1L], ".", call = call)
  }
  bad <- which(sizes < 2)
  if (length(bad)) {
    abort("`sizes` must be at least 2 (a top set with a pair); found ",
          format(sizes[bad[1L]]), " at position ", bad[1L], ".", call = call)
  }
  bad <- which(sizes > n)
  if (length(bad)) {
    abort("`sizes` must be at most the ranking's length (", format(n, big.mark = ","),
          " items in the population); found ", format_number(sizes[bad[1L]]),
          " at position ", bad[1L], ".", call = call)
  }
  sort(unique(as.integer(sizes)))
}

# ---- The tests and their correction -------------------------------------------------

# The top-n sets of `positions` (rank order) at every size and limit, their
# best cell and its corrected p-value, and the largest clusters. The sets
# go to profile_core() as one scan: their random sets are drawn per
# stratum, one draw of the largest size a replicate, and each size counted
# on its prefix, so replicate r of every size comes from one random
# ranking; its minimum over the grid is the min over the sets' minima.
rank_core <- function(positions, sizes, population, limits, null_type, replicates, seed,
                      call) {
  ns <- length(sizes)
  nl <- length(limits)
  set <- rep(seq_len(ns), sizes)
  position <- unlist(lapply(sizes, function(n) sort(positions[seq_len(n)])),
                     use.names = FALSE)
  core <- profile_core(set, position, sizes, population, limits, null_type, replicates,
                       seed, keep_null = TRUE, call = call)
  # Cells whose null gives no close pair can't be tested (as pair_test()).
  untestable <- core$expected == 0
  p <- replace(core$p, untestable, NA)
  log10_p <- replace(core$log10_p, untestable, NA)
  cells <- sum(!untestable)
  lasts <- lapply(limits, function(limit) close_successor(population, limit))
  largest <- rank_largest_clusters(position, set, sizes, population, limits, lasts,
                                   null_type, core$method, call = call)
  # One row per cell, by size, then limit.
  cell <- expand.grid(size = seq_len(ns), limit = seq_len(nl))
  cell <- cell[order(cell$size, cell$limit), , drop = FALSE]
  at <- cbind(cell$size, cell$limit)
  profile <- data.frame(size = sizes[cell$size], gap_limit = limits[cell$limit],
                        observed = core$observed[at], expected = core$expected[at],
                        p_value = p[at], log10_p = log10_p[at], method = core$method[at],
                        largest_cluster = largest$largest[at],
                        largest_cluster_p = replace(largest$p[at], untestable[at], NA),
                        stringsAsFactors = FALSE)
  null_min_p <- do.call(pmin, core$null_min_p)
  if (cells == 0L) {
    inform("No close pair is possible under the null (", null_label(null_type), ") in ",
           "any top set: the ranking can't be tested, and its p-value is NA.",
           kind = "untestable", call = call)
    best <- 1L
    overall <- list(p_overall = NA_real_, log10_p_overall = NA_real_,
                    p_overall_source = NA_character_)
    estimate <- NA_real_
  } else {
    # Ties (within a relative 1e-12) go to the smallest size, then limit.
    lowest <- min(profile$log10_p, na.rm = TRUE)
    best <- which(!is.na(profile$log10_p) & profile$log10_p <= lowest + log10(1 + 1e-12))[1L]
    estimate <- (1 + sum(null_min_p <= profile$p_value[best] * (1 + 1e-9))) /
      (1 + replicates)
    overall <- bounded_p_overall(estimate, profile$p_value[best], profile$log10_p[best],
                                 cells)
  }
  c(list(profile = profile, best_size = profile$size[best],
         best_limit = profile$gap_limit[best], best_p = profile$p_value[best],
         best_log10_p = profile$log10_p[best]),
    overall,
    list(p_westfall_young = estimate, null_min_p = null_min_p, cells = cells,
         clusters = largest$clusters[[at[best, 1L]]][[at[best, 2L]]], seed = core$seed))
}

# The largest cluster of every top set at every limit and its p-value, as
# pair_test() gives them (largest_cluster_test(), exact under the null; NA
# where the cell was resampled), and every set's clusters (`clusters`,
# sizes x limits as nested lists). Sets are `set`, `position` as for
# profile_core(), `lasts` the limits' last close successors.
rank_largest_clusters <- function(position, set, sizes, population, limits, lasts,
                                  null_type, method, call) {
  ns <- length(sizes)
  nl <- length(lasts)
  largest <- matrix(1L, ns, nl)
  p <- matrix(NA_real_, ns, nl)
  members <- split(position, set)
  clusters <- vector("list", ns)
  for (s in seq_len(ns)) {
    clusters[[s]] <- vector("list", nl)
    for (l in seq_len(nl)) {
      found <- clusters_of(members[[s]], population, limits[l])
      test <- largest_cluster_test(members[[s]], population, lasts[[l]], null_type, found,
                                   exact = method[s, l] == "exact", call = call)
      largest[s, l] <- test$largest
      p[s, l] <- test$p
      clusters[[s]][[l]] <- test$clusters
    }
  }
  list(largest = largest, p = p, clusters = clusters)
}
