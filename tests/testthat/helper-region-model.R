# The region null's plain model (every set with the set's count in each
# region, enumerated) and its small fixture, for test-region-null.R and
# test-region-wiring.R.

# ---- A plain model -----------------------------------------------------------------

# Close neighbours of sorted positions, from the coordinates: one group and
# a gap below the limit, or copies of one another.
model_region_count <- function(sorted, population, gap_limit) {
  a <- sorted[-length(sorted)]
  b <- sorted[-1L]
  sum(population$group[a] == population$group[b] &
        (population$start[b] - population$end[a] < gap_limit |
           (population$start[a] == population$start[b] & population$end[a] == population$end[b])))
}

# Every set with the set's count in each of `region` (one an item), sorted.
model_region_sets <- function(positions, region) {
  target <- tabulate(region[positions], max(region))
  sets <- list(integer(0))
  for (r in which(target > 0L)) {
    members <- which(region == r)
    choices <- if (length(members) == 1L) list(members) else
      utils::combn(members, target[r], simplify = FALSE)
    sets <- unlist(lapply(sets, function(s) lapply(choices, function(x) c(s, x))),
                   recursive = FALSE)
  }
  lapply(sets, sort)
}

# The chance of each count, 0..length(positions) - 1, over those sets.
model_region_null <- function(positions, population, gap_limit, region) {
  sets <- model_region_sets(positions, region)
  counts <- vapply(sets, function(s) model_region_count(s, population, gap_limit), numeric(1))
  tabulate(counts + 1L, length(positions)) / length(sets)
}

# The chance of each largest cluster, 1..length(positions) items: the
# longest run of neighbours each close to the next, by the plain rule.
model_region_largest <- function(positions, population, gap_limit, region) {
  largest <- vapply(model_region_sets(positions, region), function(s) {
    run <- best <- 1
    for (i in seq_along(s)[-1L]) {
      run <- if (model_region_count(s[c(i - 1L, i)], population, gap_limit) == 1) run + 1 else 1
      best <- max(best, run)
    }
    best
  }, numeric(1))
  tabulate(largest, length(positions)) / length(largest)
}

# ---- Fixtures ------------------------------------------------------------------------

# Sixteen items on two groups, 10 apart; the fourth one long, reaching two
# items on, and a copy of the ninth.
region_frame <- function() {
  start <- c(0, 10, 20, 30, 40, 50, 60, 70, 80, 80, 0, 10, 20, 30, 40, 50)
  frame <- data.frame(chromosome = rep(c("chr1", "chr2"), c(10, 6)), start = start,
                      end = start + 4)
  frame$end[4] <- 55
  frame
}

region_cases <- function() {
  ranges <- data.frame(chromosome = c("chr1", "chr2", "chr1"), start = c(20, 10, 60),
                       end = c(45, 30, 100))
  list(
    list(name = "windows of 30: an empty one, a forced one, copies",
         region_size = 30, positions = c(1, 3, 5, 8, 9, 10, 12, 13)),
    list(name = "windows of 25 over both groups", region_size = 25,
         positions = c(2, 3, 4, 6, 11, 14, 15)),
    list(name = "ranges, the rest of each group a region of its own", regions = ranges,
         positions = c(1, 3, 4, 7, 9, 11, 12, 16)),
    list(name = "one range", regions = ranges[2, ], positions = c(2, 5, 6, 12, 13, 15))
  )
}

