# The statistic for one given set of items, and the clusters it is made of.

#' Count close neighbouring pairs in a set of items
#'
#' Sorts the items by position along the line (group, then start) and counts
#' the neighbouring pairs of the sorted set that share a group and whose gap
#' (the later item's start minus the earlier item's end) is below
#' `gap_limit`. This is the count that [resample_pairs()] computes for
#' random sets and [pair_test()] compares with them. The population may
#' come in any row order; only neighbours along the line are compared,
#' never other pairs.
#'
#' @param items The set: ids (text, or numbers matching a numeric key of
#'   the population), row numbers of the population as given marked with
#'   [rows()] (whole numbers in 1 to the population size, no duplicates), a
#'   `GRanges` matched to the items by position (same chromosome, start and
#'   end, as [pair_scan()] matches a `GRangesList`'s sets) or a GSEABase
#'   `GeneSet`; see [rows()] for the rule. Ids not in the population,
#'   repeated ids and ranges that match no item are dropped with one
#'   warning.
#' @param population A population from [as_population()], or anything it
#'   takes (a data frame, a `GRanges`, the path of a BED file).
#' @param gap_limit A pair counts only when its gap is strictly below this
#'   whole number, from 0 to 2^53. A limit longer than every gap (`3e9`,
#'   past the longest human chromosome) counts every neighbouring pair of
#'   a group; results report the limit as given.
#' @return The number of close same-group neighbouring pairs, an integer.
#' @seealso [pair_clusters()] for the items that form them, [pair_test()]
#'   for the permutation test built on this count.
#' @export
#' @examples
#' adjacent_pairs(clustered_genes, genes, gap_limit = 50000)
#'
#' # Three close items of one group make two pairs, not three.
#' three <- data.frame(group = 1, start = c(0, 15, 30), end = c(10, 25, 40))
#' adjacent_pairs(1:3, three, gap_limit = 10)
adjacent_pairs <- function(items, population, gap_limit) {
  call <- sys.call()
  # Validate arguments
  population <- population_arg(population, call = call)
  positions <- resolve_items(items, population, call = call)
  gap_limit <- check_gap_limit(gap_limit, call = call)

  count_adjacent(positions, population, gap_limit)
}

#' The clusters of close neighbours in a set
#'
#' Splits a set into runs of close neighbours: items that follow each other
#' along the line, in one group, each less than `gap_limit` after the one
#' before. A run of n items holds n - 1 of the pairs [adjacent_pairs()]
#' counts.
#'
#' @inheritParams adjacent_pairs
#' @return A data frame with one row per cluster of two or more items,
#'   ordered along the line: `cluster` (its number), `group`, `start` (the
#'   first item's start), `end` (the largest end), `items` (how many),
#'   `pairs` (close pairs, `items - 1`), and `ids` (the items' ids, or their
#'   row numbers when the population has no ids, joined by ", "), and
#'   `labels` (the items' labels, joined alike) when the population has
#'   labels.
#'   [pair_scan()] gives the same items per set in its column `genes`.
#' @export
#' @examples
#' pair_clusters(clustered_genes, genes, gap_limit = 50000)
pair_clusters <- function(items, population, gap_limit) {
  call <- sys.call()
  # Validate arguments
  population <- population_arg(population, call = call)
  positions <- resolve_items(items, population, call = call)
  gap_limit <- check_gap_limit(gap_limit, call = call)

  clusters_of(positions, population, gap_limit)
}

# Runs of close neighbours among ascending positions, as a data frame.
clusters_of <- function(sorted, population, gap_limit) {
  close <- close_neighbours(sorted, population, gap_limit)
  # Item j + 1 opens a new run unless it is close to item j.
  run <- cumsum(c(TRUE, !close))
  sizes <- tabulate(run)
  kept <- which(sizes >= 2L)
  members <- split(sorted, run)[kept]
  ids <- vapply(split(item_ids(sorted, population), run)[kept], paste, "", collapse = ", ")
  members <- unname(members)
  clusters <- data.frame(
    cluster = seq_along(kept),
    group = factor(population$groups[population$group[vapply(members, `[`, 0L, 1L)]],
                   levels = population$groups),
    start = vapply(members, function(m) population$start[m[1]], 0L),
    end = vapply(members, function(m) max(population$end[m]), 0L),
    items = sizes[kept],
    pairs = sizes[kept] - 1L,
    ids = unname(ids),
    stringsAsFactors = FALSE
  )
  if (!is.null(population$label)) {
    named <- split(item_labels_or_ids(sorted, population), run)[kept]
    clusters$labels <- unname(vapply(named, paste, "", collapse = ", "))
  }
  clusters
}
