# Closeness: the last close successor of every position, exact at the
# limits of coordinates and with very many groups.

test_that("closeness stays exact with more groups than doubles can band", {
  # 2^20 groups of two bases 2 apart. Keys of (group - 1) * 2^34 pass 2^53
  # from group 2^19 + 1 on, where base + 3 rounds onto base + 4 and half the
  # pairs were lost.
  n <- 1048576L
  big <- data.frame(group = rep(seq_len(n), each = 2), start = rep(c(1L, 3L), n),
                    end = rep(c(1L, 3L), n))
  population <- as_population(big)
  last <- Quorvel:::close_successor(population, 3)
  expect_identical(last, rep(seq.int(2L, 2L * n, by = 2L), each = 2L))
  expect_identical(expected_pairs(population, 2L * n, 3), as.double(n))
  tail_set <- 2L * n - 4:0
  expect_identical(adjacent_pairs(tail_set, population, 3), 2L)
  scan <- pair_scan(list(tail = tail_set), population, 3, method = "resample", replicates = 9, seed = 1,
                    progress = FALSE)
  expect_identical(scan$observed, 2L)
})

test_that("close successors agree with a plain model, at the limits of coordinates", {
  cases <- list(
    spread = data.frame(group = c(1, 1, 1, 2, 2), start = c(1, 5, 30, 1, 2),
                        end = c(3, 40, 31, 1, 2)),
    edges = data.frame(group = c(1, 1, 2), start = c(0, 2147483647, 0),
                       end = c(2147483647, 2147483647, 0)),
    # The population's widest gap (99) within one group: a cap past every
    # gap must still count it.
    widest = data.frame(group = c(1, 1, 2), start = c(1, 100, 50), end = c(1, 100, 60)),
    # Copies are close whatever the gap limit: 1-bp ones, wide ones, and a
    # point just after them.
    copies = data.frame(group = c(1, 1, 1, 1, 2, 2, 2), start = c(5, 5, 5, 6, 10, 10, 10),
                        end = c(5, 5, 5, 6, 50, 50, 50))
  )
  model <- function(p, gap) {
    vapply(seq_len(p$size), function(i) {
      copy <- p$start == p$start[i] & p$end == p$end[i]
      j <- which(p$group == p$group[i] & (p$start < p$end[i] + gap | copy))
      max(c(i, j))
    }, 1L)
  }
  for (name in names(cases)) {
    population <- as_population(cases[[name]])
    # Internal limits may be negative; 3e9 and 2^53 pass the cap.
    for (gap in c(-2147483647, -3, 0, 1, 10, 2147483647, 3e9, 2^53)) {
      expect_identical(Quorvel:::close_successor(population, gap), model(population, gap),
                       label = paste(name, gap))
    }
  }
})

test_that("copies are close pairs at any gap limit, 0 included", {
  copies <- data.frame(group = c(1, 1, 1, 1), start = c(5, 5, 5, 9), end = c(5, 5, 5, 9))
  population <- suppressMessages(as_population(copies))
  for (gap in c(0, 1, 4)) {
    expect_identical(adjacent_pairs(1:3, population, gap), 2L, label = gap)
    # The statistic and the null agree on what is close.
    expect_identical(suppressMessages(pair_test(1:3, population, gap))$statistic[[1]], 2L,
                     label = gap)
    expect_equal(expected_pairs(population, 3, gap),
                 mean(apply(utils::combn(4, 3), 2, adjacent_pairs, population, gap)),
                 label = gap)
  }
  # The point 4 bases on is close only when the gap allows it.
  expect_identical(adjacent_pairs(3:4, population, 4), 0L)
  expect_identical(adjacent_pairs(3:4, population, 5), 1L)
})

test_that("observed pairs and close flags of many sets follow the rule of adjacent pairs", {
  model <- function(set, position, population, gap) {
    m <- length(set)
    close <- set[-1L] == set[-m] & Quorvel:::close_neighbours(position, population, gap)
    list(observed = tabulate(set[-m][close], max(c(set, 0L))), close = close)
  }
  # Copies (rows 3 and 4), a gap of exactly the limit, and coordinates at
  # both ends of the range.
  population <- as_population(data.frame(
    group = c(1, 1, 1, 1, 1, 2, 2, 2),
    start = c(0, 10, 30, 30, 2147483600, 0, 5, 2147483640),
    end = c(5, 20, 40, 40, 2147483647, 2147483647, 6, 2147483647)))
  members <- list(
    several = list(set = c(1L, 1L, 1L, 1L, 2L, 2L, 2L, 3L, 3L),
                   position = c(1L, 2L, 3L, 4L, 2L, 3L, 6L, 6L, 7L)),
    one = list(set = 1L, position = 5L),
    none = list(set = integer(0), position = integer(0)),
    # The last of a set and the first of the next are never a pair.
    across = list(set = c(1L, 2L, 2L), position = c(1L, 2L, 8L))
  )
  for (name in names(members)) {
    case <- members[[name]]
    for (gap in c(0, 10, 11, 2147483647, 3e9, 2^53)) {
      expect_identical(Quorvel:::observed_pairs(case$set, case$position, population, gap,
                                                max(c(case$set, 0L))),
                       model(case$set, case$position, population, gap),
                       label = paste(name, gap))
      expect_identical(Quorvel:::observed_pairs(as.double(case$set), as.double(case$position),
                                                population, gap, max(c(case$set, 0L))),
                       model(case$set, case$position, population, gap),
                       label = paste(name, gap, "as doubles"))
    }
  }
})

test_that("a whole-chromosome gap limit counts every same-group neighbour, reported as given", {
  population <- as_population(genes)
  # Just above the longest chromosome's span, so past every gap.
  spans <- tapply(population$end, population$group, max) -
    tapply(population$start, population$group, min) + 1
  above <- max(spans) + 1
  set <- clustered_genes
  # Every neighbour in one group is close: the set's size less its groups.
  every <- length(set) - length(unique(population$group[population$position[set]]))
  expect_identical(adjacent_pairs(set, genes, 3e9), as.integer(every))
  expect_identical(adjacent_pairs(set, genes, 3e9), adjacent_pairs(set, genes, above))
  expect_identical(pair_clusters(set, genes, 3e9), pair_clusters(set, genes, above))
  expect_identical(expected_pairs(genes, 40, 3e9), expected_pairs(genes, 40, above))

  huge <- pair_test(set, genes, 3e9)
  near <- pair_test(set, genes, above)
  expect_identical(huge$parameter[["gap limit"]], 3e9)
  for (field in c("statistic", "p.value", "estimate", "null_distribution", "clusters")) {
    expect_identical(unname(huge[[field]]), unname(near[[field]]), label = field)
  }
  resampled <- lapply(c(2^53, above), function(g) {
    pair_test(set, genes, g, method = "resample", replicates = 50, seed = 4, progress = FALSE)
  })
  expect_identical(resampled[[1]]$null, resampled[[2]]$null)

  sets <- list(hit = set, first = 1:30)
  huge <- pair_scan(sets, genes, 3e9)
  near <- pair_scan(sets, genes, above)
  expect_identical(attr(huge, "gap_limit"), 3e9)
  expect_identical(huge[c("observed", "expected", "p_value", "largest_p")],
                   near[c("observed", "expected", "p_value", "largest_p")])
  huge <- pair_scan(sets, genes, 3e9, method = "resample", replicates = 50, seed = 4,
                    progress = FALSE)
  near <- pair_scan(sets, genes, above, method = "resample", replicates = 50, seed = 4,
                    progress = FALSE)
  expect_identical(huge[c("observed", "null_mean", "p_value")],
                   near[c("observed", "null_mean", "p_value")])

  profile <- gap_profile(set, genes, c(50e3, above, 3e9), replicates = 49, seed = 2)$profile
  expect_identical(profile$gap_limit, c(50e3, above, 3e9))
  expect_identical(profile[3L, -1L], `row.names<-`(profile[2L, -1L], 3L))
  scan <- scan_profile(sets, genes, c(above, 3e9), replicates = 49, seed = 2)
  expect_identical(colnames(scan$observed_at), c(format(above), "3000000000"))
  expect_identical(scan$observed_at[, 1], scan$observed_at[, 2])
  expect_identical(scan$p_values[, 1], scan$p_values[, 2])
})

test_that("every generator counts all neighbours of one group past the widest gap", {
  # One chromosome: each random set of k has k - 1 same-group neighbours,
  # so every replicate's count is known. The clock generator and the
  # subtractive one take the limit as a 32-bit integer.
  one <- genes[genes$group == "chr1", ]
  for (generator in c("lecuyer", "subtractive", "clock")) {
    seed <- if (generator != "clock") 3
    expect_identical(resample_pairs(one, 10, 5, 3e9, seed = seed, generator = generator),
                     rep(9L, 5), label = generator)
  }
})
