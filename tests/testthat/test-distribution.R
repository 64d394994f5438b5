# Both resamplers end to end: `distribution` against the plain R model built
# on the exported generator, and the index conventions of `distribution1`.

edge <- edge_population()

model_cases <- list(
  list(name = "no items", k = 0L, reps = 3L),
  list(name = "one item", k = 1L, reps = 5L),
  list(name = "two items", k = 2L, reps = 40L),
  list(name = "half the population", k = 6L, reps = 30L),
  list(name = "the whole population", k = edge$size, reps = 4L),
  list(name = "no replicates", k = 4L, reps = 0L),
  list(name = "negative replicates", k = 4L, reps = -2L)
)

test_that("distribution gives the model's counts and seed cell", {
  for (case in model_cases) {
    for (seed in c(-3L, -901L)) {
      label <- sprintf("%s, seed %d", case$name, seed)
      expected <- model_distribution(seed, case$k, edge$size, case$reps,
                                     edge$group, edge$start, edge$end, edge$gap_limit)
      got <- raw_distribution(seed, case$k, edge$size, case$reps,
                              edge$group, edge$start, edge$end, edge$gap_limit)
      expect_identical(got$counts[seq_len(max(case$reps, 0))], expected$counts, label = label)
      expect_identical(got$seed, expected$seed, label = label)
    }
  }
})

test_that("runs that draw nothing leave the seed cell and counts alone", {
  for (case in list(list(k = 0L, reps = 3L), list(k = 5L, reps = 0L), list(k = 5L, reps = -1L))) {
    got <- raw_distribution(-3L, case$k, edge$size, case$reps, edge$group, edge$start,
                            edge$end, edge$gap_limit, counts = c(-9L, -9L, -9L))
    expect_identical(got$seed, -3L)
    expect_identical(got$counts, if (case$k == 0L) integer(3) else rep(-9L, 3))
  }
})

test_that("the whole population gives the hand count in every replicate", {
  got <- raw_distribution(-8L, edge$size, edge$size, 6L, edge$group, edge$start,
                          edge$end, edge$gap_limit)
  expect_identical(got$counts, rep(edge$full_count, 6))
})

test_that("gaps at, below and far from the limit", {
  # Each case keeps two items of the edge population and draws both.
  cases <- list(
    list(name = "gap equal to the limit", items = c(6, 7), expected = 0L),
    list(name = "gap one below the limit", items = c(8, 9), expected = 1L),
    list(name = "negative gap", items = c(10, 11), expected = 1L),
    list(name = "gap beyond 32 bits", items = c(12, 13), expected = 0L),
    list(name = "different groups", items = c(3, 4), expected = 0L),
    list(name = "three close items", items = c(1, 2, 3), expected = 2L)
  )
  for (case in cases) {
    keep <- c(1, case$items + 1)
    got <- raw_distribution(-4L, length(case$items), length(case$items), 3L,
                            edge$group[keep], edge$start[keep], edge$end[keep],
                            edge$gap_limit)
    expect_identical(got$counts, rep(case$expected, 3), label = case$name)
  }
})

test_that("a run split into calls that pass the seed cell on gives one run's counts", {
  whole <- raw_distribution(-55L, 5L, edge$size, 12L, edge$group, edge$start,
                            edge$end, edge$gap_limit)
  seed <- -55L
  parts <- integer(0)
  for (reps in c(3L, 0L, 4L, 5L)) {
    call <- raw_distribution(seed, 5L, edge$size, reps, edge$group, edge$start,
                             edge$end, edge$gap_limit)
    seed <- call$seed
    parts <- c(parts, call$counts)
  }
  expect_identical(parts, whole$counts)
  expect_identical(seed, 1L)
  expected <- model_distribution(-55L, 5L, edge$size, 12L, edge$group, edge$start,
                                 edge$end, edge$gap_limit)
  expect_identical(whole$counts, expected$counts)
})

test_that("the same negative seed gives the same counts on every run", {
  runs <- lapply(1:3, function(i) {
    raw_distribution(-31L, 7L, edge$size, 50L, edge$group, edge$start, edge$end,
                     edge$gap_limit)$counts
  })
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
})

test_that("distribution1 leaves the seed cell alone and draws items 0..N-1", {
  # Items 0..3 as distribution1 reads them: only the pair (0, 1) is close, so
  # a sample of items 0..2 counts 1, while any sample that lacks item 0 or
  # holds item 3 counts 0.
  group <- c(1L, 1L, 2L, 3L)
  start <- c(0L, 10L, 100L, 110L)
  end <- start + 5L
  for (seed in c(12345L, -7L, NA_integer_)) {
    got <- raw_distribution1(seed, 3L, 3L, 200L, group, start, end, 10L)
    expect_identical(got$seed, seed)
    expect_identical(got$counts, rep(1L, 200))
  }
  pairs <- raw_distribution1(0L, 2L, 3L, 300L, group, start, end, 10L)$counts
  expect_setequal(unique(pairs), c(0L, 1L))
})

test_that("distribution1 over the whole population counts the same every time", {
  got <- raw_distribution1(0L, edge$size, edge$size, 20L, edge$group[-1],
                           edge$start[-1], edge$end[-1], edge$gap_limit)
  expect_identical(got$counts, rep(edge$full_count, 20))
})

test_that("counts match the model on both sides of every switch in the bookkeeping", {
  # A bitset holds the sample up to about a thousand items per sampled item,
  # and beyond that the sample is sorted and rid of its repeats; a bitset is
  # read off in order by scanning its words while it is dense, and through
  # its summary of the words in use beyond four words per sampled item, but
  # only up to 4,096 words (262,144 item numbers): a larger sparse sample is
  # sorted too.
  cases <- list(
    list(name = "bitset, scanned", k = 5L, n = 1279L),
    list(name = "bitset, through its summary", k = 5L, n = 1280L),
    list(name = "bitset, summary of several words", k = 50L, n = 20000L),
    list(name = "bitset at its largest", k = 2L, n = 1999L),
    list(name = "sorted at its smallest", k = 2L, n = 2000L),
    list(name = "sorted, sparse", k = 3L, n = 50000L),
    list(name = "summarised bitset at its largest", k = 300L, n = 262143L),
    list(name = "sorted, one bitset word larger", k = 300L, n = 262144L),
    list(name = "dense with duplicates", k = 60L, n = 64L),
    list(name = "whole population", k = 64L, n = 64L)
  )
  for (case in cases) {
    set.seed(case$n)
    group <- pad_items(sort(sample.int(3L, case$n, replace = TRUE)))
    start <- pad_items(cumsum(sample(1:20, case$n, replace = TRUE)))
    end <- start + sample(0:15, case$n + 1, replace = TRUE)
    expected <- model_distribution(-17L, case$k, case$n, 6L, group, start, end, 12L)
    expected_next <- raw_ran3(1L, 1000000L)$result
    got <- raw_distribution(-17L, case$k, case$n, 6L, group, start, end, 12L)
    expect_identical(got$counts, expected$counts, label = case$name)
    # The stream goes on from the same place.
    expect_identical(raw_ran3(1L, 1000000L)$result, expected_next, label = case$name)
  }
})
