# A set of items as the user names them (row numbers or ids), translated to
# ascending positions in the population's order.

# Positions in the population's order, ascending, of a set given by row
# numbers (strict) or ids (unknown and repeated ids dropped with a warning).
# Fewer than `at_least` items left is an error.
resolve_items <- function(items, population, at_least = 0L) {
  n <- population$size
  if (is.character(items) || is.factor(items)) {
    matched <- match_ids(as.character(items), population)
    positions <- matched$positions
    if (length(positions) == 0L && length(items) > 0L) {
      abort("`items` match no id of the population; the first are ",
            first_few(unique(as.character(items))), ".", kind = "items")
    }
    if (length(positions) < at_least) {
      abort("`items` must name at least ", at_least, " items of the population for a test, ",
            "not ", length(positions), " (dropped ", dropped_message(matched, length(items)), ").",
            kind = "items")
    }
    if (matched$dropped > 0L) warn("Dropped ", dropped_message(matched, length(items)), ".")
  } else {
    if (!is.numeric(items)) {
      abort("`items` must be row numbers or ids, not ", describe(items), ".")
    }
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
    positions <- population$position[as.integer(items)]
  }
  if (length(positions) < at_least) {
    abort("`items` must name at least ", at_least, " items of the population for a test, ",
          "not ", length(positions), ".", kind = "items")
  }
  sort(positions)
}

# Ids matched to positions: the unique known ones, and what was dropped.
match_ids <- function(ids, population) {
  if (is.null(population$id)) {
    abort("`items` are ids, but the population has none; give `as_population()` its ",
          "`id` column, or use row numbers.", kind = "items")
  }
  hit <- match(ids, population$id, incomparables = NA)
  unknown <- is.na(hit)
  repeated <- !unknown & duplicated(hit)
  list(positions = hit[!unknown & !repeated], dropped = sum(unknown | repeated),
       unknown = ids[unknown], repeated = unique(ids[repeated]))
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

# The ids of positions, or the user's row numbers where there are no ids.
item_labels <- function(positions, population) {
  if (is.null(population$id)) return(as.character(population$row[positions]))
  ids <- population$id[positions]
  ifelse(is.na(ids), as.character(population$row[positions]), ids)
}
