# The permutation test and its methods.

#' Permutation test for clusters of close neighbouring items
#'
#' Compares the count of close same-group neighbouring pairs in a real set of
#' items ([adjacent_pairs()]) with its null distribution over random sets
#' ([resample_pairs()], subtractive generator).
#'
#' Two nulls are offered. `null = "population"` draws random sets of the same
#' size from the whole population. Gene density differs between
#' chromosomes, so a set concentrated on one dense chromosome looks
#' clustered against that null for that reason alone; `null = "group"`
#' draws, in every replicate, as many items from each group as the set has
#' there, and so asks whether the set is clustered given where it lies.
#'
#' The p-value carries the usual +1 correction, so that it is never zero:
#' for `"greater"` it is (1 + #{null >= observed}) / (1 + replicates), for
#' `"less"` (1 + #{null <= observed}) / (1 + replicates), and for
#' `"two.sided"` twice the smaller of the two, at most 1. The z-score is the
#' observed count minus the null mean, over the null standard deviation (`NA`
#' when the null distribution has no spread). Beside the resampled mean,
#' the exact expected count under the null is given ([expected_pairs()]).
#'
#' Seeds follow the rule of [resample_pairs()] (see its section on seeds):
#' the same seed gives the same null, and the seed recorded in the result
#' reproduces it.
#'
#' @inheritParams resample_pairs
#' @param items The real set: row numbers of the population or ids (see
#'   [adjacent_pairs()]); at least two items once unknown and repeated ids
#'   are dropped.
#' @param replicates The number of random sets, at least 1.
#' @param alternative `"greater"` (more clustered than chance, the default),
#'   `"less"` or `"two.sided"`; partial matching is allowed.
#' @param null `"population"` (random sets from the whole population) or
#'   `"group"` (the set's count on every group kept).
#' @return An object of class `c("pair_test", "htest")`: the observed count
#'   (`statistic`), the mean of the null counts and the exact expected count
#'   (`estimate`), `p.value`, `z`, `replicates`, `null_type`, the `seed` the
#'   run started from (pass it back to reproduce the run), `null` (the null
#'   counts), `clusters` ([pair_clusters()]) and the usual `htest` fields. It
#'   has `print`, `summary`, `plot` and `as.data.frame` methods.
#' @export
#' @examples
#' test <- pair_test(clustered_genes, genes, gap_limit = 50000,
#'                   replicates = 999, seed = 42)
#' test
#' test$clusters
#' plot(test)
#' plot(test, which = "genome")
#' as.data.frame(test)
pair_test <- function(items, population, gap_limit, replicates = 9999,
                      alternative = c("greater", "less", "two.sided"),
                      null = c("population", "group"), seed = NULL,
                      progress = interactive()) {
  data_name <- deparse1(substitute(items))
  # Validate arguments
  population <- as_population(population)
  positions <- resolve_items(items, population, at_least = 2L)
  gap_limit <- check_count(gap_limit, "gap_limit")
  replicates <- check_count(replicates, "replicates", 1)
  alternative <- check_choice(alternative, "alternative", c("greater", "less", "two.sided"))
  null_type <- check_choice(null, "null", c("population", "group"))
  seed <- check_seed(seed)
  progress <- check_flag(progress, "progress")

  observed <- count_adjacent(positions, population, gap_limit)
  k <- length(positions)
  if (null_type == "population") {
    run <- run_subtractive(population, k, replicates, gap_limit, seed, progress)
    sizes <- k
  } else {
    per_group <- tabulate(population$group[positions], length(population$groups))
    run <- run_groups(population, per_group, replicates, gap_limit, seed, progress)
    sizes <- stats::setNames(per_group, population$groups)
  }
  spread <- null_spread(run$counts)
  expected <- expected_pairs(population, sizes, gap_limit)
  structure(
    list(
      statistic = c("adjacent pairs" = observed),
      parameter = c("set size" = k, "gap limit" = gap_limit),
      p.value = p_from_frequencies(observed, spread$frequencies, alternative),
      estimate = c("mean of null counts" = spread$mean, "expected pairs" = expected),
      alternative = alternative,
      method = "Permutation test of close same-group neighbouring pairs",
      data.name = data_name,
      z = if (is.na(spread$sd) || spread$sd == 0) NA_real_ else (observed - spread$mean) / spread$sd,
      null_sd = spread$sd,
      replicates = replicates,
      null_type = null_type,
      seed = run$seed,
      null = run$counts,
      clusters = clusters_of(positions, population, gap_limit),
      positions = positions,
      population = population
    ),
    class = c("pair_test", "htest")
  )
}

# How often each count occurs in the null (entry c + 1 for count c), with
# its mean and sd, taken in blocks so that no full-length copy of a long
# null is made.
null_spread <- function(null) {
  n <- length(null)
  frequencies <- numeric(0)
  block <- 4194304
  for (from in seq(1, n, by = block)) {
    part <- null[from:min(n, from + block - 1)]
    counted <- tabulate(part + 1L, nbins = max(part) + 1L)
    length(frequencies) <- max(length(frequencies), length(counted))
    frequencies[is.na(frequencies)] <- 0
    frequencies[seq_along(counted)] <- frequencies[seq_along(counted)] + counted
  }
  values <- seq_along(frequencies) - 1
  mean <- sum(values * frequencies) / n
  sd <- if (n < 2) NA_real_ else sqrt(sum(frequencies * (values - mean)^2) / (n - 1))
  list(frequencies = frequencies, mean = mean, sd = sd)
}

p_from_frequencies <- function(observed, frequencies, alternative) {
  values <- seq_along(frequencies) - 1
  n <- sum(frequencies)
  upper <- (1 + sum(frequencies[values >= observed])) / (1 + n)
  lower <- (1 + sum(frequencies[values <= observed])) / (1 + n)
  switch(alternative,
         greater = upper,
         less = lower,
         two.sided = min(1, 2 * min(upper, lower)))
}

permutation_p_value <- function(observed, null, alternative) {
  p_from_frequencies(observed, null_spread(null)$frequencies, alternative)
}

#' @rdname pair_test
#' @param x,object A `pair_test` result.
#' @param ... Passed on to the default methods.
#' @export
print.pair_test <- function(x, ...) {
  NextMethod()
  cat(sprintf("z-score: %s, from %d replicates (seed %d), null: %s\n", format(x$z, digits = 4),
              x$replicates, x$seed, null_label(x$null_type)))
  cat(sprintf("clusters: %d, of %s items\n\n", nrow(x$clusters),
              if (nrow(x$clusters)) paste(x$clusters$items, collapse = ", ") else "no"))
  invisible(x)
}

null_label <- function(null_type) {
  switch(null_type, population = "sets from the whole population",
         group = "the set's count on every group kept")
}

#' @rdname pair_test
#' @export
summary.pair_test <- function(object, ...) {
  spread <- null_spread(object$null)
  values <- seq_along(spread$frequencies) - 1
  structure(
    list(observed = unname(object$statistic),
         expected = unname(object$estimate[["expected pairs"]]),
         null = stats::setNames(spread$frequencies, values), null_mean = spread$mean,
         null_sd = spread$sd, z = object$z, p.value = object$p.value,
         alternative = object$alternative, replicates = object$replicates,
         null_type = object$null_type, seed = object$seed, clusters = object$clusters),
    class = "summary.pair_test"
  )
}

#' @export
print.summary.pair_test <- function(x, ...) {
  cat("Close same-group neighbouring pairs\n")
  cat(sprintf("  observed: %d, expected: %s\n", x$observed, format(x$expected, digits = 4)))
  cat(sprintf("  null (%d replicates, seed %d, %s), counts and how often:\n",
              x$replicates, x$seed, null_label(x$null_type)))
  print(x$null)
  cat(sprintf("  null mean: %s, sd: %s, z-score: %s\n", format(x$null_mean, digits = 4),
              format(x$null_sd, digits = 4), format(x$z, digits = 4)))
  cat(sprintf("  p-value (%s): %s\n", x$alternative, format.pval(x$p.value, digits = 4)))
  if (nrow(x$clusters)) {
    cat("  clusters:\n")
    print(x$clusters, row.names = FALSE)
  }
  invisible(x)
}

#' @rdname pair_test
#' @param which `"null"` (a bar chart of the null counts with the observed
#'   count marked) or `"genome"` (the set's items along each group, the close
#'   pairs joined).
#' @param main The plot title; by default it gives the p-value.
#' @export
plot.pair_test <- function(x, which = c("null", "genome"), main = NULL, ...) {
  which <- check_choice(which, "which", c("null", "genome"))
  if (is.null(main)) {
    main <- sprintf("%s, p = %s (%s)",
                    if (which == "null") "Null distribution" else "Where the set lies",
                    format.pval(x$p.value, digits = 3), x$alternative)
  }
  if (which == "genome") return(invisible(plot_genome(x, main, ...)))
  observed <- unname(x$statistic)
  frequency <- null_spread(x$null)$frequencies
  top <- max(length(frequency) - 1L, observed)
  length(frequency) <- top + 1L
  frequency[is.na(frequency)] <- 0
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

# Each group as a line as long as its last item's end, the set's items as
# ticks on it, clustered items in red with their close pairs joined by arcs.
plot_genome <- function(x, main, ...) {
  population <- x$population
  groups <- seq_along(population$groups)
  extent <- vapply(split(population$end, factor(population$group, levels = groups)),
                   function(e) if (length(e)) max(e) else 0, 0)
  scale <- if (max(extent) > 1e6) 1e6 else 1
  positions <- x$positions
  row <- length(groups) + 1L - population$group[positions]
  middle <- (population$start[positions] + population$end[positions]) / 2 / scale
  graphics::plot(NA, xlim = c(0, max(extent) / scale), ylim = c(0.5, length(groups) + 0.5),
                 yaxt = "n", xlab = if (scale == 1e6) "position (Mb)" else "position",
                 ylab = "", main = main, ...)
  graphics::axis(2, at = rev(groups), labels = population$groups, las = 1,
                 cex.axis = if (length(groups) > 12) 0.7 else 1)
  graphics::segments(0, rev(groups), extent / scale, rev(groups), col = "grey75", lwd = 2)
  close <- close_neighbours(positions, population, x$parameter[["gap limit"]])
  clustered <- c(close, FALSE) | c(FALSE, close)
  graphics::segments(middle, row - 0.3, middle, row + 0.3,
                     col = ifelse(clustered, "firebrick", "grey30"),
                     lwd = ifelse(clustered, 2, 1))
  for (j in which(close)) {
    graphics::lines(c(middle[j], middle[j + 1]), c(row[j] + 0.3, row[j] + 0.3),
                    col = "firebrick", lwd = 3)
  }
  # At the scale of a genome a cluster is a few pixels wide: say its size.
  clusters <- x$clusters
  if (nrow(clusters)) {
    where <- (clusters$start + clusters$end) / 2 / scale
    graphics::text(where, length(groups) + 1L - as.integer(clusters$group) + 0.3,
                   labels = clusters$items, pos = 4, cex = 0.7, col = "firebrick")
  }
  graphics::legend("bottomright", bty = "n", cex = 0.8,
                   legend = c("item of the set", "in a cluster (its size)"),
                   col = c("grey30", "firebrick"), lwd = c(1, 2))
  x
}

#' @rdname pair_test
#' @param row.names,optional Ignored; present for the generic.
#' @export
as.data.frame.pair_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(observed = unname(x$statistic),
             expected = unname(x$estimate[["expected pairs"]]),
             null_mean = unname(x$estimate[["mean of null counts"]]),
             null_sd = x$null_sd, z = x$z, p_value = x$p.value,
             alternative = x$alternative, null = x$null_type, replicates = x$replicates,
             set_size = unname(x$parameter[["set size"]]),
             gap_limit = unname(x$parameter[["gap limit"]]), clusters = nrow(x$clusters),
             seed = x$seed)
}
