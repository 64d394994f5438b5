# The plot of a scan.

#' @rdname pair_scan
#' @param level Sets with an adjusted p-value below this are significant:
#'   drawn in red and labelled.
#' @param labels At most this many of the significant sets are labelled,
#'   the most significant first.
#' @param main The plot title.
#' @export
plot.pair_scan <- function(x, level = 0.05, labels = 20, main = NULL, ...) {
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 || level > 1) {
    abort("`level` must be a single number above 0 and at most 1, not ", describe(level), ".")
  }
  labels <- check_count(labels, "labels", 0)
  shown <- is.finite(x$ratio)
  height <- -log10(x$p_adjusted)
  significant <- x$p_adjusted < level
  if (is.null(main)) {
    main <- sprintf("%d of %d sets with adjusted p below %s", sum(significant), nrow(x),
                    format(level))
  }
  ratio <- x$ratio[shown]
  graphics::plot(ratio, height[shown], xlim = range(c(0, 1, ratio)),
                 ylim = range(c(0, -log10(level), height[shown])),
                 col = ifelse(significant[shown], "firebrick", "grey50"),
                 pch = ifelse(significant[shown], 19, 1),
                 xlab = "observed / expected pairs",
                 ylab = sprintf("-log10 adjusted p (%s)", attr(x, "adjust")), main = main, ...)
  graphics::abline(h = -log10(level), v = 1, col = "grey70", lty = 2)
  named <- utils::head(which(significant & shown), labels)
  if (length(named)) {
    graphics::text(x$ratio[named], height[named], labels = x$set[named], pos = 4,
                   cex = 0.7, col = "firebrick", xpd = TRUE)
  }
  invisible(x)
}
