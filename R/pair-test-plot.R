# The plots of a test: its null distribution, where the set lies on the
# genome (a karyogram) and a close look at its clusters (gene tracks).

#' @rdname pair_test
#' @param which `"null"` (the null distribution of the count, its exact
#'   probabilities when the test has them, else the replicates' frequencies,
#'   with the observed count and the expected count marked), `"genome"`
#'   (every group drawn to its length, the population's `seqlengths` when
#'   known and its last item's end otherwise, with the set's items on it and
#'   its clusters labelled) or `"clusters"` (one panel per cluster, the
#'   largest first: the population's items in the cluster's window as a
#'   track, the set's items in red and named by the population's labels, or
#'   ids). Partial matching is allowed.
#' @param clusters With `which = "clusters"`, how many clusters to draw, the
#'   largest first.
#' @param main The plot title; by default it names the set and gives the
#'   p-value.
#' @export
plot.pair_test <- function(x, which = c("null", "genome", "clusters"),
                           main = NULL, clusters = 6, ...) {
  # Validate arguments
  which <- check_choice(which, "which", c("null", "genome", "clusters"))
  clusters <- check_count(clusters, "clusters", 1)
  if (is.null(main)) {
    main <- sprintf("%s: p = %s (%s)", x$data.name, format_p(x$p.value),
                    x$alternative)
  }
  switch(which,
         null = plot_null(x, main, ...),
         genome = plot_genome(x, main, ...),
         clusters = plot_clusters(x, main, clusters, ...))
  invisible(x)
}

format_p <- function(p) format.pval(p, digits = 3, eps = 1e-300)

# What the test says of its null: "exact null" or "9,999 replicates", and
# the null's kind.
test_settings <- function(x) {
  how <- if (identical(x$null_method, "exact")) "exact null" else {
    sprintf("%s replicates", format(x$replicates, big.mark = ","))
  }
  sprintf("%s, %s, gap limit %s", how, null_label(x$null_type),
          format(x$parameter[["gap limit"]], big.mark = ","))
}

# The title, the settings under it and a one-line legend between them and
# the plot region, clear of what is drawn.
title_and_legend <- function(x, main, ...) {
  graphics::title(main = main, line = 4)
  graphics::mtext(test_settings(x), side = 3, line = 2.8, cex = 0.8)
  graphics::legend("bottom", inset = c(0, 1), xpd = NA, horiz = TRUE,
                   bty = "n", cex = 0.85, ...)
}

# The null's counts 0..top with their probabilities (exact) or frequencies
# (resampled), and whether the last count stands for "top or more".
null_bars <- function(x) {
  table <- x$null_distribution
  if (!is.null(table) && !is.null(table$probability)) {
    return(list(count = table$count, height = table$probability, exact = TRUE,
                lumped = isTRUE(attr(table, "lumped"))))
  }
  if (!is.null(table) && !is.null(table$frequency)) {
    return(list(count = table$count, height = table$frequency, exact = FALSE,
                lumped = FALSE))
  }
  frequency <- null_spread(x$null)$frequencies
  list(count = seq_along(frequency) - 1L, height = frequency, exact = FALSE,
       lumped = FALSE)
}

# The null distribution as bars, the observed count's bar in red with a
# line, the expectation as a dashed line, the legend above the plot.
plot_null <- function(x, main, ...) {
  bars <- null_bars(x)
  observed <- unname(x$statistic)
  expected <- unname(x$estimate[["expected pairs"]])
  top <- max(c(bars$count, observed))
  old <- graphics::par(mar = c(4.5, 5.5, 5.5, 1))
  on.exit(graphics::par(old), add = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = c(-0.6, top + 0.6), yaxs = "i",
                        ylim = c(0, max(bars$height) * 1.04), ...)
  half <- if (top > 60) 0.5 else 0.4
  graphics::rect(bars$count - half, 0, bars$count + half, bars$height,
                 border = NA,
                 col = ifelse(bars$count == observed, "firebrick", "grey65"))
  graphics::abline(v = observed, col = "firebrick", lwd = 2)
  graphics::abline(v = expected, col = "navy", lwd = 2, lty = 2)
  graphics::axis(1, at = pretty(c(0, top)))
  graphics::axis(2, las = 1, cex.axis = 0.9)
  graphics::box(bty = "l")
  graphics::title(xlab = "close same-group neighbouring pairs")
  graphics::title(ylab = if (bars$exact) "probability" else "replicates",
                  line = 4)
  if (bars$lumped) {
    last <- length(bars$count)
    graphics::text(bars$count[last], bars$height[last], pos = 3, cex = 0.75,
                   sprintf("%d or more", bars$count[last]), xpd = NA)
  }
  title_and_legend(x, main, lwd = 2, lty = c(1, 2),
                   col = c("firebrick", "navy"),
                   legend = c(sprintf("observed: %d", observed),
                              sprintf("expected: %s",
                                      format(expected, digits = 3))))
}

# Each group's length: its seqlength when the population knows it, else the
# end of its last item.
group_lengths <- function(population) {
  groups <- seq_along(population$groups)
  ends <- split(population$end, factor(population$group, levels = groups))
  last_end <- vapply(ends, function(e) if (length(e)) as.double(max(e)) else 0,
                     0)
  known <- population$seqlengths
  if (is.null(known)) return(last_end)
  known <- as.double(known[population$groups])
  ifelse(is.na(known), last_end, pmax(known, last_end))
}

# A karyogram: one bar per group at its length, the set's items as ticks
# across it (in red when in a cluster), each cluster labelled with its size
# and first item where the label fits. Returns the labels' places.
plot_genome <- function(x, main, ...) {
  population <- x$population
  positions <- x$positions
  lengths <- group_lengths(population)
  shown <- seq_along(population$groups)
  # Many groups (contigs, scaffolds): only those holding the set.
  if (length(shown) > 30L) shown <- sort(unique(population$group[positions]))
  longest <- max(lengths[shown])
  scale <- if (longest > 1e6) 1e6 else if (longest > 1e3) 1e3 else 1
  n <- length(shown)
  cex <- if (n > 16) 0.7 else 0.85
  old <- graphics::par(mar = c(4.5, 4.5, 5.5, 1))
  on.exit(graphics::par(old), add = TRUE)
  graphics::plot.new()
  graphics::plot.window(xlim = c(0, longest / scale * 1.02), xaxs = "i",
                        ylim = c(n + 0.7, 0.4), yaxs = "i", ...)
  height <- 0.28
  graphics::rect(0, seq_len(n) - height / 2, lengths[shown] / scale,
                 seq_len(n) + height / 2, col = "grey92", border = "grey55")
  row <- match(population$group[positions], shown)
  middle <- (population$start[positions] + population$end[positions]) / 2
  close <- close_neighbours(positions, population, x$parameter[["gap limit"]])
  clustered <- c(close, FALSE) | c(FALSE, close)
  graphics::segments(middle / scale, row - height / 2 - 0.06, middle / scale,
                     row + height / 2 + 0.06,
                     col = ifelse(clustered, "firebrick", "#1f5fa8"),
                     lwd = ifelse(clustered, 2, 1.5))
  graphics::axis(1, at = pretty(c(0, longest / scale)))
  graphics::axis(2, at = seq_len(n), labels = population$groups[shown],
                 las = 1, tick = FALSE, cex.axis = cex)
  unit <- c("1e+06" = " (Mb)", "1000" = " (kb)", "1" = "")[[format(scale)]]
  graphics::title(xlab = paste0("position", unit))
  boxes <- label_clusters(x, shown, scale, height, cex)
  title_and_legend(x, main, fill = c("grey92", NA, NA),
                   border = c("grey55", NA, NA),
                   col = c(NA, "#1f5fa8", "firebrick"), lwd = c(NA, 2, 2),
                   legend = c("group (its length)", "item of the set",
                              "item in a cluster"))
  invisible(boxes)
}

# Cluster labels above the bars, the largest clusters first; a label that
# would overlap another on its row is shortened to the size alone, or
# dropped. Returns the labels drawn: row, left and right end.
label_clusters <- function(x, shown, scale, height, cex) {
  found <- x$clusters
  taken <- matrix(numeric(0), 0L, 3L,
                  dimnames = list(NULL, c("row", "left", "right")))
  if (!nrow(found)) return(invisible(taken))
  row <- match(as.integer(found$group), shown)
  ids <- strsplit(as.character(found$ids), ", ", fixed = TRUE)
  first <- match(vapply(ids, `[`, "", 1L),
                 item_labels(x$positions, x$population))
  texts <- cbind(sprintf("%s (%d)",
                         item_names(x$positions[first], x$population),
                         found$items),
                 as.character(found$items))
  centre <- (found$start + found$end) / 2 / scale
  label_cex <- cex * 0.85
  # The y axis runs downwards, so heights come out negative.
  # The labels' baseline stands clear of the ticks (0.06 above the bar),
  # with room for the parentheses below it.
  text_y <- row - height / 2 - 0.2
  usr <- graphics::par("usr")
  for (i in order(-found$items, found$cluster)) {
    if (is.na(row[i])) next
    for (text in texts[i, ]) {
      half <- graphics::strwidth(text, cex = label_cex) / 2 * 1.1
      left <- max(usr[1], centre[i] - half)
      right <- left + 2 * half
      same_row <- taken[taken[, 1] == row[i], , drop = FALSE]
      if (right > usr[2] ||
          any(left < same_row[, 3] & right > same_row[, 2])) next
      taken <- rbind(taken, c(row[i], left, right))
      graphics::text((left + right) / 2, text_y[i], text, cex = label_cex,
                     col = "firebrick", adj = c(0.5, 0))
      break
    }
  }
  invisible(taken)
}

# One panel per cluster, the largest first: the population's items in a
# window around the cluster as a track of boxes (rows so that nothing
# overlaps), the set's items in red and named.
plot_clusters <- function(x, main, clusters, ...) {
  found <- x$clusters
  if (!nrow(found)) {
    abort("`x` has no cluster to draw: no two items of the set are close.",
          kind = "items")
  }
  chosen <- utils::head(order(-found$items, found$cluster), clusters)
  panels <- length(chosen)
  columns <- if (panels <= 2L) panels else if (panels <= 6L) 2L else 3L
  old <- graphics::par(mfrow = c(ceiling(panels / columns), columns),
                       mar = c(3.5, 1, 3, 1), oma = c(0, 0, 3.5, 0))
  on.exit(graphics::par(old), add = TRUE)
  lanes <- lapply(chosen, function(i) {
    cluster_panel(x, found[i, , drop = FALSE], ...)
  })
  graphics::mtext(main, side = 3, outer = TRUE, line = 2, font = 2, cex = 1.1)
  graphics::mtext(sprintf("%s; the %d largest of %d clusters, set items in red",
                          test_settings(x), panels, nrow(found)),
                  side = 3, outer = TRUE, line = 0.7, cex = 0.75)
  invisible(lanes)
}

# One cluster's window: every item of the population there, packed in rows
# so that no two boxes (with their names) overlap. Returns the layout.
cluster_panel <- function(x, cluster, ...) {
  population <- x$population
  group <- as.integer(cluster$group)
  width <- cluster$end - cluster$start
  pad <- max(width * 0.08, 2000)
  window <- c(cluster$start - pad, cluster$end + pad)
  on <- which(population$group == group & population$end >= window[1] &
                population$start <= window[2])
  scale <- if (window[1] > 1e6) 1e6 else 1e3
  graphics::plot.new()
  graphics::plot.window(xlim = window / scale, ylim = c(0, 1), xaxs = "i")
  track <- gene_track(on, x$positions, population, window, scale, cex = 0.7)
  graphics::axis(1, at = pretty(window / scale))
  graphics::title(xlab = sprintf("%s (%s)", population$groups[group],
                                 if (scale == 1e6) "Mb" else "kb"),
                  line = 2.2)
  graphics::title(main = sprintf("%d items, %s kb", cluster$items,
                                 format(round(width / 1e3, 1),
                                        big.mark = ",")),
                  cex.main = 0.95, font.main = 1)
  graphics::box(col = "grey80")
  invisible(track)
}

# The items `on` of a window as boxes in lanes, those of the set in red with
# their names below them; each item's span (box and name) shares its lane
# with no other. Returns the layout, one row per item.
gene_track <- function(on, positions, population, window, scale, cex) {
  in_set <- on %in% positions
  names <- ifelse(in_set, item_names(on, population), "")
  left <- pmax(population$start[on], window[1]) / scale
  right <- pmin(population$end[on], window[2]) / scale
  # The thinnest items still get a visible box.
  right <- pmax(right, left + diff(window) / scale / 400)
  middle <- (left + right) / 2
  text_half <- ifelse(in_set, graphics::strwidth(names, cex = cex) / 2 * 1.15,
                      0)
  span_left <- pmin(left, middle - text_half)
  span_right <- pmax(right, middle + text_half)
  lane <- pack_lanes(span_left, span_right)
  step <- 1 / (max(lane) + 1)
  y <- 1 - lane * step
  box_half <- min(step * 0.18, 0.05)
  graphics::rect(left, y - box_half, right, y + box_half, border = NA,
                 col = ifelse(in_set, "firebrick", "grey75"))
  graphics::text(middle[in_set], y[in_set] - box_half, names[in_set], pos = 1,
                 offset = 0.25, cex = cex, col = "firebrick")
  data.frame(position = on, lane = lane, left = span_left, right = span_right,
             label = names, in_set = in_set)
}

# Lanes for spans sorted along the line: each span goes to the first lane
# whose last span ends before it starts.
pack_lanes <- function(left, right) {
  lane <- integer(length(left))
  ends <- numeric(0)
  margin <- (max(right) - min(left)) * 0.005
  for (i in order(left, right)) {
    free <- which(ends < left[i] - margin)
    j <- if (length(free)) free[1] else length(ends) + 1L
    ends[j] <- right[i]
    lane[i] <- j
  }
  lane
}
