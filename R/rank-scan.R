# Several rankings at once (the contrasts of one experiment, say): each
# tested as rank_test() tests one, their corrected p-values adjusted across
# rankings.

#' Test several rankings, adjusted across them
#'
#' Runs [rank_test()] on every ranking of a list and adjusts the corrected
#' p-values across the rankings (Benjamini-Hochberg by default). Every
#' ranking is calibrated on the same random rankings (one seed for all), so
#' that two rankings with the same top sets get the same corrected p-value.
#'
#' @inheritParams rank_test
#' @param rankings A list of rankings, each as [rank_test()] takes one (a
#'   data frame's scores in its second column); names name them.
#' @param adjust The adjustment across rankings, one of
#'   [stats::p.adjust.methods].
#' @return A data frame of class `c("rank_scan", "data.frame")`, one row per
#'   ranking, ordered by corrected p-value (by its log10, which orders those
#'   below the smallest double), then by name: `ranking`, `ranked` (its
#'   length in the population), `best_size`, `best_limit`, `observed` and
#'   `expected` at the best cell, `best_p`, `best_log10_p`,
#'   `p_westfall_young`, `p_overall`, `log10_p_overall`,
#'   `p_overall_source` and `p_adjusted`. Attributes: `tests` (each
#'   ranking's [rank_test()] result, by name), `gap_limits`, `null`,
#'   `replicates`, `seed` and `adjust`. It has a `print` method.
#' @seealso [rank_test()] for one ranking, its profile and plot.
#' @export
#' @examples
#' set.seed(1)
#' score <- rnorm(nrow(genes))
#' raised <- score
#' raised[clustered_genes] <- raised[clustered_genes] + 2
#' rankings <- list(raised = rows(order(raised, decreasing = TRUE)),
#'                  noise = rows(order(score, decreasing = TRUE)))
#' rank_scan(rankings, genes, gap_limit = 50000, sizes = c(25, 50, 100, 200),
#'           replicates = 199, seed = 1)
rank_scan <- function(rankings, population, gap_limit,
                      sizes = c(50, 100, 200, 500, 1000, 2000),
                      null = c("population", "group"), replicates = 999, seed = NULL,
                      decreasing = TRUE, adjust = "BH") {
  call <- sys.call()
  # Validate arguments
  if (!is.list(rankings) || is.data.frame(rankings) || length(rankings) == 0L) {
    abort("`rankings` must be a non-empty list of rankings, not ", describe(rankings), ".",
          call = call)
  }
  population <- population_arg(population, call = call)
  decreasing <- check_flag(decreasing, "decreasing", call = call)
  gap_limits <- check_gap_limit(gap_limit, "gap_limit", several = TRUE, call = call)
  null_type <- check_choice(null, "null", c("population", "group"), call = call)
  replicates <- check_count(replicates, "replicates", 1, call = call)
  seed <- check_seed(seed, call = call)
  adjust <- check_choice(adjust, "adjust", stats::p.adjust.methods, call = call)
  labels <- names(rankings)
  if (is.null(labels)) labels <- rep("", length(rankings))
  labels[is.na(labels) | !nzchar(labels)] <- paste0("ranking", which(is.na(labels) |
                                                                   !nzchar(labels)))
  default_sizes <- missing(sizes)
  # One seed for all, taken once from the session when none is given.
  if (is.null(seed)) seed <- sample.int(int_max, 1L)

  tests <- lapply(seq_along(rankings), function(i) {
    ranked <- ranked_positions(rankings[[i]], population, NULL, decreasing, call = call)
    n <- length(ranked$positions)
    kept <- check_rank_sizes(sizes, n, default = default_sizes, call = call)
    result <- rank_core(ranked$positions, kept, population, gap_limits, null_type,
                        replicates, seed, call = call)
    structure(c(result, list(ranked = n, dropped = ranked$dropped, replicates = replicates,
                             null_type = null_type, data.name = labels[i],
                             method = rank_method(replicates))), class = "rank_test")
  })
  names(tests) <- labels
  field <- function(name, type) vapply(tests, function(t) t[[name]], type, USE.NAMES = FALSE)
  best_row <- lapply(tests, function(t) {
    t$profile[t$profile$size == t$best_size & t$profile$gap_limit == t$best_limit, ]
  })
  p_overall <- field("p_overall", 0)
  result <- data.frame(ranking = labels, ranked = field("ranked", 0L),
                       best_size = field("best_size", 0L), best_limit = field("best_limit", 0),
                       observed = vapply(best_row, `[[`, 0L, "observed"),
                       expected = vapply(best_row, `[[`, 0, "expected"),
                       best_p = field("best_p", 0), best_log10_p = field("best_log10_p", 0),
                       p_westfall_young = field("p_westfall_young", 0),
                       p_overall = p_overall, log10_p_overall = field("log10_p_overall", 0),
                       p_overall_source = field("p_overall_source", ""),
                       p_adjusted = stats::p.adjust(p_overall, method = adjust),
                       stringsAsFactors = FALSE)
  o <- order(result$log10_p_overall, result$ranking, method = "radix", na.last = TRUE)
  result <- result[o, , drop = FALSE]
  row.names(result) <- NULL
  structure(result, class = c("rank_scan", "data.frame"), tests = tests,
            gap_limits = gap_limits, null = null_type, replicates = replicates, seed = seed,
            adjust = adjust)
}

#' @rdname rank_scan
#' @param x A `rank_scan` result.
#' @param ... Passed on to [print.data.frame()].
#' @export
print.rank_scan <- function(x, ...) {
  limits <- attr(x, "gap_limits")
  cat(sprintf("Ranked-list tests of %d rankings, gap limit%s %s, null: %s\n", nrow(x),
              if (length(limits) > 1L) "s" else "", paste(limit_label(limits), collapse = ", "),
              null_label(attr(x, "null"))))
  cat(sprintf("  corrected p: %s, seed %d; adjusted across rankings (%s)\n",
              rank_method(attr(x, "replicates")), attr(x, "seed"), attr(x, "adjust")))
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  shown$best_limit <- limit_label(shown$best_limit)
  shown$best_p <- format_log10_p(shown$best_p, shown$best_log10_p)
  shown$p_overall <- format_log10_p(shown$p_overall, shown$log10_p_overall)
  shown$p_adjusted <- format(shown$p_adjusted, digits = 3)
  shown[c("best_log10_p", "log10_p_overall", "p_westfall_young")] <- NULL
  print(shown, digits = 3, ...)
  invisible(x)
}
