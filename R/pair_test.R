# The permutation test and its methods.

#' Permutation test for clusters of close neighbouring items
#'
#' Compares the count of close same-group neighbouring pairs in a real set of
#' items ([adjacent_pairs()]) with its null distribution over random sets of
#' the same size ([resample_pairs()], subtractive generator).
#'
#' The p-value carries the usual +1 correction, so that it is never zero:
#' for `"greater"` it is (1 + #{null >= observed}) / (1 + replicates), for
#' `"less"` (1 + #{null <= observed}) / (1 + replicates), and for
#' `"two.sided"` twice the smaller of the two, at most 1. The z-score is the
#' observed count minus the null mean, over the null standard deviation (`NA`
#' when the null distribution has no spread).
#'
#' @inheritParams resample_pairs
#' @param items Positions of the real set's items in the population.
#' @param replicates The number of random sets, at least 1.
#' @param alternative `"greater"` (more clustered than chance, the default),
#'   `"less"` or `"two.sided"`.
#' @return An object of class `c("pair_test", "htest")`: the observed count
#'   (`statistic`), the mean of the null counts (`estimate`), `p.value`,
#'   `z`, `replicates`, the `seed` the run started from (pass it back to
#'   reproduce the run), `null` (the null counts) and the usual `htest`
#'   fields. It has `print`, `summary`, `plot` and `as.data.frame` methods.
#' @export
#' @examples
#' test <- pair_test(clustered_genes, genes, gap_limit = 50000,
#'                   replicates = 999, seed = 42)
#' test
#' plot(test)
#' as.data.frame(test)
pair_test <- function(items, group, start, end, gap_limit, replicates = 9999,
                      alternative = c("greater", "less", "two.sided"), seed = NULL,
                      progress = interactive()) {
  data_name <- deparse1(substitute(items))
  # Validate arguments
  population <- check_population(group, if (missing(start)) NULL else start,
                                 if (missing(end)) NULL else end)
  items <- check_items(items, population$size)
  gap_limit <- check_count(gap_limit, "gap_limit")
  replicates <- check_count(replicates, "replicates", 1)
  alternative <- check_choice(alternative, "alternative", c("greater", "less", "two.sided"))
  if (!is.null(seed)) seed <- check_count(seed, "seed")
  progress <- check_flag(progress, "progress")

  observed <- count_adjacent(sort(items), population, gap_limit)
  run <- run_subtractive(population, length(items), replicates, gap_limit, seed, progress)
  null <- run$counts
  spread <- stats::sd(null)
  structure(
    list(
      statistic = c("adjacent pairs" = observed),
      parameter = c("set size" = length(items), "gap limit" = gap_limit),
      p.value = permutation_p_value(observed, null, alternative),
      estimate = c("mean of null counts" = mean(null)),
      alternative = alternative,
      method = "Permutation test of close same-group neighbouring pairs",
      data.name = data_name,
      z = if (is.na(spread) || spread == 0) NA_real_ else (observed - mean(null)) / spread,
      replicates = replicates,
      seed = run$seed,
      null = null
    ),
    class = c("pair_test", "htest")
  )
}

permutation_p_value <- function(observed, null, alternative) {
  upper <- (1 + sum(null >= observed)) / (1 + length(null))
  lower <- (1 + sum(null <= observed)) / (1 + length(null))
  switch(alternative,
         greater = upper,
         less = lower,
         two.sided = min(1, 2 * min(upper, lower)))
}

#' @rdname pair_test
#' @param x,object A `pair_test` result.
#' @param ... Passed on to the default methods.
#' @export
print.pair_test <- function(x, ...) {
  NextMethod()
  cat(sprintf("z-score: %s, from %d replicates (seed %d)\n\n",
              format(x$z, digits = 4), x$replicates, x$seed))
  invisible(x)
}

#' @rdname pair_test
#' @export
summary.pair_test <- function(object, ...) {
  structure(
    list(observed = unname(object$statistic), null = summary(object$null),
         null_sd = stats::sd(object$null), z = object$z, p.value = object$p.value,
         alternative = object$alternative, replicates = object$replicates,
         seed = object$seed),
    class = "summary.pair_test"
  )
}

#' @export
print.summary.pair_test <- function(x, ...) {
  cat("Close same-group neighbouring pairs\n")
  cat(sprintf("  observed: %d\n", x$observed))
  cat(sprintf("  null (%d replicates, seed %d):\n", x$replicates, x$seed))
  print(x$null)
  cat(sprintf("  null sd: %s, z-score: %s\n", format(x$null_sd, digits = 4),
              format(x$z, digits = 4)))
  cat(sprintf("  p-value (%s): %s\n", x$alternative, format.pval(x$p.value, digits = 4)))
  invisible(x)
}

#' @rdname pair_test
#' @param main The plot title; by default it gives the p-value.
#' @export
plot.pair_test <- function(x, main = NULL, ...) {
  observed <- unname(x$statistic)
  top <- max(x$null, observed)
  frequency <- tabulate(x$null + 1L, nbins = top + 1L)
  if (is.null(main)) {
    main <- sprintf("Null distribution, p = %s (%s)",
                    format.pval(x$p.value, digits = 3), x$alternative)
  }
  is_observed <- seq(0L, top) == observed
  mids <- graphics::barplot(frequency, names.arg = seq(0L, top), space = 0.1,
                            col = ifelse(is_observed, "firebrick", "grey70"),
                            border = NA, main = main, xlab = "close same-group pairs",
                            ylab = "replicates", ...)
  graphics::abline(v = mids[is_observed], col = "firebrick", lwd = 2, lty = 2)
  # Keep the legend clear of the marked bar.
  corner <- if (observed > top / 2) "topleft" else "topright"
  graphics::legend(corner, legend = sprintf("observed: %d", observed),
                   col = "firebrick", lwd = 2, lty = 2, bty = "n")
  invisible(x)
}

#' @rdname pair_test
#' @param row.names,optional Ignored; present for the generic.
#' @export
as.data.frame.pair_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(observed = unname(x$statistic), null_mean = unname(x$estimate),
             null_sd = stats::sd(x$null), z = x$z, p_value = x$p.value,
             alternative = x$alternative, replicates = x$replicates,
             set_size = unname(x$parameter[["set size"]]),
             gap_limit = unname(x$parameter[["gap limit"]]), seed = x$seed)
}
