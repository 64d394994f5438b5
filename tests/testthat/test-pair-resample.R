# resample_pairs against raw .C calls and against R's own L'Ecuyer-CMRG
# streams: all three generators, both index conventions, chunked runs and
# reproducibility.

test_that("the subtractive generator gives the raw call's counts, items numbered from 1", {
  # Every seed reseeds: s and -s both as the raw call's -|s|.
  for (seed in c(-5L, -123456L, 5L, 123456L)) {
    got <- resample_pairs(genes, sample_size = 40, replicates = 200, gap_limit = 50000,
                          seed = seed, generator = "subtractive")
    raw <- raw_seeded(-abs(seed), 40L, 200L, genes, 50000L)
    expect_identical(got, raw$counts, label = seed)
  }
})

test_that("a seed reproduces its run whatever ran before", {
  for (seed in c(42, -42, 2147483647)) {
    first <- resample_pairs(genes, 40, 100, 50000, seed = seed)
    # Unrelated draws from the same generator in between.
    raw_ran3(-7L, 100L)
    for (i in 1:5) raw_ran3(1L, 100L)
    resample_pairs(genes, 10, 30, 50000, seed = 99)
    expect_identical(resample_pairs(genes, 40, 100, 50000, seed = seed), first, label = seed)
    test <- pair_test(clustered_genes, genes, 50000, method = "resample", replicates = 100,
                      seed = seed, progress = FALSE)
    expect_identical(test$null, first, label = seed)
    expect_identical(test$seed, as.integer(seed), label = seed)
  }
})

test_that("two clock-seeded runs in a row never share a null", {
  runs <- lapply(1:2, function(i) {
    resample_pairs(genes, sample_size = 40, replicates = 200, gap_limit = 50000,
                   generator = "clock")
  })
  expect_false(identical(runs[[1]], runs[[2]]))
})

test_that("the clock generator gives the raw call's counts, items numbered from 0", {
  # Both calls seed rand() from the clock; they agree when made in one second.
  agreed <- FALSE
  for (attempt in 1:5) {
    # Skip the wait for a fresh clock second, so both calls can share one.
    assign("last_second", -Inf, envir = Quorvel:::clock_state)
    second <- floor(as.numeric(Sys.time()))
    got <- resample_pairs(genes, sample_size = 40, replicates = 300, gap_limit = 50000,
                          generator = "clock")
    raw <- raw_distribution1(0L, 40L, nrow(genes), 300L, as.integer(genes$group),
                             genes$start, genes$end, 50000L)
    if (floor(as.numeric(Sys.time())) == second) {
      expect_identical(got, raw$counts)
      agreed <- TRUE
      break
    }
  }
  expect_true(agreed)
})

test_that("every generator reads item i of the user's vectors as item i", {
  edge <- edge_as_user()
  for (generator in c("lecuyer", "subtractive", "clock")) {
    got <- resample_pairs(edge, sample_size = 13, replicates = 5, gap_limit = 10,
                          generator = generator)
    expect_identical(got, rep(5L, 5), label = generator)
    expect_identical(resample_pairs(edge[2:3, ], sample_size = 2, replicates = 3,
                                    gap_limit = 10, generator = generator),
                     rep(1L, 3), label = generator)
  }
})

test_that("a run made in several chunks gives the counts of one call", {
  # Two items per replicate makes chunks of 2^22 replicates, so 5 million
  # replicates take two calls, the second one short.
  expect_identical(Quorvel:::chunk_replicates(2L, 3000L), 4194304L)
  expect_identical(Quorvel:::chunk_replicates(1000L, 3000L), 100000L)
  expect_identical(Quorvel:::chunk_replicates(40L, 1e8), 4194304L)
  got <- resample_pairs(genes, sample_size = 2, replicates = 5e6, gap_limit = 50000,
                        seed = -77, generator = "subtractive")
  raw <- raw_seeded(-77L, 2L, 5e6, genes, 50000L)
  expect_identical(got, raw$counts)
})

test_that("set.seed makes a run reproducible and a given seed is used as given", {
  run <- function(...) resample_pairs(genes, sample_size = 40, replicates = 100,
                                      gap_limit = 50000, ...)
  set.seed(11)
  first <- run()
  set.seed(11)
  expect_identical(run(), first)
  set.seed(12)
  expect_false(identical(run(), first))
  expect_identical(run(seed = -9), run(seed = -9))
})

test_that("runs that draw nothing", {
  expect_identical(resample_pairs(genes, sample_size = 0, replicates = 4, gap_limit = 1),
                   integer(4))
  expect_identical(resample_pairs(genes, sample_size = 10, replicates = 0, gap_limit = 1),
                   integer(0))
})

test_that("a per-group run draws each group on its own part, one stream across groups", {
  sizes <- c(chr3 = 12, chr1 = 20, chr7 = 0, chr8 = 5)
  run <- Quorvel:::run_groups(as_population(genes),
                              Quorvel:::check_sample_sizes(sizes, as_population(genes))$by_group,
                              replicates = 150, gap_limit = 50000, seed = 31,
                              progress = FALSE, by_group = TRUE)
  expect_identical(colnames(run$by_group), c("chr1", "chr3", "chr8"))

  # Model: the raw entry point on each group's rows in group order, the seed
  # cell handed on from one group to the next.
  cell <- -31L
  for (group in colnames(run$by_group)) {
    part <- genes[genes$group == group, ]
    raw <- raw_seeded(cell, sizes[[group]], 150L, part, 50000L)
    expect_identical(run$by_group[, group], raw$counts, label = group)
    cell <- raw$seed
  }
  expect_identical(run$counts, as.integer(rowSums(run$by_group)))
  subtractive <- function(...) resample_pairs(..., generator = "subtractive")
  expect_identical(subtractive(genes, sizes, 150, 50000, seed = 31), run$counts)
  # The first group drawn is a plain run on that group's part.
  expect_identical(run$by_group[, "chr1"],
                   subtractive(genes[genes$group == "chr1", ], 20, 150, 50000, seed = 31))
})

test_that("a group drawn whole always gives its own count", {
  edge <- edge_as_user()
  # Group 1 (three close items) drawn whole adds 2 to every replicate; one
  # item of group 5 adds nothing.
  counts <- resample_pairs(edge, c("1" = 3, "5" = 1), 40, 10, seed = 2)
  expect_identical(counts, rep(2L, 40))
  counts <- resample_pairs(edge, c("1" = 2, "5" = 2), 400, 10, seed = 2)
  expect_setequal(counts, 1:2)
})

# The mean count over every k-subset of a small population, and over every
# combination of per-group subsets.
brute_force_mean <- function(frame, k, gap_limit) {
  subsets <- utils::combn(nrow(frame), k, simplify = FALSE)
  mean(vapply(subsets, function(s) adjacent_pairs(s, frame, gap_limit), 0L))
}
brute_force_group_mean <- function(frame, sizes, gap_limit) {
  sum(vapply(names(sizes), function(g) {
    part <- frame[as.character(frame$group) == g, ]
    if (sizes[[g]] < 2) 0 else brute_force_mean(part, sizes[[g]], gap_limit)
  }, 0))
}

test_that("expected_pairs is the exact mean over every subset", {
  set.seed(4)
  frame <- data.frame(group = sample(c("a", "b"), 9, replace = TRUE),
                      start = sample(0:60, 9, replace = TRUE))
  frame$end <- frame$start + sample(0:8, 9, replace = TRUE)
  for (gap_limit in c(0, 4, 15, 100)) {
    for (k in 0:9) {
      expect_equal(expected_pairs(frame, k, gap_limit), brute_force_mean(frame, k, gap_limit),
                   tolerance = 1e-12, label = sprintf("k = %d, gap limit %d", k, gap_limit))
    }
    sizes <- c(a = min(3, sum(frame$group == "a")), b = min(2, sum(frame$group == "b")))
    expect_equal(expected_pairs(frame, sizes, gap_limit),
                 brute_force_group_mean(frame, sizes, gap_limit), tolerance = 1e-12)
  }
  expect_equal(expected_pairs(genes, 40, 50000),
               mean(resample_pairs(genes, 40, 20000, 50000, seed = 1)), tolerance = 0.03)
})

test_that("progress goes through progressr and leaves the counts as they were", {
  withr::local_options(progressr.enable = TRUE,
                       progressr.handlers = list(progressr::handler_void))
  per_group <- table(genes$group[clustered_genes])
  # 3,000 items a replicate report in chunks of a few thousand replicates.
  cases <- list(whole = 40, by_group = per_group, chunked = 3000)
  replicates <- c(whole = 500, by_group = 500, chunked = 17000)
  # The library's generator reports each group's run; the engine's, each
  # block of replicates of all groups at once.
  for (generator in c("lecuyer", "subtractive")) {
    for (case in names(cases)) {
      label <- paste(generator, case)
      steps <- 0
      amounts <- 0
      updates <- 0
      run <- function(progress) {
        resample_pairs(genes, cases[[case]], replicates = replicates[[case]],
                       gap_limit = 50000, seed = 9, generator = generator,
                       progress = progress)
      }
      counts <- withCallingHandlers(run(TRUE), progression = function(p) {
        if (identical(p$type, "initiate")) steps <<- p$steps
        if (identical(p$type, "update")) {
          amounts <<- amounts + p$amount
          updates <<- updates + 1
        }
      })
      expect_identical(counts, run(FALSE), label = label)
      expect_equal(amounts, steps, label = label)
      groups <- if (case == "by_group" && generator == "subtractive") {
        sum(per_group > 0)
      } else 1
      expect_equal(steps, replicates[[case]] * groups, label = label)
      expect_gt(updates, if (case == "chunked") 3 else groups - 1)
    }
  }
  reported <- 0
  test <- withCallingHandlers(
    pair_test(clustered_genes, genes, 50000, method = "resample", replicates = 300, seed = 9,
              progress = TRUE),
    progression = function(p) {
      if (identical(p$type, "update")) reported <<- reported + p$amount
    })
  expect_equal(reported, 300)
  expect_identical(test$null, pair_test(clustered_genes, genes, 50000, method = "resample",
                                        replicates = 300, seed = 9, progress = FALSE)$null)
})

# ---- The L'Ecuyer-CMRG generator ------------------------------------------------

# Replicate r's draw by the scan's rule, one runif() at a time: the r-th
# stream after set.seed(seed, kind = "L'Ecuyer-CMRG"), group g from its g-th
# substream; z = round(u * 4294967088) is item (z - 1) %% n + 1 of a group
# of n when z <= floor(m / n) * n, and repeats are skipped. `statistic`
# gives each replicate's figure from its sorted positions.
model_lecuyer <- function(frame, sizes, replicates, gap_limit, seed,
                          statistic = Quorvel:::count_adjacent) {
  withr::local_preserve_seed()
  kinds <- RNGkind()
  withr::defer(suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3])))
  population <- as_population(frame)
  m <- 4294967087
  set.seed(seed, kind = "L'Ecuyer-CMRG")
  stream <- .Random.seed
  draw <- function(n, k) {
    got <- integer(0)
    while (length(got) < k) {
      z <- round(stats::runif(1) * 4294967088)
      if (z <= floor(m / n) * n) got <- union(got, (z - 1) %% n + 1)
    }
    got
  }
  vapply(seq_len(replicates), function(r) {
    stream <<- parallel::nextRNGStream(stream)
    picked <- integer(0)
    for (i in seq_along(sizes)) {
      g <- names(sizes)[i]
      code <- match(g, population$groups)
      state <- stream
      if (!identical(g, "")) {
        for (j in seq_len(code)) state <- parallel::nextRNGSubStream(state)
      }
      assign(".Random.seed", state, envir = globalenv())
      on <- if (identical(g, "")) seq_len(population$size) else {
        population$group_first[code] - 1L + seq_len(population$group_size[code])
      }
      picked <- c(picked, on[draw(length(on), sizes[[i]])])
    }
    # Close pairs lie within a group: the count of all groups' items is
    # the sum of the groups' counts.
    statistic(sort(picked), population, gap_limit)
  }, 0L)
}

test_that("the L'Ecuyer generator draws as R's own streams do, whole and by group", {
  tiny <- tiny_frame()
  cases <- list(
    list(name = "whole tiny", frame = tiny, sizes = c(4), gap = 10, seed = 5L),
    list(name = "tiny by group", frame = tiny, sizes = c(a = 3, b = 2), gap = 10, seed = -6L),
    list(name = "genes, 40", frame = genes, sizes = c(40), gap = 50000, seed = 77L),
    list(name = "genes by group", frame = genes,
         sizes = c(chr3 = 12, chr1 = 20, chr7 = 0, chr8 = 5), gap = 50000, seed = 31L)
  )
  for (case in cases) {
    sizes <- case$sizes
    if (is.null(names(sizes))) names(sizes) <- ""
    want <- model_lecuyer(case$frame, sizes[sizes > 0], 25, case$gap, case$seed)
    size <- if (identical(names(sizes), "")) unname(sizes) else sizes
    expect_identical(resample_pairs(case$frame, size, 25, case$gap, seed = case$seed),
                     want, label = case$name)
  }
})

test_that("the L'Ecuyer generator's counts are the scan's null, replicate for replicate", {
  population <- as_population(genes)
  per_group <- table(genes$group[clustered_genes])
  for (null in c("population", "group")) {
    sizes <- if (null == "population") 40 else per_group
    counts <- resample_pairs(genes, sizes, 3000, 50000, seed = 8)
    pairs <- if (null == "population") {
      data.frame(profile = 1L, stratum = 1L, size = 40L)
    } else {
      on <- match(names(per_group)[per_group >= 2], population$groups)
      data.frame(profile = 1L, stratum = on, size = as.integer(per_group[per_group >= 2]))
    }
    plan <- Quorvel:::scan_plan(population, 50000, null, pairs, 1L)
    frequencies <- Quorvel:::run_scan_null(plan, 3000, 8L)
    expect_identical(tabulate(counts + 1L, length(frequencies)), as.integer(frequencies),
                     label = null)
  }
  # A seed and its negative are different streams here, unlike the library's.
  expect_false(identical(resample_pairs(genes, 40, 50, 50000, seed = 3),
                         resample_pairs(genes, 40, 50, 50000, seed = -3)))
})

# Items in two groups whose closeness does not nest: item 2's long end
# reaches items 3 to 5 where item 3 reaches none, and 9 covers 10 to 12.
long_end_frame <- function() {
  data.frame(group = rep(c("a", "b"), c(8, 7)),
             start = c(0, 4, 9, 12, 15, 40, 43, 70, 0, 3, 6, 9, 30, 33, 60),
             end = c(3, 20, 10, 13, 16, 41, 44, 71, 14, 4, 7, 10, 31, 34, 61))
}

test_that("the engine's longest runs are those of its draws, replicate for replicate", {
  frame <- long_end_frame()
  population <- as_population(frame)
  cases <- list(
    list(name = "whole, 6 of 15", sizes = c(6), seed = 3L),
    list(name = "whole, all 15", sizes = c(15), seed = 4L),
    list(name = "by group", sizes = c(a = 5, b = 4), seed = -8L),
    list(name = "6 of group b alone", sizes = c(b = 6), seed = 21L)
  )
  for (case in cases) {
    sizes <- case$sizes
    if (is.null(names(sizes))) names(sizes) <- ""
    want <- model_lecuyer(frame, sizes, 40, 3, case$seed, Quorvel:::largest_cluster)
    by_group <- if (!identical(names(sizes), "")) {
      replace(integer(2), match(names(sizes), population$groups), as.integer(sizes))
    }
    run <- Quorvel:::run_lecuyer(population, list(total = sum(sizes), by_group = by_group),
                                 40, 3, case$seed, FALSE, call = NULL, longest = TRUE)
    # Runs in close pairs, clusters in items.
    expect_identical(run$longest + 1L, want, label = case$name)
    expect_identical(run$counts, model_lecuyer(frame, sizes, 40, 3, case$seed),
                     label = case$name)
  }
})

test_that("the scan's tables of longest runs are the replicates' runs at every size", {
  population <- as_population(genes)
  per_group <- table(genes$group[clustered_genes])
  groups <- match(names(per_group)[per_group >= 2], population$groups)
  cases <- list(
    list(null = "population", pairs = data.frame(profile = 1:3, stratum = 1L,
                                                 size = c(2L, 40L, 300L))),
    list(null = "group", pairs = data.frame(profile = 1L, stratum = groups,
                                            size = as.integer(per_group[per_group >= 2])))
  )
  for (case in cases) {
    plan <- Quorvel:::count_longest_runs(
      Quorvel:::scan_plan(population, 50000, case$null, case$pairs, max(case$pairs$profile)))
    tables <- Quorvel:::null_tables(Quorvel:::run_scan_null(plan, 2000, 8L), plan)
    counted <- Quorvel:::null_tables(
      Quorvel:::run_scan_null(Quorvel:::scan_plan(population, 50000, case$null, case$pairs,
                                                  max(case$pairs$profile)), 2000, 8L), plan)
    # The counts' tables are those of a null without the runs.
    expect_identical(tables$counts, counted$counts, label = case$null)
    expect_null(counted$longest)
    for (p in unique(case$pairs$profile)) {
      on <- case$pairs$profile == p
      by_group <- if (case$null == "group") {
        replace(integer(length(population$groups)), case$pairs$stratum[on], case$pairs$size[on])
      }
      run <- Quorvel:::run_lecuyer(population, list(total = sum(case$pairs$size[on]),
                                                    by_group = by_group),
                                   2000, 50000, 8L, FALSE, call = NULL, longest = TRUE)
      width <- plan$width[p]
      expect_identical(tables$longest[plan$offset[p] + seq_len(width)],
                       as.double(tabulate(run$longest + 1L, width)),
                       label = paste(case$null, "profile", p))
      # The largest draws hold runs of three items and more.
      if (width == max(plan$width)) expect_gt(max(run$longest), 1)
    }
  }
})

test_that("a generator outside the choices is a classed error naming them", {
  expect_error(resample_pairs(genes, 40, 5, 50000, generator = "mersenne"),
               "`generator` must be one of \"lecuyer\", \"subtractive\", \"clock\"",
               fixed = TRUE, class = "quorvel_error_argument")
})
