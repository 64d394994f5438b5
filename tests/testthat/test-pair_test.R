# The permutation test: its p-values and z-score against their definitions,
# and its methods.

test_that("p-values follow their definitions on a fixed null", {
  null <- c(0L, 0L, 1L, 2L, 3L)
  p <- function(observed, alternative) {
    Quorvel:::permutation_p_value(observed, null, alternative)
  }
  expect_equal(p(2, "greater"), 3 / 6)
  expect_equal(p(2, "less"), 5 / 6)
  expect_equal(p(2, "two.sided"), 1)
  expect_equal(p(3, "greater"), 2 / 6)
  expect_equal(p(3, "two.sided"), 4 / 6)
  expect_equal(p(9, "greater"), 1 / 6)
  expect_equal(p(0, "less"), 3 / 6)
})

test_that("pair_test reports the observed count, its null and the z-score", {
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 499,
                    seed = -42, progress = FALSE)
  expect_s3_class(test, c("pair_test", "htest"))
  observed <- adjacent_pairs(clustered_genes, genes, gap_limit = 50000)
  null <- resample_pairs(genes, sample_size = 40, replicates = 499, gap_limit = 50000,
                         seed = -42)
  expect_identical(unname(test$statistic), observed)
  expect_identical(test$null, null)
  expect_equal(unname(test$estimate), mean(null))
  expect_equal(test$z, (observed - mean(null)) / sd(null))
  expect_equal(test$p.value, (1 + sum(null >= observed)) / 500)
  expect_identical(test$seed, -42L)
  expect_identical(test$replicates, 499L)
  for (alternative in c("less", "two.sided")) {
    other <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 499,
                       alternative = alternative, seed = -42, progress = FALSE)
    expect_equal(other$p.value, Quorvel:::permutation_p_value(observed, null, alternative),
                 label = alternative)
  }
})

test_that("the seed that set.seed picked is recorded and reproduces the test", {
  set.seed(5)
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 99,
                    progress = FALSE)
  expect_lt(test$seed, 0L)
  again <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 99,
                     seed = test$seed, progress = FALSE)
  expect_identical(again$null, test$null)
})

test_that("a null without spread gives no z-score", {
  edge <- edge_as_user()
  test <- pair_test(1:13, edge, gap_limit = 10, replicates = 20, progress = FALSE)
  expect_identical(test$null, rep(5L, 20))
  expect_true(is.na(test$z))
  expect_equal(test$p.value, 1)
})

test_that("print, summary, as.data.frame and plot work", {
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 199,
                    seed = -3, progress = FALSE)
  printed <- capture.output(print(test))
  expect_match(printed, "Permutation test of close same-group neighbouring pairs",
               fixed = TRUE, all = FALSE)
  expect_match(printed, "adjacent pairs = 7", fixed = TRUE, all = FALSE)
  expect_match(printed, "^z-score: [0-9.]+, from 199 replicates \\(seed -3\\)$", all = FALSE)

  summarised <- capture.output(print(summary(test)))
  expect_match(summarised, "observed: 7", fixed = TRUE, all = FALSE)
  expect_match(summarised, "p-value (greater)", fixed = TRUE, all = FALSE)

  frame <- as.data.frame(test)
  expect_identical(nrow(frame), 1L)
  expect_identical(frame$observed, 7L)
  expect_equal(frame$p_value, test$p.value)
  expect_equal(frame$z, test$z)
  expect_identical(frame$seed, -3L)
  expect_identical(nrow(rbind(frame, as.data.frame(test))), 2L)

  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  expect_silent(plot(test))
  grDevices::dev.off()
  expect_gt(file.size(path), 1000)
})
