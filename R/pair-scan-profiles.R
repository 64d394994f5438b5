# The null profiles of a scan's sets (sets whose null counts are the same
# random variable share one), the sets' runs on groups, and their exact
# expected counts.

# The runs of sets on groups: for each set (sets numbered 1.., `set` and
# `position` sorted by set, then position) its groups with two items or
# more and its number of items there.
set_runs <- function(set, position, population) {
  groups <- length(population$groups)
  runs <- rle((set - 1) * as.double(groups) + (population$group[position] - 1))
  runs <- data.frame(set = as.integer(runs$values %/% groups) + 1L,
                     group = as.integer(runs$values %% groups) + 1L, size = runs$lengths)
  runs[runs$size >= 2L, , drop = FALSE]
}

# Sets whose null counts are the same random variable share a profile: for
# the population null, sets of one size; for the group null, sets with the
# same number of items on every group where they have two or more (groups
# with fewer add nothing). `set` and `position` are sorted by set, then
# position. Returns the profile of each set (`of_set`), a set of each
# profile (`first`), `pairs` (profile, stratum, size) and the sets' runs on
# groups (`runs`, for the group null).
null_profiles <- function(set, position, size, population, null_type) {
  if (null_type == "population") {
    sizes <- sort(unique(size))
    of_set <- match(size, sizes)
    pairs <- data.frame(profile = seq_along(sizes), stratum = 1L, size = sizes)
    return(list(of_set = of_set, first = match(seq_along(sizes), of_set), pairs = pairs))
  }
  several <- set_runs(set, position, population)
  code <- paste(several$group, several$size, sep = ":")
  label <- character(length(size))
  joined <- vapply(split(code, several$set), paste, "", collapse = " ")
  label[as.integer(names(joined))] <- joined
  profile_labels <- unique(label)
  of_set <- match(label, profile_labels)
  first <- match(seq_along(profile_labels), of_set)
  # Pairs of each profile from its first set's runs.
  from_first <- several[several$set %in% first, , drop = FALSE]
  pairs <- data.frame(profile = of_set[from_first$set], stratum = from_first$group,
                      size = from_first$size)
  list(of_set = of_set, first = first, pairs = pairs, runs = several)
}

# The exact expected count of each tested set: per size for the population
# null; for the group null the sum over the set's groups of the expectation
# at its size there, in group order as expected_pairs() sums them.
scan_expected <- function(profiles, size, population, last, null_type) {
  reach <- last - seq_len(population$size)
  if (null_type == "population") {
    sizes <- profiles$pairs$size
    by_size <- vapply(sizes, function(k) expected_count(population$size, k, reach), 0)
    return(by_size[profiles$of_set])
  }
  runs <- profiles$runs
  expected <- numeric(length(size))
  if (nrow(runs) == 0L) return(expected)
  pair <- unique(runs[c("group", "size")])
  by_pair <- vapply(seq_len(nrow(pair)), function(i) {
    g <- pair$group[i]
    on <- population$group_first[g] - 1L + seq_len(population$group_size[g])
    expected_count(population$group_size[g], pair$size[i], reach[on])
  }, 0)
  value <- by_pair[match(paste(runs$group, runs$size), paste(pair$group, pair$size))]
  summed <- rowsum(value, runs$set, reorder = TRUE)
  expected[as.integer(rownames(summed))] <- summed
  expected
}
