# The null profiles of a scan's sets (sets whose null counts are the same
# random variable share one), the sets' runs on groups, and their exact
# expected counts.

# The runs of sets on groups: for each set (sets numbered 1.., `set` and
# `position` sorted by set, then position) its groups with two items or
# more and its number of items there.
set_runs <- function(set, position, population) {
  # One pass in the engine; the row names are the runs' numbers among all
  # runs, as subsetting the table of every run gives them.
  runs <- engine_call(C_setup_set_runs, as.integer(set), as.integer(position),
                      as.integer(population$group))
  structure(runs[c("set", "group", "size")], row.names = runs$index, class = "data.frame")
}

# The runs of the sets `rows` only (set numbers from set_runs()), their
# sets numbered 1.. in the order of `rows`: for a null over those sets.
runs_of_sets <- function(runs, rows) {
  on <- runs[runs$set %in% rows, , drop = FALSE]
  on$set <- match(on$set, rows)
  on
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
  # Sets with the same runs, in the same order, share a profile, numbered
  # in order of their first set (the engine compares the runs themselves).
  shared <- setup_call(C_setup_share_profiles, several$set, several$group, several$size,
                        length(size))
  of_set <- shared$of_set
  # Pairs of each profile from its first set's runs.
  from_first <- shared$from_first
  pairs <- data.frame(profile = of_set[several$set[from_first]],
                      stratum = several$group[from_first], size = several$size[from_first])
  list(of_set = of_set, first = shared$first, pairs = pairs, runs = several)
}

# The exact expected count of each tested set: per size for the population
# null; for the group null the sum over the set's groups of the expectation
# at its size there, in group order as expected_pairs() sums them. The
# engine makes expected_count()'s figures by the same operations in the
# same order (R's lchoose(), sums in long double as cumsum() and sum() take
# them), each (group, size) once.
scan_expected <- function(profiles, size, population, last, null_type) {
  reach <- as.integer(last - seq_len(population$size))
  if (null_type == "population") {
    sizes <- as.integer(profiles$pairs$size)
    by_size <- setup_call(C_setup_expected_by_size, as.integer(population$size), reach, sizes)
    return(by_size[profiles$of_set])
  }
  runs <- profiles$runs
  expected <- numeric(length(size))
  if (nrow(runs) == 0L) return(expected)
  setup_call(C_setup_expected_by_runs, as.integer(runs$set), as.integer(runs$group),
              as.integer(runs$size), as.integer(population$group_first),
              as.integer(population$group_size), reach, length(size))
}
