# Several rankings: each row is rank_test() of that ranking with the scan's
# seed, the adjustment is p.adjust()'s across them, and the rows are
# ordered by corrected p-value.

test_that("each ranking is rank_test()'s with the same seed, adjusted across rankings", {
  population <- as_population(genes)
  score <- withr::with_seed(1, rnorm(nrow(genes)))
  raised <- score
  raised[clustered_genes] <- raised[clustered_genes] + 2
  rankings <- list(noise = rows(order(score, decreasing = TRUE)),
                   raised = rows(order(raised, decreasing = TRUE)),
                   rows(order(-score + 0.5 * raised)))
  for (null in c("population", "group")) {
    scan <- rank_scan(rankings, population, c(20e3, 50e3), sizes = c(25, 50, 200),
                      null = null, replicates = 99, seed = 4, adjust = "BH")
    expect_s3_class(scan, "rank_scan")
    expect_setequal(scan$ranking, c("noise", "raised", "ranking3"))
    names(rankings)[3] <- "ranking3"
    for (name in names(rankings)) {
      single <- rank_test(rankings[[name]], population, c(20e3, 50e3), sizes = c(25, 50, 200),
                          null = null, replicates = 99, seed = 4)
      row <- scan[scan$ranking == name, ]
      label <- paste(null, name)
      expect_identical(row$best_size, single$best_size, label = label)
      expect_identical(row$best_limit, single$best_limit, label = label)
      expect_identical(row$best_p, single$best_p, label = label)
      expect_identical(row$p_overall, single$p_overall, label = label)
      expect_identical(row$p_overall_source, single$p_overall_source, label = label)
      expect_identical(attr(scan, "tests")[[name]]$profile, single$profile, label = label)
    }
    names(rankings)[3] <- ""
    expect_identical(scan$p_adjusted, stats::p.adjust(scan$p_overall, "BH"))
    expect_false(is.unsorted(scan$log10_p_overall))
    expect_identical(scan$ranking[1], "raised")
  }
  expect_output(print(scan), "Ranked-list tests of 3 rankings, gap limits 20 kb, 50 kb")
  expect_error(rank_scan(rankings[[1]], population, 50e3),
               "^`rankings` must be a non-empty list of rankings", class = "quorvel_error_argument")
  expect_error(rank_scan(list(), population, 50e3),
               "^`rankings` must be a non-empty list of rankings", class = "quorvel_error_argument")
})
