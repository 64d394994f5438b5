# What a gap-limit profile shows: its table, and -log10 p against the gap
# limit, laid out on the device at draw time like the package's other plots.

#' @rdname gap_profile
#' @param x A `gap_profile` (or, for print, `scan_profile`) result.
#' @param ... Passed on to [print.data.frame()] or [graphics::plot.window()].
#' @export
print.gap_profile <- function(x, ...) {
  cat_lines(sprintf("Gap-limit profile of %s (%d items), null: %s", x$data.name, x$size,
                    null_label(x$null_type)))
  shown <- x$profile
  shown$gap_limit <- format(shown$gap_limit, big.mark = ",", scientific = FALSE)
  shown$expected <- signif(shown$expected, 3)
  # Below 1e-300 the p-value comes from its log10, which keeps its digits.
  shown$p_value <- format_log10_p(shown$p_value, shown$log10_p)
  shown$log10_p <- NULL
  if (all(shown$method == "exact")) shown$method <- NULL
  print(shown, row.names = FALSE, ...)
  cat_lines(sprintf("best limit: %s, p = %s; corrected for %d limits (%s): p = %s",
                    format(x$best_limit, big.mark = ",", scientific = FALSE),
                    format_log10_p(x$best_p, x$best_log10_p), nrow(x$profile),
                    x$p_overall_source, format_log10_p(x$p_overall, x$log10_p_overall)))
  cat_lines(sprintf("(%s, seed %d)", x$method, x$seed), "  ")
  invisible(x)
}

#' @rdname scan_profile
#' @param x A `scan_profile` result.
#' @param n The number of rows to print.
#' @param ... Passed on to [print.data.frame()].
#' @export
print.scan_profile <- function(x, n = 10, ...) {
  call <- generic_call(sys.call(), "print")
  n <- check_count(n, "n", 0, call = call)
  limits <- attr(x, "gap_limits")
  cat_lines(sprintf("Gap-limit profiles of %s sets over %d limits (%s), null: %s",
                    format(nrow(x), big.mark = ","), length(limits),
                    paste(limit_label(limits), collapse = ", "), null_label(attr(x, "null"))))
  cat_lines(sprintf("corrected p: %s, seed %d; %s with adjusted p below 0.05 (%s)",
                    min_p_method(attr(x, "replicates")), attr(x, "seed"),
                    format(sum(x$p_adjusted < 0.05, na.rm = TRUE), big.mark = ","),
                    attr(x, "adjust")), "  ")
  untestable <- attr(x, "untestable")
  if (!is.null(untestable) && untestable > 0L) {
    cat(sprintf("  untestable: %d (no pair possible under the null)\n", untestable))
  }
  shown <- as.data.frame(unclass(x)[setdiff(names(x), c("p_values", "observed_at"))],
                         stringsAsFactors = FALSE)[seq_len(min(n, nrow(x))), , drop = FALSE]
  shown$best_limit <- limit_label(shown$best_limit)
  # Long names cut, so that a row stays within the console.
  if (is.character(shown$description)) {
    long <- !is.na(shown$description) & nchar(shown$description) > 40L
    shown$description[long] <- paste0(substr(shown$description[long], 1L, 37L), "...")
  }
  # Below 1e-300 the p-values come from their log10, which keeps their digits.
  shown$best_p <- format_log10_p(shown$best_p, shown$best_log10_p)
  shown$p_overall <- format_log10_p(shown$p_overall, shown$log10_p_overall)
  shown$p_adjusted <- format(shown$p_adjusted, digits = 3)
  shown[c("best_log10_p", "log10_p_overall", "p_westfall_young")] <- NULL
  print(shown, digits = 3, ...)
  if (nrow(x) > n) cat(sprintf("... and %d more\n", nrow(x) - n))
  invisible(x)
}

# "500 bp", "50 kb", "1 Mb".
limit_label <- function(limit) {
  vapply(limit, function(one) {
    if (one >= 1e6) return(paste(format(one / 1e6), "Mb"))
    if (one >= 1e3) return(paste(format(one / 1e3), "kb"))
    paste(format(one), "bp")
  }, "")
}

#' @rdname gap_profile
#' @param main The plot title; by default it names the set and gives the
#'   best limit with its corrected p-value.
#' @export
plot.gap_profile <- function(x, main = NULL, ...) {
  if (is.null(main)) {
    main <- sprintf("%s: best limit %s, corrected p = %s", x$data.name,
                    limit_label(x$best_limit), format(x$p_overall, digits = 3))
  }
  dots <- list(...)
  draw_page(function() profile_page(x, main, dots))
  invisible(x)
}

# -log10 p at each limit as points joined by a line, the best limit in red,
# the corrected p-value as a dashed line; a log x axis labelled at the
# limits (a label that would touch its neighbour is left out).
profile_page <- function(x, main, dots) {
  table <- x$profile
  limits <- table$gap_limit
  # A limit of 0 has no place on a log axis: it is drawn at a tenth of the
  # next limit.
  at <- ifelse(limits > 0, limits, min(c(limits[limits > 0], 10)) / 10)
  height <- pmax(0, -table$log10_p)
  corrected <- -x$log10_p_overall
  best <- match(x$best_limit, limits)
  header <- plan_header(list(
    list(text = main, cex = 1.15, font = 2),
    list(text = sprintf("%s, %s replicates, null: %s", "exact p at each limit",
                        format(x$replicates, big.mark = ","), null_label(x$null_type)),
         cex = 0.8),
    list(keys = list(
      list(label = "p-value at a limit", type = "point", pch = 19, col = "grey30"),
      list(label = "best limit", type = "point", pch = 19, col = "firebrick"),
      list(label = "corrected p", type = "line", col = "navy", lty = 2)), cex = 0.8)
  ), graphics::par("din")[1] - 0.2)
  top <- max(c(height, corrected, 1)) * 1.08
  y_ticks <- pretty(c(0, top))
  y_ticks <- y_ticks[y_ticks <= top]
  y_axis <- y_axis_room(format(y_ticks), "-log10 p", 0.85)
  old <- graphics::par(mai = c(line_height() * 3, y_axis$margin, header$height + 0.1, 0.3),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)
  xlim <- range(at) * c(0.8, 1.25)
  do.call(graphics::plot.window,
          c(list(xlim = xlim, ylim = c(0, top), log = "x", yaxs = "i"), dots))
  graphics::abline(h = corrected, col = "navy", lty = 2, lwd = 1.5)
  graphics::lines(at, height, col = "grey30", lwd = 1.5)
  graphics::points(at, height, pch = 19, col = ifelse(seq_along(at) == best,
                                                      "firebrick", "grey30"))
  graphics::axis(2, at = y_ticks, labels = FALSE)
  plot_left <- graphics::grconvertX(0, "npc", "inches")
  y_boxes <- put_text(plot_left - y_axis$labels_at, y_inch(y_ticks), format(y_ticks),
                      cex = 0.85, adj = c(1, 0.5), what = "y tick")
  graphics::axis(1, at = at, labels = FALSE)
  graphics::box(bty = "l")
  # Tick labels drawn one by one, best first, so that none overlaps another.
  ticks <- spaced_tick_labels(at, limit_label(limits), c(best, setdiff(order(-height), best)))
  graphics::title(xlab = "gap limit (log scale)", cex.lab = 0.85)
  title_box <- put_axis_title(plot_left - y_axis$title_at, y_inch(0.5 * top), "-log10 p",
                              0.85)
  header_boxes <- draw_header(header, graphics::par("din")[1] / 2,
                              graphics::par("din")[2] - 0.05)
  layout <- keep_layout(header_boxes, ticks, y_boxes, title_box)
  invisible(layout)
}

# Room for a y axis of horizontal tick labels (`labels`, at `cex`) and a
# title read upwards beside them, measured on the device: the labels end
# `labels_at` inches left of the plot, a tick's length and a gap from it;
# the title's baseline lies `title_at` inches left of the plot, past the
# widest label by a gap and the title's descenders; `margin` holds that
# and the title's height.
y_axis_room <- function(labels, title, cex) {
  line <- line_height(cex)
  labels_at <- 0.6 * graphics::par("csi")
  widest <- max(text_width(labels, cex))
  title_at <- labels_at + widest + 0.4 * line + descent(cex)
  height <- graphics::strheight(title, units = "inches", cex = cex)
  list(labels_at = labels_at, title_at = title_at, margin = title_at + height + 0.12)
}

# How far a line of text at `cex` reaches below its baseline, in inches
# (a font's descenders take about a fifth of its line).
descent <- function(cex) 0.22 * line_height(cex)

# Draws a title read upwards with its baseline at `x` inches, centred on
# `y`, and returns its box, descenders taken in.
put_axis_title <- function(x, y, text, cex) {
  graphics::text(x_user(x), y_user(y), text, cex = cex, adj = c(0.5, 0), srt = 90,
                 xpd = NA)
  width <- text_width(text, cex)
  height <- graphics::strheight(text, units = "inches", cex = cex)
  data.frame(what = "axis title", text = text, left = x - height, right = x + descent(cex),
             bottom = y - width / 2, top = y + width / 2, stringsAsFactors = FALSE)
}
