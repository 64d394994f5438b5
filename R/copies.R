# Copies: items with identical coordinates (same group, start and end), as
# annotations hold them for duplicated genes. With copies = "collapse" each
# group of copies counts as one item, in a set and in the null, by testing
# on a collapsed population onto which the sets are mapped. as_population()
# names the copies it finds in one message.

# Each position's first item with the same group, start and end: itself for
# an item without copies. Copies are neighbours in the population's order.
copy_groups <- function(population) {
  n <- population$size
  same <- population$group[-1L] == population$group[-n] &
    population$start[-1L] == population$start[-n] &
    population$end[-1L] == population$end[-n]
  first <- seq_len(n)
  new_run <- c(TRUE, !same)
  first[] <- which(new_run)[cumsum(new_run)]
  first
}

# One message naming the items that share their coordinates with another.
report_copies <- function(population) {
  first <- copy_groups(population)
  copied <- which(tabulate(first, population$size)[first] > 1L)
  if (length(copied) == 0L) return(invisible())
  names <- item_labels_or_ids(copied, population)
  shown <- paste(encodeString(utils::head(names, 5L), quote = "\""), collapse = ", ")
  more <- length(names) - 5L
  inform(length(copied), " items share their group, start and end exactly with another ",
         "item (", length(unique(first[copied])), " sets of copies): ", shown,
         if (more > 0L) sprintf(" and %d more", more), ". Copies are close to each ",
         "other, so each pair of them in a set counts as a close pair.", kind = "copies")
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
    position = map[population$position], columns = population$columns,
    genome = population$genome, seqlengths = population$seqlengths
  )
  list(population = collapsed, map = map, copies = n - length(first))
}

# A single-set test's positions and population under `copies`.
apply_copies <- function(positions, population, copies) {
  if (copies == "keep") return(list(positions = positions, population = population))
  collapsed <- collapse_copies(population)
  positions <- unique(collapsed$map[positions])
  if (length(positions) < 2L) {
    abort("`items` must name at least 2 items of the population for a test once copies ",
          "are collapsed, not ", length(positions), ".", kind = "items")
  }
  list(positions = positions, population = collapsed$population)
}
