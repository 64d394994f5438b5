# Arguments the entry points cannot honour end in an R error, before anything
# is drawn, and the session goes on as before.

edge <- edge_population()

bad_calls <- list(
  list(name = "negative sample", entry = "distribution", k = -1L, n = 13L, reps = 1L,
       message = "`sample_size` must be zero or positive, not -1."),
  list(name = "negative sample, no replicates", entry = "distribution", k = -4L,
       n = 13L, reps = 0L, message = "`sample_size` must be zero or positive, not -4."),
  list(name = "empty population", entry = "distribution", k = 1L, n = 0L, reps = 1L,
       message = "`population` must be at least 1 when items are drawn, not 0."),
  list(name = "negative population", entry = "distribution", k = 2L, n = -5L, reps = 2L,
       message = "`population` must be at least 1 when items are drawn, not -5."),
  list(name = "sample above population", entry = "distribution", k = 14L, n = 13L,
       reps = 1L,
       message = "`sample_size` must be at most the population size (13), not 14."),
  list(name = "sample above the generator's range", entry = "distribution",
       k = 1000000001L, n = 2000000000L, reps = 1L,
       message = paste("`sample_size` must be at most 1000000000, the number of distinct",
                       "items the generator can draw from a population of 2000000000,",
                       "not 1000000001.")),
  list(name = "clock, negative sample", entry = "distribution1", k = -2L, n = 13L,
       reps = 1L, message = "`sample_size` must be zero or positive, not -2."),
  list(name = "clock, empty population", entry = "distribution1", k = 3L, n = 0L,
       reps = 5L, message = "`population` must be at least 1 when items are drawn, not 0."),
  list(name = "clock, sample above population", entry = "distribution1", k = 14L,
       n = 13L, reps = 1L,
       message = "`sample_size` must be at most the population size (13), not 14.")
)

test_that("each impossible resampling request is an error that changes nothing", {
  for (case in bad_calls) {
    # Seed the stream, take one draw, then make the bad call in the middle of
    # it: the next draw must be the stream's second value.
    reference <- model_ran3_stream(-21, 2, 1000L)
    expect_equal(raw_ran3(-21L, 1000L)$result, reference[1], label = case$name)
    for (seed in c(1L, -99L)) {
      expect_error(
        raw_resample(case$entry, seed, case$k, case$n, case$reps, edge$group,
                     edge$start, edge$end, edge$gap_limit),
        case$message, fixed = TRUE, label = case$name
      )
    }
    expect_equal(raw_ran3(1L, 1000L)$result, reference[2], label = case$name)

    valid <- raw_distribution(-6L, 4L, edge$size, 3L, edge$group, edge$start,
                              edge$end, edge$gap_limit)
    expected <- model_distribution(-6L, 4L, edge$size, 3L, edge$group, edge$start,
                                   edge$end, edge$gap_limit)
    expect_identical(valid$counts, expected$counts, label = case$name)
  }
})

test_that("requests that draw nothing are not errors", {
  for (n in c(0L, -3L)) {
    got <- raw_distribution(-2L, 0L, n, 3L, 0L, 0L, 0L, 10L)
    expect_identical(got$counts, integer(3))
    got <- raw_distribution(-2L, 5L, n, 0L, 0L, 0L, 0L, 10L, counts = 0L)
    expect_identical(got$seed, -2L)
  }
})

test_that("ran1 refuses a range that holds no item", {
  cases <- list(list(upper = 0L, shown = "0"), list(upper = -1L, shown = "-1"),
                list(upper = NA_integer_, shown = "-2147483648"))
  for (case in cases) {
    expect_error(.C("ran1", result = 0L, upper = case$upper, NAOK = TRUE, PACKAGE = "Quorvel"),
                 sprintf("`upper` must be at least 1, not %s.", case$shown), fixed = TRUE)
  }
  expect_identical(raw_ran1(1L), 0L)
})

test_that("ran3 keeps its results for ranges that hold no item", {
  expect_identical(raw_ran3(-1L, 0L)$result, 1L)
  values <- vapply(1:100, function(i) raw_ran3(1L, -10L)$result, 0L)
  expect_true(all(values <= 1L & values >= -8L))
})
