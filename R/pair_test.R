# The permutation test of one set.

#' Permutation test for clusters of close neighbouring items
#'
#' Compares the count of close same-group neighbouring pairs in a real set of
#' items ([adjacent_pairs()]) with its null distribution over random sets
#' ([resample_pairs()], subtractive generator).
#'
#' Two nulls are offered. `null = "population"` draws random sets of the same
#' size from the whole population. Gene density differs between
#' chromosomes, so a set concentrated on one dense chromosome looks
#' clustered against that null for that reason alone; `null = "group"`
#' draws, in every replicate, as many items from each group as the set has
#' there, and so asks whether the set is clustered given where it lies.
#'
#' The p-value carries the usual +1 correction, so that it is never zero:
#' for `"greater"` it is (1 + #{null >= observed}) / (1 + replicates), for
#' `"less"` (1 + #{null <= observed}) / (1 + replicates), and for
#' `"two.sided"` twice the smaller of the two, at most 1. The z-score is the
#' observed count minus the null mean, over the null standard deviation (`NA`
#' when the null distribution has no spread). Beside the resampled mean,
#' the exact expected count under the null is given ([expected_pairs()]).
#'
#' Seeds follow the rule of [resample_pairs()] (see its section on seeds):
#' the same seed gives the same null, and the seed recorded in the result
#' reproduces it.
#'
#' @inheritParams resample_pairs
#' @param items The real set: ids or row numbers of the population (see
#'   [rows()] for how the two are told apart); at least two items once
#'   unknown and repeated ids are dropped.
#' @param replicates The number of random sets, at least 1.
#' @param alternative `"greater"` (more clustered than chance, the default),
#'   `"less"` or `"two.sided"`; partial matching is allowed.
#' @param null `"population"` (random sets from the whole population) or
#'   `"group"` (the set's count on every group kept).
#' @param copies `"keep"` (the default) counts items with identical
#'   coordinates (same group, start and end; duplicated genes, say) as they
#'   are, each pair of them a close pair; `"collapse"` counts each group of
#'   such copies once, in the set and in the null: the test runs on the
#'   population with every group of copies made one item (named by its
#'   copies' ids joined by "/").
#' @return An object of class `c("pair_test", "htest")`: the observed count
#'   (`statistic`), the mean of the null counts and the exact expected count
#'   (`estimate`), `p.value`, `z`, `replicates`, `null_type`, the `seed` the
#'   run started from (pass it back to reproduce the run), `null` (the null
#'   counts), `clusters` ([pair_clusters()]) and the usual `htest` fields. It
#'   has `print`, `summary`, `plot` and `as.data.frame` methods.
#' @export
#' @examples
#' test <- pair_test(clustered_genes, genes, gap_limit = 50000,
#'                   replicates = 999, seed = 42)
#' test
#' test$clusters
#' plot(test)
#' plot(test, which = "genome")
#' as.data.frame(test)
pair_test <- function(items, population, gap_limit, replicates = 9999,
                      alternative = c("greater", "less", "two.sided"),
                      null = c("population", "group"), seed = NULL,
                      progress = interactive(), copies = c("keep", "collapse")) {
  data_name <- deparse1(substitute(items))
  # Validate arguments
  population <- population_arg(population)
  positions <- resolve_items(items, population, at_least = 2L)
  gap_limit <- check_count(gap_limit, "gap_limit")
  replicates <- check_count(replicates, "replicates", 1)
  alternative <- check_choice(alternative, "alternative", c("greater", "less", "two.sided"))
  null_type <- check_choice(null, "null", c("population", "group"))
  seed <- check_seed(seed)
  progress <- check_flag(progress, "progress")
  copies <- check_choice(copies, "copies", c("keep", "collapse"))
  kept <- apply_copies(positions, population, copies)
  positions <- kept$positions
  population <- kept$population

  observed <- count_adjacent(positions, population, gap_limit)
  k <- length(positions)
  if (null_type == "population") {
    run <- run_subtractive(population, k, replicates, gap_limit, seed, progress)
    sizes <- k
  } else {
    per_group <- tabulate(population$group[positions], length(population$groups))
    run <- run_groups(population, per_group, replicates, gap_limit, seed, progress)
    sizes <- stats::setNames(per_group, population$groups)
  }
  spread <- null_spread(run$counts)
  expected <- expected_pairs(population, sizes, gap_limit)
  structure(
    list(
      statistic = c("adjacent pairs" = observed),
      parameter = c("set size" = k, "gap limit" = gap_limit),
      p.value = p_from_frequencies(observed, spread$frequencies, alternative),
      estimate = c("mean of null counts" = spread$mean, "expected pairs" = expected),
      alternative = alternative,
      method = "Permutation test of close same-group neighbouring pairs",
      data.name = data_name,
      z = if (is.na(spread$sd) || spread$sd == 0) NA_real_ else (observed - spread$mean) / spread$sd,
      null_sd = spread$sd,
      replicates = replicates,
      null_type = null_type,
      seed = run$seed,
      null = run$counts,
      clusters = clusters_of(positions, population, gap_limit),
      positions = positions,
      population = population
    ),
    class = c("pair_test", "htest")
  )
}

# How often each count occurs in the null (entry c + 1 for count c), with
# its mean and sd, taken in blocks so that no full-length copy of a long
# null is made.
null_spread <- function(null) {
  n <- length(null)
  frequencies <- numeric(0)
  block <- 4194304
  for (from in seq(1, n, by = block)) {
    part <- null[from:min(n, from + block - 1)]
    counted <- tabulate(part + 1L, nbins = max(part) + 1L)
    length(frequencies) <- max(length(frequencies), length(counted))
    frequencies[is.na(frequencies)] <- 0
    frequencies[seq_along(counted)] <- frequencies[seq_along(counted)] + counted
  }
  values <- seq_along(frequencies) - 1
  mean <- sum(values * frequencies) / n
  sd <- if (n < 2) NA_real_ else sqrt(sum(frequencies * (values - mean)^2) / (n - 1))
  list(frequencies = frequencies, mean = mean, sd = sd)
}

p_from_frequencies <- function(observed, frequencies, alternative) {
  values <- seq_along(frequencies) - 1
  n <- sum(frequencies)
  upper <- (1 + sum(frequencies[values >= observed])) / (1 + n)
  lower <- (1 + sum(frequencies[values <= observed])) / (1 + n)
  switch(alternative,
         greater = upper,
         less = lower,
         two.sided = min(1, 2 * min(upper, lower)))
}

permutation_p_value <- function(observed, null, alternative) {
  p_from_frequencies(observed, null_spread(null)$frequencies, alternative)
}
