# Gap-limit profiles: the exact p-value at each limit is pair_test()'s, the
# random sets are counted right at every limit, the corrected p-value is the
# min-p one (checked against every subset of a small population), scans
# agree with pair_scan() limit by limit, and bad limits are refused.

profile_population <- as_population(genes)
profile_limits <- c(10e3, 20e3, 50e3, 100e3, 200e3)

# Twelve items on two groups, unevenly spaced, one long item reaching over
# its neighbour, so that the count of a set changes at each of the limits.
small_frame <- function() {
  data.frame(group = rep(c("a", "b"), c(7, 5)),
             start = c(0, 12, 15, 60, 64, 140, 150, 0, 30, 33, 90, 300),
             end = c(5, 50, 20, 62, 70, 145, 155, 10, 31, 40, 95, 310))
}

# The corrected p-value as ?gap_profile writes it, from the fields of a
# profile or the columns of a scan (`x`) over `limits` gap limits: the
# smaller of the Westfall-Young estimate and the union bound, with its log10
# and its source. For a profile the estimate is made again from its
# replicates' minima.
overall_from_fields <- function(x, limits) {
  estimate <- x$p_westfall_young
  if (!is.null(x$null_min_p)) {
    estimate <- (1 + sum(x$null_min_p <= x$best_p * (1 + 1e-9))) / (1 + x$replicates)
    expect_identical(estimate, x$p_westfall_young)
  }
  union <- pmin(1, limits * x$best_p)
  by_union <- union < estimate
  list(p_overall = ifelse(by_union, union, estimate),
       log10_p_overall = ifelse(by_union, log10(limits) + x$best_log10_p, log10(estimate)),
       p_overall_source = ifelse(by_union, "union bound", "Westfall-Young"))
}

# 200 items 1 kb apart, then 50 items 3 kb apart, then 2,750 items 100 kb
# apart: the first 250 are a set whose p-value lies far below the smallest
# double at 5 kb and 10 kb, where its count and its null are the same.
deep_frame <- function() {
  starts <- c(cumsum(c(0, rep(1e3, 199))), 199e3 + cumsum(rep(3e3, 50)))
  starts <- c(starts, max(starts) + cumsum(rep(1e5, 2750)))
  data.frame(group = "a", start = starts, end = starts + 100)
}

test_that("the p-value at each limit is pair_test()'s exact one, under both nulls", {
  cases <- list(clustered = clustered_genes, tight = c(817:819, 1200:1203, 2500:2502))
  for (null in c("population", "group")) {
    for (case in names(cases)) {
      profile <- gap_profile(cases[[case]], profile_population, profile_limits,
                             null = null, replicates = 99, seed = 1)
      single <- vapply(profile_limits, function(limit) {
        pair_test(cases[[case]], profile_population, limit, null = null)$p.value
      }, 0)
      expected <- vapply(profile_limits, function(limit) {
        sizes <- if (null == "population") length(cases[[case]]) else
          table(genes$group[cases[[case]]])
        expected_pairs(profile_population, sizes, limit)
      }, 0)
      label <- paste(case, null)
      expect_equal(profile$profile$p_value, single, tolerance = 1e-10, label = label)
      expect_equal(profile$profile$expected, expected, tolerance = 1e-10, label = label)
      expect_identical(profile$profile$observed, vapply(profile_limits, function(limit) {
        adjacent_pairs(cases[[case]], profile_population, limit)
      }, 0L), label = label)
      expect_identical(profile$best_limit,
                       profile_limits[which.min(profile$profile$p_value)], label = label)
    }
  }
})

test_that("random sets are counted right at every limit and every size taken", {
  # Copies of one-base items are close only as copies at a gap limit of 0.
  copies <- data.frame(group = "a", start = c(0, 0, 5, 5, 5, 9, 20),
                       end = c(0, 0, 5, 5, 5, 12, 20))
  cases <- list(list(frame = small_frame(), items = seq_len(12), label = "whole population"),
                list(frame = small_frame(), items = 1:7, label = "group a"),
                list(frame = copies, items = seq_len(7), label = "copies"))
  limits <- c(0, 3, 10, 40)
  sizes <- c(2L, 3L, 5L, 7L)
  for (case in cases) {
    population <- as_population(case$frame)
    lasts <- lapply(limits, function(limit) Quorvel:::close_successor(population, limit))
    counts <- withr::with_seed(4, Quorvel:::prefix_counts(case$items, max(sizes), sizes,
                                                          lasts, 40))
    drawn <- withr::with_seed(4, lapply(1:40, function(r) {
      sample.int(length(case$items), max(sizes))
    }))
    for (r in 1:40) {
      for (j in seq_along(sizes)) {
        items <- case$items[drawn[[r]][seq_len(sizes[j])]]
        direct <- vapply(limits, function(limit) {
          adjacent_pairs(rows(items), population, limit)
        }, 0L)
        expect_identical(counts[r, j, ], direct,
                         label = sprintf("%s, replicate %d, size %d", case$label, r,
                                         sizes[j]))
      }
    }
  }
})

# Every subset of the small population of the set's size (under the group
# null, with its count on each group): the exact p-value of each at every
# limit, and the exact chance that a subset's smallest p-value is at most
# the set's.
enumerated_min_p <- function(frame, items, limits, null) {
  population <- as_population(frame)
  n <- nrow(frame)
  all <- utils::combn(n, length(items), simplify = FALSE)
  if (null == "group") {
    keep <- table(frame$group[items])
    all <- Filter(function(s) identical(table(frame$group[s]), keep), all)
  }
  counts <- t(vapply(all, function(s) {
    vapply(limits, function(limit) adjacent_pairs(rows(s), population, limit), 0L)
  }, integer(length(limits))))
  p_at <- function(l, count) mean(counts[, l] >= count)
  subset_p <- sapply(seq_along(limits), function(l) {
    vapply(counts[, l], function(c) p_at(l, c), 0)
  })
  set_counts <- vapply(limits, function(limit) {
    adjacent_pairs(rows(items), population, limit)
  }, 0L)
  set_p <- vapply(seq_along(limits), function(l) p_at(l, set_counts[l]), 0)
  list(p = set_p, overall = mean(apply(subset_p, 1L, min) <= min(set_p) * (1 + 1e-9)),
       p_at = p_at)
}

# The profile's own replicates, drawn again with its seed (per group with
# two or more of the set's items under the group null, in group order) and
# counted at every limit, held against the enumerated tails `p_at`: each
# replicate's smallest p-value and the corrected p-value, in plain R.
replayed_min_p <- function(frame, items, limits, null, seed, replicates, truth) {
  population <- as_population(frame)
  lasts <- lapply(limits, function(limit) Quorvel:::close_successor(population, limit))
  strata <- if (null == "population") list(seq_len(nrow(frame))) else {
    on <- table(frame$group[items])
    lapply(names(on)[on >= 2], function(g) which(frame$group == g))
  }
  sizes <- if (null == "population") length(items) else {
    as.vector(table(frame$group[items])[table(frame$group[items]) >= 2])
  }
  counts <- Quorvel:::with_profile_seed(seed, lapply(seq_along(strata), function(s) {
    Quorvel:::prefix_counts(strata[[s]], sizes[s], sizes[s], lasts, replicates)[, 1L, ]
  }))
  counts <- matrix(Reduce(`+`, counts), replicates)
  minima <- apply(counts, 1L, function(r) {
    min(vapply(seq_along(limits), function(l) truth$p_at(l, r[l]), 0))
  })
  list(minima = minima,
       overall = (1 + sum(minima <= min(truth$p) * (1 + 1e-9))) / (1 + replicates))
}

test_that("the Westfall-Young estimate is the min-p one, against every subset", {
  frame <- small_frame()
  limits <- c(3, 10, 40)
  cases <- list(list(items = c(2, 3, 9, 10, 11), null = "population"),
                list(items = c(4, 5, 8, 9, 12), null = "population"),
                list(items = c(2, 3, 4, 9, 10), null = "group"))
  replicates <- 4999
  for (case in cases) {
    label <- paste(paste(case$items, collapse = ","), case$null)
    truth <- enumerated_min_p(frame, case$items, limits, case$null)
    profile <- gap_profile(rows(case$items), frame, limits, null = case$null,
                           replicates = replicates, seed = 11)
    expect_equal(profile$profile$p_value, truth$p, tolerance = 1e-9, label = label)
    # Looking at three limits costs no less than one test, no more than three.
    expect_gte(truth$overall, min(truth$p))
    expect_lte(truth$overall, 3 * min(truth$p))
    spread <- sqrt(truth$overall * (1 - truth$overall) / replicates)
    expect_lt(abs(profile$p_westfall_young - truth$overall), 4 * spread + 2 / replicates,
              label = label)
    # Replicate by replicate, the engine's minima are the plain-R ones.
    replay <- replayed_min_p(frame, case$items, limits, case$null, 11, replicates, truth)
    expect_equal(profile$null_min_p, replay$minima, tolerance = 1e-9, label = label)
    expect_identical(profile$p_westfall_young, replay$overall, label = label)
    # Here the estimate lies below three times the best p-value, and is the
    # corrected p-value.
    expect_lt(profile$p_westfall_young, 3 * profile$best_p, label = label)
    expect_identical(profile$p_overall, profile$p_westfall_young, label = label)
    expect_identical(profile$p_overall_source, "Westfall-Young", label = label)
  }
})

test_that("a set no replicate comes near gets the union bound, with its digits", {
  genome <- as_population(human_genes)
  hox <- pair_test(gene_families$HOX, genome, c(1e4, 5e4, 2e5, 1e6), replicates = 99,
                   seed = 1)
  # Every p-value is far below the floor 1 / 100 of the estimate.
  expect_identical(hox$p_westfall_young, 1 / 100)
  expect_lt(max(hox$profile$p_value), 1e-50)
  expect_identical(hox$p_overall_source, "union bound")
  expect_identical(hox$p_overall, 4 * hox$best_p)
  expect_gt(hox$p_overall, 1e-83)
  expect_lt(hox$p_overall, 1e-81)
  expect_output(print(hox), "corrected for 4 limits \\(union bound\\): p = 1.08e-82")
  # Below the smallest double the bound comes from the log10 of the best
  # p-value, which keeps its digits; the p-value itself holds a bound.
  deep <- gap_profile(rows(1:250), deep_frame(), c(2e3, 5e3, 1e4), replicates = 99, seed = 1)
  expect_identical(deep$best_p, .Machine$double.xmin)
  expect_lt(deep$best_log10_p, -350)
  expect_identical(deep$p_overall_source, "union bound")
  expect_identical(deep$p_overall, 3 * .Machine$double.xmin)
  expect_identical(deep$log10_p_overall, log10(3) + deep$best_log10_p)
  expect_output(print(deep), sprintf("\\(union bound\\): p = %s",
                                     Quorvel:::format_log10_p(0, deep$log10_p_overall)))
})

test_that("the documented formula gives the corrected p-value from the fields", {
  genome <- as_population(human_genes)
  limits <- c(1e4, 5e4, 2e5, 1e6)
  sets <- withr::with_seed(21, lapply(1:25, function(i) sample(human_genes$symbol, 40)))
  cases <- c(lapply(seq_along(sets), function(i) {
    list(items = sets[[i]], population = genome, limits = limits,
         null = c("population", "group")[i %% 2 + 1], label = paste("random", i))
  }), list(list(items = gene_families$HOX, population = genome, limits = limits,
                null = "group", label = "HOX"),
           list(items = rows(1:250), population = deep_frame(), limits = c(2e3, 5e3, 1e4),
                null = "population", label = "deep"),
           list(items = rows(c(2, 3, 9, 10, 11)), population = small_frame(),
                limits = c(3, 10, 40), null = "population", label = "small")))
  sources <- character(0)
  for (case in cases) {
    x <- gap_profile(case$items, case$population, case$limits, null = case$null,
                     replicates = 199, seed = 4)
    best <- match(x$best_limit, x$profile$gap_limit)
    expect_identical(c(x$best_p, x$best_log10_p),
                     c(x$profile$p_value[best], x$profile$log10_p[best]), label = case$label)
    expect_identical(x[c("p_overall", "log10_p_overall", "p_overall_source")],
                     overall_from_fields(x, length(case$limits)), label = case$label)
    sources <- c(sources, x$p_overall_source)
  }
  expect_setequal(sources, c("union bound", "Westfall-Young"))
})

# One set against three replicates (counts `counts`, replicates x limits)
# at as many limits as `figures` (each its distribution: counts 0, 1, ...
# then the lump), straight through the engine's min-p routine.
engine_min_p <- function(figures, observed, counts, log10_exact = NA_real_) {
  q <- asNamespace("Quorvel")
  limits <- length(figures)
  q$engine_call(q$C_profile_null_min_p, list(array(as.integer(counts), c(3L, 1L, limits))),
                1L, c(0L, 1L), 0L, 0L, 3L, limits, 0L, matrix(as.integer(observed), 1L),
                figures, matrix(0L, 1L, limits), matrix(lengths(figures), 1L),
                matrix(as.double(log10_exact), 1L, limits), max(lengths(figures)), TRUE)
}

test_that("ties of a profile's p-values go to the smallest limit", {
  # The engine's rule: p-values within a relative 1e-12 are ties, also
  # below the smallest double, where their log10 decide.
  f <- c(0.5, 0.3, 0.2)
  cases <- list(
    list(label = "last bits", second = c(0.5, 0.3, 0.2 - 2e-16), log10 = NA, best = 1L),
    list(label = "apart", second = c(0.5, 0.3, 0.2 - 1e-10), log10 = NA, best = 2L),
    list(label = "deep, last bits", first = c(1, 0, 0), second = c(1, 0, 0),
         log10 = c(-400, -400 - 1e-14), best = 1L),
    list(label = "deep, apart", first = c(1, 0, 0), second = c(1, 0, 0),
         log10 = c(-400, -401), best = 2L))
  for (case in cases) {
    first <- if (is.null(case$first)) f else case$first
    out <- engine_min_p(list(first, case$second), c(1, 1), rep(c(0, 1, 2), 2), case$log10)
    expect_identical(out$best, case$best, label = case$label)
    # The estimate counts the replicates at most the best limit's p-value.
    hits <- sum(out$minima <= out$p[1L, case$best] * (1 + 1e-9))
    expect_identical(out$estimate, (1 + hits) / 4, label = case$label)
  }
  # P(count >= 0) is 1 at every limit, whatever the figures' rounding.
  out <- engine_min_p(list(c(0.7, 0.3 - 1e-15), c(0.7 + 1e-15, 0.3)), c(0, 0), rep(0, 6))
  expect_identical(out$p[1L, ], c(1, 1))
  expect_identical(out$best, 1L)

  # Sets with no close pair at any limit, and the deep set whose count and
  # null are the same at 5 kb and 10 kb, under both nulls.
  genome <- as_population(human_genes)
  spread <- human_genes$symbol[match(unique(human_genes$chromosome), human_genes$chromosome)]
  cases <- list(list(items = rows(c(1, 6, 8, 12)), population = small_frame(),
                     limits = c(3, 10, 40), best = 3, label = "small"),
                list(items = spread[1:20], population = genome,
                     limits = c(1e4, 5e4, 2e5, 1e6), best = 1e4, label = "one a chromosome"),
                list(items = rows(1:250), population = deep_frame(),
                     limits = c(2e3, 5e3, 1e4), best = 5e3, label = "deep"))
  for (case in cases) {
    for (null in c("population", "group")) {
      label <- paste(case$label, null)
      x <- gap_profile(case$items, case$population, case$limits, null = null,
                       replicates = 99, seed = 2)
      expect_identical(x$best_limit, case$best, label = label)
      if (case$label != "deep") {
        expect_identical(x$profile$p_value, rep(1, length(case$limits)), label = label)
      }
    }
  }
  # A scan's sets likewise.
  scan <- scan_profile(list(spread = spread[1:20], also = spread[3:12]), genome,
                       c(1e4, 5e4, 2e5, 1e6), replicates = 99, seed = 2)
  expect_identical(scan$best_limit, c(1e4, 1e4))
})

test_that("a seed reproduces the profile and the session's generator is left alone", {
  set.seed(123)
  before <- .Random.seed
  first <- gap_profile(clustered_genes, profile_population, profile_limits,
                       replicates = 199, seed = 8)
  expect_identical(.Random.seed, before)
  again <- gap_profile(clustered_genes, profile_population, profile_limits,
                       replicates = 199, seed = 8)
  expect_identical(again$null_min_p, first$null_min_p)
  expect_identical(again$p_overall, first$p_overall)
  # Without a seed, one is taken from the session and recorded.
  set.seed(5)
  drawn <- gap_profile(clustered_genes, profile_population, profile_limits,
                       replicates = 199)
  replay <- gap_profile(clustered_genes, profile_population, profile_limits,
                        replicates = 199, seed = drawn$seed)
  expect_identical(replay$null_min_p, drawn$null_min_p)
})

test_that("bad gap limits are classed errors; repeats and order are tidied quietly", {
  bad <- list(c(10e3, NA), c(10e3, -1), c(1.5, 10), character(0), "50000", numeric(0))
  for (limits in bad) {
    expect_error(gap_profile(clustered_genes, genes, limits), "`gap_limits`",
                 class = "quorvel_error_argument")
    expect_error(scan_profile(list(a = clustered_genes), genes, limits), "`gap_limits`",
                 class = "quorvel_error_argument")
  }
  # Several limits given to pair_test() and pair_scan() go the same way,
  # the error naming the argument the user gave.
  for (limits in list(c(10e3, NA), c(10e3, -1))) {
    label <- paste(limits, collapse = ", ")
    expect_error(pair_test(clustered_genes, genes, limits), "^`gap_limit` must",
                 class = "quorvel_error_argument", label = label)
    expect_error(pair_scan(list(a = clustered_genes), genes, limits), "^`gap_limit` must",
                 class = "quorvel_error_argument", label = label)
  }
  tidy <- gap_profile(clustered_genes, genes, c(50e3, 10e3), replicates = 99, seed = 2)
  messy <- expect_silent(gap_profile(clustered_genes, genes, c(50e3, 10e3, 50e3, 10e3),
                                     replicates = 99, seed = 2))
  expect_identical(messy$profile$gap_limit, c(10e3, 50e3))
  expect_identical(messy, tidy)
})

test_that("a scan's profiles are pair_scan()'s p-values at every limit, under both nulls", {
  sets <- withr::with_seed(3, {
    sets <- list(clustered = clustered_genes, tight = c(817:819, 1200:1203, 2500:2502))
    for (i in 1:12) sets[[sprintf("random_%02d", i)]] <- sample(3000, 5 + 4 * i)
    sets
  })
  for (null in c("population", "group")) {
    profiles <- scan_profile(sets, profile_population, profile_limits, null = null,
                             replicates = 199, seed = 6)
    expect_s3_class(profiles, "scan_profile")
    for (l in seq_along(profile_limits)) {
      scan <- pair_scan(sets, profile_population, profile_limits[l], null = null,
                        progress = FALSE)
      at <- match(profiles$set, scan$set)
      expect_equal(unname(profiles$p_values[, l]), scan$p_value[at], tolerance = 1e-10,
                   label = paste(null, profile_limits[l]))
      expect_identical(unname(profiles$observed_at[, l]), scan$observed[at])
    }
    best <- apply(profiles$p_values, 1L, which.min)
    expect_identical(profiles$best_limit, profile_limits[best])
    expect_equal(profiles$best_p, apply(profiles$p_values, 1L, min))
    expect_equal(profiles$p_adjusted, stats::p.adjust(profiles$p_overall, "BH"))
    # The corrected p-value is the smaller of the estimate and the union
    # bound, from the columns, and never beats the best limit's p-value.
    expect_identical(unclass(profiles)[c("p_overall", "log10_p_overall", "p_overall_source")],
                     overall_from_fields(profiles, length(profile_limits)))
    expect_true(all(profiles$p_overall >= pmin(1, profiles$best_p) - 1e-12))
    expect_identical(profiles$p_overall_source[profiles$set %in% c("clustered", "tight")],
                     rep("union bound", 2))
    expect_setequal(profiles$set[1:2], c("clustered", "tight"))
    # A set scanned with others gets the corrected p-value of its own profile.
    one <- gap_profile(sets$tight, profile_population, profile_limits, null = null,
                       replicates = 999, seed = 6)
    expect_equal(profiles$p_values[profiles$set == "tight", ],
                 stats::setNames(one$profile$p_value, colnames(profiles$p_values)))
    expect_output(print(profiles), "Gap-limit profiles of 14 sets over 5 limits")
  }
})

test_that("limits over the work budget take their p-values from the replicates", {
  withr::local_options(quorvel.exact_budget = 0)
  profile <- gap_profile(c(817:819, 1200:1203, 2500:2502), profile_population,
                         profile_limits, replicates = 1999, seed = 3)
  expect_identical(unique(profile$profile$method), "resample")
  exact <- withr::with_options(list(quorvel.exact_budget = 1e10), {
    gap_profile(c(817:819, 1200:1203, 2500:2502), profile_population, profile_limits,
                replicates = 1999, seed = 3)
  })
  expect_identical(unique(exact$profile$method), "exact")
  # The +1 rule's p-values, near the exact ones where those are not tiny.
  shown <- exact$profile$p_value > 0.01
  expect_true(all(profile$profile$p_value >= 1 / 2000))
  expect_equal(profile$profile$p_value[shown], exact$profile$p_value[shown],
               tolerance = 0.25)
  expect_output(print(profile), "resample")
})

# Fails with the texts that leave the device, overlap or are too small.
expect_profile_layout <- function(layout, label) {
  device <- attr(layout, "device")
  slack <- 0.01
  outside <- layout$left < -slack | layout$right > device[1] + slack |
    layout$bottom < -slack | layout$top > device[2] + slack
  expect_identical(layout$text[outside], character(0), label = paste(label, "outside"))
  expect_identical(layout$text[(layout$top - layout$bottom) < 0.06], character(0),
                   label = paste(label, "too small"))
  n <- nrow(layout)
  clashes <- character(0)
  for (i in seq_len(n - 1L)) {
    j <- seq.int(i + 1L, n)
    hit <- layout$left[i] < layout$right[j] - slack &
      layout$right[i] > layout$left[j] + slack &
      layout$bottom[i] < layout$top[j] - slack & layout$top[i] > layout$bottom[j] + slack
    clashes <- c(clashes, paste(layout$text[i], "/", layout$text[j[hit]])[any(hit)])
  }
  expect_identical(clashes, character(0), label = paste(label, "overlapping"))
}

test_that("the profile plot is laid out on the device it is drawn on", {
  limits <- c(10e3, 20e3, 50e3, 100e3, 200e3, 500e3, 1e6)
  profile <- gap_profile(clustered_genes, profile_population, limits,
                         replicates = 199, seed = 1)
  for (size in list(c(400, 300), c(1600, 900))) {
    label <- sprintf("%dx%d", size[1], size[2])
    path <- withr::local_tempfile(fileext = ".png")
    grDevices::png(path, width = size[1], height = size[2], res = 72)
    drawn <- withVisible(plot(profile))
    layout <- Quorvel:::last_layout()
    grDevices::dev.off()
    expect_false(drawn$visible)
    expect_equal(attr(layout, "device"), size / 72, label = label)
    expect_profile_layout(layout, label)
    # The best limit's tick is always named, the title gives the corrected p.
    expect_true("50 kb" %in% layout$text[layout$what == "tick"], label = label)
    expect_true(any(grepl("corrected p = ", layout$text[layout$what == "header"])))
  }
  # On the wide device every limit is named.
  expect_setequal(layout$text[layout$what == "tick"],
                  c("10 kb", "20 kb", "50 kb", "100 kb", "200 kb", "500 kb", "1 Mb"))
})

test_that("the y axis title clears the widest tick label on every device", {
  # Two-digit ticks, and three-digit ones from a p-value below 1e-300.
  profiles <- list(
    clustered = gap_profile(clustered_genes, profile_population, profile_limits,
                            replicates = 99, seed = 1),
    deep = gap_profile(rows(1:250), deep_frame(), c(2e3, 5e3, 1e4), replicates = 99, seed = 1))
  devices <- list(
    "400 px" = function(path) grDevices::png(path, width = 400, height = 300),
    "800 px" = function(path) grDevices::png(path, width = 800, height = 600),
    "pdf" = function(path) grDevices::pdf(path, width = 7, height = 5))
  for (name in names(profiles)) {
    for (device in names(devices)) {
      label <- paste(name, device)
      path <- withr::local_tempfile()
      devices[[device]](path)
      plot(profiles[[name]])
      layout <- Quorvel:::last_layout()
      # The labels' widths as this device measures them.
      ticks <- layout[layout$what == "y tick", , drop = FALSE]
      widths <- graphics::strwidth(ticks$text, units = "inches", cex = 0.85)
      grDevices::dev.off()
      title <- layout[layout$what == "axis title", , drop = FALSE]
      expect_identical(title$text, "-log10 p", label = label)
      expect_gt(nrow(ticks), 2L, label = label)
      expect_equal(ticks$right - ticks$left, widths, tolerance = 1e-6, label = label)
      if (name == "deep") expect_true(any(nchar(ticks$text) == 3L), label = label)
      # The title, descenders and all, ends left of the widest label, with
      # room to spare, and stays on the device.
      expect_lt(title$right, min(ticks$left) - 0.02, label = label)
      expect_gte(title$left, 0, label = label)
      expect_profile_layout(layout, label)
    }
  }
})

test_that("pair_test() and pair_scan() with several gap limits give the profiles", {
  genome <- as_population(human_genes)
  limits <- c(20e3, 50e3)
  hox <- gene_families$HOX
  via_test <- pair_test(hox, genome, limits, replicates = 49, seed = 3)
  direct <- gap_profile(hox, genome, limits, replicates = 49, seed = 3)
  expect_s3_class(via_test, "gap_profile")
  expect_identical(via_test$profile, direct$profile)
  expect_identical(via_test$p_overall, direct$p_overall)
  sets <- list(hox = hox, pcdh = human_genes$symbol[startsWith(human_genes$symbol, "PCDHG")])
  via_scan <- pair_scan(sets, genome, limits, replicates = 49, seed = 3)
  expect_s3_class(via_scan, "scan_profile")
  expect_identical(as.data.frame(via_scan)$best_p,
                   as.data.frame(scan_profile(sets, genome, limits, replicates = 49,
                                              seed = 3))$best_p)
})
