# The largest-cluster test from a resampled null: P(a random set holds a
# cluster of at least m items) from the longest runs of close neighbours
# that the resampling engine counts in the same replicates as the pair
# counts (src/engine/prefix_counts.h), by the +1 rule of the pair count's
# resampled p-value (p_resampled()). The exact test is in largest-cluster.R.

# How many of the replicates tabulated in `table` (entry v + 1: replicates
# whose longest run has v close pairs; `start` the entry before a table's
# first, 0-based, for tables laid end to end) hold a cluster of at least
# `largest` items: a run of at least largest - 1 pairs. Every replicate
# holds a cluster of one item or less.
replicates_reaching <- function(table, start, largest, replicates) {
  below <- c(0, cumsum(table))
  pairs <- pmax(as.integer(largest) - 1L, 0L)
  replicates - (below[start + pairs + 1L] - below[start + 1L])
}

# The upper-tail p-value of clusters of `largest` items against
# `replicates` replicates, `reaching` of which hold one at least as large.
p_largest_resampled <- function(reaching, replicates) {
  p_resampled(reaching, replicates, replicates, "greater")
}

# A resampled test's largest-cluster p-value and its clusters' (as
# largest_cluster_test() gives them, `test`), from the replicates' longest
# runs, in close pairs (`longest`, run_lecuyer()). Only p-values left NA
# are filled.
resampled_largest_test <- function(test, longest, replicates) {
  top <- max(c(longest, test$largest, test$clusters$items))
  table <- tabulate(longest + 1L, nbins = top + 1L)
  p_of <- function(items) {
    p_largest_resampled(replicates_reaching(table, 0L, items, replicates), replicates)
  }
  if (is.na(test$p)) test$p <- p_of(test$largest)
  missing <- is.na(test$clusters$p_value)
  test$clusters$p_value[missing] <- p_of(test$clusters$items[missing])
  test
}

# The largest-cluster p-value of each set of a resampled scan (largest
# clusters `largest`, in items, and null profiles `profile`) from the
# profiles' tables of longest runs (null_tables()$longest), laid out as in
# `plan$offset`.
resampled_largest_scan <- function(longest, plan, profile, largest, replicates) {
  reaching <- replicates_reaching(longest, plan$offset[profile], largest, replicates)
  p_largest_resampled(reaching, replicates)
}
