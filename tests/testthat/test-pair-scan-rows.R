# What a scan's row carries and how its rows behave: genes in close pairs
# and clusters against pair_clusters() set by set, untestable sets out of
# the adjustment, the order of rows, and subsets, print and plot.

genes_population <- as_population(genes)
row_sets <- local({
  set.seed(19)
  list(clustered = clustered_genes, small = sample(3000, 6), medium = sample(3000, 30),
       large = sample(3000, 150), dense_chr1 = which(genes$group == "chr1")[1:60])
})

test_that("genes and clusters are pair_clusters() of each set", {
  frame <- genes
  frame$id <- sprintf("gene%04d", seq_len(nrow(frame)))
  with_ids <- as_population(frame)
  with_labels <- with_ids
  with_labels$label <- tolower(frame$id)[with_labels$row]
  sets <- lapply(row_sets, function(r) frame$id[r])
  for (case in list(list(name = "row numbers", population = genes_population, sets = row_sets),
                    list(name = "ids", population = with_ids, sets = sets),
                    list(name = "labels", population = with_labels, sets = sets))) {
    for (null in c("population", "group")) {
      scan <- pair_scan(case$sets, case$population, gap_limit = 50000, method = "resample", replicates = 29,
                        null = null, seed = 4, progress = FALSE)
      for (name in names(case$sets)) {
        clusters <- pair_clusters(case$sets[[name]], case$population, gap_limit = 50000)
        want <- unlist(strsplit(clusters$ids, ", ", fixed = TRUE))
        if (case$name == "labels") want <- tolower(want)
        if (is.null(want)) want <- character(0)
        row <- scan$set == name
        label <- paste(case$name, null, name)
        expect_identical(scan$genes[row][[1]], want, label = label)
        expect_identical(scan$clusters[row], nrow(clusters), label = label)
        expect_identical(scan$observed[row], sum(clusters$pairs), label = label)
      }
    }
  }
})

test_that("sets the null cannot test get p = NA and stay out of the adjustment", {
  # Under the group null a set with one item per group can have no pair;
  # under the population null only a set of one item could.
  lone <- vapply(split(seq_len(nrow(genes)), genes$group), `[`, 0L, 1L)
  sets <- c(row_sets, list(lone = unname(lone), lone_too = unname(lone[-1])))
  for (null in c("population", "group")) {
    scan <- pair_scan(sets, genes_population, gap_limit = 50000, method = "resample", replicates = 99, null = null,
                      seed = 6, progress = FALSE)
    untestable <- scan$expected == 0
    expect_identical(attr(scan, "untestable"), sum(untestable), label = null)
    expect_identical(sum(untestable), if (null == "group") 2L else 0L, label = null)
    expect_true(all(is.na(scan$p_value[untestable])), label = null)
    expect_true(all(is.na(scan$p_adjusted[untestable])), label = null)
    expect_equal(scan$p_adjusted[!untestable],
                 stats::p.adjust(scan$p_value[!untestable], method = "BH"), label = null)
    expect_identical(tail(untestable, sum(untestable)), rep(TRUE, sum(untestable)))
    printed <- capture.output(print(scan))
    expect_identical(any(grepl("untestable: 2 (no pair possible under the null",
                               printed, fixed = TRUE)), null == "group", label = null)
  }
})

test_that("rows are ordered by p, then z (larger first), then name", {
  set.seed(2)
  # Under the floor p of 1/(replicates + 1): clusters of different
  # strength, and two names for one set.
  chr1 <- which(genes$group == "chr1")
  sets <- list(b_twin = clustered_genes, a_twin = clustered_genes, strong = chr1[1:40],
               weak = c(chr1[1:6], sample(3000, 10)), random = sample(3000, 20))
  scan <- pair_scan(sets, genes_population, gap_limit = 50000, method = "resample", replicates = 19, seed = 1,
                    progress = FALSE)
  want <- order(scan$p_value, -scan$z, scan$set)
  expect_identical(want, seq_len(nrow(scan)))
  expect_identical(match(c("a_twin", "b_twin"), scan$set),
                   match("a_twin", scan$set) + 0:1)
  tied <- scan$p_value == min(scan$p_value)
  expect_gt(sum(tied), 2L)
  # A null without spread gives z = NA; such rows come after the others.
  z <- scan$z[tied]
  expect_false(is.unsorted(-z[!is.na(z)]))
  expect_false(is.unsorted(is.na(z)))
})

test_that("subsets keep the scan while they keep its statistics, and print what they show", {
  scan <- suppressMessages(pair_scan(c(row_sets, list(tiny = 1:3)), genes_population,
                                     gap_limit = 50000, method = "resample", replicates = 99, seed = -3,
                                     progress = FALSE))
  significant <- sum(scan$p_adjusted < 0.05)
  cases <- list(
    list(name = "head", x = head(scan, 2), rows = "showing 2 of its rows: 1, 2"),
    list(name = "rows", x = scan[c(4, 2), ], rows = "showing 2 of its rows: 4, 2"),
    list(name = "logical rows", x = scan[scan$set == "medium", ],
         rows = sprintf("showing 1 of its rows: %d", which(scan$set == "medium"))),
    list(name = "no rows", x = scan[0, ], rows = "showing none of its rows"),
    list(name = "whole", x = scan[], rows = NULL)
  )
  for (case in cases) {
    expect_s3_class(case$x, "pair_scan")
    expect_identical(attr(case$x, "seed"), -3L, label = case$name)
    printed <- capture.output(print(case$x, n = 1))
    expect_identical(printed[1], "Scan of 5 sets for close neighbouring pairs, gap limit 50,000",
                     label = case$name)
    expect_match(printed, sprintf("  %d with adjusted p-value below 0.05 (BH)", significant),
                 fixed = TRUE, all = FALSE, label = case$name)
    expect_match(printed, "ratio = observed / expected pairs", fixed = TRUE, all = FALSE,
                 label = case$name)
    if (is.null(case$rows)) {
      expect_false(any(grepl("showing", printed)), label = case$name)
    } else {
      expect_match(printed, case$rows, fixed = TRUE, all = FALSE, label = case$name)
    }
  }
  # Without the statistics, a plain data frame; one column, a vector.
  columns <- scan[scan$p_value < 0.5, c("set", "z")]
  expect_identical(class(columns), "data.frame")
  expect_null(attr(columns, "seed"))
  expect_identical(scan[, "z"], scan$z)
  # n is checked, and works on any subset.
  for (bad in list(-1, NA, 1.5, "2", c(1, 2))) {
    expect_error(print(scan, n = bad), "`n` must be", class = "quorvel_error",
                 label = format(bad))
  }
  expect_match(capture.output(print(scan[2:3, ], n = 0)), "... and 2 more", fixed = TRUE,
               all = FALSE)
  # The genes print as short text.
  expect_match(capture.output(print(scan["clustered" == scan$set, ])), "\\.\\.\\. \\(\\d+\\)",
               all = FALSE)
  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  plot(scan[1:3, ])
  plot(head(scan))
  grDevices::dev.off()
  expect_gt(file.size(path), 0)
  unlink(path)
})
