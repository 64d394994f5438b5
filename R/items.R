# A set of items as the user names them (ids, row numbers, ranges, a
# GeneSet), translated to ascending positions in the population's order,
# and the names items are shown by; ids are matched to the population's
# keys by the rule in population-ids.R.

#' Naming items: ids or row numbers
#'
#' Every set of items the package takes (the `items` of [adjacent_pairs()],
#' [pair_clusters()] and [pair_test()], each set of [pair_scan()]) names its
#' items by id, or by row number of the population as it was given to
#' [as_population()] when marked with `rows()`. A set may also be a
#' `GRanges` (matched by position: same chromosome, start and end) or a
#' GSEABase `GeneSet` (its gene ids).
#'
#' @details
#' A population keeps every id column it is given or finds (its keys): the
#' column named by `id` or the first of the usual id columns (the primary
#' key), every other usual id column whose ids are unique, and text row
#' names (a `GRanges`'s `names()`). [human_genes] has two keys, `symbol` and
#' `entrez_id`. One rule then says what a set names:
#'
#' * Text (character or factor) is ids, matched against every key.
#' * Numbers are ids too, matched against the keys whose ids are all whole
#'   numbers (Entrez gene ids, say), compared as text: `3198`, `3198L` and
#'   `"3198"` name the same item, and `100000` is `"100000"`.
#' * Each set takes the key that matches most of its ids. When that is not
#'   the primary key, the result says which key matched (`matched_key` of a
#'   test, the attribute `matched_key` of a scan, and their prints).
#' * No number is a row number unless marked with `rows(x)`: numbers that
#'   match no key, or given to a population with ids but no numeric key,
#'   are an error naming the population's keys. Only a population without
#'   any ids (nothing else could name its items) reads plain numbers as row
#'   numbers. `rows()` takes a vector (the items of one set) or a list of
#'   vectors (sets for [pair_scan()]; a list may also hold `rows()` and
#'   plain sets side by side).
#'
#' Errors rather than guesses: a set that mixes numbers and text, or whose
#' ids match two different keys (symbols beside Entrez ids), a numeric id
#' column holding numbers that are not whole (see [as_population()]), and
#' `rows()` on text.
#'
#' Row numbers must be whole numbers from 1 to the number of items: a row 0,
#' a row past the end or a fraction is an error. Ids the population does not
#' have, and repeated ids, are dropped and counted: with one warning by the
#' single-set functions, in the column `dropped` of a scan. A set of row
#' numbers given to a single-set function must not repeat a row; in a scan,
#' repeats and missing values are dropped and counted as for ids.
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
#' # Symbols are the population's other key.
#' adjacent_pairs(paste0("HOXA", c(1:7, 9:11, 13)), genome, gap_limit = 50000)
#' # Row numbers of human_genes, asked for explicitly.
#' adjacent_pairs(rows(match(hox_a, human_genes$entrez_id)), genome, gap_limit = 50000)
rows <- function(x) {
  call <- sys.call()
  marked <- if (is.list(x) && !is.object(x)) x else list(x)
  for (i in seq_along(marked)) {
    s <- marked[[i]]
    if (is.character(s) || is.factor(s)) {
      abort("`rows()` marks row numbers, and `x` holds text (",
            first_few(unique(as.character(s))), "), which names items by id: give ids ",
            "without `rows()`.", kind = "items", call = call)
    }
    if (!(is.numeric(s) && (!is.object(s) || inherits(s, "quorvel_rows")))) {
      abort("`x` must be a numeric vector of row numbers or a list of them, not ",
            describe(if (is.list(x) && !is.object(x)) s else x), ".", call = call)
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

# Ids matched to positions: the unique known ones, what was dropped, and
# the key that matched.
match_ids <- function(ids, population, call) {
  if (is.null(population$keys)) id_positions(ids, population, call = call)
  if (is.factor(ids)) ids <- as.character(ids)
  matched <- match_keys(ids, rep(1L, length(ids)), 1L, population, call = call)
  hit <- matched$position
  unknown <- is.na(hit)
  repeated <- !unknown & duplicated(hit)
  text <- as_id_text(ids)
  list(positions = hit[!unknown & !repeated], dropped = sum(unknown | repeated),
       unknown = text[unknown], repeated = unique(text[repeated]), key = matched$key)
}

# The name of the key that matched, when it is not the population's
# primary one (NULL otherwise): what results report as `matched_key`.
other_key <- function(population, key) {
  key <- unique(key[!is.na(key) & key != 1L])
  if (length(key) == 0L) return(NULL)
  names(population$keys)[key]
}

# The key a set of positions was matched by (resolve_items() records it),
# when it is not the primary one; NULL otherwise.
matched_key <- function(positions) attr(positions, "matched_key", exact = TRUE)

# The lines a test's or scan's print adds about how its items were read:
# the key that matched when not the primary one, and pairs of copies.
reading_notes <- function(matched_key, copy_pairs = NULL) {
  c(if (length(matched_key)) {
      sprintf("ids matched by the population's key %s (not its primary ids)",
              paste0("`", matched_key, "`", collapse = ", "))
    },
    if (length(copy_pairs) == 2L) copies_note(copy_pairs[["pairs"]], copy_pairs[["sets"]])
    else copies_note(copy_pairs))
}

# Positions in the population's order, ascending, of a set given by row
# numbers (marked with rows(), or numbers against a population without
# ids: strict), by ids (unknown and repeated ids dropped with a warning),
# as a GRanges (matched by position) or as a GSEABase GeneSet. Fewer than
# `at_least` items left is an error. A key other than the primary one is
# recorded in the attribute "matched_key".
resolve_items <- function(items, population, at_least = 0L, call) {
  n <- population$size
  if (inherits(items, "GRanges")) return(range_items(items, population, at_least, call = call))
  if (inherits(items, "GeneSet")) {
    need_package("GSEABase", "r-bioc-gseabase", "Reading a GeneSet", call = call)
    items <- GSEABase::geneIds(items)
  }
  explicit <- inherits(items, "quorvel_rows")
  if (explicit) items <- as.vector(unclass(items))
  if (is.list(items) && !is.object(items)) check_one_kind(items, call = call)
  text <- is.character(items) || is.factor(items)
  if (!(text || is.numeric(items) && !is.object(items))) {
    abort("`items` must be row numbers or ids, not ", describe(items), ".", call = call)
  }
  key <- NULL
  if (!explicit && (text || !is.null(population$keys))) {
    fractional <- if (is.numeric(items)) which(!is.na(items) & items != trunc(items))
    if (length(fractional) > 0L) {
      abort("`items` must hold whole numbers (ids, or row numbers marked with `rows()`); ",
            "position ", fractional[1], " holds ", format(items[fractional[1]]), ".", call = call)
    }
    matched <- match_ids(items, population, call = call)
    positions <- matched$positions
    if (length(positions) == 0L && length(items) > 0L) {
      hint <- if (is.numeric(items)) {
        "; numbers are matched against the keys that hold numbers, or mark row numbers with `rows()` (see ?rows)"
      } else ""
      abort("`items` match no id of the population (its keys: ", keys_text(population),
            "); the first are ", first_few(unique(as_id_text(items))), hint, ".",
            kind = "items", call = call)
    }
    if (length(positions) < at_least) {
      abort("`items` must name at least ", at_least, " items of the population for a ",
            "test, not ", length(positions), " (dropped ",
            dropped_message(matched, length(items)), ").", kind = "items", call = call)
    }
    if (matched$dropped > 0L) {
      warn("Dropped ", dropped_message(matched, length(items)), ".", call = call)
    }
    key <- other_key(population, matched$key)
  } else {
    positions <- row_positions(items, population, explicit, call = call)
  }
  if (length(positions) < at_least) {
    abort("`items` must name at least ", at_least, " items of the population for a ",
          "test, not ", length(positions), ".", kind = "items", call = call)
  }
  positions <- sort(positions)
  attr(positions, "matched_key") <- key
  positions
}

# A list given as items: ids of one kind are read as a vector; numbers and
# text side by side are an error saying so.
check_one_kind <- function(items, call) {
  text <- vapply(items, function(x) is.character(x) || is.factor(x), NA)
  numbers <- vapply(items, function(x) is.numeric(x) && !is.object(x), NA)
  if (any(text) && any(numbers)) {
    abort("`items` mix numbers and text (", format(items[[which(numbers)[1]]][1]),
          " and ", encodeString(as.character(items[[which(text)[1]]][1]), quote = "\""),
          "); give ids of one kind, as text say, or row numbers with `rows()`.",
          kind = "items", call = call)
  }
}

# Positions of row numbers: whole, in range, not repeated. Numbers past the
# end given through rows() that are ids of a numeric key say so.
row_positions <- function(items, population, explicit, call) {
  n <- population$size
  check_no_missing(items, "items", call = call)
  bad <- which(items != trunc(items) | items < 1 | items > n)
  if (length(bad) > 0L) {
    held <- items[bad][abs(items[bad]) <= id_number_max]
    ids <- explicit && !is.null(population$keys) && any(numeric_keys(population$keys)) &&
      any(!is.na(id_positions(held, population, call = call)))
    abort("`items` must be whole positions in 1..", n, " (the population size); ",
          "position ", bad[1], " holds ", format(items[bad[1]]),
          if (ids) " (these are ids of the population: give them without `rows()`)", ".",
          call = call)
  }
  repeated <- which(duplicated(items))
  if (length(repeated) > 0L) {
    abort("`items` must not contain duplicates; item ", format(items[repeated[1]]),
          " appears more than once.", call = call)
  }
  population$position[as.integer(items)]
}

# Positions of a GRanges's ranges, matched to items by position as the
# scan's GRangesList sets are; ranges that match no item are dropped with
# one warning.
range_items <- function(items, population, at_least, call) {
  need_package("GenomicRanges", "r-bioc-genomicranges", "Reading a GRanges", call = call)
  given <- read_range_sets(GenomicRanges::GRangesList(items = items), population,
                           name = "items", call = call)
  positions <- unique(given$located)
  total <- length(items)
  if (length(positions) == 0L && total > 0L) {
    abort("`items` match no item of the population by position (same chromosome, ",
          "start and end); the first is ", range_text(items[1]), ".", kind = "items", call = call)
  }
  dropped <- total - length(positions)
  if (length(positions) < at_least) {
    abort("`items` must name at least ", at_least, " items of the population for a ",
          "test, not ", length(positions), " (", dropped, " of ", total,
          " ranges matching no item).", kind = "items", call = call)
  }
  if (dropped > 0L) {
    warn("Dropped ", dropped, " of ", total, " ranges of `items`: they match no item of ",
         "the population by position (same chromosome, start and end).", call = call)
  }
  sort(positions)
}

# "chr1:100-200" for a range.
range_text <- function(range) {
  frame <- as.data.frame(range)
  sprintf("%s:%s-%s", as.character(frame$seqnames[1]), format(frame$start[1],
                                                              scientific = FALSE),
          format(frame$end[1], scientific = FALSE))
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
