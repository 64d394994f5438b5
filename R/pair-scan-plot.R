# The plots of a scan: the top sets ranked by name, or a volcano of all sets,
# and the label placement that keeps text from overprinting.

#' @rdname pair_scan
#' @param type `"ranked"` (the default: the top sets, one row each, named by
#'   their `description` when the scan has one and by `set` otherwise, with
#'   their size, observed over expected pairs and adjusted p-value) or
#'   `"volcano"` (log2 observed over expected pairs against -log10 p-value,
#'   every set with a p-value; the most significant labelled where their
#'   labels fit, the others left unlabelled rather than overprinted).
#'   Partial matching is allowed.
#' @param top The number of sets the ranked plot shows: the first by adjusted
#'   p-value, then by z-score (the stronger evidence first).
#' @param level Sets with an adjusted p-value below this are significant:
#'   drawn in red.
#' @param labels At most this many of the significant sets are labelled in
#'   the volcano, the most significant first.
#' @param main The plot title; by default it says what is shown, and the
#'   line below it the null, the gap limit and the method.
#' @export
plot.pair_scan <- function(x, type = c("ranked", "volcano"), top = 20,
                           level = 0.05, labels = 20, main = NULL, ...) {
  # Validate arguments
  type <- check_choice(type, "type", c("ranked", "volcano"))
  top <- check_count(top, "top", 1)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 ||
      level > 1) {
    abort("`level` must be a single number above 0 and at most 1, not ",
          describe(level), ".")
  }
  labels <- check_count(labels, "labels", 0)
  missing <- setdiff(c("set", "size", "observed", "expected", "z", "p_value",
                       "p_adjusted"), names(x))
  if (length(missing)) {
    abort("`x` must have the columns of a scan; it lacks ", backticked(missing),
          ".")
  }
  if (nrow(x) == 0L) abort("`x` must have at least one row to plot, not 0.")

  settings <- scan_attributes(x)
  # A plain data frame of the rows; as.data.frame(unclass(x)) would split
  # the list column of genes.
  rows <- x
  attributes(rows) <- attributes(x)[c("names", "row.names")]
  class(rows) <- "data.frame"
  if (type == "ranked") {
    draw_ranked(rows, settings, top, level, main, ...)
  } else {
    draw_volcano(rows, settings, level, labels, main, ...)
  }
  invisible(x)
}

# The scan's attributes that the titles use (absent where a subset lost
# them).
scan_attributes <- function(x) {
  kept <- attributes(x)
  kept[intersect(c("null", "gap_limit", "method", "replicates"), names(kept))]
}

# "exact null, sets from the whole population, gap limit 50,000": what the
# scan kept of its settings.
scan_settings <- function(settings) {
  method <- settings$method
  parts <- c(
    if (identical(method, "exact")) "exact null",
    if (identical(method, "resample")) {
      if (is.null(settings$replicates)) "resampled null" else {
        sprintf("resampled null (%s replicates)",
                format(settings$replicates, big.mark = ","))
      }
    },
    if (is.null(method) && !is.null(settings$replicates)) {
      sprintf("%s replicates", format(settings$replicates, big.mark = ","))
    },
    if (!is.null(settings$null)) sprintf("null: %s", null_label(settings$null)),
    if (!is.null(settings$gap_limit)) {
      sprintf("gap limit %s", format(settings$gap_limit, big.mark = ","))
    }
  )
  paste(parts, collapse = ", ")
}

# Rows in the order of evidence: adjusted p-value, then z decreasing, both
# with missing values last, then the scan's own order.
evidence_order <- function(x) {
  order(x$p_adjusted, -x$z, seq_len(nrow(x)), na.last = TRUE, method = "radix")
}

# A set's name to show: its description when it has one, else its id, cut
# to `width` characters.
set_names <- function(x, width = 50L) {
  name <- as.character(x$set)
  if (!is.null(x$description)) {
    described <- !is.na(x$description) & nzchar(x$description)
    name[described] <- as.character(x$description[described])
  }
  long <- nchar(name) > width
  name[long] <- paste0(substr(name[long], 1L, width - 3L), "...")
  name
}

# Numbers in a column, with "-" for missing values.
format_column <- function(values, digits = 2) {
  shown <- formatC(values, digits = digits, format = "g", flag = "#")
  shown <- sub("\\.$", "", shown)
  shown[is.na(values)] <- "-"
  shown
}

# Ratios with three significant digits, whole numbers from 100 up.
format_ratio <- function(ratio) {
  shown <- ifelse(ratio >= 100,
                  format(round(ratio), big.mark = ",", trim = TRUE),
                  format_column(ratio, 3))
  shown[is.na(ratio)] <- "-"
  shown
}

# Tick marks of a log10 axis from `from` to `to` (log10 units): powers of
# ten, with 2 and 5 times them when the range is short.
log_ticks <- function(from, to) {
  powers <- seq(floor(from), ceiling(to))
  steps <- if (to - from > 3) 1 else if (to - from > 1) c(1, 3) else c(1, 2, 5)
  at <- log10(as.vector(outer(steps, 10^powers)))
  at <- at[at >= from - 1e-9 & at <= to + 1e-9]
  if (length(at) < 2L) at <- pretty(c(from, to))
  at
}

# The ranked plot: one row per set, its observed/expected as a dot on a log
# axis, and columns for its size, observed/expected and adjusted p-value.
draw_ranked <- function(x, settings, top, level, main, ...) {
  rows <- x[utils::head(evidence_order(x), top), , drop = FALSE]
  n <- nrow(rows)
  names_shown <- set_names(rows, 42L)
  ratio <- rows$observed / rows$expected
  ratio[!is.finite(rows$expected) | rows$expected <= 0] <- NA
  significant <- !is.na(rows$p_adjusted) & rows$p_adjusted < level
  columns <- list(
    size = format(rows$size),
    "obs/exp" = ifelse(is.na(ratio), "untestable", format_ratio(ratio)),
    "adj. p" = format_column(rows$p_adjusted, 2)
  )
  cex <- if (n > 30) 0.6 else if (n > 15) 0.75 else 0.85

  # Margins that fit the names on the left and the columns on the right,
  # measured on the open page: some devices (ragg at a high resolution)
  # measure text too narrow before the first plot.new(). Nothing is drawn
  # before the margins are set, and par(new = TRUE) keeps the page.
  graphics::plot.new()
  width <- function(text) {
    max(graphics::strwidth(text, units = "inches", cex = cex))
  }
  column_width <- 0.15 +
    vapply(names(columns), function(h) width(c(h, columns[[h]])), 0)
  old <- graphics::par(mai = c(0.9, width(names_shown) + 0.25, 1.1,
                               sum(column_width) + 0.2), xpd = FALSE)
  on.exit(graphics::par(old), add = TRUE)
  graphics::par(new = TRUE)
  ranked_dots(ratio, names_shown, significant, cex, ...)
  ranked_columns(columns, column_width, significant, cex)
  if (is.null(main)) {
    main <- sprintf("Top %d of %d set%s by adjusted p-value", n, nrow(x),
                    if (nrow(x) == 1L) "" else "s")
  }
  graphics::title(main = main, line = 2.6)
  graphics::mtext(scan_settings(settings), side = 3, line = 1.6, cex = 0.8)
  graphics::mtext(sprintf("red: adjusted p below %s", format(level)),
                  side = 3, line = 0.6, cex = 0.75, col = "firebrick")
}

# The ranked plot's panel: a row per set, top down, its ratio as a dot on
# a log axis (ratio 0 at the left edge, none for an untestable set).
ranked_dots <- function(ratio, names_shown, significant, cex, ...) {
  n <- length(ratio)
  finite <- ratio[!is.na(ratio) & ratio > 0]
  span <- if (length(finite)) range(log10(c(finite, 1))) else c(-1, 1)
  if (diff(span) < 0.5) span <- span + c(-0.25, 0.25)
  x_value <- log10(ratio)
  x_value[!is.na(ratio) & ratio <= 0] <- span[1]
  graphics::plot.new()
  graphics::plot.window(xlim = span, ylim = c(n + 0.5, 0.5), yaxs = "i", ...)
  graphics::abline(h = seq_len(n), col = "grey92")
  graphics::abline(v = 0, col = "grey60", lty = 2)
  graphics::points(x_value, seq_len(n), pch = 19, cex = 1.2,
                   col = ifelse(significant, "firebrick", "grey45"))
  ticks <- log_ticks(span[1], span[2])
  graphics::axis(1, at = ticks, labels = format(10^ticks, trim = TRUE,
                                                drop0trailing = TRUE,
                                                scientific = FALSE))
  graphics::axis(2, at = seq_len(n), labels = names_shown, las = 1,
                 tick = FALSE, cex.axis = cex, line = -0.5)
  graphics::box(col = "grey60")
  graphics::title(xlab = "observed / expected close pairs (log scale)")
}

# The columns, in the right margin, right-aligned, with their headers above
# the rows.
ranked_columns <- function(columns, column_width, significant, cex) {
  usr <- graphics::par("usr")
  inch <- diff(usr[c(1, 2)]) / graphics::par("pin")[1]
  right <- usr[2] + 0.1 * inch + cumsum(column_width) * inch
  rows <- seq_along(significant)
  old <- graphics::par(xpd = NA)
  on.exit(graphics::par(old), add = TRUE)
  for (j in seq_along(columns)) {
    graphics::text(right[j], rows, columns[[j]], adj = c(1, 0.5), cex = cex,
                   col = ifelse(significant, "firebrick", "grey20"))
    graphics::text(right[j], 0.5, names(columns)[j], adj = c(1, -0.6),
                   cex = cex, font = 2)
  }
}

# The volcano: log2 observed/expected against -log10 p of every set with a
# p-value, significant sets in red, the most significant labelled where a
# label fits. Returns the label boxes drawn (see place_labels()).
draw_volcano <- function(x, settings, level, labels, main, ...) {
  testable <- !is.na(x$p_value) & is.finite(x$expected) & x$expected > 0
  rows <- x[testable, , drop = FALSE]
  ratio <- log2(rows$observed / rows$expected)
  height <- -log10(rows$p_value)
  significant <- !is.na(rows$p_adjusted) & rows$p_adjusted < level
  xlim <- range(c(-1, 1, ratio[is.finite(ratio)]))
  # Sets with no close pair (ratio 0) sit at the left edge.
  ratio[!is.finite(ratio)] <- xlim[1]
  # Headroom above the top sets, where their labels go.
  ylim <- c(0, max(c(1, height), na.rm = TRUE) * 1.2)
  if (is.null(main)) {
    main <- sprintf("%d of %d sets with adjusted p below %s",
                    sum(significant), nrow(x), format(level))
  }
  graphics::plot(ratio, height, xlim = xlim, ylim = ylim, main = "",
                 col = ifelse(significant, "firebrick", "grey50"),
                 pch = ifelse(significant, 19, 1), ylab = "-log10 p-value",
                 xlab = "log2 observed / expected close pairs", ...)
  graphics::title(main = main, line = 2.2)
  note <- scan_settings(settings)
  if (sum(!testable) > 0L) {
    note <- paste0(note, sprintf("; %d untestable not shown", sum(!testable)))
  }
  graphics::mtext(note, side = 3, line = 0.8, cex = 0.8)
  graphics::abline(v = 0, col = "grey70", lty = 2)
  if (any(significant)) {
    graphics::abline(h = min(height[significant]), col = "grey70", lty = 3)
  }
  ranked <- evidence_order(rows)
  chosen <- utils::head(ranked[significant[ranked]], labels)
  boxes <- place_labels(ratio[chosen], height[chosen],
                        set_names(rows[chosen, , drop = FALSE], 30L),
                        points_x = ratio, points_y = height, cex = 0.7)
  drawn <- boxes[boxes$drawn, , drop = FALSE]
  if (nrow(drawn)) {
    graphics::segments(drawn$x, drawn$y, drawn$anchor_x, drawn$anchor_y,
                       col = "grey60")
    graphics::text(drawn$text_x, drawn$text_y, drawn$label, cex = 0.7,
                   adj = c(0.5, 0.5), col = "firebrick")
  }
  invisible(boxes)
}

# Places labels next to their points, the first ones first: each label
# tries the places of label_places() in turn and takes the first whose box
# lies inside the plot region and overlaps neither a label already placed
# nor a point; a label
# with no such place is dropped. Boxes are measured in user coordinates
# with strwidth()/strheight() on the current device. Returns one row per
# label: the point, where the text goes (its centre), the box, the point on
# the box nearest the point (for a leader line) and whether it is drawn.
place_labels <- function(x, y, labels, points_x = x, points_y = y,
                         cex = 0.7) {
  n <- length(labels)
  usr <- graphics::par("usr")
  width <- graphics::strwidth(labels, cex = cex) * 1.08
  height <- graphics::strheight("Mg", cex = cex) * 1.3
  gap <- c(graphics::strwidth("m", cex = cex) * 0.6, height * 0.35)
  # Points as small boxes, so that labels leave the markers visible.
  point_w <- graphics::strwidth("o", cex = 1) / 2
  point_h <- graphics::strheight("o", cex = 1) / 2
  points <- cbind(points_x - point_w, points_x + point_w,
                  points_y - point_h, points_y + point_h)
  placed <- matrix(numeric(0), 0L, 4L)
  none <- rep(NA_real_, n)
  out <- data.frame(x = x, y = y, label = labels, text_x = none,
                    text_y = none, left = none, right = none, bottom = none,
                    top = none, anchor_x = none, anchor_y = none,
                    drawn = logical(n), stringsAsFactors = FALSE)
  for (i in seq_len(n)) {
    if (!is.finite(x[i]) || !is.finite(y[i])) next
    boxes <- label_places(x[i], y[i], width[i], height, gap)
    fits <- boxes[, 1] >= usr[1] & boxes[, 2] <= usr[2] &
      boxes[, 3] >= usr[3] & boxes[, 4] <= usr[4]
    for (k in which(fits)) {
      box <- boxes[k, ]
      if (overlaps(box, placed) || overlaps(box, points)) next
      placed <- rbind(placed, box)
      out[i, c("left", "right", "bottom", "top")] <- box
      out$text_x[i] <- (box[1] + box[2]) / 2
      out$text_y[i] <- (box[3] + box[4]) / 2
      out$anchor_x[i] <- min(max(x[i], box[1]), box[2])
      out$anchor_y[i] <- min(max(y[i], box[3]), box[4])
      out$drawn[i] <- TRUE
      break
    }
  }
  out
}

# The boxes (left, right, bottom, top) a label of `width` by `height` may
# take around the point (x, y), in the order they are tried: right and left
# of it, then above and below it (centred, then to either side) on up to
# five levels, each a label's height further out, so that labels of points
# close together can stack.
label_places <- function(x, y, width, height, gap) {
  side <- gap[1] + width / 2
  level <- gap[2] + height / 2 + height * (0:4)
  dx <- c(side, -side, rep(c(0, 0, side, -side, side, -side), length(level)),
          2.5 * side, -2.5 * side)
  dy <- c(0, 0, as.vector(rbind(level, -level, level, level, -level, -level)),
          0, 0)
  cbind(x + dx - width / 2, x + dx + width / 2,
        y + dy - height / 2, y + dy + height / 2)
}

# Whether a box overlaps any of the boxes in the rows of `others`.
overlaps <- function(box, others) {
  if (!length(others)) return(FALSE)
  any(box[1] < others[, 2] & box[2] > others[, 1] &
        box[3] < others[, 4] & box[4] > others[, 3])
}
