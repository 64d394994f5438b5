# A set of items as the user names them (ids or row numbers), translated to
# ascending positions in the population's order; the rule that tells the
# two apart; and the names items are shown by.

#' Naming items: ids or row numbers
#'
#' Every set of items the package takes (the `items` of [adjacent_pairs()],
#' [pair_clusters()] and [pair_test()], each set of [pair_scan()]) names its
#' items either by id or by row number of the population as it was given to
#' [as_population()]; `rows()` marks numbers as row numbers.
#'
#' @details
#' One rule tells ids and row numbers apart:
#'
#' * Text (character or factor) is ids.
#' * Numbers are ids when the population's ids are all whole numbers
#'   (Entrez gene ids, say). Ids are compared as text, so `3198`, `3198L`
#'   and `"3198"` name the same item.
#' * Numbers are row numbers when the population has no ids; and also when
#'   its ids are not numbers (symbols, say), but then the call says so in
#'   one message of class `quorvel_message`: Entrez ids given as numbers
#'   against a population of symbols would otherwise be read as rows
#'   without a word.
#' * `rows(x)` marks `x` as row numbers explicitly, whatever the
#'   population's ids: no message. It takes a vector (the items of one set)
#'   or a list of vectors (sets for [pair_scan()]; a list may also hold
#'   `rows()` and plain sets side by side).
#'
#' Numbers read as row numbers must be whole numbers from 1 to the number
#' of items: a row 0, a row past the end or a fraction is an error. Numbers
#' read as ids of which not one is an id of the population are an error
#' too. Ids the population does not have, and repeated ids, are dropped and
#' counted: with one warning by the single-set functions, in the column
#' `dropped` of a scan. A set of row numbers given to a single-set function
#' must not repeat a row; in a scan, repeats and missing values are dropped
#' and counted as for ids.
#'
#' A data frame's row names are ids only when they are text: the whole
#' numbers that a subset of rows leaves as row names would otherwise make
#' every later row number an id.
#'
#' @param x A numeric vector of row numbers, or a list of them.
#' @return `x`, marked as row numbers (class `quorvel_rows`).
#' @seealso [as_population()] for the ids (its `id` argument).
#' @export
#' @examples
#' genome <- as_population(human_genes, id = "entrez_id")
#' hox_a <- c(3198, 3199, 3200, 3201, 3202, 3203, 3204, 3205, 3206)
#' # Entrez ids as numbers or as text name the same genes.
#' adjacent_pairs(hox_a, genome, gap_limit = 50000)
#' adjacent_pairs(as.character(hox_a), genome, gap_limit = 50000)
#' # Row numbers of human_genes, asked for explicitly.
#' adjacent_pairs(rows(match(hox_a, human_genes$entrez_id)), genome, gap_limit = 50000)
rows <- function(x) {
  marked <- if (is.list(x) && !is.object(x)) x else list(x)
  for (i in seq_along(marked)) {
    s <- marked[[i]]
    if (!(is.numeric(s) && (!is.object(s) || inherits(s, "quorvel_rows")))) {
      abort("`x` must be a numeric vector of row numbers or a list of them, not ",
            describe(if (is.list(x) && !is.object(x)) s else x), ".")
    }
    marked[[i]] <- structure(as.vector(unclass(s)), class = "quorvel_rows")
  }
  if (is.list(x) && !is.object(x)) marked else marked[[1]]
}

#' @export
print.quorvel_rows <- function(x, ...) {
  cat("Row numbers:\n")
  print(as.vector(unclass(x)), ...)
  invisible(x)
}


# The population's ids as numbers when every one is a whole number written
# plainly (no sign, no leading zero, at most 15 digits, so that doubles hold
# it exactly); NULL otherwise. Matching numbers against these is matching
# their text.
numeric_ids <- function(population) {
  ids <- population$id
  if (is.null(ids)) return(NULL)
  known <- ids[!is.na(ids)]
  if (length(known) == 0L || !all(grepl("^(0|[1-9][0-9]{0,14})$", known))) return(NULL)
  as.double(ids)
}

# How numbers given as a set are read against this population: "ids" or
# "rows"; `explicit` when they came through rows().
number_reading <- function(population, explicit) {
  if (explicit) return("rows")
  if (!is.null(numeric_ids(population))) "ids" else "rows"
}

# The one message for numbers read as rows against a population with
# non-numeric ids.
inform_rows <- function(what, population) {
  if (is.null(population$id)) return(invisible())
  inform(what, " are numbers and the population's ids are not, so they are read as row ",
         "numbers (1 to ", population$size, "); give ids as text, or mark row numbers ",
         "with `rows()` (see ?rows).")
}

# Positions in the population's order, ascending, of a set given by row
# numbers (strict) or ids (unknown and repeated ids dropped with a warning).
# Fewer than `at_least` items left is an error.
resolve_items <- function(items, population, at_least = 0L) {
  n <- population$size
  explicit <- inherits(items, "quorvel_rows")
  if (explicit) items <- as.vector(unclass(items))
  text <- is.character(items) || is.factor(items)
  if (!(text || is.numeric(items) && !is.object(items))) {
    abort("`items` must be row numbers or ids, not ", describe(items), ".")
  }
  reading <- if (is.numeric(items)) number_reading(population, explicit) else "ids"
  if (reading == "ids") {
    matched <- match_ids(items, population)
    positions <- matched$positions
    if (length(positions) == 0L && length(items) > 0L) {
      hint <- if (is.numeric(items)) {
        paste(" (the population's ids are numbers, so numbers are read as ids; mark row",
              "numbers with `rows()`)")
      } else ""
      abort("`items` match no id of the population; the first are ",
            first_few(unique(as_id_text(items))), hint, ".", kind = "items")
    }
    if (length(positions) < at_least) {
      abort("`items` must name at least ", at_least, " items of the population for a ",
            "test, not ", length(positions), " (dropped ",
            dropped_message(matched, length(items)), ").", kind = "items")
    }
    if (matched$dropped > 0L) {
      warn("Dropped ", dropped_message(matched, length(items)), ".")
    }
  } else {
    check_no_missing(items, "items")
    bad <- which(items != trunc(items) | items < 1 | items > n)
    if (length(bad) > 0L) {
      abort("`items` must be whole positions in 1..", n, " (the population size); ",
            "position ", bad[1], " holds ", format(items[bad[1]]), ".")
    }
    repeated <- which(duplicated(items))
    if (length(repeated) > 0L) {
      abort("`items` must not contain duplicates; item ", format(items[repeated[1]]),
            " appears more than once.")
    }
    if (!explicit) inform_rows("`items`", population)
    positions <- population$position[as.integer(items)]
  }
  if (length(positions) < at_least) {
    abort("`items` must name at least ", at_least, " items of the population for a ",
          "test, not ", length(positions), ".", kind = "items")
  }
  sort(positions)
}

# Numbers as the text of an id: whole numbers without exponent or decimals.
as_id_text <- function(x) {
  if (is.factor(x)) return(as.character(x))
  if (!is.numeric(x)) return(as.character(x))
  out <- as.character(x)
  whole <- !is.na(x) & is.finite(x) & x == trunc(x)
  out[whole] <- formatC(as.double(x[whole]), format = "f", digits = 0)
  out
}

# Positions of ids (text or numbers) in the population, NA for unknown ones.
id_positions <- function(ids, population) {
  if (is.null(population$id)) {
    abort("`items` are ids, but the population has none; give `as_population()` its ",
          "`id` column, or use row numbers.", kind = "items")
  }
  if (is.numeric(ids)) {
    table <- numeric_ids(population)
    if (is.null(table)) return(match(as_id_text(ids), population$id, incomparables = NA))
    return(match(as.double(ids), table, incomparables = NA))
  }
  match(as.character(ids), population$id, incomparables = NA)
}

# Ids matched to positions: the unique known ones, and what was dropped.
match_ids <- function(ids, population) {
  hit <- id_positions(ids, population)
  unknown <- is.na(hit)
  repeated <- !unknown & duplicated(hit)
  text <- as_id_text(ids)
  list(positions = hit[!unknown & !repeated], dropped = sum(unknown | repeated),
       unknown = text[unknown], repeated = unique(text[repeated]))
}

# "3 of 40 `items`: 2 not in the population (...) and 1 repeated (...)".
dropped_message <- function(matched, total) {
  parts <- c(
    if (length(matched$unknown)) sprintf("%d not in the population (%s)",
                                         length(matched$unknown),
                                         first_few(matched$unknown)),
    if (length(matched$repeated)) sprintf("%d repeated (%s)",
                                          matched$dropped - length(matched$unknown),
                                          first_few(matched$repeated))
  )
  sprintf("%d of %d `items`: %s", matched$dropped, total,
          paste(parts, collapse = " and "))
}

# The ids of positions, or the user's row numbers where an item has no id.
item_ids <- function(positions, population) {
  if (is.null(population$id)) return(as.character(population$row[positions]))
  ids <- population$id[positions]
  ifelse(is.na(ids), as.character(population$row[positions]), ids)
}

# The names to show for positions: the population's labels (a second name
# per item, such as gene symbols beside Entrez ids) where it has them, else
# item_ids().
item_labels_or_ids <- function(positions, population) {
  ids <- item_ids(positions, population)
  if (is.null(population$label)) return(ids)
  shown <- population$label[positions]
  ifelse(is.na(shown) | !nzchar(shown), ids, shown)
}
