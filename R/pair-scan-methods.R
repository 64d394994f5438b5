# What a scan shows, and how its subsets behave: the print method, and `[`,
# which keeps a scan a scan while its statistics are there.

# Without these columns a subset of a scan is a plain data frame.
scan_statistics <- c("set", "observed", "expected", "p_value", "p_adjusted")

#' @export
`[.pair_scan` <- function(x, ...) {
  out <- NextMethod()
  subset_keeping_class(x, out, scan_statistics)
}

# A subset `out` of `x` (a scan or a table of loci) keeps x's class and
# attributes while it has the columns `needed`; otherwise it is a plain
# data frame, and a single column stays a vector.
subset_keeping_class <- function(x, out, needed) {
  if (!is.data.frame(out)) return(out)
  if (!all(needed %in% names(out))) {
    for (name in setdiff(names(attributes(out)), c("names", "row.names"))) {
      attr(out, name) <- NULL
    }
    class(out) <- "data.frame"
    return(out)
  }
  kept <- attributes(x)
  for (name in setdiff(names(kept), c("names", "row.names", "class"))) {
    attr(out, name) <- kept[[name]]
  }
  class(out) <- class(x)
  out
}

#' @rdname pair_scan
#' @param x A `pair_scan` result.
#' @param n The number of rows to print, a whole number from 0.
#' @param ... Passed on to [print.data.frame()] or [graphics::plot()].
#' @export
print.pair_scan <- function(x, n = 10, ...) {
  call <- generic_call(sys.call(), "print")
  n <- check_count(n, "n", 0, call = call)
  replicates <- attr(x, "replicates")
  if (is.null(replicates) || !all(scan_statistics %in% names(x))) {
    print(scan_display(x, nrow(x)), ...)
    return(invisible(x))
  }
  totals <- attr(x, "totals")
  if (is.null(totals)) {
    totals <- c(sets = nrow(x), significant = sum(x$p_adjusted < 0.05, na.rm = TRUE))
  }
  left_out <- attr(x, "left_out")
  cat(sprintf("Scan of %s set%s for close neighbouring pairs, gap limit %s\n",
              format(totals[["sets"]], big.mark = ","),
              if (totals[["sets"]] == 1) "" else "s",
              format(attr(x, "gap_limit"), big.mark = ",")))
  cat(sprintf("  null: %s, %s, alternative: %s\n", null_label(attr(x, "null")),
              scan_made_by(x), attr(x, "alternative")))
  floored <- length(attr(x, "p_floored"))
  if (floored > 0L) cat("  ", floor_note(floored), "\n", sep = "")
  if (!is.null(left_out) && sum(left_out[c("too_small", "too_large")]) > 0L) {
    cat(sprintf("  left out: %s\n", left_out_text(left_out, attr(x, "min_size"),
                                                  attr(x, "max_size"))))
  }
  untestable <- attr(x, "untestable")
  if (!is.null(untestable) && untestable > 0L) {
    cat(sprintf(paste("  untestable: %s (no pair possible under the null: p-value NA,",
                      "out of the adjustment)\n"), format(untestable, big.mark = ",")))
  }
  merged <- attr(x, "merged")
  if (identical(attr(x, "copies"), "collapse")) {
    cat(sprintf("  copies collapsed: %s members merged into an identical item\n",
                format(if (is.null(merged)) 0L else merged, big.mark = ",")))
  }
  notes <- reading_notes(attr(x, "matched_key"), attr(x, "copy_pairs"))
  if (length(notes)) cat(sprintf("  %s\n", notes), sep = "")
  cat(sprintf("  %s with adjusted p-value below 0.05 (%s)\n",
              format(totals[["significant"]], big.mark = ","), attr(x, "adjust")))
  cat(loci_line(x, call = call))
  shown_rows <- shown_text(x, totals[["sets"]])
  if (!is.null(shown_rows)) cat(sprintf("  %s\n", shown_rows))
  notes <- c(if ("ratio" %in% names(x)) "ratio = observed / expected pairs",
             if ("genes" %in% names(x)) "genes: the set's items in close pairs")
  if (length(notes)) cat(sprintf("  %s\n", paste(notes, collapse = "; ")))
  cat("\n")
  print(scan_display(x, min(n, nrow(x))), digits = 3, ...)
  if (nrow(x) > n) cat(sprintf("... and %d more\n", nrow(x) - n))
  invisible(x)
}

# "showing 3 of its rows: 1, 5, 9", or NULL when x is the whole scan.
shown_text <- function(x, total) {
  at <- suppressWarnings(as.integer(row.names(x)))
  whole <- !anyNA(at) && identical(at, seq_len(total))
  if (whole) return(NULL)
  if (nrow(x) == 0L) return("showing none of its rows")
  rows <- if (anyNA(at)) "" else {
    listed <- paste(utils::head(at, 10L), collapse = ", ")
    paste0(": ", if (length(at) > 10L) paste0(listed, ", ...") else listed)
  }
  sprintf("showing %d of its rows%s", nrow(x), rows)
}

# The first `n` rows as a plain data frame, the genes as short text.
scan_display <- function(x, n) {
  shown <- x
  class(shown) <- "data.frame"
  shown <- shown[seq_len(n), , drop = FALSE]
  for (name in setdiff(names(attributes(shown)), c("names", "row.names", "class"))) {
    attr(shown, name) <- NULL
  }
  if (is.list(shown$genes)) {
    shown$genes <- vapply(shown$genes, function(g) {
      if (length(g) <= 4L) paste(g, collapse = ", ")
      else sprintf("%s, ... (%d)", paste(g[seq_len(3L)], collapse = ", "), length(g))
    }, "")
  }
  if (is.character(shown$description)) {
    long <- !is.na(shown$description) & nchar(shown$description) > 40L
    shown$description[long] <- paste0(substr(shown$description[long], 1L, 37L), "...")
  }
  shown
}

# How a scan's nulls were made, for its header: "9,999 replicates (seed 7)",
# "exact", or exact with the sets over the work budget resampled.
scan_made_by <- function(x) {
  resampled <- sprintf("%s replicates (seed %d)",
                       format(attr(x, "replicates"), big.mark = ","), attr(x, "seed"))
  floor_p <- format(smallest_resampled_p(attr(x, "replicates")), digits = 2)
  if (is.null(x$method)) {
    return(if (identical(attr(x, "method"), "exact")) "exact" else resampled)
  }
  over <- sum(x$method == "resample")
  if (over == nrow(x)) {
    return(sprintf(paste("resampled, %s: all %d sets over the work budget of the exact",
                         "method, p-values from %s"), resampled, over, floor_p))
  }
  sprintf("exact (%d over the work budget resampled: %s, p-values from %s)", over, resampled,
          floor_p)
}
