# Sets of items as users keep them (named lists, long tables), read into
# one form and matched to the population's positions once for all sets.

set_columns <- c("set", "term", "go_id", "go", "pathway", "pathway_id", "family",
                 "gene_set", "geneset", "category", "term_id")
member_columns <- c("id", "gene", "gene_id", "symbol", "member", "item", "entrez",
                    "entrez_id", "gene_symbol", "ensembl_id")

# The sets as names and members: `ids` (character) and `rows` (numeric),
# each with the set it belongs to (`id_set`, `row_set`).
read_sets <- function(sets) {
  if (is.data.frame(sets)) return(read_long_sets(sets))
  if (!is.list(sets) || is.object(sets)) {
    abort("`sets` must be a named list of sets or a data frame with one row per ",
          "member, not ", describe(sets), ".")
  }
  if (length(sets) == 0L) abort("`sets` must hold at least one set, not an empty list.")
  labels <- names(sets)
  if (is.null(labels) || anyNA(labels) || any(!nzchar(labels))) {
    unnamed <- if (is.null(labels)) 1L else which(is.na(labels) | !nzchar(labels))[1]
    abort("`sets` must have a name for every set; set ", unnamed, " has none.")
  }
  if (anyDuplicated(labels)) {
    abort("`sets` must have unique names; ", first_few(labels[duplicated(labels)][1]),
          " is used twice.")
  }
  is_id <- vapply(sets, function(s) is.character(s) || is.factor(s), NA)
  is_row <- vapply(sets, function(s) is.numeric(s) && !is.object(s), NA)
  bad <- which(!is_id & !is_row & lengths(sets) > 0L)
  if (length(bad) > 0L) {
    abort("`sets` must hold vectors of ids or row numbers; set ", first_few(labels[bad[1]]),
          " is ", describe(sets[[bad[1]]]), ".")
  }
  ids <- sets[is_id]
  rows <- sets[is_row]
  list(names = labels,
       ids = as.character(unlist(lapply(ids, as.character), use.names = FALSE)),
       id_set = rep.int(which(is_id), lengths(ids)),
       rows = as.double(unlist(rows, use.names = FALSE)),
       row_set = rep.int(which(is_row), lengths(rows)))
}

read_long_sets <- function(sets) {
  present <- names(sets)
  set_column <- usual_column(present, set_columns)
  member_column <- usual_column(present, member_columns)
  if (length(present) == 2L) {
    if (is.na(set_column) && is.na(member_column)) {
      set_column <- present[1]
      member_column <- present[2]
    } else if (is.na(set_column)) {
      set_column <- setdiff(present, member_column)
    } else if (is.na(member_column)) {
      member_column <- setdiff(present, set_column)
    }
  }
  if (is.na(set_column) || is.na(member_column) || identical(set_column, member_column)) {
    abort("`sets` must be a data frame with a set column (one of ", backticked(set_columns),
          ") and a member column (one of ", backticked(member_columns), "); its columns ",
          "are ", if (length(present)) backticked(present) else "none", ".")
  }
  labels <- sets[[set_column]]
  members <- sets[[member_column]]
  if (!is.atomic(labels) || is.object(labels) && !is.factor(labels)) {
    abort("`", set_column, "` must be a vector of set names, not ", describe(labels), ".")
  }
  check_no_missing(labels, set_column, "row")
  labels <- as.character(labels)
  names <- unique(labels)
  if (length(names) == 0L) abort("`sets` must hold at least one set, not a data frame with 0 rows.")
  set <- match(labels, names)
  if (is.character(members) || is.factor(members)) {
    return(list(names = names, ids = as.character(members), id_set = set,
                rows = numeric(0), row_set = integer(0)))
  }
  if (!is.numeric(members) || is.object(members)) {
    abort("`", member_column, "` must hold ids or row numbers, not ", describe(members), ".")
  }
  list(names = names, ids = character(0), id_set = integer(0),
       rows = as.double(members), row_set = set)
}

# Positions of the members in the population, with the set of each, and the
# number dropped from each set (unknown ids, rows outside the population,
# missing values, repeats within a set).
match_members <- function(given, population) {
  n <- population$size
  if (length(given$ids) > 0L && is.null(population$id)) {
    abort("`sets` name items by id, but the population has none; give `as_population()` ",
          "its `id` column, or use row numbers.", kind = "items")
  }
  fractional <- which(given$rows != trunc(given$rows))
  if (length(fractional) > 0L) {
    i <- fractional[1]
    abort("`sets` must hold whole row numbers; set ",
          first_few(given$names[given$row_set[i]]), " holds ", format(given$rows[i]), ".")
  }
  by_id <- if (length(given$ids)) match(given$ids, population$id, incomparables = NA) else integer(0)
  rows <- given$rows
  inside <- !is.na(rows) & rows >= 1 & rows <= n
  by_row <- rep(NA_integer_, length(rows))
  by_row[inside] <- population$position[as.integer(rows[inside])]
  set <- c(given$id_set, given$row_set)
  position <- c(by_id, by_row)
  unknown <- is.na(position)
  repeated <- !unknown & duplicated((set - 1) * as.double(n) + position)
  drop <- unknown | repeated
  list(set = set[!drop], position = position[!drop],
       dropped = tabulate(set[drop], length(given$names)))
}
