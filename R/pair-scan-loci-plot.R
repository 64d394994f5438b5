# The plot of a scan's loci: a ranked list, one row per locus, named by its
# place and first genes, with a bar for its cluster p-value (-log10) and
# the description of the set its largest cluster belongs to.

#' @rdname scan_loci
#' @param top The number of loci to show at most: the first in the loci's
#'   order; fewer when the device has no room for them at a legible size.
#' @param main The plot title; by default it says how many loci are shown of
#'   how many, behind how many significant sets.
#' @export
plot.scan_loci <- function(x, top = 20, main = NULL, ...) {
  call <- generic_call(sys.call(), "plot")
  top <- check_count(top, "top", 1, call = call)
  if (nrow(x) == 0L) abort("`x` must have at least one locus to plot, not 0.", call = call)
  missing <- setdiff(c("chromosome", "start", "end", "genes", "p_value", "n_sets"), names(x))
  if (length(missing)) {
    abort("`x` must have the columns of `scan_loci()`; it lacks ", backticked(missing), ".",
          call = call)
  }
  rows <- x[seq_len(min(top, nrow(x))), , drop = FALSE]
  class(rows) <- "data.frame"
  settings <- list(total = nrow(x), significant = attr(x, "significant"),
                   gap_limit = attr(x, "gap_limit"), level = attr(x, "p_adjusted"))
  dots <- list(...)
  draw_page(function() loci_page(rows, settings, main, dots))
  invisible(x)
}

# "chr11:116.79 Mb", the place of a locus for its row.
locus_place <- function(chromosome, start) {
  sprintf("%s:%s Mb", chromosome, formatC(start / 1e6, format = "f", digits = 2))
}

# "APOA5, APOA4, APOC3 +1": the first genes of each locus.
locus_genes <- function(genes, first = 3L) {
  vapply(genes, function(g) {
    shown <- paste(utils::head(g, first), collapse = ", ")
    if (length(g) > first) sprintf("%s +%d", shown, length(g) - first) else shown
  }, "")
}

loci_page <- function(rows, settings, main, dots) {
  din <- graphics::par("din")
  total <- settings$total
  title_text <- function(n) {
    main %||% sprintf("Top %d of %s loci by cluster p-value, behind %s significant sets", n,
                      format(total, big.mark = ","),
                      format(settings$significant %||% NA, big.mark = ","))
  }
  subtitle <- paste(c(
    if (!is.null(settings$level)) sprintf("adjusted p below %s", format(settings$level)),
    if (!is.null(settings$gap_limit)) {
      sprintf("gap limit %s", format(settings$gap_limit, big.mark = ","))
    }), collapse = ", ")
  keys <- list(
    list(label = "its largest cluster's p-value (-log10)", type = "box", fill = "firebrick")
  )
  header <- plan_header(Filter(Negate(is.null), list(
    list(text = title_text(nrow(rows)), cex = 1.15, font = 2),
    if (nzchar(subtitle)) list(text = subtitle, cex = 0.8),
    list(keys = keys, cex = 0.75)
  )), din[1] - 0.2)

  # As many rows as fit at a size from 0.85 down to 0.6.
  bottom <- line_height() * 3.2
  room <- din[2] - header$height - bottom - 0.15
  row_height <- function(cex) line_height(cex) * 1.3
  n <- nrow(rows)
  cex <- min(0.85, room / n / row_height(1))
  if (cex < 0.6) {
    cex <- 0.6
    n <- max(1L, min(n, floor(room / row_height(cex))))
  }
  shown <- rows[seq_len(n), , drop = FALSE]
  if (n < nrow(rows)) {
    header$rows[[1]]$text <- cut_to_width(title_text(n), din[1] - 0.2,
                                          header$rows[[1]]$cex, 2)
  }
  names_full <- paste(locus_place(shown$chromosome, shown$start), locus_genes(shown$genes))
  # How many sets call the locus, then the set of its largest cluster.
  set <- shown$set %||% rep(NA_character_, n)
  described <- if (!is.null(shown$description)) shown$description else set
  described <- ifelse(is.na(described), set, described)
  described <- ifelse(is.na(described), "", paste0(": ", described))
  described <- paste0(sprintf("%d set%s", shown$n_sets, ifelse(shown$n_sets == 1L, "", "s")),
                      described)
  # Widths: the names and the descriptions each take what they need, up to a
  # share of the device, and leave the bars at least 1 inch.
  name_width <- min(max(text_width(names_full, cex)), 0.4 * din[1])
  description_width <- min(max(text_width(described, cex)), 0.3 * din[1])
  spare <- din[1] - name_width - description_width - 0.7
  if (spare < 1) {
    shrink <- (name_width + description_width - (din[1] - 1.7)) /
      (name_width + description_width)
    name_width <- name_width * (1 - shrink)
    description_width <- description_width * (1 - shrink)
  }
  names_shown <- cut_to_width(names_full, name_width, cex)
  described <- cut_to_width(described, description_width, cex)
  old <- graphics::par(mai = c(bottom, name_width + 0.25, header$height + 0.1,
                               description_width + 0.25),
                       mgp = c(2, 0.6, 0), tcl = -0.3)
  on.exit(graphics::par(old), add = TRUE)

  # -log10 of the cluster p-value; a locus without one (past the work
  # budget) has no bar.
  strength <- -log10(shown$p_value)
  strength[is.na(strength)] <- 0
  top_strength <- max(strength, 1)
  do.call(graphics::plot.window,
          c(list(xlim = c(0, top_strength * 1.04), ylim = c(n + 0.5, 0.5), xaxs = "i",
                 yaxs = "i"), dots))
  half <- 0.35
  graphics::rect(0, seq_len(n) - half, strength, seq_len(n) + half, col = "firebrick",
                 border = NA)
  graphics::axis(1, at = count_ticks(top_strength), cex.axis = 0.85)
  graphics::box(col = "grey60")
  graphics::title(xlab = "-log10 cluster p-value", cex.lab = 0.85)

  plot_in <- c(x_inch(graphics::par("usr")[c(1L, 2L)]), y_inch(graphics::par("usr")[3:4]))
  row_y <- y_inch(seq_len(n))
  name_boxes <- put_text(plot_in[1] - 0.1, row_y, names_shown, cex = cex, adj = c(1, 0.5),
                         col = "grey10", what = "name")
  description_boxes <- put_text(plot_in[2] + 0.1, row_y, described, cex = cex,
                                adj = c(0, 0.5), col = "grey25", what = "description")
  header_boxes <- draw_header(header, din[1] / 2, din[2] - 0.05)
  layout <- keep_layout(header_boxes, name_boxes, description_boxes)
  attr(layout, "loci") <- shown$locus
  plot_layouts$last <- layout
  invisible(layout)
}
