# The methods of the population object: print and as.data.frame().

#' @export
print.quorvel_population <- function(x, ...) {
  groups <- x$groups
  shown <- if (length(groups) > 6L) c(utils::head(groups, 5L), "...") else groups
  names <- c(if (!is.null(x$id)) "ids", if (!is.null(x$label)) "labels")
  genome <- if (is.null(x$genome) || is.na(x$genome)) "genome build unknown" else
    paste("genome", x$genome)
  cat(sprintf("A population of %d item%s in %d group%s (%s)%s; %s\n", x$size,
              if (x$size == 1L) "" else "s", length(groups),
              if (length(groups) == 1L) "" else "s", paste(shown, collapse = ", "),
              if (length(names)) paste0(", with ", paste(names, collapse = " and "))
              else ", without ids", genome))
  if (length(x$keys) > 1L) cat(sprintf("  ids by key: %s\n", keys_text(x)))
  invisible(x)
}

#' @export
as.data.frame.quorvel_population <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$position
  frame <- data.frame(group = factor(x$groups[x$group[rows]], levels = x$groups),
                      start = x$start[rows], end = x$end[rows])
  if (!is.null(x$id)) frame$id <- x$id[rows]
  if (!is.null(x$label)) frame$label <- x$label[rows]
  frame
}
