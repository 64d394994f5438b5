# The population: items with a group, a start and an end, taken from a data
# frame, a GRanges-like object or a BED file, checked once and kept ordered
# by group and position. Sets of items refer to the user's rows or ids and
# are translated to positions in that order in items.R.

group_columns <- c("group", "chr", "chrom", "chromosome", "seqnames", "seqid")
start_columns <- c("start", "chromStart", "txStart")
end_columns <- c("end", "chromEnd", "txEnd")
id_columns <- c("id", "gene_id", "gene", "symbol", "name")

#' Build a population of items along a line
#'
#' Takes an annotation as it comes and returns a checked population that
#' every function of the package accepts. The items may come in any order:
#' the population keeps them ordered by group and position, and sets of
#' items always refer to the rows (or ids) of `x` as given.
#'
#' `x` may be
#' * a data frame. Its columns are found by their usual names, matched
#'   without regard to case: the group from `group`, `chr`, `chrom`,
#'   `chromosome`, `seqnames` or `seqid`; the start from `start`,
#'   `chromStart` or `txStart`; the end from `end`, `chromEnd` or `txEnd`;
#'   ids from `id`, `gene_id`, `gene`, `symbol` or `name`, or else from the
#'   row names when they are text (not the numbers a subset of rows leaves:
#'   see [rows()] for why). Name a column explicitly
#'   with `group`, `start`, `end` or `id`.
#' * a `GRanges` (from GenomicRanges) or any object whose `as.data.frame()`
#'   gives such columns.
#' * the path of a BED file: tab-separated, chromosome, 0-based start and
#'   end, and optionally a name (the id). Starts are made 1-based, so a BED
#'   interval `[s, e)` becomes the item from `s + 1` to `e`.
#'
#' Coordinates must be whole numbers from 0 to 2147483647 with start at most
#' end. Overlapping items, and items with identical coordinates, are allowed:
#' their gap is negative, so they count as close. Ids must be unique (missing
#' ids are allowed; such items can only be named by row number).
#'
#' The groups are ordered by factor level when the group column is a factor,
#' and otherwise in natural order (`chr2` before `chr10`).
#'
#' @param x A data frame, a `GRanges`-like object, the path of a BED file, or
#'   a population (returned as it is).
#' @param group,start,end,id Column names to use instead of the usual ones
#'   (single strings). `id = NA` takes no ids.
#' @return An object of class `quorvel_population`: the items ordered by
#'   group, start, end and id, with a map back to the rows of `x`.
#'   `as.data.frame()` gives its items in the order of `x`.
#' @seealso [pair_test()], [pair_scan()] and the other functions that take it.
#' @export
#' @examples
#' population <- as_population(genes)
#' population
#'
#' # BED-style columns in any row order.
#' bed <- data.frame(chrom = c("chr2", "chr1", "chr1"), chromStart = c(500, 100, 0),
#'                   chromEnd = c(900, 300, 50), name = c("c", "b", "a"))
#' as_population(bed)
as_population <- function(x, group = NULL, start = NULL, end = NULL, id = NULL) {
  if (inherits(x, "quorvel_population")) return(x)
  # Validate arguments
  for (role in c("group", "start", "end", "id")) {
    value <- get(role)
    no_ids <- role == "id" && length(value) == 1L && is.atomic(value) && is.na(value)
    if (!is.null(value) && !no_ids && !(is.character(value) && length(value) == 1L &&
                                        !is.na(value))) {
      abort("`", role, "` must be a column name (a single string), not ",
            describe(value), ".")
    }
  }

  if (is.character(x) && length(x) == 1L && !is.na(x) && !is.object(x)) {
    x <- read_bed(x)
  } else if (!is.data.frame(x)) {
    x <- population_frame(x)
  }
  if (nrow(x) == 0L) abort("`x` must hold at least one item, not 0.", kind = "population")
  if (nrow(x) > int_max - 1L) {
    abort("`x` must hold at most ", int_max - 1L, " items, not ", nrow(x), ".",
          kind = "population")
  }
  columns <- list(group = find_column(x, group, group_columns, "group"),
                  start = find_column(x, start, start_columns, "start"),
                  end = find_column(x, end, end_columns, "end"))
  ids <- population_ids(x, id)

  group_values <- x[[columns$group]]
  if (!is.atomic(group_values) || is.null(group_values) || is.object(group_values) &&
      !is.factor(group_values)) {
    abort("`", columns$group, "` must be a vector of group codes (integer, factor or ",
          "character), not ", describe(group_values), ".", kind = "population")
  }
  check_no_missing(group_values, columns$group, "row")
  starts <- check_coordinates(x[[columns$start]], columns$start)
  ends <- check_coordinates(x[[columns$end]], columns$end)
  late <- which(starts > ends)
  if (length(late) > 0L) {
    abort("`", columns$start, "` must be at most `", columns$end, "` on every row; row ",
          late[1], " starts at ", starts[late[1]], " and ends at ", ends[late[1]], ".",
          kind = "population")
  }

  groups <- group_levels(group_values)
  codes <- match(as.character(group_values), groups)
  keys <- c(list(codes, starts, ends), if (!is.null(ids)) list(ids), list(seq_along(codes)))
  row <- do.call(order, c(keys, method = "radix", na.last = TRUE))
  position <- integer(length(row))
  position[row] <- seq_along(row)
  structure(
    list(size = length(row), group = codes[row], start = starts[row], end = ends[row],
         id = if (is.null(ids)) NULL else ids[row], row = row, position = position,
         groups = groups, group_size = tabulate(codes, length(groups)),
         columns = unlist(columns)),
    class = "quorvel_population"
  )
}

# Whole, non-negative coordinates within the 32-bit range, as integer.
check_coordinates <- function(x, name) {
  if (!is.numeric(x) || is.factor(x)) {
    abort("`", name, "` must be a numeric vector of coordinates, not ", describe(x), ".",
          kind = "population")
  }
  check_no_missing(x, name, "row")
  if (is.double(x)) {
    bad <- which(x != trunc(x) | !is.finite(x))
    if (length(bad) > 0L) {
      abort("`", name, "` must hold whole numbers; row ", bad[1], " holds ",
            format(x[bad[1]]), ".", kind = "population")
    }
    bad <- which(x > int_max)
    if (length(bad) > 0L) {
      abort("`", name, "` must be at most ", int_max, "; row ", bad[1], " holds ",
            format(x[bad[1]]), ".", kind = "population")
    }
  }
  negative <- which(x < 0)
  if (length(negative) > 0L) {
    abort("`", name, "` must not be negative; row ", negative[1], " holds ",
          format(x[negative[1]]), " (strand-signed locations, as some annotations ",
          "give them, need abs()).", kind = "population")
  }
  as.integer(x)
}

# The first of the usual names among `present`, ignoring case; NA if none.
usual_column <- function(present, usual) {
  hit <- match(tolower(usual), tolower(present))
  hit <- hit[!is.na(hit)]
  if (length(hit)) present[hit[1]] else NA_character_
}

# The column playing `role`: the one named by the user, or the first of the
# usual names present (ignoring case).
find_column <- function(x, chosen, usual, role) {
  present <- names(x)
  if (!is.null(chosen)) {
    if (!(chosen %in% present)) {
      abort("`", role, "` names the column `", chosen, "`, which `x` does not have; ",
            "its columns are ", backticked(present), ".", kind = "population")
    }
    return(chosen)
  }
  column <- usual_column(present, usual)
  if (is.na(column)) {
    abort("`x` must have a ", role, " column (one of ", backticked(usual), ", or name ",
          "it with `", role, "`); its columns are ",
          if (length(present)) backticked(present) else "none", ".", kind = "population")
  }
  column
}

# Ids as character, from the chosen or usual column or non-automatic row
# names; NULL when there are none.
population_ids <- function(x, chosen) {
  if (length(chosen) == 1L && is.na(chosen)) return(NULL)
  column <- if (!is.null(chosen)) find_column(x, chosen, character(0), "id") else {
    usual <- usual_column(names(x), id_columns)
    if (is.na(usual)) NULL else usual
  }
  # Whole-number row names, as a subset of rows leaves them, are not ids.
  text_names <- .row_names_info(x) > 0L && is.character(.row_names_info(x, 0L))
  ids <- if (!is.null(column)) x[[column]] else if (text_names) {
    row.names(x)
  } else {
    return(NULL)
  }
  name <- if (is.null(column)) "row names" else column
  if (!is.atomic(ids) || is.object(ids) && !is.factor(ids)) {
    abort("`", name, "` must be a vector of ids, not ", describe(ids), ".",
          kind = "population")
  }
  ids <- as.character(ids)
  repeated <- which(duplicated(ids, incomparables = NA))
  if (length(repeated) > 0L) {
    first <- which(ids == ids[repeated[1]])
    abort("`", name, "` must hold unique ids; ", encodeString(ids[repeated[1]], quote = "\""),
          " is on rows ", first[1], " and ", first[2], " (choose another column with `id`, ",
          "or `id = NA` for none).", kind = "population")
  }
  ids
}

# Group names in order: factor levels that occur, or a natural order of the
# values (text before a number, then the number, then the rest).
group_levels <- function(values) {
  if (is.factor(values)) return(levels(droplevels(values)))
  if (is.numeric(values)) return(as.character(sort(unique(values))))
  values <- unique(as.character(values))
  prefix <- sub("[0-9].*$", "", values)
  rest <- substring(values, nchar(prefix) + 1L)
  number <- suppressWarnings(as.numeric(sub("^([0-9]+).*$", "\\1", rest)))
  suffix <- sub("^[0-9]+", "", rest)
  values[order(prefix, number, suffix, method = "radix", na.last = TRUE)]
}

# A data frame from a GRanges or any object with an as.data.frame() method.
population_frame <- function(x) {
  if (is.atomic(x) || is.function(x) || !is.object(x) && !is.list(x)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file, not ",
          describe(x), ".", kind = "population")
  }
  frame <- tryCatch(as.data.frame(x), error = function(e) NULL)
  if (!is.data.frame(frame)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file; ",
          describe(x), " can't be turned into a data frame.", kind = "population")
  }
  frame
}

# A BED file as a data frame with 1-based starts.
read_bed <- function(path) {
  if (!file.exists(path) || dir.exists(path)) {
    abort("`x` must be a data frame or the path of an existing BED file; ",
          encodeString(path, quote = "\""), " does not exist.", kind = "population")
  }
  lines <- readLines(path, warn = FALSE)
  lines <- lines[nzchar(trimws(lines)) & !grepl("^(#|track|browser)", lines)]
  fields <- strsplit(lines, "\t", fixed = TRUE)
  width <- lengths(fields)
  if (length(lines) == 0L || any(width < 3L)) {
    short <- if (length(lines)) which(width < 3L)[1] else 0L
    abort("`x` must be a BED file with at least three tab-separated columns (chromosome, ",
          "start, end); ", if (short) sprintf("data line %d has %d.", short, width[short])
          else "it holds no data lines.", kind = "population")
  }
  column <- function(i) vapply(fields, `[`, "", i)
  as_number <- function(i, name) {
    value <- suppressWarnings(as.numeric(column(i)))
    bad <- which(is.na(value))
    if (length(bad)) {
      abort("`x` must be a BED file with whole-number ", name, " in column ", i,
            "; data line ", bad[1], " holds ", encodeString(column(i)[bad[1]], quote = "\""),
            ".", kind = "population")
    }
    value
  }
  frame <- data.frame(chrom = column(1), start = as_number(2, "starts") + 1,
                      end = as_number(3, "ends"), stringsAsFactors = FALSE)
  if (all(width >= 4L)) frame$name <- column(4)
  frame
}

#' @export
print.quorvel_population <- function(x, ...) {
  groups <- x$groups
  shown <- if (length(groups) > 6L) c(utils::head(groups, 5L), "...") else groups
  cat(sprintf("A population of %d item%s in %d group%s (%s)%s\n", x$size,
              if (x$size == 1L) "" else "s", length(groups),
              if (length(groups) == 1L) "" else "s", paste(shown, collapse = ", "),
              if (is.null(x$id)) ", without ids" else ", with ids"))
  invisible(x)
}

#' @export
as.data.frame.quorvel_population <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$position
  frame <- data.frame(group = factor(x$groups[x$group[rows]], levels = x$groups),
                      start = x$start[rows], end = x$end[rows])
  if (!is.null(x$id)) frame$id <- x$id[rows]
  frame
}
