# What a test shows: print, summary and data-frame methods.

#' @rdname pair_test
#' @param x,object A `pair_test` result.
#' @param ... Passed on to the default methods.
#' @export
print.pair_test <- function(x, ...) {
  NextMethod()
  # print.htest shows a p-value below the machine epsilon as "< 2.2e-16";
  # an exact one is known far below that.
  if (identical(x$null_method, "exact") && isTRUE(x$p.value < .Machine$double.eps)) {
    log10_p <- if (is.null(x$log10_p)) log10(x$p.value) else x$log10_p
    cat(sprintf("exact p-value: %s\n", format_log10_p(x$p.value, log10_p)))
  }
  cat(sprintf("z-score: %s, %s, null: %s\n", format(x$z, digits = 4), made_by(x),
              null_label(x$null_type)))
  if (isTRUE(x$p_floored)) cat(floor_note(1L, "p.value"), "\n", sep = "")
  cat(sprintf("%s\n", reading_notes(x$matched_key, x$copy_pairs)), sep = "")
  if (is.na(x$p.value)) cat("untestable: no close pair is possible under the null\n")
  if (!is.null(x$largest_cluster_p)) {
    cat(sprintf("largest cluster: %d items, p-value %s (%s: a cluster at least this large)\n",
                as.integer(x$largest_cluster), format(x$largest_cluster_p, digits = 4),
                if (identical(x$null_method, "exact")) "exact" else "resampled"))
  }
  cat(sprintf("clusters: %d, of %s items\n\n", nrow(x$clusters),
              if (nrow(x$clusters)) paste(x$clusters$items, collapse = ", ") else "no"))
  invisible(x)
}

# How a test's null was made, for prints.
made_by <- function(x) {
  if (identical(x$null_method, "exact")) return("from the exact null distribution")
  sprintf("from %d replicates (seed %d)", x$replicates, x$seed)
}

null_label <- function(null_type) {
  switch(null_type, population = "sets from the whole population",
         group = "the set's count on every group kept")
}

#' @rdname pair_test
#' @export
summary.pair_test <- function(object, ...) {
  if (identical(object$null_method, "exact")) {
    shown <- object$null_distribution
    counts <- as.character(shown$count)
    top <- length(counts)
    if (isTRUE(attr(shown, "lumped"))) counts[top] <- paste0(counts[top], "+")
    spread <- list(frequencies = shown$probability,
                   mean = object$estimate[["mean of null counts"]], sd = object$null_sd)
  } else {
    spread <- null_spread(object$null)
    counts <- seq_along(spread$frequencies) - 1
  }
  structure(
    list(observed = unname(object$statistic),
         expected = unname(object$estimate[["expected pairs"]]),
         null = stats::setNames(spread$frequencies, counts), null_mean = spread$mean,
         null_method = object$null_method, p_floored = object$p_floored,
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
  if (identical(x$null_method, "exact")) {
    cat(sprintf("  null (exact, %s), counts and their probabilities:\n",
                null_label(x$null_type)))
  } else {
    cat(sprintf("  null (%d replicates, seed %d, %s), counts and how often:\n",
                x$replicates, x$seed, null_label(x$null_type)))
  }
  print(x$null)
  cat(sprintf("  null mean: %s, sd: %s, z-score: %s\n", format(x$null_mean, digits = 4),
              format(x$null_sd, digits = 4), format(x$z, digits = 4)))
  cat(sprintf("  p-value (%s): %s\n", x$alternative, format.pval(x$p.value, digits = 4)))
  if (isTRUE(x$p_floored)) cat("  ", floor_note(1L, "p.value"), "\n", sep = "")
  if (nrow(x$clusters)) {
    cat("  clusters:\n")
    print(x$clusters, row.names = FALSE)
  }
  invisible(x)
}

#' @rdname pair_test
#' @param row.names,optional Ignored; present for the generic.
#' @export
as.data.frame.pair_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(observed = unname(x$statistic),
             expected = unname(x$estimate[["expected pairs"]]),
             null_mean = unname(x$estimate[["mean of null counts"]]),
             null_sd = x$null_sd, z = x$z, p_value = x$p.value,
             alternative = x$alternative, null = x$null_type, method = x$null_method,
             replicates = x$replicates,
             set_size = unname(x$parameter[["set size"]]),
             gap_limit = unname(x$parameter[["gap limit"]]), clusters = nrow(x$clusters),
             seed = x$seed)
}
