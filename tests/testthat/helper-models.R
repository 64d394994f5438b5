# Slow, obviously right models in plain R that the compiled code is checked
# against.

# Calls of the raw entry points, with every argument coerced to integer.
raw_ran3 <- function(seed, upper) {
  .C("ran3", seed = as.integer(seed), result = 0L, upper = as.integer(upper),
     NAOK = TRUE, PACKAGE = "Quorvel")
}

raw_ran1 <- function(upper) {
  .C("ran1", result = 0L, upper = as.integer(upper), PACKAGE = "Quorvel")$result
}

raw_resample <- function(entry, seed, sample_size, population, replicates,
                         group, start, end, gap_limit,
                         counts = rep(-9L, max(replicates, 0))) {
  .C(entry, seed = as.integer(seed), sample_size = as.integer(sample_size),
     population = as.integer(population), replicates = as.integer(replicates),
     counts = as.integer(counts), group = as.integer(group),
     start = as.integer(start), end = as.integer(end),
     gap_limit = as.integer(gap_limit), NAOK = TRUE, PACKAGE = "Quorvel")
}

raw_distribution <- function(...) raw_resample("distribution", ...)

# A vector of the population's items as the seeded entry point takes it: it
# numbers items from 1, so an unused entry 0 comes first. The one place the
# tests write that padding.
pad_items <- function(x) c(0L, as.integer(x))

# The seeded entry point on the items of `frame` (group codes, starts and
# ends, in position order), the vectors padded by pad_items().
raw_seeded <- function(seed, sample_size, replicates, frame, gap_limit) {
  raw_distribution(seed, sample_size, nrow(frame), replicates, pad_items(frame$group),
                   pad_items(frame$start), pad_items(frame$end), gap_limit)
}
raw_distribution1 <- function(...) raw_resample("distribution1", ...)

# The subtractive generator in plain R: the first `n` draws in 1..upper after
# seeding from `seed`. All arithmetic stays exact in doubles.
model_ran3_stream <- function(seed, n, upper) {
  modulus <- 1e9
  x <- abs(161803398 - abs(seed)) %% modulus
  table <- numeric(55)
  table[55] <- x
  y <- 1
  for (i in 1:54) {
    j <- (21 * i) %% 55
    table[j] <- y
    y <- x - y
    if (y < 0) y <- y + modulus
    x <- table[j]
  }
  for (pass in 1:4) {
    for (i in 1:55) {
      table[i] <- table[i] - table[1 + ((i + 30) %% 55)]
      if (table[i] < 0) table[i] <- table[i] + modulus
    }
  }
  next_pos <- 0
  lag_pos <- 31
  out <- numeric(n)
  for (r in seq_len(n)) {
    next_pos <- if (next_pos == 55) 1 else next_pos + 1
    lag_pos <- if (lag_pos == 55) 1 else lag_pos + 1
    d <- table[next_pos] - table[lag_pos]
    if (d < 0) d <- d + modulus
    table[next_pos] <- d
    out[r] <- trunc(d * 1e-9 * upper + 1)
  }
  out
}

# The statistic of one sorted sample: neighbouring pairs in one group whose
# gap, taken exactly, is below the limit. `offset` maps item numbers to R
# positions (1 for items numbered from 0).
model_count <- function(sorted, group, start, end, gap_limit, offset) {
  k <- length(sorted)
  if (k < 2) return(0L)
  a <- sorted[-k] + offset
  b <- sorted[-1] + offset
  as.integer(sum(group[b] == group[a] &
                 as.numeric(start[b]) - as.numeric(end[a]) < gap_limit))
}

# The replicate procedure applied to draws from the exported subtractive
# generator: rejection of duplicates, sort, count. Returns what `distribution`
# would return for the counts and the seed cell.
model_distribution <- function(seed, sample_size, population, replicates,
                               group, start, end, gap_limit) {
  counts <- integer(0)
  for (r in seq_len(max(replicates, 0))) {
    drawn <- integer(0)
    while (length(drawn) < sample_size) {
      call <- raw_ran3(seed, population)
      seed <- call$seed
      if (!(call$result %in% drawn)) drawn <- c(drawn, call$result)
    }
    counts[r] <- model_count(sort(drawn), group, start, end, gap_limit, offset = 1)
  }
  list(counts = counts, seed = seed)
}

# A small population laid out for the edge cases of the statistic with a gap
# limit of 10, as the subtractive resampler reads it (entry 1 is the unused
# item 0). Items 1-3: one group, gaps of 5 (two pairs, not three); 3-4 close
# but in different groups; 4-5: gap 5; 6-7: gap of exactly 10; 8-9: gap 9;
# 10-11: overlapping, gap -15; 12-13: a gap of 2^32 - 2, which 32-bit
# wrap-around would turn into -2. The whole population counts 5 pairs.
edge_population <- function() {
  big <- 2147483647L
  list(
    group = c(0L, 1L, 1L, 1L, 2L, 2L, 3L, 3L, 4L, 4L, 5L, 5L, 6L, 6L),
    start = c(0L, 0L, 15L, 30L, 42L, 55L, 100L, 120L, 200L, 219L, 300L, 305L, -big, big),
    end = c(0L, 10L, 25L, 40L, 50L, 60L, 110L, 130L, 210L, 229L, 320L, 325L, -big, big),
    gap_limit = 10L,
    size = 13L,
    full_count = 5L
  )
}

# Every set the group null can draw with per_group[g] items of group g, as
# a list of position vectors, one per combination of the groups' subsets.
group_null_sets <- function(per_group, population) {
  ends <- cumsum(population$group_size)
  choices <- lapply(which(per_group > 0L), function(g) {
    on <- ends[g] - population$group_size[g] + seq_len(population$group_size[g])
    # combn() of one number would take it as seq_len() of it.
    subsets <- matrix(on[utils::combn(length(on), per_group[g])], nrow = per_group[g])
    lapply(seq_len(ncol(subsets)), function(i) subsets[, i])
  })
  grid <- expand.grid(lapply(choices, seq_along))
  lapply(seq_len(nrow(grid)), function(row) {
    unlist(Map(function(choice, i) choice[[i]], choices, unlist(grid[row, ])))
  })
}
