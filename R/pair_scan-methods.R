# What a scan shows: its print method.

#' @rdname pair_scan
#' @param x A `pair_scan` result.
#' @param n The number of rows to print.
#' @param ... Passed on to [print.data.frame()] or [graphics::plot()].
#' @export
print.pair_scan <- function(x, n = 10, ...) {
  replicates <- attr(x, "replicates")
  if (is.null(replicates)) return(NextMethod())
  left_out <- attr(x, "left_out")
  cat(sprintf("Scan of %d set%s for close neighbouring pairs, gap limit %s\n", nrow(x),
              if (nrow(x) == 1L) "" else "s", format(attr(x, "gap_limit"), big.mark = ",")))
  cat(sprintf("  null: %s, %s, alternative: %s\n", null_label(attr(x, "null")),
              scan_made_by(x), attr(x, "alternative")))
  floored <- length(attr(x, "p_floored"))
  if (floored > 0L) cat("  ", floor_note(floored), "\n", sep = "")
  if (sum(left_out[c("too_small", "too_large")]) > 0L) {
    cat(sprintf("  left out: %s\n", left_out_text(left_out, attr(x, "min_size"),
                                                  attr(x, "max_size"))))
  }
  cat(sprintf("  %d with adjusted p-value below 0.05 (%s)\n\n",
              sum(x$p_adjusted < 0.05), attr(x, "adjust")))
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)[seq_len(min(n, nrow(x))), ,
                                                                drop = FALSE]
  print(shown, digits = 3, ...)
  if (nrow(x) > n) cat(sprintf("... and %d more\n", nrow(x) - n))
  invisible(x)
}

# How a scan's nulls were made, for its header: "9,999 replicates (seed 7)",
# "exact", or exact with the sets over the work budget resampled.
scan_made_by <- function(x) {
  resampled <- sprintf("%s replicates (seed %d)",
                       format(attr(x, "replicates"), big.mark = ","), attr(x, "seed"))
  if (!identical(attr(x, "method"), "exact")) return(resampled)
  if (is.null(x$method)) return("exact")
  sprintf("exact (%d over the work budget resampled: %s)", sum(x$method == "resample"),
          resampled)
}
