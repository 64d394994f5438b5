# The list columns of scans and loci (a scan's genes in close pairs, a
# locus's genes and sets): lists that write.csv() and write.table() can
# write, each row's values joined by "/" as as.data.frame() joins them,
# and that stay such lists when rows are taken.

text_list <- function(x) {
  x <- unclass(x)
  attributes(x) <- NULL
  structure(x, class = c("quorvel_list", "list"))
}

# Each row's values as one string, joined by `sep` ("" for none).
joined_rows <- function(x, sep) {
  vapply(unclass(x), function(v) paste(as.character(v), collapse = sep), "", USE.NAMES = FALSE)
}

#' @export
as.character.quorvel_list <- function(x, ...) joined_rows(x, "/")

#' @export
`[.quorvel_list` <- function(x, i) text_list(unclass(x)[i])

#' @export
print.quorvel_list <- function(x, ...) {
  print(unclass(x), ...)
  invisible(x)
}
