# Finding the columns of a population's table by their usual names, and
# checking the coordinates they hold.

group_columns <- c("group", "chr", "chrom", "chromosome", "seqnames", "seqid")
start_columns <- c("start", "chromStart", "txStart")
end_columns <- c("end", "chromEnd", "txEnd")
# Start columns that count from 0, as BED and UCSC's tables do (genePred's
# transcript, coding and exon starts, BED's thick start).
zero_based_starts <- c("chromstart", "txstart", "cdsstart", "thickstart", "exonstart",
                       "exonstarts")

# The first of the usual names among `present`, ignoring case; NA if none.
usual_column <- function(present, usual) {
  hit <- match(tolower(usual), tolower(present))
  hit <- hit[!is.na(hit)]
  if (length(hit)) present[hit[1]] else NA_character_
}

# The column playing `role`: the one named by the user, or the first of the
# usual names present (ignoring case).
find_column <- function(x, chosen, usual, role, call) {
  present <- names(x)
  if (!is.null(chosen)) {
    if (!(chosen %in% present)) {
      abort("`", role, "` names the column `", chosen, "`, which `x` does not have; ",
            "its columns are ", backticked(present), ".", kind = "population", call = call)
    }
    return(chosen)
  }
  column <- usual_column(present, usual)
  if (is.na(column)) {
    abort("`x` must have a ", role, " column (one of ", backticked(usual), ", or name ",
          "it with `", role, "`); its columns are ",
          if (length(present)) backticked(present) else "none", ".", kind = "population",
          call = call)
  }
  column
}

# The group column: the one named by the user; else a `group` column and a
# chromosome column side by side are an error (either could be meant: a
# table's own `group` is seldom its chromosome); else the usual one.
find_group_column <- function(x, chosen, call) {
  if (!is.null(chosen)) return(find_column(x, chosen, group_columns, "group", call = call))
  present <- names(x)
  generic <- usual_column(present, "group")
  chromosome <- usual_column(present, setdiff(group_columns, "group"))
  if (!is.na(generic) && !is.na(chromosome)) {
    abort("`x` has both a `", generic, "` column and a chromosome column, `", chromosome,
          "`; say which groups the items with `group = \"", chromosome, "\"` or `group = \"",
          generic, "\"`.", kind = "population", call = call)
  }
  find_column(x, NULL, group_columns, "group", call = call)
}

# Whole, non-negative coordinates within the 32-bit range, as double (so
# that a 0-based start can be moved by one). `where` names a row.
check_coordinates <- function(x, name, where = function(i) paste("row", i), call) {
  if (!is.numeric(x) || is.factor(x)) {
    abort("`", name, "` must be a numeric vector of coordinates, not ", describe(x), ".",
          kind = "population", call = call)
  }
  check_no_missing(x, name, "row", call = call)
  if (is.double(x)) {
    bad <- which(x != trunc(x) | !is.finite(x))
    if (length(bad) > 0L) {
      abort("`", name, "` must hold whole numbers; ", where(bad[1]), " holds ",
            format(x[bad[1]]), ".", kind = "population", call = call)
    }
    bad <- which(x > int_max)
    if (length(bad) > 0L) {
      abort("`", name, "` must be at most ", int_max, "; ", where(bad[1]), " holds ",
            format(x[bad[1]]), ".", kind = "population", call = call)
    }
  }
  negative <- which(x < 0)
  if (length(negative) > 0L) {
    abort("`", name, "` must not be negative; ", where(negative[1]), " holds ",
          format(x[negative[1]]), " (strand-signed locations, as some annotations ",
          "give them, need abs()).", kind = "population", call = call)
  }
  as.double(x)
}
