# The largest-cluster test: the observed largest cluster of a set; its
# exact tails against every k-subset of small populations under both nulls;
# against resampling of real sets; the clusters' shared p-values; and the
# p-values of resampled tests and scans, from the engine's longest runs.

# ---- Models and fixtures -----------------------------------------------------

# Thirteen items on three groups, for a gap limit of 10: runs of close
# items of several lengths, a long end on group a that reaches past its
# neighbour (so closeness does not nest there), and a group of one item.
largest_frame <- function() {
  data.frame(group = c(rep("a", 6), rep("b", 6), "c"),
             start = c(0, 8, 12, 20, 45, 52, 0, 30, 38, 46, 54, 90, 0),
             end = c(5, 30, 16, 24, 48, 56, 4, 33, 41, 49, 57, 95, 3))
}

# The largest cluster of every combination drawn from `choices` (a list of
# k_g-subsets per group, or one list for the population), by the
# package's closeness of neighbours and nothing else.
largest_of <- function(s, population, gap_limit) {
  close <- Quorvel:::close_neighbours(sort(s), population, gap_limit)
  run <- 1L
  best <- 1L
  for (x in close) {
    run <- if (x) run + 1L else 1L
    best <- max(best, run)
  }
  best
}

enumerated_population <- function(n, k, population, gap_limit) {
  apply(matrix(utils::combn(n, k), nrow = k), 2, largest_of, population, gap_limit)
}

enumerated_groups <- function(per_group, population, gap_limit) {
  vapply(group_null_sets(per_group, population), largest_of, 0L, population, gap_limit)
}

# Random k-sets of a population's positions, `draws` of them, each drawn
# with sample() (within each group at the set's count there, for the group
# null), and their largest clusters.
resampled_largest <- function(population, gap_limit, draws, k = NULL, per_group = NULL) {
  vapply(seq_len(draws), function(i) {
    s <- if (is.null(per_group)) sample.int(population$size, k) else {
      unlist(lapply(which(per_group > 0L), function(g) {
        population$group_first[g] - 1L + sample.int(population$group_size[g], per_group[g])
      }))
    }
    Quorvel:::largest_cluster(sort(s), population, gap_limit)
  }, 0L)
}

# ---- The observed largest cluster --------------------------------------------

test_that("a set's largest cluster counts the items of its longest close run", {
  population <- as_population(largest_frame())
  cases <- list(
    list(set = integer(0), largest = 0L),
    list(set = 5L, largest = 1L),
    # 1, 3 and 4: close through 1's long end; 5 is 21 past 4.
    list(set = c(1L, 3L, 4L, 5L), largest = 3L),
    # The last item of group a and the first of b are not close.
    list(set = c(5L, 6L, 7L), largest = 2L),
    list(set = c(8L, 9L, 10L, 11L, 12L), largest = 4L),
    list(set = c(1L, 6L, 7L, 12L, 13L), largest = 1L),
    list(set = c(1L, 2L, 3L, 4L, 8L, 9L, 10L, 11L), largest = 4L)
  )
  for (case in cases) {
    expect_identical(Quorvel:::largest_cluster(case$set, population, 10), case$largest,
                     label = paste(case$set, collapse = " "))
  }
})

# ---- Exact tails against enumeration -----------------------------------------

test_that("population-null tails are those of every k-subset, for every size and run", {
  population <- as_population(largest_frame())
  n <- population$size
  last <- Quorvel:::close_successor(population, 10)
  # Every size and every run from 1 to one past the size, in one call.
  grid <- expand.grid(k = seq_len(n), m = 1:8)
  grid <- grid[grid$m <= grid$k + 1L, ]
  tails <- Quorvel:::largest_cluster_null(population, last, grid$k, grid$m, "population")
  by_size <- lapply(seq_len(n), function(k) enumerated_population(n, k, population, 10))
  want_upper <- mapply(function(k, m) mean(by_size[[k]] >= m), grid$k, grid$m)
  want_lower <- mapply(function(k, m) mean(by_size[[k]] <= m), grid$k, grid$m)
  expect_equal(tails$upper, want_upper, tolerance = 1e-12)
  expect_equal(tails$lower, want_lower, tolerance = 1e-12)
  # The only clusters of four are items 1 to 4 and 8 to 11.
  at <- which(grid$k == 4L & grid$m == 4L)
  expect_equal(tails$upper[at], 2 / choose(13, 4), tolerance = 1e-14)
})

test_that("group-null tails are those of every combination of per-group subsets", {
  population <- as_population(largest_frame())
  last <- Quorvel:::close_successor(population, 10)
  # Counts on groups a, b, c: one group alone, two, a single item on a
  # group, and all three.
  profiles <- list(c(4L, 0L, 0L), c(3L, 3L, 0L), c(2L, 5L, 1L), c(5L, 1L, 1L),
                   c(6L, 4L, 0L))
  sets <- list()
  for (counts in profiles) {
    largest <- enumerated_groups(counts, population, 10)
    for (m in 1:7) sets[[length(sets) + 1L]] <- list(counts = counts, m = m, null = largest)
  }
  # Each set as positions with those counts, for set_runs().
  positions <- lapply(sets, function(s) {
    unlist(lapply(seq_along(s$counts), function(g) {
      population$group_first[g] - 1L + seq_len(s$counts[g])
    }))
  })
  set <- rep(seq_along(sets), lengths(positions))
  runs <- Quorvel:::set_runs(set, unlist(positions), population)
  size <- vapply(sets, function(s) sum(s$counts), 0L)
  m <- vapply(sets, `[[`, 0L, "m")
  tails <- Quorvel:::largest_cluster_null(population, last, size, m, "group", runs)
  expect_equal(tails$upper, vapply(sets, function(s) mean(s$null >= s$m), 0),
               tolerance = 1e-12)
  expect_equal(tails$lower, vapply(sets, function(s) mean(s$null <= s$m), 0),
               tolerance = 1e-12)
})

test_that("the engine's tails add to one on either side and refuse a bad line", {
  population <- as_population(largest_frame())
  n <- population$size
  last <- Quorvel:::close_successor(population, 10)
  tails <- Quorvel:::largest_cluster_many(last, n, 3L)[[1L]]
  expect_equal(tails$upper + tails$below, rep(1, n), tolerance = 1e-14)
  expect_identical(tails$upper[1:2], c(0, 0))
  bad <- list(
    list(what = "more layers than items", last = last, layers = n + 1L, first = 1L,
         items = n, error = "at most as many layers as items"),
    list(what = "a line out of order", last = rev(last), layers = 3L, first = 1L,
         items = n, error = "must be in"),
    list(what = "a stretch past the items", last = last, layers = 2L, first = n,
         items = 2L, error = "must lie among"),
    list(what = "a stretch a close successor leaves", last = last, layers = 2L,
         first = 1L, items = 2L, error = "lies past its items")
  )
  for (case in bad) {
    expect_error(Quorvel:::largest_cluster_many(case$last, case$layers, 3L, case$first,
                                                case$items),
                 case$error, label = case$what)
  }
})

test_that("a programme over a group is the one over that group's items alone", {
  population <- as_population(largest_frame())
  last <- Quorvel:::close_successor(population, 10)
  groups <- seq_along(population$group_size)
  first <- population$group_first
  items <- population$group_size
  together <- Quorvel:::largest_cluster_many(last, items, rep(2L, length(groups)), first,
                                             items)
  for (g in groups) {
    on <- first[g] - 1L + seq_len(items[g])
    alone <- Quorvel:::largest_cluster_many(last[on] - first[g] + 1L, items[g], 2L)[[1L]]
    expect_identical(together[[g]], alone, label = population$groups[g])
  }
})

test_that("no cluster of two is no close pair: the pair-count programme, to its digits", {
  # P(largest <= 1) = P(count = 0) and P(largest >= 2) = P(count >= 1), on
  # the genome at 50 kb, where the no-pair chance of 2,000 genes is 5.6e-127.
  genome <- suppressMessages(as_population(human_genes))
  last <- Quorvel:::close_successor(genome, 50000)
  size <- c(2L, 300L, 2000L)
  largest <- Quorvel:::largest_cluster_null(genome, last, size, rep(1L, 3), "population")
  pairs <- Quorvel:::exact_population_null(genome, last, size, integer(3))
  expect_equal(largest$lower, pairs$lower, tolerance = 1e-12)
  expect_lt(largest$lower[3], 1e-120)
  at_two <- Quorvel:::largest_cluster_null(genome, last, size, rep(2L, 3), "population")
  one_pair <- Quorvel:::exact_population_null(genome, last, size, rep(1L, 3))
  expect_equal(at_two$upper, one_pair$upper, tolerance = 1e-12)
  # The group null of the olfactory receptors, a product over 20-odd groups.
  or <- sort(Quorvel:::resolve_items(gene_families$olfactory_receptors, genome,
                                     at_least = 2L))
  runs <- Quorvel:::set_runs(rep(1L, length(or)), or, genome)
  grouped <- Quorvel:::largest_cluster_null(genome, last, length(or), 1L, "group", runs)
  expect_equal(grouped$lower, Quorvel:::exact_group_null(genome, last, runs, 0L)$lower,
               tolerance = 1e-12)
})

# ---- Against resampling of a real set ---------------------------------------------

test_that("exact tails match the frequencies of resampled HOX-sized sets at 50 kb", {
  genome <- suppressMessages(as_population(human_genes))
  last <- Quorvel:::close_successor(genome, 50000)
  hox <- sort(Quorvel:::resolve_items(gene_families$HOX, genome, at_least = 2L))
  k <- length(hox)
  per_group <- tabulate(genome$group[hox], length(genome$groups))
  runs <- Quorvel:::set_runs(rep(1L, k), hox, genome)
  set.seed(20)
  draws <- 4000L
  nulls <- list(
    population = resampled_largest(genome, 50000, draws, k = k),
    group = resampled_largest(genome, 50000, draws, per_group = per_group)
  )
  # Tails from 0.37 down to 4e-4 (where 4,000 draws see one or two).
  cases <- data.frame(null = c("population", "population", "group", "group"),
                      m = c(2L, 3L, 2L, 3L))
  for (i in seq_len(nrow(cases))) {
    null_type <- cases$null[i]
    m <- cases$m[i]
    exact <- Quorvel:::largest_cluster_null(genome, last, k, m, null_type, runs)
    frequency <- mean(nulls[[null_type]] >= m)
    sd <- sqrt(exact$upper * (1 - exact$upper) / draws)
    expect_lt(abs(frequency - exact$upper), 4.5 * sd + 1 / draws,
              label = paste(null_type, m))
    if (m == 2L) expect_gt(exact$upper, 10 / draws)
  }
  # HOX itself: one cluster of 11, far out in both nulls.
  expect_identical(Quorvel:::largest_cluster(hox, genome, 50000), 11L)
  observed <- Quorvel:::largest_cluster_null(genome, last, k, 11L, "population")$upper
  expect_lt(observed, 1e-15)
})

# ---- Clusters' p-values ----------------------------------------------------------

test_that("clusters of one size share the tail of a cluster at least that large", {
  population <- as_population(largest_frame())
  last <- Quorvel:::close_successor(population, 10)
  sizes <- c(2L, 4L, 2L, 1L, 3L)
  p <- Quorvel:::cluster_p_values(population, last, 10L, sizes, "population")
  direct <- Quorvel:::largest_cluster_null(population, last, rep(10L, 3), 2:4,
                                           "population")$upper
  expect_identical(p, c(direct[1], direct[3], direct[1], 1, direct[2]))
  expect_true(all(diff(p[order(sizes)]) <= 0))
  # The group null takes the set's own runs on groups.
  set <- c(1:4, 8:11, 13L)
  runs <- Quorvel:::set_runs(rep(1L, length(set)), set, population)
  by_group <- Quorvel:::cluster_p_values(population, last, length(set), c(4L, 2L), "group",
                                         runs)
  whole <- Quorvel:::largest_cluster_null(population, last, c(9L, 9L), c(4L, 2L), "group",
                                          rbind(transform(runs, set = 1L),
                                                transform(runs, set = 2L)))$upper
  expect_identical(by_group, whole)
  expect_identical(Quorvel:::cluster_p_values(population, last, 5L, integer(0), "group",
                                              runs), numeric(0))
})

test_that("tests and scans report the largest cluster's exact p-value alike", {
  genome <- as_population(human_genes)
  hox <- gene_families$HOX
  for (null in c("population", "group")) {
    test <- pair_test(hox, genome, 50000, null = null)
    scan <- pair_scan(list(hox = hox, other = human_genes$symbol[seq(1, 4000, by = 40)]),
                      genome, 50000, null = null)
    label <- null
    expect_identical(test$largest_cluster, 11L, label = label)
    expect_identical(scan$largest[scan$set == "hox"], 11L, label = label)
    expect_equal(scan$largest_p[scan$set == "hox"], test$largest_cluster_p, tolerance = 1e-12,
                 label = label)
    # The largest cluster's p-value is its clusters' at that size; clusters
    # of one size share theirs, and a smaller size is less surprising.
    clusters <- test$clusters
    expect_equal(clusters$p_value[clusters$items == 11L][1], test$largest_cluster_p,
                 label = label)
    by_size <- tapply(clusters$p_value, clusters$items, function(p) length(unique(p)))
    expect_true(all(by_size == 1L), label = label)
    expect_false(is.unsorted(-tapply(clusters$p_value, clusters$items, unique)), label = label)
    expect_match(capture.output(print(test)), "largest cluster: 11 items", all = FALSE)
  }
})

test_that("a largest-cluster tail below the smallest double is held as that bound, not 0", {
  # 300 consecutive items of 2,000, each close to the next only: P(largest
  # cluster >= 300) = 1701 / choose(2000, 300), about 1e-362.
  at <- seq(1, by = 100, length.out = 2000)
  line <- as_population(data.frame(chromosome = "chr1", start = at, end = at + 10,
                                   id = paste0("g", 1:2000)))
  members <- paste0("g", 101:400)
  for (null in c("population", "group")) {
    test <- suppressMessages(pair_test(members, line, 150, null = null))
    expect_identical(test$largest_cluster, 300L, label = null)
    expect_identical(test$largest_cluster_p, .Machine$double.xmin, label = null)
    expect_match(paste(capture.output(print(test)), collapse = "\n"),
                 "largest cluster: 300 items, p-value < 2.2e-308", fixed = TRUE)
  }
  scan <- pair_scan(list(run = members, spread = paste0("g", seq(1, 2000, by = 7))), line, 150,
                    progress = FALSE)
  expect_identical(scan$largest_p[scan$set == "run"], .Machine$double.xmin)
  expect_true(all(scan$largest_p_adjusted > 0))
})

test_that("a scan's largest-cluster p-values are the same on one thread or two", {
  genome <- as_population(human_genes)
  sets <- list(hox = gene_families$HOX,
               or = human_genes$symbol[grepl("^OR[0-9]", human_genes$symbol)][1:120],
               spread = human_genes$symbol[seq(1, 19000, by = 97)])
  on <- function(threads) {
    withr::local_options(quorvel.threads = threads)
    pair_scan(sets, genome, 50000)[c("set", "largest", "largest_p")]
  }
  expect_identical(on(1L), on(2L))
})

test_that("past the budget, a test's cluster sizes get exact p-values cheapest first", {
  genome <- as_population(human_genes)
  hox <- gene_families$HOX
  full <- pair_test(hox, genome, 50000)
  # HOX's clusters hold 9, 9, 9 and 11 genes: the programme for 9 (1.6e7
  # state updates) fits a budget of 3.2e7, which the pair count (2.9e7)
  # fits too; the one for 11 (2.0e7 more) does not.
  withr::local_options(quorvel.exact_budget = 3.2e7)
  expect_message(part <- pair_test(hox, genome, 50000), "for clusters of 11 items",
                 fixed = TRUE, class = "quorvel_message_budget")
  nine <- part$clusters$items == 9L
  expect_identical(sort(unique(part$clusters$items)), c(9L, 11L))
  expect_identical(part$clusters$p_value[nine], full$clusters$p_value[nine])
  expect_true(all(is.na(part$clusters$p_value[!nine])))
  expect_identical(part$largest_cluster_p, NA_real_)
  expect_identical(part$p.value, full$p.value)
})

test_that("the largest-cluster step's messages carry the user's call", {
  genome <- as_population(human_genes)
  hox <- gene_families$HOX
  # Budgets that the pair count fits and the largest cluster passes: HOX's
  # programmes take about 3.6e7 state updates, its pair count 2.9e7.
  cases <- list(
    list(what = "pair_test", budget = 3.5e7,
         run = function() pair_test(hox, genome, 50000)),
    list(what = "pair_scan", budget = 0,
         run = function() pair_scan(list(hox = hox, other = human_genes$symbol[1:50]),
                                    genome, 50000, method = "exact", replicates = 99,
                                    seed = 1))
  )
  for (case in cases) {
    withr::local_options(quorvel.exact_budget = case$budget)
    caught <- list()
    withCallingHandlers(case$run(), quorvel_message_budget = function(m) {
      if (grepl("largest-cluster", conditionMessage(m))) caught[[length(caught) + 1L]] <<- m
      invokeRestart("muffleMessage")
    })
    expect_length(caught, 1L)
    expect_identical(conditionCall(caught[[1L]])[[1L]], as.name(case$what), label = case$what)
  }
})

# ---- Resampled tests and scans ---------------------------------------------------

test_that("resampled largest-cluster p-values agree with the exact ones, both nulls", {
  population <- as_population(largest_frame())
  replicates <- 100000
  # Sets whose largest clusters run from 2 to 4 items, on one group and on
  # two, through item 2's long end (closeness does not nest there).
  sets <- list(c(1L, 3L, 4L, 5L), c(8L, 9L, 10L, 12L), c(1L, 2L, 3L, 4L, 8L, 9L, 10L, 11L),
               c(5L, 6L, 9L, 10L, 13L), c(2L, 4L, 7L, 12L))
  for (null in c("population", "group")) {
    for (i in seq_along(sets)) {
      label <- paste(null, "set", i)
      exact <- pair_test(sets[[i]], population, 10, null = null)
      resampled <- pair_test(sets[[i]], population, 10, null = null, method = "resample",
                             replicates = replicates, seed = 40 + i)
      expect_identical(resampled$largest_cluster, exact$largest_cluster, label = label)
      want <- c(exact$largest_cluster_p, exact$clusters$p_value)
      got <- c(resampled$largest_cluster_p, resampled$clusters$p_value)
      # Binomial sd of the frequency, and the +1 rule's shift.
      sd <- sqrt(want * (1 - want) / replicates)
      expect_true(all(abs(got - want) <= 4.5 * sd + 2 / replicates), label = label)
    }
    scan_sets <- stats::setNames(sets, paste0("s", seq_along(sets)))
    exact_scan <- pair_scan(scan_sets, population, 10, null = null, min_size = 2)
    scan <- pair_scan(scan_sets, population, 10, null = null, min_size = 2,
                      method = "resample", replicates = replicates, seed = 9)
    scan <- scan[match(exact_scan$set, scan$set), ]
    sd <- sqrt(exact_scan$largest_p * (1 - exact_scan$largest_p) / replicates)
    expect_true(all(abs(scan$largest_p - exact_scan$largest_p) <= 4.5 * sd + 2 / replicates),
                label = paste(null, "scan"))
    expect_identical(scan$largest_p_adjusted, stats::p.adjust(scan$largest_p, "BH"),
                     label = paste(null, "scan adjusted"))
  }
})

test_that("a resampled largest-cluster p-value follows the +1 rule of the replicates", {
  genome <- as_population(human_genes)
  hox <- gene_families$HOX
  for (null in c("population", "group")) {
    label <- null
    test <- pair_test(hox, genome, 50000, null = null, method = "resample", replicates = 999,
                      seed = 5)
    # No random set of 39 genes holds a cluster of 11, nor of 9.
    expect_identical(test$largest_cluster_p, 1 / 1000, label = label)
    expect_identical(unique(test$clusters$p_value), 1 / 1000, label = label)
    expect_match(capture.output(print(test)),
                 "largest cluster: 11 items, p-value < 0.001 \\(resampled:", all = FALSE)
    # A scan of the same set with the same seed draws the same replicates.
    one <- data.frame(set = "hox", id = hox)
    other <- data.frame(set = "other", id = human_genes$symbol[seq(1, 3000, by = 25)])
    scan <- pair_scan(rbind(one, other), genome, 50000, null = null, method = "resample",
                      replicates = 999, seed = 5)
    expect_identical(scan$largest_p[scan$set == "hox"], test$largest_cluster_p, label = label)
    other_test <- pair_test(other$id, genome, 50000, null = null, method = "resample",
                            replicates = 999, seed = 5)
    expect_identical(scan$largest_p[scan$set == "other"], other_test$largest_cluster_p,
                     label = label)
    expect_gt(other_test$largest_cluster_p, 0.01)
  }
})

test_that("resampled largest-cluster p-values repeat with their seed, on any thread count", {
  genome <- as_population(human_genes)
  set.seed(31)
  sets <- c(list(or = human_genes$symbol[grepl("^OR[0-9]", human_genes$symbol)][1:60]),
            lapply(stats::setNames(1:12, paste0("s", 1:12)),
                   function(i) sample(human_genes$symbol, 20 * i)))
  for (null in c("population", "group")) {
    on <- function(threads, seed) {
      withr::local_options(quorvel.threads = threads)
      pair_scan(sets, genome, 50000, null = null, method = "resample", replicates = 3000,
                seed = seed)[c("set", "largest", "largest_p", "largest_p_adjusted")]
    }
    one <- on(1L, 12)
    expect_false(anyNA(one$largest_p), label = null)
    expect_identical(on(2L, 12), one, label = paste(null, "2 threads"))
    expect_identical(on(1L, 12), one, label = paste(null, "again"))
    expect_false(identical(on(1L, 13)$largest_p, one$largest_p), label = paste(null, "seed"))
  }
})

test_that("past the budget, resampled rows take the replicates' p only where no exact one ran", {
  genome <- as_population(human_genes)
  set.seed(1)
  sets <- list(hox = gene_families$HOX, spread = sample(human_genes$symbol, 300))
  resampled <- function(null) {
    pair_scan(sets, genome, 50000, null = null, method = "resample", replicates = 2000,
              seed = 3)
  }
  exact <- function(null, budget) {
    withr::local_options(quorvel.exact_budget = budget)
    suppressMessages(pair_scan(sets, genome, 50000, null = null, replicates = 2000, seed = 3))
  }
  by_set <- function(scan) scan[match(names(sets), scan$set), ]
  # Budgets that send: every row to resampling and skip the largest
  # clusters' programmes; one row to resampling (its pair count costs more
  # than both largest-cluster programmes) while those programmes run; the
  # same row to resampling with only hox's programme (m = 11, the cheaper
  # of the two) run; one row (hox's pair count is cheap under the group
  # null) kept exact beside skipped programmes; both rows exact, hox's
  # programme run and the other's skipped. A row's largest_p is then
  # exact where its programme ran, else the replicates' where resampled,
  # else NA.
  cases <- list(
    list(null = "population", budget = 1000, resampled = c(TRUE, TRUE), ran = c(FALSE, FALSE)),
    list(null = "population", budget = 5e7, resampled = c(FALSE, TRUE), ran = c(TRUE, TRUE)),
    list(null = "population", budget = 3.5e7, resampled = c(FALSE, TRUE), ran = c(TRUE, FALSE)),
    list(null = "group", budget = 1e6, resampled = c(FALSE, TRUE), ran = c(FALSE, FALSE)),
    list(null = "group", budget = 2e7, resampled = c(FALSE, FALSE), ran = c(TRUE, FALSE))
  )
  for (case in cases) {
    label <- paste(case$null, case$budget)
    scan <- by_set(exact(case$null, case$budget))
    all_resampled <- by_set(resampled(case$null))
    all_exact <- by_set(pair_scan(sets, genome, 50000, null = case$null))
    method <- if (is.null(scan$method)) rep("exact", nrow(scan)) else scan$method
    expect_identical(method == "resample", case$resampled, label = label)
    want <- ifelse(case$ran, all_exact$largest_p,
                   ifelse(case$resampled, all_resampled$largest_p, NA_real_))
    expect_identical(scan$largest_p, want, label = label)
  }
  # The message counts the sets left without and their cluster sizes.
  withr::local_options(quorvel.exact_budget = 2e7)
  expect_message(pair_scan(sets, genome, 50000, null = "group"),
                 "of 1 of 2 sets (largest clusters of 2 items)", fixed = TRUE,
                 class = "quorvel_message_budget")
  # A test past the budget likewise, from the replicates of the same seed.
  withr::local_options(quorvel.exact_budget = 0)
  over <- suppressMessages(pair_test(sets$hox, genome, 50000, replicates = 2000, seed = 3))
  expect_identical(over$null_method, "resample")
  expect_identical(over$largest_cluster_p, by_set(resampled("population"))$largest_p[1])
})
