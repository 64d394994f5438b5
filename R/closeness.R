# Which items are close: the last close successor of every position, and
# the close neighbouring pairs of a sorted set.

# For each position i, the last position j >= i of its group with
# start[j] < end[i] + gap_limit. Within a group sorted by start, the items
# close to i that follow it are exactly i + 1 .. last[i], so close(a, b) for
# a < b becomes b <= last[a]. Keys place each group in its own band of
# doubles (exact below 2^53), so one findInterval() serves every group.
close_successor <- function(population, gap_limit) {
  band <- 2^34
  offset <- 2^32
  base <- (population$group - 1) * band + offset
  threshold <- pmin(pmax(as.double(population$end) + gap_limit, -offset), band - offset - 1)
  last <- findInterval(base + threshold, base + population$start, left.open = TRUE)
  pmax(last, seq_len(population$size))
}

# For ascending positions, whether each neighbouring pair (j, j + 1) is
# close: one group and a gap below the limit, the gap taken exactly.
close_neighbours <- function(sorted, population, gap_limit) {
  k <- length(sorted)
  if (k < 2L) return(logical(0))
  a <- sorted[-k]
  b <- sorted[-1L]
  population$group[b] == population$group[a] &
    as.double(population$start[b]) - as.double(population$end[a]) < gap_limit
}

# Close neighbouring pairs among ascending positions.
count_adjacent <- function(sorted, population, gap_limit) {
  as.integer(sum(close_neighbours(sorted, population, gap_limit)))
}
