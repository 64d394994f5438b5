# The plots of a test: its null distribution and where the set lies.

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
