# Sets of items as users keep them (named lists, long tables, Bioconductor's
# CharacterList, GeneSetCollection and GRangesList), read into one form and
# matched to the population's positions once for all sets, and the sets
# kept for a test by their size.

set_columns <- c("set", "go_id", "goall", "go", "term_id", "pathway_id", "term",
                 "pathway", "family", "gene_set", "geneset", "category")
member_columns <- c("id", "gene", "gene_id", "entrezid", "entrez", "entrez_id", "symbol",
                    "gene_symbol", "member", "item", "ensembl_id", "ensembl")
description_columns <- c("description", "term_name", "set_description", "term",
                         "pathway")

# The sets in one form: their `names`; members given as text (`ids`, with
# their set in `id_set`), as numbers (`numbers`, `number_set`; `explicit`,
# per set, when marked with rows()) or already located (`located`,
# `located_set`, with `unlocated` counting per set the ranges that matched
# no item); and `description` (per set) or NULL.
read_sets <- function(sets, population, call) {
  if (is.data.frame(sets)) return(read_long_sets(sets, population, call = call))
  if (inherits(sets, "GeneSetCollection")) return(read_gene_set_collection(sets, call = call))
  if (inherits(sets, "GRangesList")) return(read_range_sets(sets, population, call = call))
  if (inherits(sets, "List") && !inherits(sets, "GRanges")) {
    need_package("S4Vectors", "r-bioc-s4vectors", "Reading the sets", call = call)
    sets <- as.list(sets)
  }
  if (!is.list(sets) || is.object(sets)) {
    abort("`sets` must be a named list of sets or a data frame with one row per ",
          "member, not ", describe(sets), ".", call = call)
  }
  if (length(sets) == 0L) abort("`sets` must hold at least one set, not an empty list.",
                                call = call)
  labels <- names(sets)
  if (is.null(labels) || anyNA(labels) || any(!nzchar(labels))) {
    unnamed <- if (is.null(labels)) 1L else which(is.na(labels) | !nzchar(labels))[1]
    abort("`sets` must have a name for every set; set ", unnamed, " has none.", call = call)
  }
  if (anyDuplicated(labels)) {
    abort("`sets` must have unique names; ", first_few(labels[duplicated(labels)][1]),
          " is used twice.", call = call)
  }
  is_range <- vapply(sets, inherits, NA, what = "GRanges")
  if (all(is_range)) return(read_range_sets(sets, population, call = call))
  explicit <- vapply(sets, inherits, NA, what = "quorvel_rows")
  is_id <- vapply(sets, function(s) is.character(s) || is.factor(s), NA)
  is_number <- vapply(sets, function(s) is.numeric(s) && !is.object(s), NA) | explicit
  bad <- which(!is_id & !is_number & lengths(sets) > 0L)
  if (length(bad) > 0L) {
    abort("`sets` must hold vectors of ids or row numbers; set ",
          first_few(labels[bad[1]]), " is ", describe(sets[[bad[1]]]), ".", call = call)
  }
  ids <- sets[is_id]
  numbers <- sets[is_number]
  list(names = labels,
       ids = as.character(unlist(lapply(ids, as.character), use.names = FALSE)),
       id_set = rep.int(which(is_id), lengths(ids)),
       numbers = as.double(unlist(lapply(numbers, unclass), use.names = FALSE)),
       number_set = rep.int(which(is_number), lengths(numbers)),
       explicit = explicit)
}

read_long_sets <- function(sets, population, call) {
  present <- names(sets)
  set_column <- usual_column(present, set_columns)
  member_column <- best_member_column(sets, setdiff(present, set_column), population, call = call)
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
  if (is.na(set_column) || is.na(member_column) ||
      identical(set_column, member_column)) {
    abort("`sets` must be a data frame with a set column (one of ",
          backticked(set_columns), ") and a member column (one of ",
          backticked(member_columns), "); its columns are ",
          if (length(present)) backticked(present) else "none", ".", call = call)
  }
  labels <- sets[[set_column]]
  members <- sets[[member_column]]
  if (!is.atomic(labels) || is.object(labels) && !is.factor(labels)) {
    abort("`", set_column, "` must be a vector of set names, not ", describe(labels),
          ".", call = call)
  }
  check_no_missing(labels, set_column, "row", call = call)
  labels <- as.character(labels)
  numbered <- number_sets(labels)
  names <- numbered$names
  if (length(names) == 0L) {
    abort("`sets` must hold at least one set, not a data frame with 0 rows.", call = call)
  }
  set <- numbered$set
  description_column <- usual_column(setdiff(present, c(set_column, member_column)),
                                     description_columns)
  description <- if (!is.na(description_column)) {
    as.character(sets[[description_column]])[numbered$first]
  }
  given <- list(names = names, ids = character(0), id_set = integer(0),
                numbers = numeric(0), number_set = integer(0),
                explicit = logical(length(names)), description = description)
  if (is.character(members) || is.factor(members)) {
    given$ids <- as.character(members)
    given$id_set <- set
    return(given)
  }
  if (!is.numeric(members) || is.object(members)) {
    abort("`", member_column, "` must hold ids or row numbers, not ", describe(members),
          ".", call = call)
  }
  given$numbers <- as.double(members)
  given$number_set <- set
  given
}

# The sets of a long table's rows: their `names` in order of first
# appearance, each row's `set` (its number among them) and each set's
# `first` row, as unique() and match() give them: in the engine, which
# compares R's cached strings by pointer, unless the labels mix declared
# encodings.
number_sets <- function(labels) {
  numbered <- setup_call(C_setup_number_labels, labels)
  if (!is.null(numbered)) {
    return(list(names = labels[numbered$first], set = numbered$set, first = numbered$first))
  }
  names <- unique(labels)
  set <- match(labels, names)
  list(names = names, set = set, first = match(seq_along(names), set))
}

# Of the usual member columns present, the one whose values match most of
# the population's ids (the first in the usual order on ties), so that a
# table with both ENTREZID and SYMBOL columns fits the population.
best_member_column <- function(sets, present, population, call) {
  found <- present[!is.na(match(tolower(present), tolower(member_columns)))]
  if (length(found) <= 1L || is.null(population$keys)) {
    return(usual_column(present, member_columns))
  }
  found <- found[order(match(tolower(found), tolower(member_columns)))]
  hits <- vapply(found, function(column) {
    values <- sets[[column]]
    if (!is.atomic(values)) return(-1)
    as.double(sum(!is.na(id_positions(unique(values), population, call = call))))
  }, 0)
  found[which.max(hits)]
}

read_gene_set_collection <- function(sets, call) {
  need_package("GSEABase", "r-bioc-gseabase", "Reading the sets", call = call)
  ids <- GSEABase::geneIds(sets)
  if (length(ids) == 0L) {
    abort("`sets` must hold at least one set, not an empty collection.", call = call)
  }
  given <- read_sets(ids, NULL, call = call)
  described <- vapply(seq_along(sets), function(i) {
    text <- GSEABase::description(sets[[i]])
    if (length(text) == 1L && !is.na(text)) text else ""
  }, "")
  if (any(nzchar(described))) given$description <- described
  given
}

# Ranges matched to items by position: same group, start and end (GRanges
# coordinates, 1-based and closed, as the population keeps them). Ranges
# repeated within a set go to distinct copies of an item, when it has
# copies; ranges that match no item are counted per set.
read_range_sets <- function(sets, population, name = "sets", call) {
  need_package("GenomicRanges", "r-bioc-genomicranges", "Reading the sets", call = call)
  if (!inherits(sets, "GRangesList")) sets <- GenomicRanges::GRangesList(sets)
  labels <- names(sets)
  if (length(sets) == 0L) abort("`sets` must hold at least one set, not an empty list.",
                                call = call)
  if (is.null(labels) || anyNA(labels) || any(!nzchar(labels)) ||
      anyDuplicated(labels)) {
    abort("`", name, "` must have a unique name for every set of ranges.", call = call)
  }
  sizes <- as.integer(lengths(sets))
  flat <- unlist(sets, use.names = FALSE)
  check_same_build(flat, population, name, call = call)
  frame <- as.data.frame(flat)
  set <- rep.int(seq_along(labels), sizes)
  item_key <- paste(population$group, population$start, population$end)
  range_key <- paste(match_groups(as.character(frame$seqnames), population),
                     frame$start, frame$end)
  # The r-th range of a set with one key goes to the r-th item with it.
  m <- length(set)
  o <- order(set, range_key, method = "radix")
  s <- set[o]
  k <- range_key[o]
  opens <- c(TRUE, s[-1L] != s[-m] | k[-1L] != k[-m])[seq_len(m)]
  rank <- seq_len(m) - cummax(ifelse(opens, seq_len(m), 0L))
  first <- match(k, item_key)
  at <- first + rank
  other <- at > population$size | item_key[pmin(at, population$size)] != k
  at[!is.na(first) & other] <- NA
  located <- !is.na(at)
  list(names = labels, ids = character(0), id_set = integer(0), numbers = numeric(0),
       number_set = integer(0), explicit = logical(length(labels)),
       located = as.integer(at[located]), located_set = s[located],
       unlocated = tabulate(s[!located], length(labels)))
}

# Positions of the members in the population, sorted by set and position,
# and the number dropped from each set (unknown ids, missing values, ranges
# that match no item, repeats within a set). `map`, when given, takes
# positions to those of a collapsed population (copies.R): copies within a
# set become one item and are counted in `merged`, not dropped. `key` is
# the key each set's ids matched (NA for sets of rows or ranges).
match_members <- function(given, population, map = NULL, call) {
  sets <- length(given$names)
  n <- population$size
  if (length(given$ids) > 0L && is.null(population$keys)) {
    abort("`sets` name items by id, but the population has none; give ",
          "`as_population()` its `id` column, or use row numbers.", kind = "items", call = call)
  }
  key <- rep(NA_integer_, sets)
  by_id <- integer(0)
  if (length(given$ids)) {
    matched <- match_keys(given$ids, given$id_set, sets, population, "`sets`",
                          given$names, call = call)
    by_id <- matched$position
    on <- which(tabulate(given$id_set, sets) > 0L)
    key[on] <- matched$key[on]
  }
  numbers <- match_numbers(given, population, call = call)
  by_number <- numbers$position
  on <- !is.na(numbers$key)
  key[on] <- numbers$key[on]
  set <- c(given$id_set, given$number_set, given$located_set)
  position <- c(by_id, by_number, given$located)
  unknown <- which(is.na(position))
  dropped <- tabulate(set[unknown], sets)
  if (!is.null(given$unlocated)) dropped <- dropped + given$unlocated
  if (length(unknown)) {
    set <- set[-unknown]
    position <- position[-unknown]
  }
  kept <- unique_members(set, position)
  dropped <- dropped + tabulate(kept$repeats, sets)
  merged <- 0L
  if (!is.null(map)) {
    collapsed <- unique_members(kept$set, map[kept$position])
    merged <- length(collapsed$repeats)
    kept <- collapsed
  }
  list(set = kept$set, position = kept$position, dropped = dropped, merged = merged,
       key = key)
}

# Members of the tested sets, the sets numbered 1.. in the order of
# `tested`, still ordered by set and position (as matched): one pass in the
# engine.
tested_members <- function(members, tested) {
  setup_call(C_setup_tested_members, as.integer(members$set), as.integer(members$position),
             as.integer(tested))
}

# Members sorted by set, then position, repeats within a set removed (their
# sets returned in `repeats`), without hashing: in the engine, two stable
# counting sorts (positions, then sets) when the positions span a small
# range, else a counting sort by set and each set's positions sorted.
# Repeats are then neighbours.
unique_members <- function(set, position) {
  if (length(set) == 0L) {
    return(list(set = integer(0), position = integer(0), repeats = integer(0)))
  }
  set <- as.integer(set)
  setup_call(C_setup_sort_members, set, as.integer(position), max(set))
}

# Numbers given as members, read as ids or as row numbers (see ?rows):
# their positions, and the key each set's numbers matched (NA per set
# otherwise).
match_numbers <- function(given, population, call) {
  sets <- length(given$names)
  numbers <- given$numbers
  key <- rep(NA_integer_, sets)
  if (length(numbers) == 0L) return(list(position = integer(0), key = key))
  n <- population$size
  explicit <- given$explicit[given$number_set]
  by_id <- !explicit & !is.null(population$keys)
  position <- rep(NA_integer_, length(numbers))
  # Numbers name items only when whole, as ids or as rows.
  fractional <- which(!is.na(numbers) & numbers != trunc(numbers))
  if (length(fractional) > 0L) {
    i <- fractional[1]
    abort("`sets` must hold whole row numbers; set ",
          first_few(given$names[given$number_set[i]]), " holds ", format(numbers[i]), ".",
          call = call)
  }
  if (any(by_id)) {
    matched <- match_keys(numbers[by_id], given$number_set[by_id], sets, population,
                          "`sets`", given$names, call = call)
    position[by_id] <- matched$position
    if (all(is.na(position[by_id])) && any(!is.na(numbers[by_id]))) {
      abort("`sets` hold numbers that match no id of the population (its keys: ",
            keys_text(population), "); numbers are matched against the keys that hold ",
            "numbers, or mark row numbers with `rows()` (see ?rows); the first are ",
            first_few(unique(as_id_text(numbers[by_id]))), ".", kind = "items", call = call)
    }
    on <- unique(given$number_set[by_id])
    key[on] <- matched$key[on]
  }
  as_row <- !by_id
  if (any(as_row)) {
    rows <- numbers[as_row]
    set_of <- given$number_set[as_row]
    bad <- which(!is.na(rows) & (rows < 1 | rows > n))
    if (length(bad) > 0L) {
      i <- bad[1]
      abort("`sets` must hold ids or whole row numbers from 1 to ", n,
            " (the population size; see ?rows); set ", first_few(given$names[set_of[i]]),
            " holds ", format(rows[i]), ".", kind = "items", call = call)
    }
    inside <- !is.na(rows)
    at <- rep(NA_integer_, length(rows))
    at[inside] <- population$position[as.integer(rows[inside])]
    position[as_row] <- at
  }
  list(position = position, key = key)
}

# "3 with fewer than 5 items (2 matching no item of the population), 1 with
# more than 500".
left_out_text <- function(left_out, min_size, max_size) {
  parts <- c(
    if (left_out[["too_small"]] > 0L) {
      sprintf("%d with fewer than %d items%s", left_out[["too_small"]], min_size,
              if (left_out[["unmatched"]] > 0L) {
                sprintf(" (%d matching no item of the population)", left_out[["unmatched"]])
              } else "")
    },
    if (left_out[["too_large"]] > 0L) {
      sprintf("%d with more than %d", left_out[["too_large"]], max_size)
    }
  )
  paste(parts, collapse = ", ")
}

# Sets within min_size..max_size of `sets` sets whose members are matched
# (match_members()): each set's `size`, the sets `tested`, and `left_out`
# (too small, of which matching no item, too large). No set left to test is
# an error; sets left out are counted in one message.
scan_sizes <- function(members, sets, min_size, max_size, call) {
  size <- tabulate(members$set, sets)
  small <- size < min_size
  large <- size > max_size
  left_out <- c(too_small = sum(small), unmatched = sum(size == 0L), too_large = sum(large))
  tested <- which(!small & !large)
  if (length(tested) == 0L) {
    abort("`sets` leave no set with ", min_size, " to ", max_size, " items of the ",
          "population to test: ", left_out_text(left_out, min_size, max_size), ".",
          kind = "items", call = call)
  }
  if (sum(small | large) > 0L) {
    inform("Left out ", sum(small | large), " of ", sets, " sets: ",
           left_out_text(left_out, min_size, max_size), ".", kind = "left_out", call = call)
  }
  list(size = size, tested = tested, left_out = left_out)
}

# A scan's sets made ready for its nulls, as pair_scan(), the profiles and
# the benchmarks prepare them: the sets read (`given`), their members
# matched (`members`, with copies collapsed when `copies` is "collapse",
# and then `population` the collapsed one), the sizes kept (`sizes`, from
# scan_sizes()), the sets `tested`, their members (`set`, numbered 1.. in
# the order of `tested`, and `position`) and their sizes (`size`).
prepare_scan <- function(sets, population, copies, min_size, max_size, call) {
  given <- read_sets(sets, population, call = call)
  collapsed <- if (copies == "collapse") collapse_copies(population)
  members <- match_members(given, population, collapsed$map, call = call)
  if (!is.null(collapsed)) population <- collapsed$population
  sizes <- scan_sizes(members, length(given$names), min_size, max_size, call = call)
  kept <- tested_members(members, sizes$tested)
  list(given = given, members = members, population = population, sizes = sizes,
       tested = sizes$tested, set = kept$set, position = kept$position,
       size = sizes$size[sizes$tested])
}
