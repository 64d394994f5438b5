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
  call <- generic_call(sys.call(), "plot")
  # Validate arguments
  type <- check_choice(type, "type", c("ranked", "volcano"), call = call)
  top <- check_count(top, "top", 1, call = call)
  if (!is.numeric(level) || length(level) != 1L || is.na(level) || level <= 0 ||
      level > 1) {
    abort("`level` must be a single number above 0 and at most 1, not ",
          describe(level), ".", call = call)
  }
  labels <- check_count(labels, "labels", 0, call = call)
  missing <- setdiff(c("set", "size", "observed", "expected", "z", "p_value",
                       "p_adjusted"), names(x))
  if (length(missing)) {
    abort("`x` must have the columns of a scan; it lacks ", backticked(missing),
          ".", call = call)
  }
  if (nrow(x) == 0L) abort("`x` must have at least one row to plot, not 0.", call = call)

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

#' @rdname scan_profile
#' @param type,top,level,main As for [plot.pair_scan()]: the ranked plot
#'   shows each set at its best gap limit (observed over expected pairs
#'   there, with the limit in a column of its own) by its adjusted
#'   corrected p-value; the volcano puts each set at its best limit's
#'   log2 observed over expected pairs and -log10 of its corrected
#'   p-value.
#' @param labels As for [plot.pair_scan()].
#' @export
plot.scan_profile <- function(x, type = c("ranked", "volcano"), top = 20, level = 0.05,
                              labels = 20, main = NULL, ...) {
  call <- generic_call(sys.call(), "plot")
  missing <- setdiff(c("set", "size", "best_limit", "observed", "expected", "best_p",
                       "p_overall", "p_adjusted"), names(x))
  if (length(missing)) {
    abort("`x` must have the columns of a scan's profiles; it lacks ", backticked(missing),
          ".", call = call)
  }
  # The rows as a scan at each set's best limit: the corrected p-value is
  # the set's p-value, and -log10 of the best limit's orders ties.
  kept <- intersect(c("set", "description", "size", "best_limit", "observed", "expected",
                      "p_adjusted"), names(x))
  rows <- as.data.frame(lapply(stats::setNames(kept, kept), function(name) x[[name]]),
                        stringsAsFactors = FALSE)
  rows$p_value <- x$p_overall
  if (!is.null(x$log10_p_overall)) rows$log10_p <- x$log10_p_overall
  rows$z <- -log10(x$best_p)
  class(rows) <- c("pair_scan", "data.frame")
  attr(rows, "null") <- attr(x, "null")
  attr(rows, "replicates") <- attr(x, "replicates")
  attr(rows, "gap_limits") <- attr(x, "gap_limits")
  plot.pair_scan(rows, type = type, top = top, level = level, labels = labels, main = main,
                 ...)
  invisible(x)
}

# The scan's attributes that the titles use (absent where a subset lost
# them).
scan_attributes <- function(x) {
  kept <- attributes(x)
  kept <- kept[intersect(c("null", "null_regions", "gap_limit", "gap_limits", "method",
                           "replicates"),
                         names(kept))]
  # An exact scan with sets past the work budget: how many were resampled.
  if (!is.null(x$method) && any(x$method == "exact") && any(x$method == "resample")) {
    kept$method <- "exact"
    kept$over_budget <- sum(x$method == "resample")
  }
  kept
}

# The rows of an exact scan that the work budget sent to resampling, which
# the plots mark apart.
over_budget <- function(rows, settings) {
  if (is.null(settings$over_budget) || is.null(rows$method)) return(rep(FALSE, nrow(rows)))
  rows$method == "resample"
}

# The legend key of those rows, where any is shown.
over_budget_key <- function(marked) {
  if (!any(marked)) return(NULL)
  list(label = "resampled (past the exact work budget)", type = "point", pch = 17,
       col = "grey30")
}

# "exact null, sets from the whole population, gap limit 50,000": what the
# scan kept of its settings.
scan_settings <- function(settings) {
  method <- settings$method
  over <- settings$over_budget
  parts <- c(
    if (identical(method, "exact") && is.null(over)) "exact null",
    if (identical(method, "exact") && !is.null(over)) {
      sprintf("exact null (%s set%s past the work budget resampled%s)",
              format(over, big.mark = ","), if (over == 1L) "" else "s",
              if (is.null(settings$replicates)) "" else {
                sprintf(", %s replicates", format(settings$replicates, big.mark = ","))
              })
    },
    if (identical(method, "resample")) {
      if (is.null(settings$replicates)) "resampled null" else {
        sprintf("resampled null (%s replicates)",
                format(settings$replicates, big.mark = ","))
      }
    },
    if (is.null(method) && !is.null(settings$replicates)) {
      sprintf("%s replicates", format(settings$replicates, big.mark = ","))
    },
    if (!is.null(settings$null)) sprintf("null: %s", null_label(settings$null, settings$null_regions)),
    if (!is.null(settings[["gap_limit"]])) {
      sprintf("gap limit %s", format(settings[["gap_limit"]], big.mark = ","))
    },
    if (!is.null(settings[["gap_limits"]])) {
      sprintf("each set at its best of %d gap limits (%s), p corrected for them",
              length(settings[["gap_limits"]]), paste(limit_label(settings[["gap_limits"]]),
                                                 collapse = ", "))
    }
  )
  paste(parts, collapse = ", ")
}

# Rows in the order of evidence: adjusted p-value, then z decreasing, both
# with missing values last, then the scan's own order.
evidence_order <- function(x) {
  order(x$p_adjusted, -x$z, seq_len(nrow(x)), na.last = TRUE, method = "radix")
}

# A set's name to show: its description when it has one, else its id.
full_names <- function(x) {
  name <- as.character(x$set)
  if (!is.null(x$description)) {
    described <- !is.na(x$description) & nzchar(x$description)
    name[described] <- as.character(x$description[described])
  }
  name
}

# The names of sets as shown in `width` inches at `cex`, on at most `lines`
# lines each: descriptions wrapped, then cut; where two different sets
# would read the same, each is followed by its id in parentheses.
fit_set_names <- function(x, width, cex, lines = 1L) {
  full <- full_names(x)
  fit <- function(text) {
    vapply(text, function(one) {
      paste(wrap_to_width(one, width, cex, lines = lines), collapse = "\n")
    }, "", USE.NAMES = FALSE)
  }
  shown <- fit(full)
  ids <- as.character(x$set)
  same <- shown %in% shown[duplicated(shown)] & full != ids
  for (i in which(same)) {
    suffix <- sprintf(" (%s)", ids[i])
    room <- width - text_width(suffix, cex)
    if (room < width / 3) {
      shown[i] <- ids[i]
      next
    }
    wrapped <- wrap_to_width(full[i], width, cex, lines = lines)
    last <- length(wrapped)
    wrapped[last] <- paste0(cut_to_width(wrapped[last], room, cex), suffix)
    shown[i] <- paste(wrapped, collapse = "\n")
  }
  shown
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
# As many of the top sets as fit the device at a legible size are shown.
draw_ranked <- function(x, settings, top, level, main, ...) {
  rows <- x[utils::head(evidence_order(x), top), , drop = FALSE]
  total <- nrow(x)
  dots <- list(...)
  draw_page(function() ranked_page(rows, total, settings, level, main, dots))
}

ranked_page <- function(rows, total, settings, level, main, dots) {
  din <- graphics::par("din")
  ratio <- rows$observed / rows$expected
  ratio[!is.finite(rows$expected) | rows$expected <= 0] <- NA
  significant <- !is.na(rows$p_adjusted) & rows$p_adjusted < level
  columns <- ranked_columns(rows, ratio)
  zero <- !is.na(ratio) & ratio <= 0
  marked <- over_budget(rows, settings)
  header <- ranked_header(rows, total, settings, level, main, zero, marked, din[1] - 0.2)

  bottom <- line_height() * 3.4
  column_head <- line_height(0.8) * 1.3
  room <- din[2] - header$height - column_head - bottom - 0.1
  fit <- ranked_fit(rows, columns, room, din[1])
  n <- fit$n
  cex <- fit$cex
  shown <- rows[seq_len(n), , drop = FALSE]
  ratio <- ratio[seq_len(n)]
  zero <- zero[seq_len(n)]
  marked <- marked[seq_len(n)]
  significant <- significant[seq_len(n)]
  columns <- lapply(columns, `[`, seq_len(n))
  if (n < nrow(rows)) {
    header$rows[[1]]$text <- cut_to_width(ranked_title(main, n, total), din[1] - 0.2,
                                          header$rows[[1]]$cex, 2)
  }
  names_shown <- fit_set_names(shown, max(ranked_name_room(columns, cex, din[1]), 0.6),
                               cex, fit$lines)
  widths <- ranked_column_widths(columns, cex)
  left <- max(text_width(unlist(strsplit(names_shown, "\n")), cex)) + 0.2
  old <- graphics::par(mai = c(bottom, left, header$height + column_head,
                               sum(widths) + 0.15),
                       mgp = c(2.2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)

  panel <- ranked_panel(ratio, zero, marked, significant, dots)
  layout <- ranked_text(header, names_shown, columns, widths, significant, cex,
                        column_head, din)
  attr(layout, "dots") <- data.frame(set = as.character(shown$set),
                                     x = panel$x, zero = zero, over_budget = marked)
  attr(layout, "axis_from") <- panel$span[1]
  plot_layouts$last <- layout
  invisible(layout)
}

# The ranked plot's columns, one entry per row of `rows`.
ranked_columns <- function(rows, ratio) {
  columns <- list(
    size = format(rows$size),
    # Profiles over several gap limits: each set's best one.
    "best limit" = if (!is.null(rows$best_limit)) limit_label(rows$best_limit),
    "obs/exp" = ifelse(is.na(ratio), "untestable", format_ratio(ratio)),
    "adj. p" = format_column(rows$p_adjusted, 2)
  )
  Filter(Negate(is.null), columns)
}

ranked_title <- function(main, n, total) {
  main %||% sprintf("Top %d of %s set%s by adjusted p-value", n,
                    format(total, big.mark = ","), if (total == 1L) "" else "s")
}

# The ranked plot's header (title, settings and key), `width` inches wide.
ranked_header <- function(rows, total, settings, level, main, zero, marked, width) {
  keys <- list(
    list(label = sprintf("adjusted p below %s", format(level)), type = "point",
         pch = 19, col = "firebrick"),
    list(label = "not below", type = "point", pch = 19, col = "grey45"),
    if (any(zero)) {
      list(label = "no close pair (left of the axis)", type = "point",
           pch = 1, col = "grey20")
    },
    over_budget_key(marked)
  )
  plan_header(list(
    list(text = ranked_title(main, nrow(rows), total), cex = 1.15, font = 2),
    list(text = scan_settings(settings), cex = 0.8),
    list(keys = Filter(Negate(is.null), keys), cex = 0.75)
  ), width)
}

ranked_column_widths <- function(columns, cex) {
  0.15 + vapply(names(columns), function(h) {
    max(text_width(c(h, columns[[h]]), cex), text_width(h, cex, 2))
  }, 0)
}

# The room for set names on a device `width` inches wide, beside the
# columns and the panel.
ranked_name_room <- function(columns, cex, width) {
  panel <- max(1.2, 0.25 * width)
  min(0.45 * width,
      width - sum(ranked_column_widths(columns, cex)) - panel - 0.45)
}

# Rows: as large as fits, from 0.85 down to 0.6, names on one line, or on
# two when a long name needs them; fewer rows when even that crowds. The
# rows shown (`n`), their text size and their lines.
ranked_fit <- function(rows, columns, room, width) {
  row_height <- function(cex, lines) line_height(cex) * (lines + 0.25)
  n <- nrow(rows)
  best_cex <- function(lines) min(0.85, room / n / row_height(1, lines))
  cex <- best_cex(1)
  lines <- 1L
  long <- any(text_width(full_names(rows), max(cex, 0.6)) >
                ranked_name_room(columns, max(cex, 0.6), width))
  if (long && best_cex(2) >= 0.6) {
    cex <- best_cex(2)
    lines <- 2L
  }
  if (cex < 0.6) {
    cex <- 0.6
    n <- max(1L, min(n, floor(room / row_height(cex, lines))))
  }
  list(n = n, cex = cex, lines = lines)
}

# The panel: ratio 0 has a slot of its own left of the log axis. The dots'
# x values and the axis' span (log10).
ranked_panel <- function(ratio, zero, marked, significant, dots) {
  n <- length(ratio)
  finite <- ratio[!is.na(ratio) & ratio > 0]
  span <- if (length(finite)) range(log10(c(finite, 1))) else c(-0.5, 0.5)
  if (diff(span) < 0.5) span <- span + c(-0.25, 0.25)
  zero_at <- span[1] - 0.1 * diff(span)
  xlim <- c(if (any(zero)) zero_at - 0.05 * diff(span) else span[1], span[2])
  x_value <- log10(ratio)
  x_value[zero] <- zero_at
  do.call(graphics::plot.window,
          c(list(xlim = xlim, ylim = c(n + 0.5, 0.5), yaxs = "i"), dots))
  graphics::abline(h = seq_len(n), col = "grey92")
  graphics::abline(v = 0, col = "grey60", lty = 2)
  if (any(zero)) {
    graphics::abline(v = span[1] - 0.05 * diff(span), col = "grey80")
  }
  colour <- ifelse(significant, "firebrick", "grey45")
  graphics::points(x_value, seq_len(n), pch = ifelse(zero, 1, ifelse(marked, 17, 19)),
                   cex = 1.1, col = colour, lwd = 1.5)
  ticks <- log_ticks(span[1], span[2])
  graphics::axis(1, at = ticks, cex.axis = 0.85,
                 labels = format(10^ticks, trim = TRUE, drop0trailing = TRUE,
                                 scientific = FALSE))
  if (any(zero)) graphics::axis(1, at = zero_at, labels = "0", cex.axis = 0.85)
  graphics::box(col = "grey60")
  graphics::title(xlab = "observed / expected close pairs (log scale)",
                  cex.lab = 0.85)
  list(x = x_value, span = span)
}

# The names, the columns and the header around the panel drawn; the boxes
# they take (keep_layout()).
ranked_text <- function(header, names_shown, columns, widths, significant, cex,
                        column_head, din) {
  plot_in <- c(x_inch(graphics::par("usr")[c(1L, 2L)]), y_inch(graphics::par("usr")[3:4]))
  row_y <- y_inch(seq_along(names_shown))
  name_boxes <- put_text(plot_in[1] - 0.1, row_y, names_shown, cex = cex,
                         adj = c(1, 0.5), col = "grey10", what = "name")
  column_boxes <- list(no_boxes())
  right <- plot_in[2] + cumsum(widths)
  for (j in seq_along(columns)) {
    column_boxes[[j + 1L]] <- rbind(
      put_text(right[j], row_y, columns[[j]], cex = cex, adj = c(1, 0.5),
               col = ifelse(significant, "firebrick", "grey20"),
               what = "column"),
      put_text(right[j], plot_in[4] + column_head / 2, names(columns)[j],
               cex = cex, adj = c(1, 0.5), font = 2, what = "column head"))
  }
  header_boxes <- draw_header(header, din[1] / 2, din[2] - 0.05)
  keep_layout(header_boxes, name_boxes, do.call(rbind, column_boxes))
}

# The volcano: log2 observed/expected against -log10 p of every set with a
# p-value, significant sets in red, the most significant labelled where a
# label fits. Sets with no close pair have a column of their own at the
# left, and the header says how many stand there. Returns the label boxes
# drawn (see place_labels()).
draw_volcano <- function(x, settings, level, labels, main, ...) {
  dots <- list(...)
  draw_page(function() volcano_page(x, settings, level, labels, main, dots))
}

volcano_page <- function(x, settings, level, labels, main, dots) {
  din <- graphics::par("din")
  testable <- !is.na(x$p_value) & is.finite(x$expected) & x$expected > 0
  rows <- x[testable, , drop = FALSE]
  ratio <- log2(rows$observed / rows$expected)
  # log10 p where the scan has it: it goes on below the smallest double.
  height <- -(if (is.null(rows$log10_p)) log10(rows$p_value) else rows$log10_p)
  significant <- !is.na(rows$p_adjusted) & rows$p_adjusted < level
  zero <- !is.finite(ratio)
  marked <- over_budget(rows, settings)
  span <- range(c(-1, 1, ratio[!zero]))
  zero_at <- span[1] - 0.08 * diff(span)
  xlim <- c(if (any(zero)) zero_at - 0.03 * diff(span) else span[1], span[2])
  ratio[zero] <- zero_at

  main <- main %||% sprintf("%s of %s sets with adjusted p below %s",
                            format(sum(significant), big.mark = ","),
                            format(nrow(x), big.mark = ","), format(level))
  note <- scan_settings(settings)
  if (sum(!testable) > 0L) {
    note <- paste0(note, sprintf("; %s untestable not shown",
                                 format(sum(!testable), big.mark = ",")))
  }
  keys <- list(
    list(label = "significant", type = "point", pch = 19, col = "firebrick"),
    list(label = "not", type = "point", pch = 1, col = "grey50"),
    if (any(zero)) {
      list(label = sprintf("%s set%s with no close pair (%s), at the left edge",
                           format(sum(zero), big.mark = ","),
                           if (sum(zero) == 1L) "" else "s",
                           percent(mean(zero))),
           type = "point", pch = 4, col = "grey30")
    },
    over_budget_key(marked)
  )
  header <- plan_header(list(
    list(text = main, cex = 1.15, font = 2),
    list(text = note, cex = 0.8),
    list(keys = Filter(Negate(is.null), keys), cex = 0.75)
  ), din[1] - 0.2)
  # Headroom above the top sets, where their labels go.
  ylim <- c(0, max(c(1, height), na.rm = TRUE) * 1.2)
  y_ticks <- pretty(ylim)
  y_ticks <- y_ticks[y_ticks <= ylim[2]]
  y_labels <- format(y_ticks, trim = TRUE)
  y_title <- "-log10 p-value"
  place <- y_title_place(y_labels, 0.85, 0.85, tick_line = 0.6)
  old <- graphics::par(mai = c(line_height() * 3, place$margin, header$height + 0.05, 0.2),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)
  do.call(graphics::plot.window, c(list(xlim = xlim, ylim = ylim), dots))
  graphics::points(ratio, height, col = ifelse(significant, "firebrick", "grey50"),
                   pch = ifelse(zero, 4, ifelse(marked, ifelse(significant, 17, 2),
                                                ifelse(significant, 19, 1))))
  ticks <- pretty(span)
  graphics::axis(1, at = ticks[ticks >= span[1]], cex.axis = 0.85)
  if (any(zero)) {
    graphics::axis(1, at = zero_at, labels = "none", cex.axis = 0.85)
    graphics::abline(v = span[1] - 0.04 * diff(span), col = "grey80")
  }
  graphics::axis(2, at = y_ticks, labels = y_labels, las = 1, cex.axis = 0.85)
  graphics::box()
  x_title <- "log2 observed / expected close pairs"
  graphics::title(xlab = x_title, cex.lab = 0.85)
  graphics::title(ylab = y_title, line = place$line, cex.lab = 0.85)
  axis_boxes <- rbind(axis_label_boxes(2L, y_ticks, y_labels, 0.85),
                      axis_title_box(1L, x_title, 2, 0.85),
                      axis_title_box(2L, y_title, place$line, 0.85))
  graphics::abline(v = 0, col = "grey70", lty = 2)
  if (any(significant)) {
    graphics::abline(h = min(height[significant]), col = "grey70", lty = 3)
  }
  ranked <- evidence_order(rows)
  chosen <- utils::head(ranked[significant[ranked]], labels)
  label_cex <- 0.7
  label_text <- fit_set_names(rows[chosen, , drop = FALSE],
                              max(1, min(2.6, din[1] * 0.28)), label_cex)
  boxes <- place_labels(ratio[chosen], height[chosen], label_text,
                        points_x = ratio, points_y = height, cex = label_cex)
  drawn <- boxes[boxes$drawn, , drop = FALSE]
  if (nrow(drawn)) {
    graphics::segments(drawn$x, drawn$y, drawn$anchor_x, drawn$anchor_y,
                       col = "grey60")
    graphics::text(drawn$text_x, drawn$text_y, drawn$label, cex = label_cex,
                   adj = c(0.5, 0.5), col = "firebrick")
  }
  header_boxes <- draw_header(header, din[1] / 2, din[2] - 0.05)
  label_boxes <- data.frame(
    what = rep("label", nrow(drawn)), text = drawn$label,
    left = x_inch(drawn$left), right = x_inch(drawn$right),
    bottom = y_inch(drawn$bottom), top = y_inch(drawn$top),
    stringsAsFactors = FALSE)
  layout <- keep_layout(header_boxes, label_boxes, axis_boxes)
  attr(boxes, "layout") <- layout
  attr(boxes, "usr") <- graphics::par("usr")
  plot_layouts$last_labels <- boxes
  invisible(boxes)
}

percent <- function(share) {
  sprintf("%s%%", format(round(100 * share), trim = TRUE))
}

# Places labels next to their points, the first ones first: each label
# tries the places of label_places() in turn and takes the first whose box
# lies inside the plot region, overlaps neither a label already placed nor
# a point, whose leader line crosses no label placed before and which no
# earlier leader line crosses; a label with no such place is dropped.
# Boxes are measured in user coordinates with strwidth()/strheight() on the
# current device. Returns one row per label: the point, where the text goes
# (its centre), the box, the point on the box nearest the point (for a
# leader line) and whether it is drawn.
place_labels <- function(x, y, labels, points_x = x, points_y = y,
                         cex = 0.7) {
  n <- length(labels)
  usr <- graphics::par("usr")
  width <- graphics::strwidth(labels, cex = cex) * 1.08
  height <- graphics::strheight(labels, cex = cex) +
    graphics::strheight("Mg", cex = cex) * 0.3
  gap <- c(graphics::strwidth("m", cex = cex) * 0.6,
           graphics::strheight("Mg", cex = cex) * 0.45)
  # Points as small boxes, so that labels leave the markers visible.
  point_w <- graphics::strwidth("o", cex = 1) / 2
  point_h <- graphics::strheight("o", cex = 1) / 2
  points <- cbind(points_x - point_w, points_x + point_w,
                  points_y - point_h, points_y + point_h)
  placed <- matrix(numeric(0), 0L, 4L)
  leaders <- matrix(numeric(0), 0L, 4L)
  none <- rep(NA_real_, n)
  out <- data.frame(x = x, y = y, label = labels, text_x = none,
                    text_y = none, left = none, right = none, bottom = none,
                    top = none, anchor_x = none, anchor_y = none,
                    drawn = logical(n), stringsAsFactors = FALSE)
  for (i in seq_len(n)) {
    if (!is.finite(x[i]) || !is.finite(y[i])) next
    boxes <- label_places(x[i], y[i], width[i], height[i], gap)
    fits <- boxes[, 1] >= usr[1] & boxes[, 2] <= usr[2] &
      boxes[, 3] >= usr[3] & boxes[, 4] <= usr[4]
    for (k in which(fits)) {
      box <- boxes[k, ]
      if (overlaps(box, placed) || overlaps(box, points)) next
      anchor <- c(min(max(x[i], box[1]), box[2]),
                  min(max(y[i], box[3]), box[4]))
      leader <- c(x[i], y[i], anchor)
      if (crosses_any(leader, placed) || any_crosses(leaders, box)) next
      placed <- rbind(placed, box)
      leaders <- rbind(leaders, leader)
      out[i, c("left", "right", "bottom", "top")] <- box
      out$text_x[i] <- (box[1] + box[2]) / 2
      out$text_y[i] <- (box[3] + box[4]) / 2
      out$anchor_x[i] <- anchor[1]
      out$anchor_y[i] <- anchor[2]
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

# Whether the segment (x0, y0, x1, y1) passes through the inside of the box
# (left, right, bottom, top): Liang-Barsky clipping, the box shrunk by a
# hair so that touching an edge is not crossing.
segment_crosses <- function(segment, box) {
  shrink <- c(1, -1, 1, -1) * 1e-9 * pmax(1, abs(box))
  box <- box + shrink
  if (box[1] >= box[2] || box[3] >= box[4]) return(FALSE)
  dx <- segment[3] - segment[1]
  dy <- segment[4] - segment[2]
  p <- c(-dx, dx, -dy, dy)
  q <- c(segment[1] - box[1], box[2] - segment[1], segment[2] - box[3],
         box[4] - segment[2])
  low <- 0
  high <- 1
  for (k in seq_len(4L)) {
    if (p[k] == 0) {
      if (q[k] <= 0) return(FALSE)
    } else {
      t <- q[k] / p[k]
      if (p[k] < 0) low <- max(low, t) else high <- min(high, t)
    }
  }
  low < high
}

crosses_any <- function(segment, boxes) {
  if (!length(boxes)) return(FALSE)
  any(vapply(seq_len(nrow(boxes)), function(j) {
    segment_crosses(segment, boxes[j, ])
  }, FALSE))
}

any_crosses <- function(segments, box) {
  if (!length(segments)) return(FALSE)
  any(vapply(seq_len(nrow(segments)), function(j) {
    segment_crosses(segments[j, ], box)
  }, FALSE))
}
