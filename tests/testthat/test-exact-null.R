# Exact null distributions: against every k-subset of small populations,
# for both nulls and all alternatives; their means against expected_pairs();
# lumped counts against full runs; the work budget's fallback; the p-value
# floor; the choice of method.

# ---- Models and fixtures -----------------------------------------------------

# The count's distribution over every k-subset of `items` (positions of the
# population), by enumeration: entry c + 1 is P(count = c).
enumerated <- function(items, k, population, gap_limit) {
  counts <- apply(matrix(utils::combn(items, k), nrow = k), 2, function(s) {
    Quorvel:::count_adjacent(sort(s), population, gap_limit)
  })
  tabulate(counts + 1L, max(k, 1L)) / length(counts)
}

# The group null by enumeration: every combination of a k_g-subset of each
# group, counted as one set.
enumerated_groups <- function(per_group, population, gap_limit) {
  counts <- vapply(group_null_sets(per_group, population), function(s) {
    Quorvel:::count_adjacent(sort(s), population, gap_limit)
  }, 0L)
  tabulate(counts + 1L, sum(per_group)) / length(counts)
}

# The programme at its plainest, in R: G[j, c + 1, b] over every layer,
# count and largest item, no lumping, no skipping.
model_programme <- function(last, layers) {
  n <- length(last)
  g <- array(0, c(layers, layers, n))
  for (b in seq_len(n)) {
    g[1, 1, b] <- 1 / n
    for (j in seq_len(layers - 1L)) {
      for (i in seq_len(b - 1L)) {
        if (last[i] < b) {
          g[j + 1, , b] <- g[j + 1, , b] + g[j, , i]
        } else {
          g[j + 1, -1, b] <- g[j + 1, -1, b] + g[j, -layers, i]
        }
      }
      g[j + 1, , b] <- g[j + 1, , b] * (j + 1) / (n - j)
    }
  }
  apply(g, c(1, 2), sum)
}

# Tail p-values of `observed` under a distribution (entry c + 1 = P(c)).
tail_p <- function(distribution, observed, alternative) {
  counts <- seq_along(distribution) - 1L
  upper <- sum(distribution[counts >= observed])
  lower <- sum(distribution[counts <= observed])
  switch(alternative, greater = upper, less = lower,
         two.sided = min(1, 2 * min(upper, lower)))
}

# Small populations for the cases: several groups; overlapping items (a long
# one reaching past its neighbour); identical items; items far apart.
fixtures <- list(
  groups = list(frame = tiny_frame(), gap = 10),
  identical = list(frame = data.frame(group = c(1, 1, 1, 1, 2, 2, 2, 3),
                                      start = c(0, 0, 0, 50, 0, 0, 90, 5),
                                      end = c(10, 10, 10, 60, 10, 10, 95, 9)),
                   gap = 5),
  gap_zero = list(frame = data.frame(group = 1, start = c(0, 5, 10, 14, 30, 31, 60),
                                     end = c(10, 12, 14, 20, 31, 40, 61)),
                  gap = 0)
)

exact_test <- function(items, frame, gap, ...) {
  pair_test(items, frame, gap_limit = gap, progress = FALSE, ...)
}

# ---- The exact distribution ----------------------------------------------------

test_that("the population null of every size is enumeration's, as is each p-value", {
  for (name in names(fixtures)) {
    fixture <- fixtures[[name]]
    population <- as_population(fixture$frame)
    n <- population$size
    for (k in 2:n) {
      want <- enumerated(seq_len(n), k, population, fixture$gap)
      # Sets whose count is low, middling and the highest possible.
      for (items in list(seq_len(k), n - k + seq_len(k), seq(1, n, length.out = k))) {
        items <- unique(round(items))
        if (length(items) < k) next
        test <- exact_test(items, fixture$frame, fixture$gap, alternative = "less")
        label <- sprintf("%s, k = %d, items %s", name, k, paste(items, collapse = " "))
        got <- test$null_distribution
        expect_false(attr(got, "lumped"), label = label)
        expect_equal(got$probability, want[seq_len(nrow(got))], tolerance = 1e-13,
                     label = label)
        expect_equal(sum(want[-seq_len(nrow(got))]), 0, label = label)
        observed <- unname(test$statistic)
        for (alternative in c("greater", "less", "two.sided")) {
          p <- exact_test(items, fixture$frame, fixture$gap,
                          alternative = alternative)$p.value
          expect_equal(p, tail_p(want, observed, alternative), tolerance = 1e-13,
                       label = paste(label, alternative))
        }
        counts <- seq_along(want) - 1
        expect_equal(unname(test$estimate[["mean of null counts"]]), sum(counts * want),
                     tolerance = 1e-13, label = label)
        expect_equal(test$null_sd, sqrt(sum(counts^2 * want) - sum(counts * want)^2),
                     tolerance = 1e-10, label = label)
      }
    }
  }
})

test_that("the group null is enumeration's over the set's groups", {
  cases <- list(list(fixture = "groups", items = c(1, 2, 3, 6, 7)),
                list(fixture = "groups", items = c(1, 4, 5, 6, 7, 8, 9)),
                list(fixture = "identical", items = c(1, 2, 3, 5, 6)),
                list(fixture = "identical", items = c(1, 4, 5, 8)),
                list(fixture = "gap_zero", items = c(1, 2, 3, 5, 6)))
  for (case in cases) {
    fixture <- fixtures[[case$fixture]]
    population <- as_population(fixture$frame)
    positions <- population$position[case$items]
    per_group <- tabulate(population$group[positions], length(population$groups))
    want <- enumerated_groups(per_group, population, fixture$gap)
    label <- paste(case$fixture, paste(case$items, collapse = " "))
    for (alternative in c("greater", "less", "two.sided")) {
      test <- exact_test(case$items, fixture$frame, fixture$gap, null = "group",
                         alternative = alternative)
      got <- test$null_distribution
      expect_equal(got$probability, want[seq_len(nrow(got))], tolerance = 1e-13,
                   label = label)
      expect_equal(test$p.value, tail_p(want, unname(test$statistic), alternative),
                   tolerance = 1e-13, label = paste(label, alternative))
    }
    sizes <- stats::setNames(per_group, population$groups)
    expect_equal(unname(test$estimate[["mean of null counts"]]),
                 expected_pairs(population, sizes, fixture$gap), tolerance = 1e-13,
                 label = label)
  }
})

test_that("the programme gives the plain model's every layer at once", {
  for (name in names(fixtures)) {
    fixture <- fixtures[[name]]
    population <- as_population(fixture$frame)
    last <- Quorvel:::close_successor(population, fixture$gap)
    n <- population$size
    want <- model_programme(last, n)
    # Every count kept: no lump anywhere.
    got <- Quorvel:::exact_layers(last, rep(n, n))
    for (j in seq_len(n)) {
      at <- got$offset[j] + seq_len(got$kept[j])
      expect_equal(got$values[at], want[j, seq_len(got$kept[j])], tolerance = 1e-14,
                   label = paste(name, "layer", j))
    }
  }
})

test_that("lumped counts are the full run's tail, with its moments", {
  population <- as_population(genes)
  last <- Quorvel:::close_successor(population, 50000)
  full <- Quorvel:::exact_layers(last, rep(60L, 60L))
  # Needs that vary along the layers, as a scan's observed counts do.
  need <- integer(60)
  need[c(5, 12, 30, 45, 60)] <- c(2L, 7L, 3L, 9L, 1L)
  lumped <- Quorvel:::exact_layers(last, need)
  expect_identical(lumped$kept, pmin(rev(cummax(rev(pmax(need, 1L)))), seq_len(60)))
  for (j in c(2, 5, 12, 13, 30, 44, 45, 60)) {
    kept <- lumped$kept[j]
    p <- full$values[full$offset[j] + seq_len(full$kept[j])]
    got <- lumped$values[lumped$offset[j] + seq_len(kept + 3L)]
    counts <- seq_along(p) - 1
    tail <- counts >= kept
    label <- paste("layer", j)
    expect_equal(got[seq_len(kept)], p[seq_len(kept)], tolerance = 1e-13, label = label)
    expect_equal(got[kept + 1:3], c(sum(p[tail]), sum(counts[tail] * p[tail]),
                                    sum(counts[tail]^2 * p[tail])), tolerance = 1e-12,
                 label = label)
  }
})

test_that("exact scan rows are the exact tests of their sets, means expected_pairs()", {
  population <- as_population(genes)
  set.seed(4)
  sets <- list(clustered = clustered_genes, small = sample(3000, 6),
               medium = sample(3000, 30), dense = which(genes$group == "chr1")[1:60],
               same_size = sample(3000, 30))
  for (null in c("population", "group")) {
    for (alternative in c("greater", "less", "two.sided")) {
      scan <- pair_scan(sets, population, gap_limit = 50000, alternative = alternative,
                        null = null, progress = FALSE)
      expect_identical(attr(scan, "method"), "exact")
      expect_null(scan$method)
      for (name in names(sets)) {
        row <- scan[scan$set == name, ]
        test <- pair_test(sets[[name]], population, 50000, alternative = alternative,
                          null = null, progress = FALSE)
        label <- paste(null, alternative, name)
        expect_equal(row$p_value, test$p.value, tolerance = 1e-12, label = label)
        expect_equal(row$null_sd, test$null_sd, tolerance = 1e-12, label = label)
        expect_equal(row$null_mean, row$expected, tolerance = 1e-12, label = label)
        expect_equal(row$z, test$z, tolerance = 1e-12, label = label)
      }
    }
  }
})

# ---- Large sets ------------------------------------------------------------------

test_that("lines with a known count are exact for sets up to the whole line", {
  # 8,000 items 10 apart at a gap limit of 1: no pair can be close, so the
  # count is 0 for sure at every size; with every item close to every
  # other, a set of k items has k - 1 pairs for sure.
  apart <- data.frame(chr = "chr1", start = 10 * (1:8000), end = 10 * (1:8000))
  for (k in c(1100L, 2000L, 8000L)) {
    expect_message(test <- pair_test(rows(seq_len(k)), apart, gap_limit = 1),
                   class = "quorvel_message_untestable")
    label <- paste(k, "items, none close")
    # No pair is possible under the null: untestable, as in a scan.
    expect_identical(test$p.value, NA_real_, label = label)
    expect_equal(sum(test$null_distribution$probability), 1, tolerance = 1e-12,
                 label = label)
    expect_equal(test$null_distribution$probability[1], 1, tolerance = 1e-12,
                 label = label)
  }
  together <- data.frame(chr = "chr1", start = 1:200, end = 1:200)
  for (k in c(150L, 200L)) {
    test <- pair_test(rows(seq_len(k)), together, gap_limit = 1000)
    label <- paste(k, "items, all close")
    null <- test$null_distribution
    expect_equal(null$probability[null$count == k - 1L], 1, tolerance = 1e-12,
                 label = label)
    expect_equal(unname(test$estimate[1]), k - 1, tolerance = 1e-12, label = label)
    expect_equal(test$p.value, 1, tolerance = 1e-12, label = label)
  }
})

test_that("large sets under the group null keep the mean and agree with resampling", {
  genome <- suppressMessages(as_population(human_genes))
  on_chr1 <- human_genes$symbol[human_genes$chr == "chr1"]
  set <- withr::with_seed(2, sample(on_chr1, 1400))
  exact <- pair_test(set, genome, 50000, null = "group")
  expect_equal(unname(exact$estimate[1]),
               expected_pairs(genome, c(chr1 = 1400L), 50000), tolerance = 1e-10)
  expect_equal(sum(exact$null_distribution$probability), 1, tolerance = 1e-12)
  resampled <- pair_test(set, genome, 50000, null = "group", method = "resample",
                         replicates = 4000, seed = 1)
  # 4,000 replicates: the resampled p-value's sd is at most 0.008.
  expect_lt(abs(exact$p.value - resampled$p.value), 0.04)
})

test_that("tails far below the smallest double keep their digits under both nulls", {
  # Items close only to the next one: a set of 250 items in a row has 249
  # pairs, the most any 250 items can have, with probability
  # (n - k + 1) / choose(n, k), about 1.7e-324 for 2,000 items.
  line <- data.frame(chr = "chr1", start = 10 * (1:2000), end = 10 * (1:2000) + 5)
  population <- as_population(line)
  last <- Quorvel:::close_successor(population, 6)
  k <- 250L
  want <- (log(2000 - k + 1) - lchoose(2000, k)) / log(10)
  population_null <- Quorvel:::exact_population_null(population, last, k, k - 1L)
  runs <- Quorvel:::set_runs(rep(1L, k), seq_len(k), population)
  group_null <- Quorvel:::exact_group_null(population, last, runs, k - 1L)
  for (null in list(population = population_null, group = group_null)) {
    expect_equal(null$log10_upper, want, tolerance = 1e-12)
    expect_equal(null$upper, 0)
  }
})

# Pairs of items 5 bases apart and 10^5 from the next pair: at a gap of 100
# a set of the first k items (k / 2 whole pairs) has the most pairs any k
# items can have, with probability choose(4000, k / 2) / choose(8000, k).
pairs_population <- function(pairs = 4000L) {
  starts <- as.vector(rbind((seq_len(pairs) - 1) * 1e5, (seq_len(pairs) - 1) * 1e5 + 15))
  as_population(data.frame(id = paste0("g", seq_along(starts)), chromosome = "chr1",
                           start = starts, end = starts + 10))
}

test_that("tails at any depth are exact, deeper than any one tilt holds", {
  population <- pairs_population()
  # 600 and 800 items: 1e-463 and 1e-565, past the first tilt's reach;
  # under the group null (one group) the same.
  for (k in c(200L, 600L, 800L)) {
    want <- (lchoose(4000, k / 2) - lchoose(8000, k)) / log(10)
    for (null in c("population", "group")) {
      test <- pair_test(paste0("g", seq_len(k)), population, 100, null = null)
      expect_equal(test$log10_p, want, tolerance = 1e-9, label = paste(k, null))
      expect_identical(test$p_floored, k > 200L, label = paste(k, null))
    }
  }
  # A scan orders such sets by their log10 p.
  sets <- list(k400 = paste0("g", 1:400), k800 = paste0("g", 1:800),
               k600 = paste0("g", 1:600))
  scan <- pair_scan(sets, population, 100, max_size = 1000)
  expect_identical(scan$set, c("k800", "k600", "k400"))
})

test_that("the long-double tail is the closed form where no tilt reaches", {
  population <- pairs_population()
  # The programme on its own, every layer's total checked against
  # choose(n, j).
  last <- Quorvel:::close_successor(population, 100)
  expect_equal(Quorvel:::exact_long_tail(last, 300L, 150L, call = NULL) * log10(2),
               (lchoose(4000, 150) - lchoose(8000, 300)) / log(10), tolerance = 1e-11)
  skip_on_covr()
  # 1,600 items: 1e-869, past what any tilt of the double programme holds
  # beside its bulk; the long-double programme counts that one tail.
  test <- pair_test(paste0("g", 1:1600), population, 100)
  expect_equal(test$log10_p, (lchoose(4000, 800) - lchoose(8000, 1600)) / log(10),
               tolerance = 1e-9)
})

test_that("random chr1 sets far out in the tail have their exact log10 p", {
  skip_on_covr()
  # Reference values from an independent programme.
  genome <- as_population(human_genes)
  chr1 <- human_genes$symbol[human_genes$chromosome == "chr1"]
  withr::local_options(quorvel.exact_seconds = Inf)
  for (case in list(list(k = 1050L, want = -338.365395), list(k = 1400L, want = -572.444484))) {
    set <- withr::with_seed(1, sample(chr1, case$k))
    test <- pair_test(set, genome, 50000)
    expect_equal(test$log10_p, case$want, tolerance = 1e-9, label = case$k)
  }
})

test_that("a tail that holds every count is 1 exactly", {
  population <- pairs_population(200L)
  # No close pair: P(count >= 0) is 1, its log10 0, under both nulls.
  far <- paste0("g", seq(1, 399, by = 2))
  for (null in c("population", "group")) {
    test <- pair_test(far[1:50], population, 100, null = null)
    expect_identical(test$p.value, 1, label = null)
    expect_identical(test$log10_p, 0, label = null)
    scan <- pair_scan(list(a = far[1:50], b = far[51:90]), population, 100, null = null)
    expect_identical(scan$log10_p, c(0, 0), label = null)
  }
  # The most pairs 20 items can hold: P(count <= 10) is 1.
  less <- pair_test(paste0("g", 1:20), population, 100, alternative = "less")
  expect_identical(less$p.value, 1)
})

# ---- The p-value floor ------------------------------------------------------------

test_that("a p-value below the smallest double is that bound, flagged", {
  # 400 items a step apart (all close at gap 10), then 2600 far apart: a
  # set of 300 of the close items has 299 pairs, about 1e-334 by chance.
  frame <- data.frame(group = 1, start = c(seq_len(400), 1e4 * seq_len(2600)))
  frame$end <- frame$start
  test <- pair_test(1:300, frame, gap_limit = 10, progress = FALSE)
  expect_identical(test$p.value, .Machine$double.xmin)
  expect_true(test$p_floored)
  floored <- "below the smallest positive double"
  expect_match(capture.output(print(test)), floored, all = FALSE)
  scan <- pair_scan(list(close = 1:300, far = 401:700), frame, gap_limit = 10,
                    progress = FALSE)
  expect_identical(scan$p_value[scan$set == "close"], .Machine$double.xmin)
  expect_identical(attr(scan, "p_floored"), "close")
  expect_match(capture.output(print(scan)), floored, all = FALSE)
  # log10_p keeps the digits the bound loses, the same in test and scan,
  # and the print gives the p-value from it.
  expect_lt(test$log10_p, -320)
  expect_equal(scan$log10_p[scan$set == "close"], test$log10_p, tolerance = 1e-12)
  shown <- sprintf("exact p-value: %.2fe%d", 10^(test$log10_p - floor(test$log10_p)),
                   as.integer(floor(test$log10_p)))
  expect_match(capture.output(print(test)), shown, all = FALSE, fixed = TRUE)
  # Rows go by log10 p, which goes on below the bound.
  deep <- pair_scan(list(a = 1:300, b = 1:260, c = 1:280), frame, gap_limit = 10,
                    progress = FALSE)
  expect_false(is.unsorted(deep$log10_p))
  expect_identical(deep$set, c("a", "c", "b"))
  # Not floored when it need not be.
  expect_false(pair_test(401:420, frame, gap_limit = 10, progress = FALSE)$p_floored)
})

# ---- The work budget -------------------------------------------------------------

test_that("sets over the work budget are resampled, and say so", {
  population <- as_population(genes)
  set.seed(5)
  sets <- list(clustered = clustered_genes, small = sample(3000, 6),
               large = sample(3000, 200))
  # Budgets between the large set's work (8.6e6 state updates for the
  # population null, 8.2e5 for the group null) and the others' (at most
  # 1.6e6 and 1.1e5).
  budgets <- c(population = 3e6, group = 4e5)
  old <- options(quorvel.exact_budget = budgets[["population"]])
  on.exit(options(old), add = TRUE)
  for (null in c("population", "group")) {
    options(quorvel.exact_budget = budgets[[null]])
    expect_message(scan <- pair_scan(sets, population, gap_limit = 50000, null = null,
                                     seed = 9, method = "exact", progress = FALSE),
                   "more than the work budget", class = "quorvel_message_budget", label = null)
    expect_identical(attr(scan, "method"), c("exact", "resample"))
    expect_identical(scan$method[match(names(sets), scan$set)],
                     c("exact", "exact", "resample"), label = null)
    expect_identical(attr(scan, "replicates"), 9999L)
    expect_match(capture.output(print(scan)), "1 over the work budget resampled",
                 all = FALSE, fixed = TRUE)
    resampled <- pair_scan(sets, population, gap_limit = 50000, null = null, seed = 9,
                           method = "resample", progress = FALSE)
    columns <- c("observed", "expected", "null_mean", "null_sd", "z", "p_value")
    expect_identical(as.list(scan[scan$set == "large", columns]),
                     as.list(resampled[resampled$set == "large", columns]), label = null)
  }
  # Every set over the budget: every row, the attribute and the print say
  # the scan was resampled.
  options(quorvel.exact_budget = 0)
  expect_message(scan <- pair_scan(sets, population, gap_limit = 50000, seed = 9,
                                   method = "exact", progress = FALSE),
                 class = "quorvel_message_budget")
  expect_identical(attr(scan, "method"), "resample")
  expect_identical(scan$method, rep("resample", 3L))
  expect_match(capture.output(print(scan)), "all 3 sets over the work budget",
               all = FALSE, fixed = TRUE)
  # Memory bounds it too: a limit below the large set's vectors alone
  # (1.7e5 bytes; the others' at most 3.3e4).
  options(quorvel.exact_budget = 1e10, quorvel.exact_memory = 1e5)
  expect_message(scan <- pair_scan(sets, population, gap_limit = 50000, seed = 9,
                                   method = "exact", progress = FALSE),
                 "of memory", class = "quorvel_message_budget")
  expect_identical(scan$method[match(names(sets), scan$set)], c("exact", "exact", "resample"))
  options(quorvel.exact_memory = NULL)
  options(quorvel.exact_budget = budgets[["population"]])
  expect_message(test <- pair_test(sets$large, population, 50000, progress = FALSE),
                 "more than the work budget")
  expect_identical(test$null_method, "resample")
  expect_match(test$method, "exceeded the work budget", fixed = TRUE)
})

# ---- The method ---------------------------------------------------------------------

test_that("method alone chooses the null; replicates default to 9,999 when resampled", {
  population <- as_population(genes)
  sets <- list(clustered = clustered_genes, other = 101:140)
  # A seed or replicates without `method` no longer resample.
  expect_message(seeded <- pair_test(clustered_genes, genes, 50000, seed = 3,
                                     progress = FALSE),
                 class = "quorvel_message_unused")
  expect_identical(seeded$null_method, "exact")
  expect_identical(seeded$p.value, pair_test(clustered_genes, genes, 50000,
                                             progress = FALSE)$p.value)
  expect_message(scan <- pair_scan(sets, population, 50000, replicates = 99, seed = 2,
                                   progress = FALSE),
                 class = "quorvel_message_unused")
  expect_identical(attr(scan, "method"), "exact")
  set.seed(8)
  by_seed <- pair_test(clustered_genes, genes, 50000, method = "resample",
                       replicates = 99, progress = FALSE)
  expect_identical(by_seed$null_method, "resample")
  by_default <- pair_test(clustered_genes, genes, 50000, method = "resample", seed = 3,
                          progress = FALSE)
  expect_identical(by_default$replicates, 9999L)
  expect_identical(attr(pair_scan(sets, population, 50000, method = "resample", seed = 2,
                                  progress = FALSE), "replicates"), 9999L)

  exact <- pair_test(clustered_genes, genes, 50000, progress = FALSE)
  expect_identical(exact$null_method, "exact")
  expect_identical(exact$replicates, NA_integer_)
  expect_identical(exact$seed, NA_integer_)
  expect_null(exact$null)
  expect_identical(names(exact$null_distribution), c("count", "probability"))
  expect_identical(names(by_seed$null_distribution), c("count", "frequency"))
  expect_identical(sum(by_seed$null_distribution$frequency), 99)
  expect_match(capture.output(print(exact)), "from the exact null distribution",
               all = FALSE)
  # An exact p-value far below the machine epsilon is printed as it is.
  tiny <- capture.output(print(pair_test(gene_families$HOX, human_genes, 50000,
                                         progress = FALSE)))
  expect_match(tiny, "^exact p-value: 2.7e-83$", all = FALSE)
  expect_match(capture.output(print(summary(exact))), "null (exact", fixed = TRUE,
               all = FALSE)
  expect_identical(as.data.frame(exact)$method, "exact")
  exact_scan <- pair_scan(sets, population, 50000, progress = FALSE)
  expect_identical(attr(exact_scan, "replicates"), NA_integer_)
  expect_match(capture.output(print(exact_scan))[2], "exact, alternative: greater",
               fixed = TRUE)
})

test_that("a bad method is a classed error, unused resampling arguments a message", {
  run <- function(...) pair_test(clustered_genes, genes, 50000, progress = FALSE, ...)
  scan <- function(...) {
    pair_scan(list(a = clustered_genes), genes, 50000, progress = FALSE, ...)
  }
  expect_error(run(method = "bootstrap"),
               "`method` must be one of \"exact\", \"resample\", not \"bootstrap\".",
               fixed = TRUE, class = "quorvel_error")
  expect_error(scan(method = NA), "`method` must be one of", fixed = TRUE,
               class = "quorvel_error")
  cases <- list(list(args = list(replicates = 99), message = "`replicates` was not used"),
                list(args = list(seed = 1), message = "`seed` was not used"),
                list(args = list(replicates = 99, seed = 1),
                     message = "`replicates` and `seed` were not used"))
  for (case in cases) {
    for (f in list(run, scan)) {
      # One message, and no warning: nothing is wrong with the call.
      expect_no_warning(
        expect_message(do.call(f, case$args), case$message, fixed = TRUE,
                       class = "quorvel_message_unused")
      )
    }
  }
  expect_identical(tryCatch(run(method = "ex", seed = 1), message = conditionCall)[[1]],
                   as.name("pair_test"))
  # The valid variants stay silent.
  expect_silent(run(method = "exact"))
  expect_silent(run(method = "resample", replicates = 9, seed = 1))
  expect_silent(scan())
})

test_that("a failed check or allocation of the programme names the user's call", {
  # The engine as it answers when a layer fails its check, or an allocation
  # fails: the errors must be classed and point at pair_test() or pair_scan().
  ns <- asNamespace("Quorvel")
  real <- get("engine_call", ns)
  answers <- list(
    failed = list(values = NULL, bytes = 0,
                  failed = c(layer = 12, mass = 1, found = 0.5, expected = 1)),
    memory = list(values = NULL, bytes = 2^33, failed = NULL))
  population <- as_population(genes)
  for (kind in names(answers)) {
    fake <- function(routine, ...) {
      if (identical(routine, ns$C_exact_layers)) answers[[kind]] else real(routine, ...)
    }
    unlockBinding("engine_call", ns)
    assign("engine_call", fake, ns)
    test <- tryCatch(pair_test(clustered_genes, population, 50000), error = identity)
    scan <- tryCatch(pair_scan(list(a = clustered_genes), population, 50000, progress = FALSE),
                     error = identity)
    assign("engine_call", real, ns)
    lockBinding("engine_call", ns)
    class <- if (kind == "failed") "quorvel_error_exact" else "quorvel_error_memory"
    expect_s3_class(test, class)
    expect_s3_class(scan, class)
    expect_identical(conditionCall(test)[[1]], quote(pair_test))
    expect_identical(conditionCall(scan)[[1]], quote(pair_scan))
  }
})
