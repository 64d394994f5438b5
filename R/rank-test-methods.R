# What a ranked-list test shows: its profile over the sizes, and -log10 p
# against the size, laid out on the device at draw time like the
# package's other plots.

#' @rdname rank_test
#' @param x A `rank_test` result.
#' @param ... Passed on to [print.data.frame()] or [graphics::plot.window()].
#' @export
print.rank_test <- function(x, ...) {
  several <- length(unique(x$profile$gap_limit)) > 1L
  cat(sprintf("Ranked-list test of %s (%s ranked items), %s, null: %s\n", x$data.name,
              format(x$ranked, big.mark = ","),
              if (several) paste(length(unique(x$profile$gap_limit)), "gap limits") else
                paste("gap limit", limit_label(x$best_limit)),
              null_label(x$null_type)))
  dropped <- x$dropped[x$dropped > 0L]
  if (length(dropped)) {
    what <- c(unknown = "not in the population", repeated = "repeated",
              missing_scores = "with NA scores, ranked last")
    cat(sprintf("  ids %s\n", paste(dropped, what[names(dropped)], collapse = ", ")))
  }
  shown <- x$profile
  shown$size <- format(shown$size, big.mark = ",")
  if (several) shown$gap_limit <- limit_label(shown$gap_limit) else shown$gap_limit <- NULL
  shown$expected <- signif(shown$expected, 3)
  # Below 1e-300 the p-value comes from its log10, which keeps its digits.
  shown$p_value <- format_log10_p(shown$p_value, shown$log10_p)
  shown$log10_p <- NULL
  shown$largest_cluster_p <- format(shown$largest_cluster_p, digits = 3)
  if (all(shown$method == "exact")) shown$method <- NULL
  print(shown, row.names = FALSE, ...)
  if (is.na(x$p_overall)) {
    cat("no top set can be tested: no close pair is possible under the null\n")
    return(invisible(x))
  }
  cat(sprintf("best: top %s%s, p = %s; corrected for %d %s (%s): p = %s\n",
              format(x$best_size, big.mark = ","),
              if (several) paste0(" at ", limit_label(x$best_limit)) else "",
              format_log10_p(x$best_p, x$best_log10_p), x$cells,
              if (several) "sizes x limits" else "sizes", x$p_overall_source,
              format_log10_p(x$p_overall, x$log10_p_overall)))
  cat(sprintf("  (%s, seed %d)\n", x$method, x$seed))
  invisible(x)
}

#' @rdname rank_test
#' @param main The plot title; by default it names the ranking and gives the
#'   best size with its corrected p-value.
#' @export
plot.rank_test <- function(x, main = NULL, ...) {
  if (is.null(main)) {
    main <- sprintf("%s: best top %s, corrected p = %s", x$data.name,
                    format(x$best_size, big.mark = ","),
                    format_log10_p(x$p_overall, x$log10_p_overall))
  }
  dots <- list(...)
  draw_page(function() rank_page(x, main, dots))
  invisible(x)
}

# -log10 p at each size as points joined by a line (one line a gap limit),
# the best cell in red, the corrected p-value as a dashed line, on a log x
# axis labelled at the sizes (a label that would touch its neighbour is
# left out).
rank_page <- function(x, main, dots) {
  table <- x$profile
  sizes <- sort(unique(table$size))
  limits <- sort(unique(table$gap_limit))
  height <- pmax(0, -table$log10_p)
  height[is.na(height)] <- 0
  corrected <- if (is.na(x$log10_p_overall)) 0 else -x$log10_p_overall
  best <- which(table$size == x$best_size & table$gap_limit == x$best_limit)
  shades <- if (length(limits) == 1L) "grey30" else {
    grDevices::hcl.colors(length(limits), "Dark 3")
  }
  limit_keys <- if (length(limits) == 1L) {
    list(list(label = "p-value of a top set", type = "point", pch = 19, col = "grey30"))
  } else {
    lapply(seq_along(limits), function(l) {
      list(label = limit_label(limits[l]), type = "line", col = shades[l])
    })
  }
  header <- plan_header(list(
    list(text = main, cex = 1.15, font = 2),
    list(text = sprintf("exact p of the top n, %s random rankings, null: %s",
                        format(x$replicates, big.mark = ","), null_label(x$null_type)),
         cex = 0.8),
    list(keys = c(limit_keys, list(
      list(label = "best size", type = "point", pch = 19, col = "firebrick"),
      list(label = "corrected p", type = "line", col = "navy", lty = 2))), cex = 0.8)
  ), graphics::par("din")[1] - 0.2)
  top <- max(c(height, corrected, 1)) * 1.08
  y_ticks <- pretty(c(0, top))
  y_ticks <- y_ticks[y_ticks <= top]
  y_axis <- y_axis_room(format(y_ticks), "-log10 p", 0.85)
  old <- graphics::par(mai = c(line_height() * 3, y_axis$margin, header$height + 0.1, 0.3),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)
  xlim <- range(sizes) * c(0.8, 1.25)
  do.call(graphics::plot.window,
          c(list(xlim = xlim, ylim = c(0, top), log = "x", yaxs = "i"), dots))
  graphics::abline(h = corrected, col = "navy", lty = 2, lwd = 1.5)
  for (l in seq_along(limits)) {
    on <- table$gap_limit == limits[l]
    graphics::lines(table$size[on], height[on], col = shades[l], lwd = 1.5)
    graphics::points(table$size[on], height[on], pch = 19, col = shades[l])
  }
  graphics::points(table$size[best], height[best], pch = 19, col = "firebrick", cex = 1.2)
  graphics::axis(2, at = y_ticks, labels = FALSE)
  plot_left <- graphics::grconvertX(0, "npc", "inches")
  y_boxes <- put_text(plot_left - y_axis$labels_at, y_inch(y_ticks), format(y_ticks),
                      cex = 0.85, adj = c(1, 0.5), what = "y tick")
  graphics::axis(1, at = sizes, labels = FALSE)
  graphics::box(bty = "l")
  # Tick labels drawn one by one, the best size first, so that none
  # overlaps another.
  first <- match(x$best_size, sizes)
  ticks <- spaced_tick_labels(sizes, format(sizes, big.mark = ",", trim = TRUE),
                              c(first, setdiff(seq_along(sizes), first)))
  graphics::title(xlab = "top n of the ranking (log scale)", cex.lab = 0.85)
  title_box <- put_axis_title(plot_left - y_axis$title_at, y_inch(0.5 * top), "-log10 p",
                              0.85)
  header_boxes <- draw_header(header, graphics::par("din")[1] / 2,
                              graphics::par("din")[2] - 0.05)
  invisible(keep_layout(header_boxes, ticks, y_boxes, title_box))
}
