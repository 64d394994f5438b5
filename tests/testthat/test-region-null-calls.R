# The region null through pair_test(), pair_scan() and scan_loci(): tests
# against the plain model (helper-region-model.R), resampled against exact,
# a scan's rows against the single tests, and the arguments.

quiet_regions <- function(expr) {
  withCallingHandlers(expr, quorvel_message_regions = function(m) invokeRestart("muffleMessage"))
}

test_that("pair_test under the region null gives the model's p-values and cluster p-values", {
  population <- as_population(region_frame())
  for (case in region_cases()) {
    for (gap in c(3, 10)) {
      label <- paste0(case$name, ", gap ", gap)
      regions <- Quorvel:::region_ids(population, region_size = case$region_size,
                                      regions = case$regions)
      want <- model_region_null(case$positions, population, gap, regions$region)
      count <- seq_along(want) - 1L
      largest <- model_region_largest(case$positions, population, gap, regions$region)
      observed <- Quorvel:::count_adjacent(case$positions, population, gap)
      for (alternative in c("greater", "less")) {
        test <- quiet_regions(pair_test(rows(case$positions), population, gap,
                                        null = "region", alternative = alternative,
                                        region_size = case$region_size,
                                        regions = case$regions))
        p <- if (alternative == "greater") sum(want[count >= observed]) else
          sum(want[count <= observed])
        expect_equal(test$p.value, p, tolerance = 1e-12, label = paste(label, alternative))
        expect_equal(test$estimate[["expected pairs"]], sum(count * want), tolerance = 1e-12,
                     label = label)
        m <- test$largest_cluster
        expect_equal(test$largest_cluster_p, sum(largest[seq_along(largest) >= m]),
                     tolerance = 1e-12, label = label)
      }
      expect_identical(test$null_type, "region")
      expect_identical(test$null_regions, if (is.null(case$regions)) {
        paste(case$region_size, "bp windows")
      } else paste(nrow(case$regions), if (nrow(case$regions) == 1L) "range" else "ranges"))
    }
  }
})

test_that("the region null is printed, summarised and plotted by its regions", {
  genome <- as_population(human_genes)
  test <- pair_test(gene_families$HOX, genome, 50000, null = "region")
  expect_output(print(test), "null: region (10 Mb windows)", fixed = TRUE)
  expect_output(print(summary(test)), "region (10 Mb windows)", fixed = TRUE)
  ranges <- data.frame(chromosome = c("chr7", "chr17"), start = c(2e7, 4e7), end = c(3e7, 5e7))
  by_ranges <- pair_test(gene_families$HOX, genome, 50000, null = "region", regions = ranges)
  expect_output(print(by_ranges), "null: region (2 ranges)", fixed = TRUE)
  scan <- pair_scan(gene_families[c("HOX", "keratins")], genome, 50000, null = "region",
                    region_size = 5e6)
  expect_output(print(scan), "null: region (5 Mb windows)", fixed = TRUE)
  path <- tempfile(fileext = ".pdf")
  on.exit(unlink(path))
  grDevices::pdf(path)
  expect_silent(plot(test))
  expect_silent(plot(scan))
  grDevices::dev.off()
})

test_that("resampled region nulls follow the exact one and repeat with their seed", {
  genome <- as_population(human_genes)
  h <- human_genes
  window <- paste(h$chromosome, floor(h$start / 10e6))
  dense <- names(sort(table(window), decreasing = TRUE))[1:30]
  set.seed(1)
  x <- sample(h$symbol[window %in% dense], 200)
  exact <- pair_test(x, genome, 50000, null = "region")
  replicates <- 20000
  drawn <- pair_test(x, genome, 50000, null = "region", method = "resample",
                     replicates = replicates, seed = 9)
  p <- exact$p.value
  expect_lt(abs(drawn$p.value - p), 5 * sqrt(p * (1 - p) / replicates) + 1 / replicates)
  expect_lt(abs(drawn$estimate[["mean of null counts"]] - exact$estimate[["mean of null counts"]]),
            5 * exact$null_sd / sqrt(replicates))
  expect_equal(drawn$estimate[["expected pairs"]], exact$estimate[["expected pairs"]],
               tolerance = 1e-12)
  q <- exact$largest_cluster_p
  expect_lt(abs(drawn$largest_cluster_p - q), 5 * sqrt(q * (1 - q) / replicates) + 1 / replicates)
  again <- pair_test(x, genome, 50000, null = "region", method = "resample",
                     replicates = replicates, seed = 9)
  expect_identical(again$null, drawn$null)
  expect_identical(again$p.value, drawn$p.value)
})

test_that("a scan's rows are the single tests' under the region null, exact and resampled", {
  genome <- as_population(human_genes)
  set.seed(4)
  sets <- c(gene_families[c("HOX", "protocadherins", "ribosomal_proteins")],
            list(random = sample(human_genes$symbol, 60)))
  columns <- c("observed", "expected", "null_mean", "null_sd", "p_value", "log10_p",
               "largest", "largest_p")
  for (method in c("exact", "resample")) {
    scan <- pair_scan(sets, genome, 50000, null = "region", method = method,
                      replicates = if (method == "resample") 499, seed = if (method == "resample") 6)
    for (name in names(sets)) {
      test <- pair_test(sets[[name]], genome, 50000, null = "region", method = method,
                        replicates = if (method == "resample") 499,
                        seed = if (method == "resample") 6)
      single <- c(observed = unname(test$statistic),
                  expected = test$estimate[["expected pairs"]],
                  null_mean = test$estimate[["mean of null counts"]], null_sd = test$null_sd,
                  p_value = test$p.value, log10_p = test$log10_p,
                  largest = test$largest_cluster, largest_p = test$largest_cluster_p)
      row <- unlist(scan[scan$set == name, columns])
      expect_equal(row, single[columns], tolerance = 1e-12, label = paste(method, name))
    }
  }
  # The loci's cluster p-values come from the same programmes.
  loci <- scan_loci(pair_scan(sets, genome, 50000, null = "region"))
  hox <- pair_test(sets$HOX, genome, 50000, null = "region")
  top <- loci[loci$set == "HOX", ][1, ]
  expect_equal(top$p_value, hox$clusters$p_value[match(top$largest, hox$clusters$items)],
               tolerance = 1e-12)
})

test_that("one region per group is the group null, said in a message", {
  genome <- as_population(human_genes)
  for (items in list(gene_families$HOX, gene_families$histones)) {
    group <- pair_test(items, genome, 50000, null = "group")
    expect_message(region <- pair_test(items, genome, 50000, null = "region",
                                       region_size = 1e10),
                   "the region null is the group null", class = "quorvel_message_regions")
    expect_equal(region$p.value, group$p.value, tolerance = 1e-10)
    expect_equal(region$estimate, group$estimate, tolerance = 1e-10)
    expect_equal(region$null_sd, group$null_sd, tolerance = 1e-10)
    expect_equal(region$largest_cluster_p, group$largest_cluster_p, tolerance = 1e-10)
  }
})

test_that("bad region arguments give one classed error; small windows a note", {
  genome <- as_population(human_genes)
  x <- gene_families$HOX
  cases <- list(
    list(f = pair_test, args = list(null = "region", region_size = -1),
         kind = "argument", message = "`region_size` must be a single positive finite number"),
    list(f = pair_scan, args = list(null = "region", region_size = Inf),
         kind = "argument", message = "`region_size` must be a single positive finite number"),
    list(f = pair_test, args = list(null = "region", region_size = 1e6,
                                    regions = data.frame(chromosome = "chr7", start = 1, end = 9)),
         kind = "argument", message = "Give either `region_size` or `regions`, not both."),
    list(f = pair_test, args = list(null = "group", region_size = 1e6),
         kind = "argument", message = "`region_size` serves only `null = \"region\"`"),
    list(f = pair_scan, args = list(regions = data.frame(chromosome = "chr7", start = 1, end = 9)),
         kind = "argument", message = "`regions` serves only `null = \"region\"`"),
    list(f = gap_profile, args = list(null = "region"), limits = TRUE,
         kind = "region", message = "Gap-limit profiles are not yet available for the region null"),
    list(f = pair_test, args = list(null = "region"), limits = TRUE,
         kind = "region", message = "Gap-limit profiles are not yet available for the region null"),
    list(f = scan_profile, args = list(null = "region"), limits = TRUE,
         kind = "region", message = "Gap-limit profiles are not yet available for the region null")
  )
  for (case in cases) {
    items <- if (identical(case$f, pair_scan) || identical(case$f, scan_profile)) list(HOX = x) else x
    gap <- if (isTRUE(case$limits)) c(1e4, 5e4) else 50000
    error <- expect_error(do.call(case$f, c(list(items, genome, gap), case$args)),
                          class = paste0("quorvel_error_", case$kind), label = case$message)
    expect_true(startsWith(conditionMessage(error), case$message), label = case$message)
  }
  expect_message(pair_test(x, genome, 50000, null = "region", region_size = 2e5),
                 "shorter than ten gap limits", class = "quorvel_message_regions")
  # rank_test() offers no region null.
  expect_error(rank_test(stats::setNames(seq_along(x), x), genome, 50000, null = "region"),
               class = "quorvel_error")
})
