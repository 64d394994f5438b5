# resample_pairs against raw .C calls: both generators, both index
# conventions, chunked runs and reproducibility.

test_that("the subtractive generator gives the raw call's counts, items numbered from 1", {
  for (seed in c(-5L, -123456L)) {
    got <- resample_pairs(genes, sample_size = 40, replicates = 200, gap_limit = 50000,
                          seed = seed)
    raw <- raw_distribution(seed, 40L, nrow(genes), 200L, c(0L, as.integer(genes$group)),
                            c(0L, genes$start), c(0L, genes$end), 50000L)
    expect_identical(got, raw$counts)
  }
})

test_that("the clock generator gives the raw call's counts, items numbered from 0", {
  # Both calls seed rand() from the clock; they agree when made in one second.
  agreed <- FALSE
  for (attempt in 1:5) {
    second <- floor(as.numeric(Sys.time()))
    got <- resample_pairs(genes, sample_size = 40, replicates = 300, gap_limit = 50000,
                          generator = "clock")
    raw <- raw_distribution1(0L, 40L, nrow(genes), 300L, as.integer(genes$group),
                             genes$start, genes$end, 50000L)
    if (floor(as.numeric(Sys.time())) == second) {
      expect_identical(got, raw$counts)
      agreed <- TRUE
      break
    }
  }
  expect_true(agreed)
})

test_that("both generators read item i of the user's vectors as item i", {
  edge <- edge_as_user()
  for (generator in c("subtractive", "clock")) {
    got <- resample_pairs(edge, sample_size = 13, replicates = 5, gap_limit = 10,
                          generator = generator)
    expect_identical(got, rep(5L, 5), label = generator)
    expect_identical(resample_pairs(edge[2:3, ], sample_size = 2, replicates = 3,
                                    gap_limit = 10, generator = generator),
                     rep(1L, 3), label = generator)
  }
})

test_that("a run made in several chunks gives the counts of one call", {
  # A million draws a chunk: 1,000 items per replicate makes chunks of 1,000
  # replicates, so 30,500 replicates take 31 calls, the last one short.
  expect_equal(Quorvel:::chunk_replicates(1000L, 3000L), 1000L)
  got <- resample_pairs(genes, sample_size = 1000, replicates = 30500, gap_limit = 50000,
                        seed = -77)
  raw <- raw_distribution(-77L, 1000L, nrow(genes), 30500L, c(0L, as.integer(genes$group)),
                          c(0L, genes$start), c(0L, genes$end), 50000L)
  expect_identical(got, raw$counts)
})

test_that("set.seed makes a run reproducible and a given seed is used as given", {
  run <- function(...) resample_pairs(genes, sample_size = 40, replicates = 100,
                                      gap_limit = 50000, ...)
  set.seed(11)
  first <- run()
  set.seed(11)
  expect_identical(run(), first)
  set.seed(12)
  expect_false(identical(run(), first))
  expect_identical(run(seed = -9), run(seed = -9))
})

test_that("runs that draw nothing", {
  expect_identical(resample_pairs(genes, sample_size = 0, replicates = 4, gap_limit = 1),
                   integer(4))
  expect_identical(resample_pairs(genes, sample_size = 10, replicates = 0, gap_limit = 1),
                   integer(0))
})

test_that("a long run shows a progress bar when asked, and only then", {
  run <- function(progress) {
    resample_pairs(genes, sample_size = 3000, replicates = 17000, gap_limit = 50000,
                   seed = -1, progress = progress)
  }
  shown <- capture.output(with_bar <- run(TRUE))
  expect_match(paste(shown, collapse = ""), "100%", fixed = TRUE)
  expect_identical(capture.output(without_bar <- run(FALSE)), character(0))
  expect_identical(with_bar, without_bar)
})
