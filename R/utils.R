# Small helpers that files of every layer share: a default for NULL, and a
# subset that keeps a scan's or a table of loci's class while its columns
# are there.

# A subset `out` of `x` (a scan or a table of loci) keeps x's class and
# attributes while it has the columns `needed`; otherwise it is a plain
# data frame, and a single column stays a vector.
subset_keeping_class <- function(x, out, needed) {
  if (!is.data.frame(out)) return(out)
  if (!all(needed %in% names(out))) {
    for (name in setdiff(names(attributes(out)), c("names", "row.names"))) {
      attr(out, name) <- NULL
    }
    class(out) <- "data.frame"
    return(out)
  }
  kept <- attributes(x)
  for (name in setdiff(names(kept), c("names", "row.names", "class"))) {
    attr(out, name) <- kept[[name]]
  }
  class(out) <- class(x)
  out
}

`%||%` <- function(a, b) if (is.null(a)) b else a
