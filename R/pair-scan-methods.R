# What a scan shows, and how its subsets behave: the print method, and `[`,
# which keeps a scan a scan while its statistics are there.

# Without these columns a subset of a scan is a plain data frame.
scan_statistics <- c("set", "observed", "expected", "p_value", "p_adjusted")

#' @export
`[.pair_scan` <- function(x, ...) {
  out <- NextMethod()
  subset_keeping_class(x, out, scan_statistics)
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
  cat_lines(sprintf("Scan of %s set%s for close neighbouring pairs, gap limit %s",
                    format(totals[["sets"]], big.mark = ","),
                    if (totals[["sets"]] == 1) "" else "s",
                    format(attr(x, "gap_limit"), big.mark = ",")))
  made_by <- scan_made_by(x)
  cat_lines(sprintf("null: %s, %s, alternative: %s", null_label(attr(x, "null"), attr(x, "null_regions")),
                    made_by[1L], attr(x, "alternative")), "  ")
  cat_lines(made_by[-1L], "  ")
  floored <- floored_sets(x)
  if (length(floored$exact)) cat_lines(floor_note(length(floored$exact)), "  ")
  if (length(floored$resampled)) {
    count <- length(floored$resampled)
    cat_lines(sprintf("%s resampled p-value%s at the replicates' floor: p-value %s",
                      format(count, big.mark = ","), if (count == 1L) "" else "s",
                      resampled_floor_text(min(x$p_value[x$set %in% floored$resampled]),
                                           attr(x, "replicates"), big_mark = ",")), "  ")
    cat_lines(resampled_floor_hint(if (count == 1L) "the set" else "those sets"), "    ")
  }
  if (!is.null(left_out) && sum(left_out[c("too_small", "too_large")]) > 0L) {
    cat_lines(sprintf("left out: %s", left_out_text(left_out, attr(x, "min_size"),
                                                    attr(x, "max_size"))), "  ")
  }
  untestable <- attr(x, "untestable")
  if (!is.null(untestable) && untestable > 0L) {
    cat_lines(sprintf(paste("untestable: %s (no pair possible under the null: p-value NA,",
                            "out of the adjustment)"), format(untestable, big.mark = ",")),
              "  ")
  }
  merged <- attr(x, "merged")
  if (identical(attr(x, "copies"), "collapse")) {
    cat_lines(sprintf("copies collapsed: %s members merged into an identical item",
                      format(if (is.null(merged)) 0L else merged, big.mark = ",")), "  ")
  }
  cat_lines(reading_notes(attr(x, "matched_key"), attr(x, "copy_pairs")), "  ")
  cat_lines(sprintf("%s with adjusted p-value below 0.05 (%s)",
                    format(totals[["significant"]], big.mark = ","), attr(x, "adjust")), "  ")
  cat(loci_line(x, call = call))
  cat_lines(shown_text(x, totals[["sets"]]), "  ")
  notes <- c(if ("ratio" %in% names(x)) "ratio = observed / expected pairs",
             if ("genes" %in% names(x)) "genes: the set's items in close pairs")
  if (length(notes)) cat_lines(paste(notes, collapse = "; "), "  ")
  cat("\n")
  print(scan_display(x, min(n, nrow(x)), floored), digits = 3, ...)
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

# The first `n` rows as a plain data frame, the genes as short text, and
# the p-values of the `floored` sets (floored_sets()) as text: from
# `log10_p` below the smallest double, "< 1e-04" at the replicates' floor.
scan_display <- function(x, n, floored = list()) {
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
  exact <- shown$set %in% floored$exact
  resampled <- shown$set %in% floored$resampled
  if (is.numeric(shown$p_value) && any(exact | resampled)) {
    log10_p <- if (is.null(shown$log10_p)) log10(shown$p_value) else shown$log10_p
    text <- format_log10_p(shown$p_value, log10_p, digits = 3)
    text[resampled] <- paste("<", format(shown$p_value[resampled], digits = 2))
    shown$p_value <- text
  }
  shown
}

# How a scan's nulls were made, for its header: "9,999 replicates (seed 7)"
# or "exact" for its null line, and with sets of an exact scan over the
# work budget, a line more on how those were resampled.
scan_made_by <- function(x) {
  resampled <- sprintf("%s replicates (seed %d)",
                       format(attr(x, "replicates"), big.mark = ","), attr(x, "seed"))
  floor_p <- format(smallest_resampled_p(attr(x, "replicates")), digits = 2)
  if (is.null(x$method)) {
    return(if (identical(attr(x, "method"), "exact")) "exact" else resampled)
  }
  over <- sum(x$method == "resample")
  if (over == 0L) return("exact")
  if (over == nrow(x)) {
    return(c("resampled", sprintf(paste("all %s sets over the work budget of the exact method,",
                                        "resampled: %s, p-values from %s"),
                                  format(over, big.mark = ","), resampled, floor_p)))
  }
  c("exact", sprintf("%s over the work budget resampled: %s, p-values from %s",
                     format(over, big.mark = ","), resampled, floor_p))
}

# The sets of attr(x, "p_floored"), split: exact p-values below the
# smallest double (`log10_p` holds their digits) and resampled ones at the
# replicates' floor, 1 / (1 + replicates).
floored_sets <- function(x) {
  floored <- as.character(attr(x, "p_floored"))
  resampled <- if (!is.null(x$method)) {
    x$set[x$method == "resample"]
  } else if (identical(attr(x, "method"), "resample")) x$set else character(0)
  list(exact = setdiff(floored, resampled), resampled = intersect(floored, resampled))
}
