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
  call <- generic_call(sys.call(), "plot")
  # Validate arguments
  which <- check_choice(which, "which", c("null", "genome", "clusters"), call = call)
  clusters <- check_count(clusters, "clusters", 1, call = call)
  if (is.null(main)) {
    # A resampled p-value at the replicates' floor is a bound.
    p <- if (isTRUE(x$p_floored) && identical(x$null_method, "resample")) {
      paste("<", format(x$p.value, digits = 2))
    } else paste("=", format_p(x$p.value, x$log10_p))
    main <- sprintf("%s: p %s (%s)", x$data.name, p, x$alternative)
  }
  switch(which,
         null = plot_null(x, main, ...),
         genome = plot_genome(x, main, ...),
         clusters = plot_clusters(x, main, clusters, ..., call = call))
  invisible(x)
}

# Below 1e-300 from log10_p, which keeps the digits a double loses.
format_p <- function(p, log10_p = NULL) {
  format_log10_p(p, if (is.null(log10_p)) log10(p) else log10_p, digits = 3)
}

# What the test says of its null: "exact null" or "9,999 replicates", and
# the null's kind.
test_settings <- function(x) {
  how <- if (identical(x$null_method, "exact")) "exact null" else {
    sprintf("%s replicates", format(x$replicates, big.mark = ","))
  }
  sprintf("%s, %s, gap limit %s", how, null_label(x$null_type, x$null_regions),
          format(x$parameter[["gap limit"]], big.mark = ","))
}

# The header of a test's plot: the title, the settings under it and a
# legend, fitted to the device's width.
test_header <- function(x, main, keys) {
  plan_header(list(
    list(text = main, cex = 1.15, font = 2),
    list(text = test_settings(x), cex = 0.8),
    list(keys = keys, cex = 0.8)
  ), graphics::par("din")[1] - 0.2)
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

# The counts the null plot's axis runs to: the observed count, the expected
# one and every count whose bar would be visible (a thousandth of the
# tallest); a tail too thin to see is left off.
null_extent <- function(bars, observed, expected) {
  visible <- bars$count[bars$height > max(bars$height) * 1e-3]
  if (bars$lumped) visible <- c(visible, max(bars$count))
  max(c(visible, observed, ceiling(expected), 1))
}

# The null distribution as bars, the observed count's bar in red with a
# line, the expectation as a dashed line, the legend above the plot.
plot_null <- function(x, main, ...) {
  dots <- list(...)
  draw_page(function() null_page(x, main, dots))
}

null_page <- function(x, main, dots) {
  bars <- null_bars(x)
  observed <- unname(x$statistic)
  expected <- unname(x$estimate[["expected pairs"]])
  top <- null_extent(bars, observed, expected)
  shown <- bars$count <= top
  header <- test_header(x, main, list(
    list(label = sprintf("observed: %d", observed), type = "line",
         col = "firebrick"),
    list(label = sprintf("expected: %s", format(expected, digits = 3)),
         type = "line", col = "navy", lty = 2)))
  ylim <- c(0, max(bars$height) * 1.06)
  y_ticks <- if (bars$exact) pretty(ylim) else count_ticks(ylim[2])
  y_ticks <- y_ticks[y_ticks <= ylim[2]]
  y_labels <- format(y_ticks, trim = TRUE)
  y_title <- if (bars$exact) "probability" else "replicates"
  # The y title's line and the margin for it follow from the widest tick
  # label, measured on this device.
  place <- y_title_place(y_labels, 0.85, 0.85, tick_line = 0.6)
  old <- graphics::par(mai = c(line_height() * 3, place$margin, header$height + 0.1, 0.2),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)
  do.call(graphics::plot.window,
          c(list(xlim = c(-0.6, top + 0.6), yaxs = "i", ylim = ylim), dots))
  half <- if (top > 60) 0.5 else 0.4
  count <- bars$count[shown]
  graphics::rect(count - half, 0, count + half, bars$height[shown],
                 border = NA,
                 col = ifelse(count == observed, "firebrick", "grey65"))
  graphics::abline(v = observed, col = "firebrick", lwd = 2)
  graphics::abline(v = expected, col = "navy", lwd = 2, lty = 2)
  x_ticks <- count_ticks(top)
  graphics::axis(1, at = x_ticks, cex.axis = 0.85)
  graphics::axis(2, at = y_ticks, labels = y_labels, las = 1, cex.axis = 0.85)
  graphics::box(bty = "l")
  x_title <- "close same-group neighbouring pairs"
  graphics::title(xlab = x_title, cex.lab = 0.85)
  graphics::title(ylab = y_title, line = place$line, cex.lab = 0.85)
  axis_boxes <- rbind(axis_label_boxes(1L, x_ticks, format(x_ticks, trim = TRUE), 0.85),
                      axis_label_boxes(2L, y_ticks, y_labels, 0.85),
                      axis_title_box(1L, x_title, 2, 0.85),
                      axis_title_box(2L, y_title, place$line, 0.85))
  boxes <- no_boxes()
  if (bars$lumped && max(bars$count) <= top) {
    last <- length(bars$count)
    boxes <- put_text(x_inch(bars$count[last]),
                      y_inch(bars$height[last]) + line_height(0.75) * 0.7,
                      sprintf("%d or more", bars$count[last]), cex = 0.75,
                      what = "note")
  }
  header_boxes <- draw_header(header, graphics::par("din")[1] / 2,
                              graphics::par("din")[2] - 0.05)
  layout <- keep_layout(header_boxes, boxes, axis_boxes)
  attr(layout, "xlim") <- c(-0.6, top + 0.6)
  plot_layouts$last <- layout
  invisible(layout)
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
  dots <- list(...)
  draw_page(function() genome_page(x, main, dots))
}

genome_page <- function(x, main, dots) {
  population <- x$population
  positions <- x$positions
  lengths <- group_lengths(population)
  shown <- seq_along(population$groups)
  # Many groups (contigs, scaffolds): only those holding the set.
  if (length(shown) > 30L) shown <- sort(unique(population$group[positions]))
  longest <- max(lengths[shown])
  scale <- if (longest > 1e6) 1e6 else if (longest > 1e3) 1e3 else 1
  n <- length(shown)
  din <- graphics::par("din")
  header <- test_header(x, main, list(
    list(label = "group (its length)", type = "box", fill = "grey92",
         border = "grey55"),
    list(label = "item of the set", type = "line", col = "#1f5fa8"),
    list(label = "item in a cluster", type = "line", col = "firebrick")))
  bottom <- line_height() * 3
  # Group names as large as the rows allow, 0.85 down to 0.5.
  room <- din[2] - header$height - bottom - 0.1
  cex <- max(0.5, min(0.85, room / n / line_height() / 1.1))
  names_shown <- population$groups[shown]
  left <- max(text_width(names_shown, cex)) + 0.2
  old <- graphics::par(mai = c(bottom, left, header$height + 0.05, 0.2),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)
  do.call(graphics::plot.window,
          c(list(xlim = c(0, longest / scale * 1.02), xaxs = "i",
                 ylim = c(n + 0.7, 0.4), yaxs = "i"), dots))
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
  graphics::axis(1, at = pretty(c(0, longest / scale)), cex.axis = 0.85)
  name_boxes <- put_text(x_inch(0) - 0.1, y_inch(seq_len(n)), names_shown,
                         cex = cex, adj = c(1, 0.5), what = "name")
  unit <- c("1e+06" = " (Mb)", "1000" = " (kb)", "1" = "")[[format(scale)]]
  graphics::title(xlab = paste0("position", unit), cex.lab = 0.85)
  taken <- label_clusters(x, shown, scale, height, cex)
  header_boxes <- draw_header(header, din[1] / 2, din[2] - 0.05)
  label_boxes <- no_boxes()
  if (nrow(taken)) {
    label_boxes <- data.frame(what = "label", text = attr(taken, "text"),
                              left = x_inch(taken[, "left"]),
                              right = x_inch(taken[, "right"]),
                              bottom = attr(taken, "bottom"),
                              top = attr(taken, "top"),
                              stringsAsFactors = FALSE)
  }
  keep_layout(header_boxes, name_boxes, label_boxes)
  invisible(taken)
}

# Cluster labels above the bars, the largest clusters first; a label that
# would overlap another on its row is shortened to the size alone, or
# dropped. Returns the labels drawn: row, left and right end (user
# coordinates), with their texts and vertical extents (inches) as
# attributes.
label_clusters <- function(x, shown, scale, height, cex) {
  found <- x$clusters
  taken <- matrix(numeric(0), 0L, 3L,
                  dimnames = list(NULL, c("row", "left", "right")))
  if (!nrow(found)) return(invisible(taken))
  row <- match(as.integer(found$group), shown)
  ids <- strsplit(as.character(found$ids), ", ", fixed = TRUE)
  first <- match(vapply(ids, `[`, "", 1L),
                 item_ids(x$positions, x$population))
  texts <- cbind(sprintf("%s (%d)",
                         item_labels_or_ids(x$positions[first], x$population),
                         found$items),
                 as.character(found$items))
  centre <- (found$start + found$end) / 2 / scale
  label_cex <- cex * 0.85
  # The y axis runs downwards: the labels' baseline stands clear of the
  # ticks (0.06 above the bar), with room for the parentheses below it.
  text_y <- row - height / 2 - 0.2
  usr <- graphics::par("usr")
  drawn <- character(0)
  bottoms <- numeric(0)
  tops <- numeric(0)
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
      box <- text_box(x_inch((left + right) / 2), y_inch(text_y[i]), text,
                      label_cex, c(0.5, 0))
      drawn <- c(drawn, text)
      bottoms <- c(bottoms, box$bottom)
      tops <- c(tops, box$top)
      break
    }
  }
  structure(taken, text = drawn, bottom = bottoms, top = tops)
}

# One panel per cluster, the largest first: the population's items in a
# window around the cluster as a track of boxes (rows so that nothing
# overlaps), the set's items in red and named. Returns the tracks.
plot_clusters <- function(x, main, clusters, ..., call) {
  found <- x$clusters
  if (!nrow(found)) {
    abort("`x` has no cluster to draw: no two items of the set are close.",
          kind = "items", call = call)
  }
  chosen <- utils::head(order(-found$items, found$cluster), clusters)
  draw_page(function() clusters_page(x, main, found, chosen))
}

# The panels share the page: each gets a cell of a grid under the header,
# its plot region set with par(plt) inside the cell, all on one page.
clusters_page <- function(x, main, found, chosen) {
  din <- graphics::par("din")
  panels <- length(chosen)
  columns <- if (panels <= 2L) panels else if (panels <= 6L) 2L else 3L
  grid_rows <- ceiling(panels / columns)
  header <- plan_header(list(
    list(text = main, cex = 1.15, font = 2),
    list(text = sprintf("%s; the %d largest of %d clusters, set items in red",
                        test_settings(x), panels, nrow(found)), cex = 0.8)
  ), din[1] - 0.2)
  old <- graphics::par(mgp = c(1.6, 0.5, 0), tcl = -0.25, plt = graphics::par("plt"))
  on.exit(graphics::par(old), add = TRUE)
  cell_w <- din[1] / columns
  cell_h <- (din[2] - header$height) / grid_rows
  # In each cell: a title line above the panel, the axis and its label below.
  above <- line_height(0.9) * 1.4
  below <- line_height() * 2.6
  boxes <- list(draw_header(header, din[1] / 2, din[2] - 0.05))
  tracks <- vector("list", panels)
  for (p in seq_len(panels)) {
    column <- (p - 1L) %% columns
    grid_row <- (p - 1L) %/% columns
    cell_top <- din[2] - header$height - grid_row * cell_h
    region <- c(column * cell_w + 0.15, (column + 1) * cell_w - 0.15,
                cell_top - cell_h + below, cell_top - above)
    region[4] <- max(region[4], region[3] + 0.2)
    graphics::par(plt = c(region[c(1L, 2L)] / din[1], region[3:4] / din[2]))
    drawn <- cluster_panel(x, found[chosen[p], , drop = FALSE])
    tracks[[p]] <- drawn$track
    boxes[[length(boxes) + 1L]] <- drawn$boxes
  }
  keep_layout(do.call(rbind, boxes))
  invisible(tracks)
}

# One cluster's window: every item of the population there, packed in rows
# so that no two boxes (with their names) overlap. Returns the track and
# the boxes of the text drawn (inches).
cluster_panel <- function(x, cluster) {
  population <- x$population
  group <- as.integer(cluster$group)
  width <- cluster$end - cluster$start
  pad <- max(width * 0.08, 2000)
  window <- c(cluster$start - pad, cluster$end + pad)
  on <- which(population$group == group & population$end >= window[1] &
                population$start <= window[2])
  scale <- if (window[1] > 1e6) 1e6 else 1e3
  graphics::plot.window(xlim = window / scale, ylim = c(0, 1), xaxs = "i",
                        yaxs = "i")
  track <- gene_track(on, x$positions, population, window, scale)
  graphics::axis(1, at = pretty(window / scale), cex.axis = 0.75)
  graphics::title(xlab = sprintf("%s (%s)", population$groups[group],
                                 if (scale == 1e6) "Mb" else "kb"),
                  cex.lab = 0.8)
  plot_in <- c(x_inch(graphics::par("usr")[c(1L, 2L)]), y_inch(graphics::par("usr")[3:4]))
  heading <- sprintf("%d items, %s kb", cluster$items,
                     format(round(width / 1e3, 1), big.mark = ","))
  heading_cex <- min(0.9, 0.9 * (diff(plot_in[c(1L, 2L)]) / text_width(heading, 0.9)))
  title_box <- put_text(mean(plot_in[c(1L, 2L)]), plot_in[4] + line_height(0.9) * 0.7,
                        heading, cex = heading_cex, what = "panel title")
  graphics::box(col = "grey80")
  list(track = track, boxes = rbind(title_box, attr(track, "boxes")))
}

# The items `on` of a window as boxes in lanes, those of the set in red with
# their names below them; each item's span (box and name) shares its lane
# with no other, and the lanes are spaced so that a name clears the lane
# below. Names shrink (down to 0.45) until the lanes fit the panel. Returns
# the layout, one row per item, with the names' boxes (inches) attached.
gene_track <- function(on, positions, population, window, scale) {
  in_set <- on %in% positions
  names <- ifelse(in_set, item_labels_or_ids(on, population), "")
  left <- pmax(population$start[on], window[1]) / scale
  right <- pmin(population$end[on], window[2]) / scale
  # The thinnest items still get a visible box.
  right <- pmax(right, left + diff(window) / scale / 400)
  middle <- (left + right) / 2
  panel_h <- diff(y_inch(c(0, 1)))
  for (cex in c(0.7, 0.62, 0.55, 0.5, 0.45)) {
    text_half <- ifelse(in_set,
                        graphics::strwidth(names, cex = cex) / 2 * 1.15, 0)
    span_left <- pmin(left, middle - text_half)
    span_right <- pmax(right, middle + text_half)
    lane <- pack_lanes(span_left, span_right)
    box_h <- min(0.08, panel_h / max(lane) * 0.2)
    need <- box_h + line_height(cex) * 1.05 + 0.03
    if (max(lane) * need <= panel_h) break
  }
  step_in <- panel_h / max(lane)
  # Lane j: its box near the top of its band, the name under the box.
  box_top <- y_inch(1) - (lane - 1) * step_in - 0.03
  box_bottom <- box_top - box_h
  graphics::rect(left, y_user(box_bottom), right, y_user(box_top), border = NA,
                 col = ifelse(in_set, "firebrick", "grey75"))
  boxes <- no_boxes()
  if (any(in_set)) {
    boxes <- put_text(x_inch(middle[in_set]), box_bottom[in_set] - 0.02,
                      names[in_set], cex = cex, adj = c(0.5, 1),
                      col = "firebrick", what = "item")
  }
  structure(data.frame(position = on, lane = lane, left = span_left,
                       right = span_right, label = names, in_set = in_set),
            boxes = boxes)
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
