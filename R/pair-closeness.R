# Which items are close: the last close successor of every position, and
# the close neighbouring pairs of a sorted set.

# The gap limit counting is done at: the user's limit, or, when it is past
# every gap the population has, the smallest limit past them all. A gap is
# a later start minus an earlier end (negative for overlapping items), so
# none exceeds max(start) - min(end), and every limit above that counts
# every same-group neighbour alike. The cap is at most 2^31 (coordinates
# run from 0 to 2^31 - 1), so limits up to 2^53 reach the engine's doubles
# and the library's 32-bit integers as the same count.
counted_gap_limit <- function(population, gap_limit) {
  widest <- max(population$start) - min(as.double(population$end))
  min(gap_limit, max(widest + 1, 0))
}

# For each position i, the last position j >= i of its group with
# start[j] < end[i] + gap_limit. Within a group sorted by start, the items
# close to i that follow it are exactly i + 1 .. last[i], so close(a, b) for
# a < b becomes b <= last[a]. The thresholds are merged into the sorted
# starts by one radix order on (group, value, kind), integer group codes
# and exact doubles, so the answer stays exact for any number of groups:
# last[i] is the number of starts ordered before i's threshold (a start
# equal to the threshold is not close, so thresholds sort before starts).
# Copies (the same group, start and end) are close at any gap limit: they
# are neighbours in the population's order, so last[i] reaches at least
# i's last copy.
close_successor <- function(population, gap_limit) {
  n <- population$size
  threshold <- as.double(population$end) + counted_gap_limit(population, gap_limit)
  group <- c(population$group, population$group)
  value <- c(threshold, as.double(population$start))
  is_start <- rep(c(FALSE, TRUE), each = n)
  o <- order(group, value, is_start, method = "radix")
  starts_before <- cumsum(is_start[o])
  last <- integer(n)
  queries <- !is_start[o]
  last[o[queries]] <- starts_before[queries]
  first <- copy_groups(population)
  pmax(last, first + tabulate(first, n)[first] - 1L)
}

# For ascending positions, whether each neighbouring pair (j, j + 1) is
# close: one group and a gap below the limit, the gap taken exactly, or
# copies of one another.
close_neighbours <- function(sorted, population, gap_limit) {
  k <- length(sorted)
  if (k < 2L) return(logical(0))
  a <- sorted[-k]
  b <- sorted[-1L]
  gap_limit <- counted_gap_limit(population, gap_limit)
  population$group[b] == population$group[a] &
    (as.double(population$start[b]) - as.double(population$end[a]) < gap_limit |
       (population$start[b] == population$start[a] & population$end[b] == population$end[a]))
}

# The observed count of each of `sets` sets, from members sorted by set and
# position, and the close flag of each neighbouring pair of members (TRUE
# only within a set), by the rule of close_neighbours(), in one pass in the
# engine.
observed_pairs <- function(set, position, population, gap_limit, sets) {
  engine_call(C_setup_close_pairs, as.integer(set), as.integer(position),
              as.integer(population$group), as.double(population$start),
              as.double(population$end), as.double(counted_gap_limit(population, gap_limit)),
              as.integer(sets))
}

# Close neighbouring pairs among ascending positions.
count_adjacent <- function(sorted, population, gap_limit) {
  as.integer(sum(close_neighbours(sorted, population, gap_limit)))
}
