# Ranked lists: each size is pair_test() of the top n, the random rankings
# are nested and replayed replicate by replicate, the corrected p-value is
# its exact definition over every ranking of a small population, it is
# calibrated on random rankings, and bad rankings and sizes are handled as
# documented.

rank_population <- as_population(genes)

# `genes` rows 1..3000 with a clustered set planted at random ranks within
# the top 300, the rest after it in random order.
planted_ranking <- function(seed = 7) {
  withr::with_seed(seed, {
    others <- sample(setdiff(seq_len(nrow(genes)), clustered_genes))
    at <- sort(sample(300, length(clustered_genes)))
  })
  ranking <- integer(nrow(genes))
  ranking[at] <- clustered_genes
  ranking[-at] <- others
  ranking
}

# Seven items on two groups, sorted (so that rows are positions), spaced so
# that counts change between the two limits.
enumeration_frame <- function() {
  data.frame(group = rep(c("a", "b"), c(4, 3)),
             start = c(0, 12, 15, 60, 0, 30, 33),
             end = c(5, 14, 20, 62, 10, 31, 40))
}

test_that("each size is pair_test() of the top n, under both nulls and at several limits", {
  ranking <- planted_ranking()
  sizes <- c(20, 50, 100, 300, 1000)
  limits <- c(20e3, 100e3)
  for (null in c("population", "group")) {
    test <- rank_test(rows(ranking), rank_population, limits, sizes = sizes, null = null,
                      replicates = 99, seed = 3)
    expect_identical(test$profile$size, rep(as.integer(sizes), each = 2L))
    expect_identical(test$profile$gap_limit, rep(limits, length(sizes)))
    for (i in seq_len(nrow(test$profile))) {
      row <- test$profile[i, ]
      label <- sprintf("%s, top %d at %g", null, row$size, row$gap_limit)
      single <- pair_test(rows(ranking[seq_len(row$size)]), rank_population, row$gap_limit,
                          null = null)
      expect_identical(row$observed, unname(single$statistic), label = label)
      expect_equal(row$expected, unname(single$estimate[["expected pairs"]]),
                   tolerance = 1e-10, label = label)
      expect_equal(row$p_value, single$p.value, tolerance = 1e-10, label = label)
      expect_equal(row$log10_p, single$log10_p, tolerance = 1e-10, label = label)
      expect_identical(row$largest_cluster, single$largest_cluster, label = label)
      expect_equal(row$largest_cluster_p, single$largest_cluster_p, tolerance = 1e-10,
                   label = label)
    }
    best <- which.min(test$profile$p_value)
    expect_identical(test$best_size, test$profile$size[best], label = null)
    expect_identical(test$best_limit, test$profile$gap_limit[best], label = null)
    expect_identical(test$cells, 10L)
    # The clusters are those of the best cell's set, with their p-values.
    single <- pair_test(rows(ranking[seq_len(test$best_size)]), rank_population,
                        test$best_limit, null = null)
    expect_equal(test$clusters, single$clusters, tolerance = 1e-10, label = null)
  }
})

# The exact tables of the enumeration population: for each size n and limit,
# the count of every n-subset (under the group null, only those with
# `per_group` items on each group), and P(count >= c) from them.
subset_tail <- function(population, n, limit, per_group = NULL) {
  subsets <- utils::combn(population$size, n, simplify = FALSE)
  if (!is.null(per_group)) {
    subsets <- Filter(function(s) {
      identical(tabulate(population$group[s], length(population$groups)), per_group)
    }, subsets)
  }
  counts <- vapply(subsets, function(s) adjacent_pairs(rows(s), population, limit), 0L)
  function(count) mean(counts >= count)
}

# The smallest p-value over the grid of every ranking in `orders` (each a
# permutation of the rows, best first), each cell's p-value read from the
# exact table of its size (per group counts of the top n under the group
# null, taken from each ranking itself).
grid_min_p <- function(orders, population, sizes, limits, group_null = FALSE) {
  tables <- new.env()
  counted <- new.env()
  count_of <- function(top, limit) {
    key <- paste(c(sort(top), limit), collapse = " ")
    if (is.null(counted[[key]])) counted[[key]] <- adjacent_pairs(rows(top), population, limit)
    counted[[key]]
  }
  p_of <- function(top, limit) {
    per_group <- if (group_null) tabulate(population$group[top], length(population$groups))
    key <- paste(length(top), limit, paste(per_group, collapse = "."))
    if (is.null(tables[[key]])) {
      tables[[key]] <- subset_tail(population, length(top), limit, per_group)
    }
    tables[[key]](count_of(top, limit))
  }
  vapply(orders, function(o) {
    min(vapply(sizes, function(n) {
      min(vapply(limits, function(limit) p_of(o[seq_len(n)], limit), 0))
    }, 0))
  }, 0)
}

# Every permutation of 1..n, as a list.
permutations <- function(n) {
  if (n == 1L) return(list(1L))
  smaller <- permutations(n - 1L)
  unlist(lapply(seq_len(n), function(first) {
    lapply(smaller, function(p) c(first, setdiff(seq_len(n), first)[p]))
  }), recursive = FALSE)
}

test_that("the corrected p-value is its exact definition over every ranking", {
  frame <- enumeration_frame()
  population <- as_population(frame)
  expect_identical(population$position, seq_len(7L))
  sizes <- c(2L, 3L, 5L)
  limits <- c(3, 20)
  replicates <- 3999
  every <- permutations(7L)
  # Under the population null every ranking's random rankings are all of
  # them: the exact corrected p-value of a ranking is the share of all
  # rankings whose grid minimum is at most its own.
  minima <- grid_min_p(every, population, sizes, limits)
  # Rankings with the same top five in any order have the same p-values;
  # one of each distinct grid minimum is tested.
  tested <- every[!duplicated(round(minima, 12))]
  expect_gt(length(tested), 5L)
  for (o in tested) {
    label <- paste(o, collapse = "")
    own <- grid_min_p(list(o), population, sizes, limits)
    exact <- mean(minima <= own * (1 + 1e-9))
    test <- rank_test(rows(o), frame, limits, sizes = sizes, replicates = replicates,
                      seed = 5)
    expect_equal(test$best_p, own, tolerance = 1e-9, label = label)
    # Six cells: the corrected p-value lies between the best p and six times it.
    expect_gte(exact, own - 1e-12)
    expect_lte(exact, 6 * own + 1e-12)
    spread <- sqrt(exact * (1 - exact) / replicates)
    expect_lt(abs(test$p_westfall_young - exact), 4 * spread + 2 / replicates, label = label)
    expect_identical(test$p_overall, min(test$p_westfall_young, min(1, 6 * test$best_p)),
                     label = label)
  }
  # Under the group null the random rankings keep the group at every rank:
  # every reordering of each group's items among its own ranks.
  within_groups <- function(o) {
    on_a <- which(o <= 4L)
    lapply(permutations(4L), function(pa) {
      lapply(permutations(3L), function(pb) {
        r <- o
        r[on_a] <- o[on_a][pa]
        r[-on_a] <- o[-on_a][pb]
        r
      })
    }) |> unlist(recursive = FALSE)
  }
  for (o in list(c(1, 2, 3, 5, 4, 6, 7), c(5, 1, 6, 2, 7, 3, 4), c(4, 7, 1, 5, 2, 3, 6))) {
    label <- paste("group", paste(o, collapse = ""))
    variants <- within_groups(o)
    minima <- grid_min_p(variants, population, sizes, limits, group_null = TRUE)
    own <- grid_min_p(list(o), population, sizes, limits, group_null = TRUE)
    exact <- mean(minima <= own * (1 + 1e-9))
    test <- rank_test(rows(o), frame, limits, sizes = sizes, null = "group",
                      replicates = replicates, seed = 9)
    expect_equal(test$best_p, own, tolerance = 1e-9, label = label)
    spread <- sqrt(exact * (1 - exact) / replicates)
    expect_lt(abs(test$p_westfall_young - exact), 4 * spread + 2 / replicates, label = label)
  }
})

test_that("one random ranking serves every size: the replicates replayed in plain R", {
  frame <- enumeration_frame()
  population <- as_population(frame)
  sizes <- c(2L, 4L, 6L)
  limits <- c(3, 20)
  o <- c(2, 3, 6, 7, 1, 4, 5)
  test <- rank_test(rows(o), frame, limits, sizes = sizes, replicates = 200, seed = 21)
  # The random rankings are sample.int(7, 6)'s with the test's seed, each
  # size its prefix, each prefix's count read against that size's table.
  drawn <- Quorvel:::with_profile_seed(21, lapply(1:200, function(r) sample.int(7L, 6L)))
  replay <- grid_min_p(drawn, population, sizes, limits)
  expect_equal(test$null_min_p, replay, tolerance = 1e-12)
  expect_identical(test$p_westfall_young,
                   (1 + sum(replay <= test$best_p * (1 + 1e-9))) / 201)
  # A ranking with the same top sets at every size has the same answer.
  same_tops <- rank_test(rows(c(3, 2, 7, 6, 4, 1, 5)), frame, limits, sizes = sizes,
                         replicates = 200, seed = 21)
  expect_identical(same_tops$p_overall, test$p_overall)
  expect_identical(same_tops$null_min_p, test$null_min_p)
})

test_that("the corrected p-value keeps its level on random rankings", {
  # 40 items on two groups, unevenly spaced; 200 random rankings, each
  # tested at four sizes and two limits with 99 replicates. A valid p-value
  # is at most 0.05 in at most 5% of them: 10 expected at most, and 19 or
  # more has chance 0.006 under Binomial(200, 0.05).
  frame <- withr::with_seed(2, {
    data.frame(group = rep(c("a", "b"), c(25, 15)),
               start = c(cumsum(sample(c(1, 5, 40), 25, TRUE)),
                         cumsum(sample(c(2, 8, 60), 15, TRUE))))
  })
  frame$end <- frame$start + 1
  population <- as_population(frame)
  for (null in c("population", "group")) {
    p <- vapply(1:200, function(i) {
      o <- withr::with_seed(1000 + i, sample(40))
      rank_test(rows(o), population, c(3, 20), sizes = c(4, 8, 16, 32), null = null,
                replicates = 99, seed = i)$p_overall
    }, 0)
    expect_lte(sum(p <= 0.05), 18, label = null)
    # Not a test that never rejects: the p-values spread over (0, 1].
    expect_gt(sum(p <= 0.5), 40, label = null)
  }
})

test_that("a ranking no random ranking comes near gets the union bound, with its digits", {
  genome <- as_population(human_genes)
  hox <- gene_families$HOX
  others <- withr::with_seed(7, sample(setdiff(human_genes$symbol, hox)))
  at <- withr::with_seed(8, sort(sample(600, length(hox))))
  ranking <- character(nrow(human_genes))
  ranking[at] <- hox
  ranking[-at] <- others
  test <- rank_test(ranking, genome, 50000, replicates = 99, seed = 1)
  expect_identical(test$profile$size, c(50L, 100L, 200L, 500L, 1000L, 2000L))
  expect_identical(test$p_westfall_young, 1 / 100)
  expect_identical(test$p_overall_source, "union bound")
  expect_identical(test$p_overall, 6 * test$best_p)
  expect_equal(test$log10_p_overall, log10(6) + test$best_log10_p, tolerance = 1e-12)
  expect_output(print(test), sprintf("best: top %s, p = .*; corrected for 6 sizes \\(union bound\\)",
                                     format(test$best_size, big.mark = ",")))
})

test_that("a seed reproduces the test at any thread count, and the session's generator is left alone", {
  ranking <- rows(planted_ranking())
  runs <- lapply(c(1L, 2L, 4L), function(threads) {
    withr::local_options(quorvel.threads = threads)
    rank_test(ranking, rank_population, c(10e3, 50e3), sizes = c(30, 100, 400),
              null = "group", replicates = 199, seed = 17)
  })
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
  # Without a seed, one draw of the session's generator gives it, and that
  # is all the session's generator sees.
  withr::local_preserve_seed()
  set.seed(4)
  from_session <- rank_test(ranking, rank_population, 50e3, sizes = c(30, 100),
                            replicates = 99)
  after <- .Random.seed
  set.seed(4)
  expect_identical(from_session$seed, sample.int(.Machine$integer.max, 1L))
  expect_identical(after, .Random.seed)
  again <- rank_test(ranking, rank_population, 50e3, sizes = c(30, 100), replicates = 99,
                     seed = from_session$seed)
  expect_identical(again$null_min_p, from_session$null_min_p)
})

test_that("rankings are read from ids, scores and data frames, in the order they give", {
  frame <- data.frame(id = paste0("g", 1:3000), genes)
  population <- as_population(frame, id = "id")
  ranking <- planted_ranking()
  ids <- paste0("g", ranking)
  score <- numeric(3000)
  score[ranking] <- rev(seq_len(3000))
  reference <- rank_test(ids, population, 50e3, sizes = c(50, 300), replicates = 99, seed = 2)
  forms <- list(
    rows = list(ranking = rows(ranking)),
    scores = list(ranking = stats::setNames(score, paste0("g", 1:3000))),
    p_values = list(ranking = stats::setNames(1 / score, paste0("g", 1:3000)),
                    decreasing = FALSE),
    frame = list(ranking = data.frame(gene = paste0("g", 1:3000), stat = score)),
    named_column = list(ranking = data.frame(gene = paste0("g", 1:3000), other = 1,
                                             stat = score), score = "stat"),
    factor = list(ranking = factor(ids, levels = ids)))
  for (form in names(forms)) {
    test <- do.call(rank_test, c(forms[[form]], list(population = population,
                                                     gap_limit = 50e3, sizes = c(50, 300),
                                                     replicates = 99, seed = 2)))
    expect_identical(test$profile, reference$profile, label = form)
    expect_identical(test$p_overall, reference$p_overall, label = form)
  }
})

test_that("bad rankings and sizes: dropped and counted, or refused with a classed error", {
  frame <- data.frame(id = paste0("g", 1:3000), genes)
  population <- as_population(frame, id = "id")
  ids <- paste0("g", planted_ranking())
  run <- function(ranking, ...) {
    rank_test(ranking, population, 50e3, replicates = 19, seed = 1, ...)
  }
  reference <- run(ids, sizes = c(50, 300))
  # A repeated id keeps its first rank, with a warning counting the repeats.
  expect_warning(repeated <- run(c(ids[1:10], ids[3], ids[5], ids[-(1:10)]),
                                 sizes = c(50, 300)),
                 "^2 ids of `ranking` repeat an earlier one \\(\"g.*\", \"g.*\"\\); each item keeps its first rank\\.$",
                 class = "quorvel_warning")
  expect_identical(repeated$profile, reference$profile)
  expect_identical(repeated$dropped[["repeated"]], 2L)
  # Ids the population lacks are dropped, in one message counting them.
  expect_message(unknown <- run(c(ids[1:5], "nope", "gone", ids[-(1:5)]), sizes = c(50, 300)),
                 "^Dropped 2 of 3002 ids of `ranking` not in the population \\(\"nope\", \"gone\"\\)",
                 class = "quorvel_message_dropped")
  expect_identical(unknown$profile, reference$profile)
  # NA scores go last, counted in a message; the rest keep their order.
  score <- stats::setNames(rev(seq_along(ids)) + 0, ids)
  score[ids[2999:3000]] <- NA
  expect_message(scored <- run(score, sizes = c(50, 300)),
                 "^2 of 3000 scores of `ranking` are NA; their items go last",
                 class = "quorvel_message_missing_scores")
  expect_identical(scored$profile, reference$profile)
  expect_identical(scored$dropped[["missing_scores"]], 2L)
  # Repeated and unsorted sizes are tidied quietly.
  expect_silent(tidied <- run(ids, sizes = c(300, 50, 300)))
  expect_identical(tidied$profile, reference$profile)
  # The default sizes are those within the ranking.
  short <- run(ids[1:600])
  expect_identical(unique(short$profile$size), c(50L, 100L, 200L, 500L))
  expect_identical(unique(run(ids[1:30])$profile$size), 30L)
  refused <- list(
    list(sizes = c(50, 2.5), message = "^`sizes` must hold whole numbers; found 2.5 at position 2\\.$"),
    list(sizes = c(50, NA), message = "^`sizes` must not contain missing values"),
    list(sizes = c(0, 50), message = "^`sizes` must be at least 2 \\(a top set with a pair\\); found 0 at position 1\\.$"),
    list(sizes = c(50, 5000), message = "^`sizes` must be at most the ranking's length \\(3,000 items in the population\\); found 5000 at position 2\\.$"),
    list(sizes = "50", message = "^`sizes` must be a vector of whole numbers, not \"50\"\\.$"),
    list(sizes = numeric(0), message = "^`sizes` must be a vector of whole numbers"))
  for (case in refused) {
    expect_error(run(ids, sizes = case$sizes), case$message, class = "quorvel_error_argument",
                 label = case$message)
  }
  error <- tryCatch(run(ids, sizes = 0), error = identity)
  expect_identical(error$call[[1L]], quote(rank_test))
  expect_error(suppressMessages(run(c("nope", ids[1]))), "^`ranking` must name at least 2 items",
               class = "quorvel_error_items")
  expect_error(run(data.frame(id = ids), sizes = 50), "an id column and a score column",
               class = "quorvel_error_argument")
  expect_error(run(data.frame(id = ids, s = 1), score = "t", sizes = 50),
               "^`score` must name a column of `ranking` \\(`id`, `s`\\)",
               class = "quorvel_error_argument")
  expect_error(run(data.frame(id = ids, s = "a"), sizes = 50),
               "^The scores \\(column `s` of `ranking`\\) must be numbers",
               class = "quorvel_error_argument")
  expect_error(run(ids, score = "s", sizes = 50), "^`score` must be NULL",
               class = "quorvel_error_argument")
  expect_error(run(list(ids), sizes = 50), "^`ranking` must be ids in rank order",
               class = "quorvel_error_argument")
  expect_error(run(ids, sizes = 50, decreasing = NA), "`decreasing`",
               class = "quorvel_error_argument")
})

test_that("the rank plot is laid out on the device it is drawn on", {
  test <- rank_test(rows(planted_ranking()), rank_population, c(20e3, 100e3),
                    sizes = c(20, 50, 100, 300, 1000), replicates = 99, seed = 3)
  for (size in list(c(400, 300), c(1600, 900))) {
    label <- sprintf("%dx%d", size[1], size[2])
    path <- withr::local_tempfile(fileext = ".png")
    grDevices::png(path, width = size[1], height = size[2], res = 72)
    drawn <- withVisible(plot(test))
    layout <- Quorvel:::last_layout()
    grDevices::dev.off()
    expect_false(drawn$visible)
    expect_equal(attr(layout, "device"), size / 72, label = label)
    # The best size's tick is always named, the title gives the corrected p.
    ticks <- layout$text[layout$what == "tick"]
    expect_true(format(test$best_size, big.mark = ",") %in% ticks, label = label)
    expect_true(any(grepl("corrected p = ", layout$text[layout$what == "header"])),
                label = label)
    # No two tick labels overlap.
    boxes <- layout[layout$what == "tick", , drop = FALSE]
    boxes <- boxes[order(boxes$left), , drop = FALSE]
    expect_true(all(utils::head(boxes$right, -1L) < utils::tail(boxes$left, -1L)),
                label = label)
  }
  expect_setequal(ticks, c("20", "50", "100", "300", "1,000"))
})
