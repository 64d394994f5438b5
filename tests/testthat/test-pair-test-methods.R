# The prints of a test and of a scan: short lines, exact p-values, many
# clusters summarised, and resampled p-values at the replicates' floor
# given as the bound they are.

methods_genome <- as_population(human_genes)

expect_short_lines <- function(printed, label) {
  long <- printed[nchar(printed) > 100L]
  expect_identical(long, character(0), label = paste(label, "lines over 100 characters"))
}

test_that("a large set's print and summary keep lines short and summarise cluster sizes", {
  big <- withr::with_seed(1, sample(human_genes$symbol, 2000))
  test <- pair_test(big, methods_genome, 50000, method = "resample", replicates = 99, seed = 2,
                    progress = FALSE)
  n <- nrow(test$clusters)
  expect_gt(n, 100)
  sizes <- table(test$clusters$items)
  table_text <- paste0("by size: ", paste(sprintf("%s of %s", as.vector(sizes), names(sizes)),
                                          collapse = ", "))
  table_text <- sub(" of (\\d+)", " of \\1 items", table_text)
  largest <- max(test$clusters$items)
  printed <- capture.output(print(test))
  summarised <- capture.output(print(summary(test)))
  for (case in list(list(printed, "print"), list(summarised, "summary"))) {
    expect_short_lines(case[[1]], case[[2]])
    joined <- paste(trimws(case[[1]]), collapse = " ")
    expect_match(joined, sprintf("clusters: %d, %s", n, table_text), fixed = TRUE,
                 label = case[[2]])
  }
  # The print names the largest three, the summary lists the ten largest.
  expect_match(printed, sprintf("^  the largest: %d items on chr", largest), all = FALSE)
  header <- grep("^ cluster group", summarised)
  expect_length(header, 1L)
  listed <- utils::read.table(text = summarised[header:(header + 10L)], header = TRUE)
  expect_identical(nrow(listed), 10L)
  expect_identical(listed$items, sort(test$clusters$items, decreasing = TRUE)[1:10])
  # The null of many counts is given by its quantiles.
  expect_match(summarised, "^    smallest: \\d+, 25%: \\d+, 50%: \\d+", all = FALSE)

  # A set of few clusters still lists them one by one.
  few <- pair_test(clustered_genes, genes, 50000, method = "resample", replicates = 99,
                   seed = 2, progress = FALSE)
  expect_match(capture.output(print(few)),
               sprintf("^clusters: %d, of %s items$", nrow(few$clusters),
                       paste(few$clusters$items, collapse = ", ")), all = FALSE)
})

test_that("the summary gives an exact p-value, from log10_p below 1e-300", {
  hox <- pair_test(gene_families$HOX, methods_genome, 50000, progress = FALSE)
  summarised <- capture.output(print(summary(hox)))
  expect_match(summarised, sprintf("^  p-value \\(greater\\): %s$",
                                   format(hox$p.value, digits = 4)), all = FALSE)
  expect_false(any(grepl("2.2e-16", c(summarised, capture.output(print(hox))), fixed = TRUE)))
  expect_short_lines(summarised, "HOX summary")
  # The ids of a long cluster are cut to a line's worth.
  expect_match(summarised, "HOXA1, HOXA2, .*\\.\\.\\. \\(11 in all\\)", all = FALSE)

  # 300 close items in a line of 3000: p about 1e-334, below any double.
  frame <- data.frame(group = 1, start = c(seq_len(400), 1e4 * seq_len(2600)))
  frame$end <- frame$start
  deep <- pair_test(1:300, frame, gap_limit = 10, progress = FALSE)
  expect_true(deep$p_floored)
  shown <- Quorvel:::format_log10_p(deep$p.value, deep$log10_p, digits = 4)
  expect_match(shown, "e-3[2-4][0-9]$")
  summarised <- capture.output(print(summary(deep)))
  expect_match(summarised, paste0("p-value (greater): ", shown), fixed = TRUE, all = FALSE)
  expect_match(paste(summarised, collapse = " "), "below the smallest positive double")
  expect_short_lines(c(summarised, capture.output(print(deep))), "deep")
})

test_that("a resampled p-value at the replicates' floor prints as that bound", {
  floored <- pair_test(gene_families$HOX, methods_genome, 50000, method = "resample",
                       replicates = 9, seed = 3, progress = FALSE)
  expect_equal(floored$p.value, 0.1)
  # pair_test() flags it so itself once it marks resampled floors; set here.
  floored$p_floored <- TRUE
  bound <- "p-value < 0.1 (the smallest a resampled p-value can be with 9 replicates)"
  printed <- capture.output(print(floored))
  summarised <- capture.output(print(summary(floored)))
  expect_true(any(startsWith(printed, bound)))
  expect_match(summarised, "p-value (greater) < 0.1 (the smallest", fixed = TRUE, all = FALSE)
  for (case in list(list(printed, "print"), list(summarised, "summary"))) {
    joined <- paste(trimws(case[[1]]), collapse = " ")
    expect_match(joined, "raise `replicates`", fixed = TRUE, label = case[[2]])
    expect_match(joined, "quorvel.exact_budget", fixed = TRUE, label = case[[2]])
    expect_false(grepl("p-value = 0.1", joined, fixed = TRUE), label = case[[2]])
    expect_false(grepl("smallest positive double", joined, fixed = TRUE), label = case[[2]])
    expect_short_lines(case[[1]], case[[2]])
  }
  # The largest cluster's and each cluster's p-value are at the floor too.
  expect_match(printed, "largest cluster: 11 items, p-value < 0.1 (resampled", fixed = TRUE,
               all = FALSE)
  expect_match(summarised, "\\(11 in all\\) +< 0.1$", all = FALSE)
  # Not at the floor: the figure itself, with no hint.
  floored$p_floored <- FALSE
  printed <- capture.output(print(floored))
  expect_match(printed, "p-value = 0.1", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("raise `replicates`", printed, fixed = TRUE)))
})

test_that("a scan's print keeps lines short and marks the floored sets of each kind", {
  sets <- withr::with_seed(4, list(HOX = gene_families$HOX,
                                   other = sample(human_genes$symbol, 40),
                                   more = sample(human_genes$symbol, 30)))
  scan <- pair_scan(sets, methods_genome, 50000, method = "resample", replicates = 9, seed = 1,
                    progress = FALSE)
  # pair_scan() lists resampled sets at the floor itself once it marks
  # them; set here.
  attr(scan, "p_floored") <- "HOX"
  printed <- capture.output(print(scan))
  expect_short_lines(printed, "resampled scan")
  joined <- paste(trimws(printed), collapse = " ")
  expect_match(joined, "1 resampled p-value at the replicates' floor: p-value < 0.1",
               fixed = TRUE)
  expect_match(joined, "raise `replicates`", fixed = TRUE)
  expect_false(grepl("smallest positive double", joined, fixed = TRUE))
  # The table's p_value column gives the bound.
  expect_match(printed, "^1 +< 0.1", all = FALSE)

  # An exact scan whose sets pass the work budget: the budget's note has a
  # line of its own. One made exact here, floored, lies below the smallest
  # double, its figure from log10_p.
  withr::local_options(quorvel.exact_budget = 0)
  over <- suppressMessages(pair_scan(sets, methods_genome, 50000, replicates = 9, seed = 1,
                                     progress = FALSE))
  expect_true(all(over$method == "resample"))
  over$method[over$set == "other"] <- "exact"
  over$log10_p[over$set == "other"] <- -400.5
  attr(over, "p_floored") <- c("HOX", "other")
  printed <- capture.output(print(over))
  expect_short_lines(printed, "budget scan")
  joined <- paste(trimws(printed), collapse = " ")
  expect_match(printed[2], "^  null: sets from the whole population, exact, alternative")
  expect_match(printed[3], "^  2 over the work budget resampled: 9 replicates \\(seed 1\\)")
  expect_match(joined, "1 p-value lies below the smallest positive double", fixed = TRUE)
  expect_match(joined, "1 resampled p-value at the replicates' floor", fixed = TRUE)
  expect_match(printed, "3.16e-401", fixed = TRUE, all = FALSE)
})
