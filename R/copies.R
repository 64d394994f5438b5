# Copies: items with identical coordinates (same group, start and end), as
# annotations hold them for duplicated genes. With copies = "collapse" each
# group of copies counts as one item, in a set and in the null, by testing
# on a collapsed population onto which the sets are mapped. as_population()
# counts the copies (population-copies.R); a test or scan that counted a pair of them says so.

# Per set, the close neighbouring pairs of its members (ascending
# positions, sorted by set; `close` flags each neighbouring pair) that are
# copies of each other: counted only because the annotation repeats an item.
copy_pairs <- function(set, position, population, close, sets = 1L) {
  m <- length(position)
  if (m < 2L || population$copies == 0L) return(integer(sets))
  a <- position[-m]
  b <- position[-1L]
  same <- close & set[-1L] == set[-m] & population$group[a] == population$group[b] &
    population$start[a] == population$start[b] & population$end[a] == population$end[b]
  tabulate(set[-1L][same], sets)
}

# A scan's pairs of copies: how many, in how many sets.
scan_copy_pairs <- function(set, position, population, close, sets) {
  per_set <- copy_pairs(set, position, population, close, sets)
  c(pairs = sum(per_set), sets = sum(per_set > 0L))
}

# The line a test's or scan's print gives when it counted pairs of copies,
# or NULL: how many, and how to count each group of copies once.
copies_note <- function(pairs, sets = NULL) {
  if (is.null(pairs) || sum(pairs) == 0L) return(NULL)
  total <- sum(pairs)
  sprintf(paste0("copies: %s close pair%s %s between items with identical group, start ",
                 "and end%s; copies = \"collapse\" counts each group of copies once"),
          format(total, big.mark = ","), if (total == 1L) "" else "s",
          if (total == 1L) "is" else "are",
          if (is.null(sets)) "" else sprintf(", in %s set%s", format(sets, big.mark = ","),
                                             if (sets == 1L) "" else "s"))
}

# The population with each group of copies as one item, and `map`, the
# collapsed position of every position (non-decreasing, so sorted
# positions stay sorted). A collapsed item keeps the first copy's row and
# is named by all its copies' ids (and labels) joined by "/".
collapse_copies <- function(population) {
  n <- population$size
  opens <- copy_groups(population) == seq_len(n)
  map <- cumsum(opens)
  first <- which(opens)
  if (length(first) == n) return(list(population = population, map = map, copies = 0L))
  joined <- function(values) {
    if (is.null(values)) return(NULL)
    out <- values[first]
    several <- which(tabulate(map, length(first)) > 1L)
    within <- map %in% several
    parts <- split(values[within], map[within])
    out[as.integer(names(parts))] <- vapply(parts, function(p) {
      paste(p[!is.na(p)], collapse = "/")
    }, "")
    out[!is.na(out) & !nzchar(out)] <- NA_character_
    out
  }
  collapsed <- new_population(
    group = population$group[first], start = population$start[first],
    end = population$end[first], row = population$row[first], groups = population$groups,
    id = joined(population$id), label = joined(population$label),
    keys = if (!is.null(population$keys)) lapply(population$keys, joined),
    position = map[population$position], columns = population$columns,
    genome = population$genome, seqlengths = population$seqlengths
  )
  list(population = collapsed, map = map, copies = n - length(first))
}

# A single-set test's positions and population under `copies`.
apply_copies <- function(positions, population, copies, call) {
  if (copies == "keep") return(list(positions = positions, population = population))
  collapsed <- collapse_copies(population)
  positions <- unique(collapsed$map[positions])
  if (length(positions) < 2L) {
    abort("`items` must name at least 2 items of the population for a test once copies ",
          "are collapsed, not ", length(positions), ".", kind = "items", call = call)
  }
  list(positions = positions, population = collapsed$population)
}
