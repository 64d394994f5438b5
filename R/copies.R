# Copies: items with identical coordinates (same group, start and end), as
# annotations hold them for duplicated genes. With copies = "collapse" each
# group of copies counts as one item, in a set and in the null, by testing
# on a collapsed population onto which the sets are mapped.

# The population with each group of copies as one item, and `map`, the
# collapsed position of every position (non-decreasing, so sorted
# positions stay sorted). A collapsed item keeps the first copy's row and
# is named by all its copies' ids (and labels) joined by "/".
collapse_copies <- function(population) {
  n <- population$size
  same <- c(FALSE, population$group[-1L] == population$group[-n] &
                   population$start[-1L] == population$start[-n] &
                   population$end[-1L] == population$end[-n])[seq_len(n)]
  map <- cumsum(!same)
  first <- which(!same)
  if (length(first) == n) return(list(population = population, map = map, copies = 0L))
  collapsed <- population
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
  collapsed$id <- joined(population$id)
  collapsed$label <- joined(population$label)
  for (field in c("group", "start", "end", "row")) {
    collapsed[[field]] <- population[[field]][first]
  }
  collapsed$size <- length(first)
  collapsed$position <- map[population$position]
  collapsed$group_size <- tabulate(collapsed$group, length(population$groups))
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
