# The region null: its regions, its exact distribution against every set
# with the set's count in each region, deep tails against a closed form,
# and its resampled counts against the exact null on the human genes.

# The plain model and the fixture are in helper-region-model.R.

# ---- Regions -------------------------------------------------------------------------

test_that("windows and ranges give the regions of a plain model", {
  population <- as_population(region_frame())
  windows <- suppressMessages(Quorvel:::region_ids(population, region_size = 30))
  model <- paste(population$group, population$start %/% 30)
  expect_identical(windows$region, match(model, unique(model)))
  expect_identical(windows$labels$start[1:4], c(0, 30, 60, 0))
  ranges <- data.frame(chromosome = c("chr1", "chr2", "chr1"), start = c(20, 10, 60),
                       end = c(45, 30, 100))
  given <- Quorvel:::region_ids(population, regions = ranges)
  # Ranges numbered in order along the groups, then each group's outside
  # region; only regions that hold items.
  sorted <- ranges[order(match(ranges$chromosome, population$groups), ranges$start), ]
  key <- vapply(seq_len(population$size), function(i) {
    on <- which(sorted$chromosome == population$groups[population$group[i]] &
                  sorted$start <= population$start[i] & population$start[i] <= sorted$end)
    if (length(on)) on else nrow(sorted) + population$group[i]
  }, numeric(1))
  expect_identical(given$region, match(key, sort(unique(key))))
  expect_identical(given$labels$start, c(20, 60, 10, NA, NA))
})

test_that("a BED file, a GRanges and a data frame of the same ranges give one assignment", {
  population <- as_population(region_frame())
  frame <- data.frame(seqnames = c("chr1", "chr2"), start = c(21, 11), end = c(45, 30))
  from_frame <- Quorvel:::region_ids(population, regions = frame)
  bed <- tempfile(fileext = ".bed")
  on.exit(unlink(bed))
  writeLines(c("chr1\t20\t45", "chr2\t10\t30"), bed)
  expect_identical(Quorvel:::region_ids(population, regions = bed)$region, from_frame$region)
  # Cytobands and TADs often come in the other naming style.
  other_style <- Quorvel:::region_ids(population, regions = transform(frame, seqnames = c("1", "2")))
  expect_identical(other_style$region, from_frame$region)
  expect_identical(other_style$labels, from_frame$labels)
  skip_if_not_installed("GenomicRanges")
  ranges <- GenomicRanges::GRanges(c("chr1", "chr2"), IRanges::IRanges(c(21, 11), c(45, 30)))
  expect_identical(Quorvel:::region_ids(population, regions = ranges)$region,
                   from_frame$region)
})

test_that("bad regions give one classed error naming the problem", {
  population <- as_population(region_frame())
  cases <- list(
    list(args = list(region_size = -1), message = "`region_size` must be a single positive finite number of bases, not -1."),
    list(args = list(region_size = Inf), message = "`region_size` must be a single positive finite number of bases, not Inf."),
    list(args = list(region_size = c(1, 2)), message = "`region_size` must be a single positive finite number"),
    list(args = list(region_size = "10"), message = "`region_size` must be a single positive finite number"),
    list(args = list(region_size = 10, regions = region_frame()[1:2, ]),
         message = "Give either `region_size` or `regions`, not both."),
    list(args = list(regions = data.frame(chromosome = c("chr1", "chr1"), start = c(0, 30),
                                          end = c(40, 50))),
         message = "`regions` must not overlap, but chr1:0-40 and chr1:30-50 do (1 overlap in all)."),
    list(args = list(regions = data.frame(chromosome = c("chr1", "chrX"), start = 0, end = 9)),
         message = "`regions` must lie on the population's groups; 1 group is not among them: \"chrX\"."),
    list(args = list(regions = data.frame(chromosome = "chr1", start = 5)),
         message = "`regions` must be a GRanges, a data frame of ranges")
  )
  for (case in cases) {
    error <- expect_error(do.call(Quorvel:::region_ids,
                                  c(list(population), case$args, list(call = quote(f()))), quote = TRUE),
                          class = "quorvel_error", label = case$message)
    expect_true(startsWith(conditionMessage(error), case$message), label = case$message)
    expect_identical(conditionCall(error), quote(f()))
  }
  # The valid variants stay silent.
  expect_silent(Quorvel:::region_ids(population, region_size = 30))
  expect_silent(Quorvel:::region_ids(population, regions = region_frame()[1:2, ]))
})

test_that("the notes name empty ranges, a set outside every range and small windows", {
  population <- as_population(region_frame())
  last <- Quorvel:::close_successor(population, 10)
  note <- function(regions, positions, gap) {
    Quorvel:::region_notes(regions, positions, gap, call = NULL)
  }
  empty <- Quorvel:::region_ids(population, regions = data.frame(
    chromosome = c("chr1", "chr1"), start = c(20, 200), end = c(25, 300)))
  expect_message(note(empty, c(3, 4), 10),
                 "1 range of `regions` holds no item of the population: \"chr1:200-300\".",
                 fixed = TRUE, class = "quorvel_message_regions")
  outside <- Quorvel:::region_ids(population, regions = region_frame()[3, ])
  expect_message(note(outside, c(1, 2), 10), "No item of the set lies in a range",
                 class = "quorvel_message_regions")
  expect_silent(note(outside, c(3, 4), 10))
  windows <- Quorvel:::region_ids(population, region_size = 30)
  expect_message(note(windows, c(1, 2), 10), "Windows of 30 bases are shorter than ten gap limits (10)",
                 fixed = TRUE, class = "quorvel_message_regions")
  expect_silent(note(windows, c(1, 2), 3))
})

# ---- Exact ----------------------------------------------------------------------------

test_that("the exact region null matches every set with the set's regional counts", {
  population <- as_population(region_frame())
  for (case in region_cases()) {
    for (gap in c(3, 10, 25)) {
      label <- paste0(case$name, ", gap ", gap)
      regions <- Quorvel:::region_ids(population, region_size = case$region_size,
                                      regions = case$regions)
      last <- Quorvel:::close_successor(population, gap)
      want <- model_region_null(case$positions, population, gap, regions$region)
      count <- seq_along(want) - 1L
      for (observed in which(want > 0) - 1L) {
        null <- Quorvel:::region_null_distribution(case$positions, population, last, regions,
                                                   observed)
        expect_equal(null$distribution$probability, want, tolerance = 1e-12, label = label)
        expect_false(attr(null$distribution, "lumped"), label = label)
        expect_equal(null$upper, sum(want[count >= observed]), tolerance = 1e-12, label = label)
        expect_equal(null$lower, sum(want[count <= observed]), tolerance = 1e-12, label = label)
        expect_equal(null$mean, sum(count * want), tolerance = 1e-12, label = label)
        expect_equal(null$sd, sqrt(sum((count - sum(count * want))^2 * want)),
                     tolerance = 1e-10, label = label)
      }
      # Kept counts lumped beyond the first two: tails and moments stay exact.
      observed <- 1L
      lumped <- Quorvel:::region_null_distribution(case$positions, population, last, regions,
                                                   observed, kept = 2L)
      expect_true(attr(lumped$distribution, "lumped"), label = label)
      expect_equal(lumped$distribution$probability, c(want[1:2], sum(want[-(1:2)])),
                   tolerance = 1e-12, label = label)
      expect_equal(lumped$upper, sum(want[count >= observed]), tolerance = 1e-12, label = label)
      expect_equal(lumped$mean, sum(count * want), tolerance = 1e-12, label = label)
    }
  }
})

test_that("a tail far below the smallest double comes back as its log10", {
  # Six windows of 200 items 100 apart, each close only to the next, with
  # nothing close across windows; the set takes 100 items in a row in each.
  # Its count, 594, is the most any set with its counts has, reached only
  # when every window's draw is a run: P = (101 / choose(200, 100))^6.
  frame <- data.frame(chromosome = "chr1",
                      start = rep(0:5 * 1e5, each = 200) + rep(0:199 * 100, 6))
  frame$end <- frame$start + 10
  population <- as_population(frame)
  regions <- Quorvel:::region_ids(population, region_size = 1e5)
  last <- Quorvel:::close_successor(population, 150)
  positions <- as.vector(outer(51:150, 0:5 * 200, `+`))
  observed <- Quorvel:::count_adjacent(sort(positions), population, 150)
  expect_identical(observed, 594L)
  null <- Quorvel:::region_null_distribution(sort(positions), population, last, regions,
                                             observed)
  expected <- 6 * (log10(101) - lchoose(200, 100) / log(10))
  expect_lt(expected, -308)
  expect_equal(null$log10_upper, expected, tolerance = 1e-10)
  expect_identical(null$upper, 0)
  expect_identical(null$lower, 1)
})

# ---- Resampled ------------------------------------------------------------------------

test_that("resampled counts follow the exact null and repeat at any thread count", {
  population <- as_population(human_genes)
  gap <- 50e3
  last <- Quorvel:::close_successor(population, gap)
  regions <- Quorvel:::region_ids(population)
  densest <- order(tabulate(regions$region, regions$count), decreasing = TRUE)[1:10]
  set.seed(11)
  positions <- sort(sample(which(regions$region %in% densest), 200))
  observed <- Quorvel:::count_adjacent(positions, population, gap)
  exact <- Quorvel:::region_null_distribution(positions, population, last, regions, observed)
  replicates <- 20000
  runs <- lapply(c(1L, 4L), function(threads) {
    withr::local_options(quorvel.threads = threads)
    Quorvel:::region_null_resample(positions, population, last, regions, replicates,
                                   seed = 5, longest = TRUE)
  })
  expect_identical(runs[[1]], runs[[2]])
  counts <- runs[[1]]$counts
  expect_lt(abs(mean(counts) - exact$mean), 5 * exact$sd / sqrt(replicates))
  expect_lt(abs(sd(counts) - exact$sd), 0.05 * exact$sd)
  upper <- mean(counts >= observed)
  expect_lt(abs(upper - exact$upper), 5 * sqrt(exact$upper * (1 - exact$upper) / replicates))
  # The region null keeps the set in its dense windows: its mean lies far
  # above the group null's, which spreads the set over its chromosomes.
  by_group <- tabulate(population$group[positions], length(population$groups))
  expect_gt(exact$mean, 2 * Quorvel:::expected_pairs(population, stats::setNames(by_group,
                                                                        population$groups), gap))
})

# ---- The largest cluster --------------------------------------------------------------

test_that("the exact largest cluster matches every set with the set's regional counts", {
  population <- as_population(region_frame())
  for (case in region_cases()) {
    for (gap in c(3, 10, 25)) {
      label <- paste0(case$name, ", gap ", gap)
      regions <- Quorvel:::region_ids(population, region_size = case$region_size,
                                      regions = case$regions)
      last <- Quorvel:::close_successor(population, gap)
      want <- model_region_largest(case$positions, population, gap, regions$region)
      k <- length(case$positions)
      m <- seq_len(k + 1L)
      got <- Quorvel:::region_largest_cluster_null(rep(list(case$positions), length(m)),
                                                   population, last, regions, m)
      upper <- vapply(m, function(j) sum(want[seq_along(want) >= j]), numeric(1))
      lower <- vapply(m, function(j) sum(want[seq_along(want) <= j]), numeric(1))
      expect_equal(got$upper, upper, tolerance = 1e-12, label = label)
      expect_equal(got$lower, lower, tolerance = 1e-12, label = label)
    }
  }
})

test_that("largest-cluster tails repeat at any thread count and follow the resampled runs", {
  population <- as_population(human_genes)
  gap <- 50e3
  last <- Quorvel:::close_successor(population, gap)
  regions <- Quorvel:::region_ids(population)
  densest <- order(tabulate(regions$region, regions$count), decreasing = TRUE)[1:10]
  set.seed(12)
  positions <- sort(sample(which(regions$region %in% densest), 150))
  m <- 2:8
  lists <- rep(list(positions), length(m))
  runs <- lapply(c(1L, 4L), function(threads) {
    Quorvel:::region_largest_cluster_null(lists, population, last, regions, m,
                                          threads = threads)
  })
  expect_identical(runs[[1]], runs[[2]])
  exact <- runs[[1]]
  replicates <- 20000
  drawn <- Quorvel:::region_null_resample(positions, population, last, regions, replicates,
                                          seed = 8, longest = TRUE)
  items <- drawn$longest + 1L
  for (i in seq_along(m)) {
    p <- exact$upper[i]
    expect_lt(abs(mean(items >= m[i]) - p), 5 * sqrt(p * (1 - p) / replicates) + 1e-9,
              label = paste("cluster of", m[i]))
    q <- exact$lower[i]
    expect_lt(abs(mean(items <= m[i]) - q), 5 * sqrt(q * (1 - q) / replicates) + 1e-9,
              label = paste("at most", m[i]))
  }
  # A largest cluster of one item is a set without close pairs: its lower
  # tail is the count's chance of 0, from the other programme.
  count <- Quorvel:::region_null_distribution(positions, population, last, regions, 0L)
  one <- Quorvel:::region_largest_cluster_null(list(positions), population, last, regions, 1L)
  expect_equal(one$lower, count$distribution$probability[1], tolerance = 1e-12)
  expect_identical(one$upper, 1)
})

# ---- Many sets ------------------------------------------------------------------------

test_that("many sets' exact nulls are the single-set rows at any thread count", {
  population <- as_population(human_genes)
  gap <- 50e3
  last <- Quorvel:::close_successor(population, gap)
  regions <- Quorvel:::region_ids(population)
  densest <- order(tabulate(regions$region, regions$count), decreasing = TRUE)[1:10]
  set.seed(13)
  lists <- c(lapply(c(5, 40, 250), function(k) sort(sample(population$size, k))),
             lapply(c(2, 30, 200), function(k) {
               sort(sample(which(regions$region %in% densest), k))
             }))
  observed <- vapply(lists, Quorvel:::count_adjacent, 0L, population = population,
                     gap_limit = gap)
  # A count of 0 and a count well out in the upper tail among them.
  observed[2] <- 0L
  observed[5] <- observed[5] + 6L
  single <- do.call(rbind, lapply(seq_along(lists), function(s) {
    null <- Quorvel:::region_null_distribution(lists[[s]], population, last, regions,
                                               observed[s], kept = observed[s] + 1L)
    as.data.frame(null[c("upper", "lower", "log10_upper", "log10_lower", "mean", "sd",
                         "work")])
  }))
  # The batch joins shared region tables where the single run walks: the
  # same rows to rounding, and to the bit at any thread count.
  scans <- lapply(c(1L, 4L), function(threads) {
    Quorvel:::region_null_scan(lists, population, last, regions, observed, threads = threads)
  })
  expect_equal(scans[[1]], single, tolerance = 1e-12)
  expect_identical(scans[[2]], scans[[1]])
  # Tails beyond the smallest double, sought at larger tilts set by set:
  # six windows where the set takes 100 items in a row in each.
  frame <- data.frame(chromosome = "chr1",
                      start = rep(0:5 * 1e5, each = 200) + rep(0:199 * 100, 6))
  frame$end <- frame$start + 10
  deep_population <- as_population(frame)
  windows <- Quorvel:::region_ids(deep_population, region_size = 1e5)
  deep_last <- Quorvel:::close_successor(deep_population, 150)
  deep <- list(sort(as.vector(outer(51:150, 0:5 * 200, `+`))), seq(1, 1200, by = 7))
  counts <- vapply(deep, Quorvel:::count_adjacent, 0L, population = deep_population,
                   gap_limit = 150)
  rows <- Quorvel:::region_null_scan(deep, deep_population, deep_last, windows, counts,
                                     threads = 2L)
  expect_equal(rows$log10_upper[1], 6 * (log10(101) - lchoose(200, 100) / log(10)),
               tolerance = 1e-10)
  alone <- Quorvel:::region_null_distribution(deep[[1]], deep_population, deep_last, windows,
                                              counts[1], kept = counts[1] + 1L)
  expect_identical(rows$log10_upper[1], alone$log10_upper)
  expect_identical(rows$upper[2], 1)
})
