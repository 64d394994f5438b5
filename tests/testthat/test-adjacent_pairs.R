# The statistic for a given set agrees with the library's count.

# The library's count for one set: the set, in population order, as a
# population of its own, drawn whole in every replicate.
library_count <- function(items, population) {
  sorted <- sort(items)
  raw_distribution(-1L, length(sorted), length(sorted), 2L,
                   c(0L, population$group[sorted]), c(0L, population$start[sorted]),
                   c(0L, population$end[sorted]), 50000L)$counts[1]
}

test_that("adjacent_pairs agrees with the library on random sets of genes", {
  population <- Quorvel:::check_population(genes, NULL, NULL)
  set.seed(3)
  for (size in c(2, 10, 40, 300, 3000)) {
    for (draw in 1:5) {
      items <- sample.int(nrow(genes), size)
      expect_identical(adjacent_pairs(items, genes, gap_limit = 50000),
                       library_count(items, population),
                       label = sprintf("%d items, draw %d", size, draw))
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
    list(name = "gap beyond 32 bits", items = 12:13, expected = 0L),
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
})

test_that("group codes may be integer, factor or character, or columns of a data frame", {
  edge <- edge_as_user()
  codes <- c("x", "y", "z", "u", "v", "w")[edge$group]
  forms <- list(
    integer = list(edge$group, edge$start, edge$end),
    character = list(codes, edge$start, edge$end),
    factor = list(factor(codes, levels = rev(unique(codes))), edge$start, edge$end),
    doubles = list(as.double(edge$group), as.double(edge$start), as.double(edge$end))
  )
  for (form in names(forms)) {
    f <- forms[[form]]
    expect_identical(adjacent_pairs(1:13, f[[1]], f[[2]], f[[3]], 10), 5L, label = form)
  }
  expect_identical(adjacent_pairs(1:13, edge, gap_limit = 10), 5L)
})
