# The statistic for one given set of items.

#' Count close neighbouring pairs in a set of items
#'
#' Sorts the items by their position in the population and counts the
#' neighbouring pairs of the sorted set that share a group and whose gap (the
#' later item's start minus the earlier item's end) is below `gap_limit`.
#' This is the count that [resample_pairs()] computes for random sets and
#' [pair_test()] compares with them.
#'
#' The population is given by `group`, `start` and `end`, one entry per item
#' in the order the items lie along the line (sorted by position within each
#' group, as genes along chromosomes). Only neighbours in that order are
#' compared, never other pairs.
#'
#' @param items Positions of the items of the set in `group`, `start` and
#'   `end` (whole numbers in 1 to the population size, no duplicates).
#' @param group The group of each item of the population (integer, factor or
#'   character), or a data frame with columns `group`, `start` and `end`, in
#'   which case `start` and `end` are left out.
#' @param start,end Start and end coordinate of each item: whole numbers
#'   within the 32-bit integer range.
#' @param gap_limit A pair counts only when its gap is strictly below this
#'   whole number.
#' @return The number of close same-group neighbouring pairs, an integer.
#' @seealso [pair_test()] for the permutation test built on this count.
#' @export
#' @examples
#' adjacent_pairs(clustered_genes, genes, gap_limit = 50000)
#'
#' # Three close items of one group make two pairs, not three.
#' adjacent_pairs(1:3, group = c(1, 1, 1), start = c(0, 15, 30),
#'                end = c(10, 25, 40), gap_limit = 10)
adjacent_pairs <- function(items, group, start, end, gap_limit) {
  # Validate arguments
  population <- check_population(group, if (missing(start)) NULL else start,
                                 if (missing(end)) NULL else end)
  items <- check_items(items, population$size)
  gap_limit <- check_count(gap_limit, "gap_limit")

  count_adjacent(sort(items), population, gap_limit)
}

# The count for sorted positions; the gap is taken exactly, in doubles.
count_adjacent <- function(sorted, population, gap_limit) {
  k <- length(sorted)
  if (k < 2L) return(0L)
  a <- sorted[-k]
  b <- sorted[-1L]
  close <- population$group[b] == population$group[a] &
    as.double(population$start[b]) - as.double(population$end[a]) < gap_limit
  as.integer(sum(close))
}
