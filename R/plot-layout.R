# Layout shared by the plots of scans and tests. Every plot starts its page
# with plot.new() and draws the rest inside grDevices::recordGraphics(), so
# that its margins, font sizes and text places are measured on the device
# the plot is drawn on, again whenever a recorded plot is replayed or the
# device resized. Places are worked out in inches from the device's
# bottom-left corner, and each drawing keeps the boxes of the text it drew
# (see last_layout()) so that the tests can check what a reader would see.

plot_layouts <- new.env(parent = emptyenv())

# The layout of the latest drawing (or replay) of a plot: a data frame of
# text boxes (what, text, left, right, bottom, top, in inches) with the
# device's size in inches as attribute "device".
last_layout <- function() plot_layouts$last

keep_layout <- function(boxes, ...) {
  layout <- do.call(rbind, c(list(boxes), list(...)))
  rownames(layout) <- NULL
  attr(layout, "device") <- graphics::par("din")
  plot_layouts$last <- layout
  invisible(layout)
}

no_boxes <- function() {
  data.frame(what = character(0), text = character(0), left = numeric(0),
             right = numeric(0), bottom = numeric(0), top = numeric(0),
             stringsAsFactors = FALSE)
}

# Draws plot.new() and then `draw` (a function of no arguments, whose
# environment holds the data) so that it runs again at every replay.
draw_page <- function(draw) {
  graphics::plot.new()
  grDevices::recordGraphics(draw(), list(draw = draw), asNamespace("Quorvel"))
}

# The height of a line of text at `cex`, in inches.
line_height <- function(cex = 1) graphics::par("cin")[2] * cex

text_width <- function(text, cex = 1, font = 1) {
  graphics::strwidth(text, units = "inches", cex = cex, font = font)
}

# Inches from the device's corner to user coordinates and back.
x_user <- function(x) graphics::grconvertX(x, "inches", "user")
y_user <- function(y) graphics::grconvertY(y, "inches", "user")
x_inch <- function(x) graphics::grconvertX(x, "user", "inches")
y_inch <- function(y) graphics::grconvertY(y, "user", "inches")

# Text cut, at its end, to `width` inches, with "..." for what was cut.
cut_to_width <- function(text, width, cex = 1, font = 1) {
  vapply(text, function(one) {
    if (text_width(one, cex, font) <= width) return(one)
    low <- 0L
    high <- nchar(one)
    while (low < high) {
      mid <- (low + high + 1L) %/% 2L
      shorter <- paste0(sub("\\s+$", "", substr(one, 1L, mid)), "...")
      if (text_width(shorter, cex, font) <= width) low <- mid else high <- mid - 1L
    }
    paste0(sub("\\s+$", "", substr(one, 1L, low)), "...")
  }, "", USE.NAMES = FALSE)
}

# Text broken at spaces into lines of at most `width` inches (a word longer
# than that is cut), at most `lines` of them: the last line kept ends in
# "..." when text was left over.
wrap_to_width <- function(text, width, cex = 1, font = 1, lines = Inf) {
  words <- strsplit(text, " ", fixed = TRUE)[[1]]
  out <- character(0)
  current <- ""
  for (word in words) {
    candidate <- if (nzchar(current)) paste(current, word) else word
    if (nzchar(current) && text_width(candidate, cex, font) > width) {
      out <- c(out, current)
      current <- word
    } else {
      current <- candidate
    }
  }
  out <- c(out, current)
  if (length(out) > lines) {
    out <- c(out[seq_len(lines - 1L)],
             paste0(paste(out[seq.int(lines, length(out))], collapse = " "),
                    " ..."))
  }
  cut_to_width(out, width, cex, font)
}

# The lines of a header: each text at its cex, shrunk to fit `width`
# inches down to 80% of it, then wrapped. Items are lists with text, cex,
# font and col, or a legend (a list of keys, see legend_rows()).
plan_header <- function(items, width) {
  rows <- list()
  for (item in items) {
    if (!is.null(item$keys)) {
      for (row in legend_rows(item$keys, width, item$cex)) {
        rows[[length(rows) + 1L]] <- list(keys = row$keys, width = row$width,
                                          cex = row$cex)
      }
      next
    }
    cex <- item$cex %||% 1
    font <- item$font %||% 1
    full <- text_width(item$text, cex, font)
    if (full > width) {
      if (full * 0.8 <= width) cex <- cex * width / full * 0.98 else {
        cex <- cex * 0.8
      }
    }
    for (line in wrap_to_width(item$text, width, cex, font)) {
      rows[[length(rows) + 1L]] <- list(text = line, cex = cex, font = font,
                                        col = item$col %||% "black")
    }
  }
  heights <- vapply(rows, function(row) line_height(row$cex) * 1.15, 0)
  list(rows = rows, heights = heights, height = sum(heights) + 0.08)
}

# Legend keys packed into rows no wider than `width` inches, shrinking the
# text down to 75% before breaking a row. A key is a list of label and
# type ("line", "box" or "point") with its colour and style.
legend_rows <- function(keys, width, cex = 0.85) {
  key_width <- function(cex) {
    vapply(keys, function(k) 0.3 + text_width(k$label, cex), 0) + 0.25
  }
  widths <- key_width(cex)
  if (sum(widths) > width && sum(key_width(cex * 0.75)) <= width) {
    cex <- cex * width / sum(widths)
    widths <- key_width(cex)
  } else if (sum(widths) > width) {
    cex <- cex * 0.75
    widths <- key_width(cex)
  }
  rows <- list()
  start <- 1L
  while (start <= length(keys)) {
    end <- start
    while (end < length(keys) && sum(widths[start:(end + 1L)]) <= width) {
      end <- end + 1L
    }
    rows[[length(rows) + 1L]] <- list(keys = keys[start:end], cex = cex,
                                      width = sum(widths[start:end]) - 0.25)
    start <- end + 1L
  }
  rows
}

# Draws a planned header centred on `centre` (inches), from `top` (inches)
# down. Returns the boxes drawn.
draw_header <- function(plan, centre, top) {
  boxes <- list(no_boxes())
  y <- top
  for (i in seq_along(plan$rows)) {
    row <- plan$rows[[i]]
    middle <- y - plan$heights[i] / 2
    if (is.null(row$keys)) {
      boxes[[length(boxes) + 1L]] <-
        put_text(centre, middle, row$text, cex = row$cex, font = row$font,
                 col = row$col, what = "header")
    } else {
      boxes[[length(boxes) + 1L]] <-
        draw_keys(row$keys, centre - row$width / 2, middle, row$cex)
    }
    y <- y - plan$heights[i]
  }
  do.call(rbind, boxes)
}

draw_keys <- function(keys, left, y, cex) {
  boxes <- list(no_boxes())
  x <- left
  half <- line_height(cex) * 0.3
  for (key in keys) {
    old <- graphics::par(xpd = NA)
    switch(key$type,
           line = graphics::segments(x_user(x), y_user(y), x_user(x + 0.25),
                                     y_user(y), col = key$col,
                                     lty = key$lty %||% 1, lwd = key$lwd %||% 2),
           box = graphics::rect(x_user(x + 0.03), y_user(y - half),
                                x_user(x + 0.22), y_user(y + half),
                                col = key$fill, border = key$border %||% NA),
           point = graphics::points(x_user(x + 0.125), y_user(y),
                                    pch = key$pch, col = key$col,
                                    cex = key$pt_cex %||% 1))
    graphics::par(old)
    boxes[[length(boxes) + 1L]] <-
      put_text(x + 0.3, y, key$label, cex = cex, adj = c(0, 0.5),
               col = key$text_col %||% "black", what = "legend")
    x <- x + 0.3 + text_width(key$label, cex) + 0.25
  }
  do.call(rbind, boxes)
}

# Draws text at a place in inches and returns its box.
put_text <- function(x, y, text, cex = 1, adj = c(0.5, 0.5), font = 1,
                     col = "black", what = "") {
  graphics::text(x_user(x), y_user(y), text, cex = cex, adj = adj, font = font,
                 col = col, xpd = NA)
  text_box(x, y, text, cex, adj, font, what)
}

# The boxes (inches) of text at (x, y) inches with the given adjustment.
text_box <- function(x, y, text, cex = 1, adj = c(0.5, 0.5), font = 1,
                     what = "") {
  if (!length(text)) return(no_boxes())
  width <- text_width(text, cex, font)
  height <- graphics::strheight(text, units = "inches", cex = cex, font = font)
  data.frame(what = what, text = text, left = x - adj[1] * width,
             right = x + (1 - adj[1]) * width, bottom = y - adj[2] * height,
             top = y + (1 - adj[2]) * height, stringsAsFactors = FALSE)
}

# Whole-number ticks for an axis of counts from 0 to `top`.
count_ticks <- function(top, n = 5) {
  at <- pretty(c(0, top), n = n)
  at <- at[at == round(at) & at >= 0 & at <= top]
  if (length(at) < 2L) at <- unique(c(0, ceiling(top)))
  at
}

# Axis text in the margins, where axis() and title() put it. A margin line
# is par("csi") * par("mex") inches. On side 1 a text at line L has its
# baseline (L + 1 - ylbias) lines below the plot, its letters running up
# toward it. On side 2 horizontal tick labels (las = 1) end L lines left of
# the plot; a vertical title's baseline lies (L + ylbias) lines out, its
# letters running outward and its descenders back toward the tick labels.
margin_line <- function() graphics::par("csi") * graphics::par("mex")

# How far below its baseline text at `cex` reaches (the tails of g, p, y).
text_descent <- function(cex) {
  graphics::strheight(quote(Hg), units = "inches", cex = cex) -
    graphics::strheight("H", units = "inches", cex = cex)
}

cap_height <- function(cex) graphics::strheight("H", units = "inches", cex = cex)

# The margin line of a y-axis title whose descenders stand `gap` inches
# clear of the widest tick label (`labels` at `cex_axis`, drawn at margin
# line `tick_line`), and the left margin, in inches, that holds the title
# with `pad` to spare. Measured on the current device.
y_title_place <- function(labels, cex_axis, cex_lab, tick_line, gap = 0.06, pad = 0.08) {
  line <- margin_line()
  baseline <- tick_line * line + max(text_width(labels, cex_axis)) + gap + text_descent(cex_lab)
  list(line = baseline / line - graphics::par("ylbias"),
       margin = baseline + cap_height(cex_lab) + pad)
}

# The plot region's edges in inches from the device's corner: left, right,
# bottom, top.
plot_edges <- function() {
  c(graphics::grconvertX(c(0, 1), "npc", "inches"), graphics::grconvertY(c(0, 1), "npc", "inches"))
}

# The boxes (inches) of tick labels drawn by axis(side, at, labels, cex.axis
# = cex) with the current mgp, horizontal on side 2 (las = 1); `what` is
# "tick label 1" or "tick label 2".
axis_label_boxes <- function(side, at, labels, cex) {
  edges <- plot_edges()
  line <- margin_line()
  tick_line <- graphics::par("mgp")[2]
  width <- text_width(labels, cex)
  height <- graphics::strheight(labels, units = "inches", cex = cex)
  if (side == 1L) {
    x <- x_inch(at)
    baseline <- edges[3] - (tick_line + 1 - graphics::par("ylbias")) * line
    return(data.frame(what = "tick label 1", text = labels, left = x - width / 2,
                      right = x + width / 2, bottom = baseline - text_descent(cex),
                      top = baseline + height, stringsAsFactors = FALSE))
  }
  y <- y_inch(at)
  right <- edges[1] - tick_line * line
  data.frame(what = "tick label 2", text = labels, left = right - width, right = right,
             bottom = y - height / 2, top = y + height / 2, stringsAsFactors = FALSE)
}

# The box (inches) of an axis title drawn by title(xlab = text) (side 1) or
# title(ylab = text) (side 2) at margin line `line`, centred on the plot;
# `what` is "axis title 1" or "axis title 2".
axis_title_box <- function(side, text, line, cex) {
  edges <- plot_edges()
  unit <- margin_line()
  width <- text_width(text, cex)
  if (side == 1L) {
    middle <- mean(edges[c(1L, 2L)])
    baseline <- edges[3] - (line + 1 - graphics::par("ylbias")) * unit
    return(data.frame(what = "axis title 1", text = text, left = middle - width / 2,
                      right = middle + width / 2, bottom = baseline - text_descent(cex),
                      top = baseline + cap_height(cex), stringsAsFactors = FALSE))
  }
  middle <- mean(edges[3:4])
  baseline <- edges[1] - (line + graphics::par("ylbias")) * unit
  data.frame(what = "axis title 2", text = text, left = baseline - cap_height(cex),
             right = baseline + text_descent(cex), bottom = middle - width / 2,
             top = middle + width / 2, stringsAsFactors = FALSE)
}

# Tick labels along the x axis at `at`, placed in the order `first` gives
# (the most important first) and left out where one would overlap a label
# already placed. Returns their boxes.
spaced_tick_labels <- function(at, labels, first) {
  label_y <- y_inch(0) - line_height(0.85) * 0.9
  boxes <- list(no_boxes())
  for (i in first) {
    box <- text_box(x_inch(at[i]), label_y, labels[i], 0.85)
    taken <- do.call(rbind, boxes)
    if (nrow(taken) && any(box$left < taken$right + 0.05 & box$right > taken$left - 0.05)) {
      next
    }
    boxes[[length(boxes) + 1L]] <- put_text(x_inch(at[i]), label_y, labels[i], cex = 0.85,
                                            what = "tick")
  }
  do.call(rbind, boxes)
}
