# The permutation test: its p-values and z-score against their definitions,
# and its methods.

test_that("p-values follow their definitions on a fixed null", {
  null <- c(0L, 0L, 1L, 2L, 3L)
  p <- function(observed, alternative) {
    Quorvel:::p_from_frequencies(observed, Quorvel:::null_spread(null)$frequencies,
                                 alternative)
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
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, method = "resample", replicates = 499,
                    seed = -42, progress = FALSE)
  expect_s3_class(test, c("pair_test", "htest"))
  observed <- adjacent_pairs(clustered_genes, genes, gap_limit = 50000)
  null <- resample_pairs(genes, sample_size = 40, replicates = 499, gap_limit = 50000,
                         seed = -42)
  expect_identical(unname(test$statistic), observed)
  expect_identical(test$null, null)
  expect_equal(unname(test$estimate[["mean of null counts"]]), mean(null))
  expect_equal(unname(test$estimate[["expected pairs"]]), expected_pairs(genes, 40, 50000))
  expect_equal(test$z, (observed - mean(null)) / sd(null))
  expect_equal(test$p.value, (1 + sum(null >= observed)) / 500)
  expect_identical(test$seed, -42L)
  expect_identical(test$replicates, 499L)
  upper <- (1 + sum(null >= observed)) / 500
  lower <- (1 + sum(null <= observed)) / 500
  for (alternative in c("less", "two.sided")) {
    other <- pair_test(clustered_genes, genes, gap_limit = 50000, method = "resample", replicates = 499,
                       alternative = alternative, seed = -42, progress = FALSE)
    want <- if (alternative == "less") lower else min(1, 2 * min(upper, lower))
    expect_equal(other$p.value, want, label = alternative)
  }
})

test_that("the seed that set.seed picked is recorded and reproduces the test", {
  set.seed(5)
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, method = "resample", replicates = 99,
                    progress = FALSE)
  expect_lt(test$seed, 0L)
  again <- pair_test(clustered_genes, genes, gap_limit = 50000, method = "resample", replicates = 99,
                     seed = test$seed, progress = FALSE)
  expect_identical(again$null, test$null)
})

test_that("a null without spread gives no z-score", {
  edge <- edge_as_user()
  test <- pair_test(1:13, edge, gap_limit = 10, method = "resample", replicates = 20, progress = FALSE)
  expect_identical(test$null, rep(5L, 20))
  expect_true(is.na(test$z))
  expect_equal(test$p.value, 1)
})

test_that("print, summary, as.data.frame and plot work", {
  test <- pair_test(clustered_genes, genes, gap_limit = 50000, method = "resample", replicates = 199,
                    seed = -3, progress = FALSE)
  printed <- capture.output(print(test))
  expect_match(printed, "Permutation test of close same-group neighbouring pairs",
               fixed = TRUE, all = FALSE)
  expect_match(printed, "adjacent pairs = 7", fixed = TRUE, all = FALSE)
  expect_match(printed, "^z-score: [0-9.]+, from 199 replicates \\(seed -3\\), null: sets from the whole population$", all = FALSE)
  expect_match(printed, "clusters: 5, of 3, 2, 3, 2, 2 items", fixed = TRUE, all = FALSE)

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
  for (which in c("null", "genome")) {
    grDevices::png(path)
    expect_silent(plot(test, which = which))
    grDevices::dev.off()
    expect_gt(file.size(path), 1000)
  }
})

test_that("the per-group null keeps the set's count on every group", {
  test <- pair_test(clustered_genes, genes, 50000, method = "resample", replicates = 300, null = "group",
                    seed = 12, progress = FALSE)
  sizes <- table(genes$group[clustered_genes])
  expect_identical(test$null, resample_pairs(genes, sizes, 300, 50000, seed = 12))
  expect_identical(test$null_type, "group")
  expect_equal(unname(test$estimate[["expected pairs"]]), expected_pairs(genes, sizes, 50000))
  expect_identical(as.data.frame(test)$null, "group")
})

test_that("a set named by ids is tested like the same rows", {
  frame <- genes
  frame$id <- sprintf("G%04d", seq_len(nrow(frame)))
  by_row <- pair_test(rows(clustered_genes), frame, 50000, method = "resample", replicates = 99, seed = 3,
                      progress = FALSE)
  ids <- c(frame$id[clustered_genes], "not-a-gene", frame$id[clustered_genes[1]])
  expect_warning(by_id <- pair_test(ids, frame, 50000, method = "resample", replicates = 99, seed = 3,
                                    progress = FALSE),
                 "Dropped 2 of 42 `items`", class = "quorvel_warning")
  expect_identical(by_id$null, by_row$null)
  expect_identical(by_id$statistic, by_row$statistic)
  expect_identical(by_id$clusters$ids[1], paste(frame$id[817:819], collapse = ", "))
})

test_that("the null's summaries come from its frequencies alone", {
  null <- c(3L, 0L, 0L, 7L, 1L, 0L, 2L)
  spread <- Quorvel:::null_spread(null)
  expect_identical(spread$frequencies, c(3, 1, 1, 1, 0, 0, 0, 1))
  expect_equal(spread$mean, mean(null))
  expect_equal(spread$sd, sd(null))
  expect_true(is.na(Quorvel:::null_spread(4L)$sd))
})

# ---- One set, one answer ---------------------------------------------------------

test_that("pair_test and pair_scan give one set the same p-value, z and null", {
  population <- as_population(genes)
  per_chromosome <- data.frame(chr = paste0("chr", 1:10), start = 100 * (1:10),
                               end = 100 * (1:10) + 10)
  cases <- list(
    list(name = "clustered", items = clustered_genes, population = population),
    list(name = "random", items = 1001:1040, population = population),
    # No pair is possible under the group null: untestable by both.
    list(name = "one item per chromosome", items = 1:10, population = per_chromosome)
  )
  columns <- c(p = "p_value", z = "z", sd = "null_sd", mean = "null_mean")
  for (case in cases) {
    for (null in c("population", "group")) {
      for (method in c("exact", "resample")) {
        label <- paste(case$name, null, method)
        resampling <- if (method == "resample") list(replicates = 999, seed = 21)
        test <- suppressMessages(do.call(pair_test, c(
          list(rows(case$items), case$population, 50000, null = null, method = method,
               progress = FALSE), resampling)))
        scan <- suppressMessages(do.call(pair_scan, c(
          list(list(s = rows(case$items)), case$population, 50000, null = null,
               method = method, min_size = 2, progress = FALSE), resampling)))
        from_test <- c(p = test$p.value, z = test$z, sd = test$null_sd,
                       mean = test$estimate[["mean of null counts"]])
        expect_equal(from_test, unlist(scan[1, columns], use.names = FALSE) |>
                       stats::setNames(names(columns)), tolerance = 1e-12, label = label)
        expect_identical(is.na(test$p.value), attr(scan, "untestable") == 1L, label = label)
      }
    }
  }
})

test_that("a set no null can give a pair is untestable, with a classed message", {
  per_chromosome <- data.frame(chr = paste0("chr", 1:10), start = 100 * (1:10),
                               end = 100 * (1:10) + 10)
  for (method in c("exact", "resample")) {
    expect_message(test <- pair_test(1:10, per_chromosome, 50000, null = "group",
                                     method = method, progress = FALSE),
                   "No close pair is possible", class = "quorvel_message_untestable")
    expect_identical(c(test$p.value, test$z), c(NA_real_, NA_real_), label = method)
    expect_match(capture.output(print(test)), "^untestable", all = FALSE)
    expect_message(pair_scan(list(s = 1:10), per_chromosome, 50000, null = "group",
                             method = method, progress = FALSE),
                   "no close pair possible", class = "quorvel_message_untestable")
  }
  # With a second item on chr1 the population null can give a pair and the
  # set is tested (count 0, p = 1); the group null still can't.
  two_on_chr1 <- rbind(per_chromosome, data.frame(chr = "chr1", start = 150, end = 160))
  expect_identical(pair_test(rows(1:10), two_on_chr1, 50000, progress = FALSE)$p.value, 1)
  expect_message(test <- pair_test(rows(1:10), two_on_chr1, 50000, null = "group",
                                   progress = FALSE),
                 class = "quorvel_message_untestable")
  expect_identical(test$p.value, NA_real_)
})

test_that("a null with one value has sd 0 and no z-score, in a test and in a scan", {
  copies <- suppressMessages(as_population(
    data.frame(chr = "chr1", start = rep(100, 12), end = rep(100, 12))))
  # A gap limit past the end of every chromosome: all items of a group close.
  whole <- as_population(genes)
  cases <- list(
    list(name = "copies, gap 0", items = 1:5, population = copies, gap = 0,
         null = "population"),
    list(name = "copies, gap 50", items = 1:5, population = copies, gap = 50,
         null = "group"),
    list(name = "whole chromosomes", items = c(1:20, 2001:2030), population = whole,
         gap = 3e8, null = "group")
  )
  for (case in cases) {
    for (method in c("exact", "resample")) {
      label <- paste(case$name, method)
      test <- pair_test(rows(case$items), case$population, case$gap, null = case$null,
                        method = method, replicates = if (method == "resample") 50,
                        seed = if (method == "resample") 1, progress = FALSE)
      expect_identical(test$null_sd, 0, label = label)
      expect_identical(test$z, NA_real_, label = label)
      expect_equal(test$p.value, 1, label = label)
      scan <- pair_scan(list(s = rows(case$items)), case$population, case$gap,
                        null = case$null, method = method, min_size = 2,
                        replicates = if (method == "resample") 50,
                        seed = if (method == "resample") 1, progress = FALSE)
      expect_identical(c(scan$null_sd, scan$z), c(0, NA_real_), label = label)
    }
  }
})

test_that("a missing gap limit is a classed error naming it", {
  calls <- list(quote(pair_test(clustered_genes, genes)),
                quote(pair_scan(list(a = clustered_genes), genes)),
                quote(adjacent_pairs(clustered_genes, genes)),
                quote(expected_pairs(genes, 40)),
                quote(resample_pairs(genes, 40, 10)))
  for (call in calls) {
    expect_error(eval(call), "`gap_limit` is missing", fixed = TRUE,
                 class = "quorvel_error_argument", label = deparse(call))
  }
})
