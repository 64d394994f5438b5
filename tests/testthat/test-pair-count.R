# The statistic for a given set agrees with the library's count, whatever
# the population's row order, and its clusters are the runs that make it.

# The library's count for one set: the set, in position order, as a
# population of its own, drawn whole in every replicate.
library_count <- function(rows, frame) {
  sorted <- rows[order(as.integer(frame$group[rows]), frame$start[rows], frame$end[rows])]
  raw_seeded(-1L, length(sorted), 2L, frame[sorted, ], 50000L)$counts[1]
}

test_that("adjacent_pairs agrees with the library on random sets, in any row order", {
  set.seed(3)
  shuffle <- sample.int(nrow(genes))
  shuffled <- genes[shuffle, ]
  for (size in c(2, 10, 40, 300, 3000)) {
    for (draw in 1:5) {
      items <- sample.int(nrow(genes), size)
      label <- sprintf("%d items, draw %d", size, draw)
      expected <- library_count(items, genes)
      expect_identical(adjacent_pairs(items, genes, gap_limit = 50000), expected,
                       label = label)
      # The same genes named by their rows in the shuffled frame.
      expect_identical(adjacent_pairs(match(items, shuffle), shuffled, 50000), expected,
                       label = label)
    }
  }
})

test_that("adjacent_pairs counts the edge cases by hand", {
  edge <- edge_as_user()
  cases <- list(
    list(name = "the whole population", items = 1:13, expected = 5L),
    list(name = "order of the items does not matter", items = 13:1, expected = 5L),
    list(name = "three close items", items = 1:3, expected = 2L),
    list(name = "gap equal to the limit", items = 6:7, expected = 0L),
    list(name = "gap one below the limit", items = 8:9, expected = 1L),
    list(name = "negative gap", items = 10:11, expected = 1L),
    list(name = "the widest gap there is", items = 12:13, expected = 0L),
    list(name = "different groups", items = 3:4, expected = 0L),
    list(name = "non-neighbours are not compared", items = c(1, 3), expected = 0L),
    list(name = "one item", items = 5, expected = 0L),
    list(name = "no items", items = integer(0), expected = 0L)
  )
  for (case in cases) {
    expect_identical(adjacent_pairs(case$items, edge, gap_limit = 10), case$expected,
                     label = case$name)
  }
  # Item 2 is 15 after item 1 ends: only a limit above that joins 1 and 3.
  expect_identical(adjacent_pairs(c(1, 3), edge, gap_limit = 21), 1L)
  # Identical coordinates are allowed and count as close.
  twins <- data.frame(group = 1, start = c(5, 5), end = c(9, 9))
  expect_identical(adjacent_pairs(1:2, twins, gap_limit = 0), 1L)
})

test_that("ids and row numbers name the same set", {
  frame <- shuffled_population()
  at <- which(frame$gene %in% c("g1", "g2", "g4", "g8", "g9"))
  by_row <- adjacent_pairs(rows(at), frame, gap_limit = 11)
  # g1-g2 and g8-g9 are 10 apart; g2-g4 is 25 apart.
  expect_identical(by_row, 2L)
  expect_identical(adjacent_pairs(frame$gene[at], frame, 11), by_row)
  expect_identical(adjacent_pairs(rev(frame$gene[at]), frame, 11), by_row)
})

test_that("pair_clusters lists the runs of close neighbours", {
  frame <- shuffled_population()
  # chr2: g1 g2 g3 close, g5 alone; chr10: g7 g8 close, g11 g12 close.
  set <- c("g12", "g1", "g2", "g3", "g5", "g7", "g8", "g11")
  clusters <- pair_clusters(set, frame, gap_limit = 11)
  expect_identical(clusters$cluster, 1:3)
  expect_identical(as.character(clusters$group), c("chr2", "chr10", "chr10"))
  expect_identical(clusters$start, c(0L, 0L, 60L))
  expect_identical(clusters$end, c(35L, 20L, 80L))
  expect_identical(clusters$items, c(3L, 2L, 2L))
  expect_identical(sum(clusters$pairs), adjacent_pairs(set, frame, 11))
  expect_identical(clusters$ids, c("g1, g2, g3", "g7, g8", "g11, g12"))

  # Without ids the clusters name the user's rows.
  plain <- frame[c("chr", "start", "end")]
  row.names(plain) <- NULL
  rows <- match(set, frame$gene)
  expect_identical(pair_clusters(rows, plain, 11)$ids[1],
                   paste(match(c("g1", "g2", "g3"), frame$gene), collapse = ", "))
  expect_identical(nrow(pair_clusters(c("g1", "g5"), frame, 11)), 0L)
})
