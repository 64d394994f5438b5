# The test of one set: its exact or resampled null, and the result.

#' Test a set for clusters of close neighbouring items
#'
#' Compares the count of close same-group neighbouring pairs in a real set of
#' items ([adjacent_pairs()]) with its null distribution over random sets:
#' the exact distribution by default, or one resampled from the L'Ecuyer-CMRG
#' streams of [pair_scan()] ([resample_pairs()]).
#'
#' Three nulls are offered. `null = "population"` takes random sets of the
#' same size from the whole population. Gene density differs between
#' chromosomes, so a set concentrated on one dense chromosome looks
#' clustered against that null for that reason alone; `null = "group"`
#' takes, in every random set, as many items from each group as the set has
#' there, and so asks whether the set is clustered given where it lies.
#' Density differs within chromosomes too: `null = "region"` keeps the
#' set's count in every region (10 Mb windows, or ranges given), so that a
#' set drawn from gene-dense stretches is not called for that alone. Its
#' result's `null_regions` names the regions ("10 Mb windows", "3
#' ranges"), as the prints do.
#'
#' @section Exact and resampled nulls:
#' With `method = "exact"` (the default) the null is the count's exact
#' distribution over all sets of the set's size (for the group null, over
#' all sets with its count on every group), from a dynamic programme over
#' the population's items (see [pair_scan()], section "Exact nulls"). The
#' p-value is P(count >= observed) for `"greater"`, P(count <= observed) for
#' `"less"` and twice the smaller of the two, at most 1, for `"two.sided"`;
#' `log10_p` is its log10, with about 12 significant digits whatever its
#' size, at any depth: the programme tilts its counts so that tails far
#' below the smallest double stay in range (the 394 olfactory receptors at
#' 50 kb: log10 p = -328.515), raises the tilt for a tail deeper than that
#' holds, and, where no tilt holds both the tail and the bulk, counts that
#' one tail in long double (1,400 random genes of chr1: log10 p =
#' -572.444). A p-value below the smallest positive double
#' (`.Machine$double.xmin`, about 2.2e-308) is held in `p.value` as that
#' bound, with `p_floored = TRUE`, and the print gives it from `log10_p`.
#' The null mean and sd are exact, and the z-score is
#' taken from them. The distribution keeps every count when that is cheap,
#' else the counts up to well past the observed one and the null's bulk,
#' with the rest lumped into its last row.
#'
#' With `method = "resample"` the p-value carries the usual +1 correction,
#' so that it is never zero: for `"greater"` it is (1 + #{null >= observed})
#' / (1 + replicates), for `"less"` (1 + #{null <= observed}) / (1 +
#' replicates), and for `"two.sided"` twice the smaller of the two, at most
#' 1. The z-score is the observed count minus the null mean, over the null
#' standard deviation (`NA` when the null distribution has no spread).
#' Beside the resampled mean, the exact expected count under the null is
#' given ([expected_pairs()]). The random sets are drawn as [pair_scan()]
#' draws them (see its section "Seeds and reproducibility"): the set tested
#' here and in a scan with the same seed and replicates has the same null
#' counts, replicate for replicate, and so the same p-value, null mean and
#' sd. The seed recorded in the result reproduces the run.
#'
#' `method` alone chooses the null. `replicates` (9,999 when `NULL`) and
#' `seed` serve only a set that is resampled: with `method = "resample"`,
#' or with `method = "exact"` when the set's exact programme would exceed
#' the work budget (an estimated 30 seconds at the engine's threads by
#' default, option `quorvel.exact_seconds`, and `quorvel.exact_memory`; see
#' [pair_scan()]). Such a set is resampled instead, with a message that
#' gives the estimate, and the result's `null_method` and `method` say so;
#' a resampled p-value at the replicates' floor, 1/(replicates + 1), is a
#' bound, marked `p_floored = TRUE` and printed as "p < ...". Given with
#' an exact test that needs neither, they are
#' not used, and a message (class `quorvel_message_unused`) says so.
#' The compiled engine's thread count is set by an option: [quorvel_threads].
#' Several gap limits (`gap_limit = c(10e3, 50e3, 1e6)`) give the test's
#' profile over them instead: [gap_profile()], with the exact p-value at
#' each limit and the best limit's p-value corrected for having looked at
#' all of them (the smaller of a Westfall-Young estimate and the union
#' bound).
#'
#' @section Untestable sets:
#' When the null can give no close pair (the expected count is 0, as under
#' `null = "group"` for a set with every item on a group of its own), the
#' observed count is 0 and no null could tell it from chance: the p-value
#' and z are `NA`, with a message (class `quorvel_message_untestable`), as
#' [pair_scan()] reports such a set. Where the null has one value only
#' (every random set has the same count: a set of copies, or a gap limit
#' longer than every group under the group null) the null sd is 0 and z is
#' `NA`.
#'
#' @inheritParams resample_pairs
#' @param items The real set: ids, row numbers marked with [rows()], a
#'   `GRanges` or a `GeneSet`, as for [adjacent_pairs()]; at least two items
#'   once unknown and repeated ids are dropped.
#' @param replicates `NULL` (9,999) or the number of random sets, at least
#'   1, for a resampled null.
#' @param alternative `"greater"` (more clustered than chance, the default),
#'   `"less"` or `"two.sided"`; partial matching is allowed.
#' @param null `"population"` (random sets from the whole population),
#'   `"group"` (the set's count on every group kept) or `"region"` (the
#'   set's count in every region kept: 10 Mb windows of each group by
#'   default, see `region_size` and `regions`). The region null asks whether
#'   the set is clustered beyond its regional distribution: a set drawn from
#'   gene-dense stretches is weighed against random sets drawn from the same
#'   stretches, so it is not called for lying there. Its regions must be
#'   much larger than the clusters sought, since a cluster that fills its
#'   region is kept by the null: at 1 Mb, HOXA's 11 genes in a window of a
#'   few dozen are no surprise. A population whose every group is one
#'   region makes it the group null, with a message. Gap-limit profiles
#'   ([gap_profile()], [scan_profile()]) do not offer it yet.
#' @param region_size `NULL` or the region null's window size in bases, a
#'   positive finite number (`NULL`: 10 Mb windows, unless `regions` is
#'   given). Items lie in the window [w * size, (w + 1) * size) of their
#'   group that holds their start. A message says when windows are shorter
#'   than ten gap limits. Only with `null = "region"`.
#' @param regions `NULL` or the region null's regions as ranges: a
#'   `GRanges`, a data frame (chromosome, start, end) or the path of a BED
#'   file. Ranges may not overlap; an item lies in the range that holds its
#'   start, and the items outside every range of a group form one region of
#'   that group. Only with `null = "region"`, instead of `region_size`.
#' @param copies `"keep"` (the default) counts items with identical
#'   coordinates (same group, start and end; duplicated genes, say) as they
#'   are, each pair of them a close pair; `"collapse"` counts each group of
#'   such copies once, in the set and in the null: the test runs on the
#'   population with every group of copies made one item (named by its
#'   copies' ids joined by "/"). With `"keep"`, a result that counted a
#'   close pair of copies says how many in its print.
#' @param seed `NULL` or a non-zero whole number, for a resampled null.
#' @param method `"exact"` (the default) or `"resample"`; see "Exact and
#'   resampled nulls".
#' @return An object of class `c("pair_test", "htest")`: the observed count
#'   (`statistic`), the null mean and the exact expected count
#'   (`estimate`), `p.value`, `z`, `null_sd`, `null_type`, `null_method`
#'   (`"exact"` or `"resample"`), `null_distribution` (a data frame of
#'   `count` and `probability` for exact nulls, whose last row lumps "that
#'   count or more" when `attr(, "lumped")` is `TRUE`; of `count` and
#'   `frequency`, replicates per count, for resampled ones), `log10_p`,
#'   `p_floored`,
#'   `replicates`, the `seed` the run started from (pass it back to
#'   reproduce the run) and `null` (the null counts) for resampled nulls
#'   (`NA`, `NA` and `NULL` for exact ones), `clusters` ([pair_clusters()],
#'   with `p_value`: P(a random set of the set's size holds a cluster at
#'   least that large), shared by clusters of one size and family-wise over
#'   the whole population by construction),
#'   `largest_cluster` (its largest cluster, in items) and
#'   `largest_cluster_p` (that p-value for the largest): exact under the
#'   test's null for an exact test (an exact tail below the smallest double
#'   held as `.Machine$double.xmin`; one programme per cluster size, run
#'   cheapest first while their work stays within the work budget; `NA`
#'   for the sizes past it), and for a resampled one from the same
#'   replicates as the count, each replicate's largest cluster against the
#'   set's, by the same +1 rule,
#'   `matched_key` (the population's key the ids matched when it is not the
#'   primary one, else `NULL`; see [rows()]), `copy_pairs` (close pairs
#'   between copies counted, which the print then names) and the usual
#'   `htest` fields. It has `print`, `summary`, `plot` and
#'   `as.data.frame` methods.
#' @order 1
#' @export
#' @examples
#' pair_test(clustered_genes, genes, gap_limit = 50000)
#'
#' # Resampled.
#' test <- pair_test(clustered_genes, genes, gap_limit = 50000,
#'                   method = "resample", replicates = 999, seed = 42)
#' test
#' test$clusters
#' plot(test)
#' plot(test, which = "genome")
#' as.data.frame(test)
pair_test <- function(items, population, gap_limit, replicates = NULL,
                      alternative = c("greater", "less", "two.sided"),
                      null = c("population", "group", "region"), seed = NULL,
                      progress = interactive(), method = c("exact", "resample"),
                      copies = c("keep", "collapse"), region_size = NULL, regions = NULL) {
  call <- sys.call()
  data_name <- deparse1(substitute(items))
  # Several gap limits: the profile over them, with the best limit's
  # p-value corrected for having looked at all of them.
  if (!missing(gap_limit) && is.numeric(gap_limit) && length(gap_limit) > 1L) {
    profile <- items_profile(items, population, gap_limit, null = null,
                             replicates = if (is.null(replicates)) 999 else replicates,
                             seed = seed, copies = copies, data_name = data_name, call = call,
                             arg = "gap_limit", region_size = region_size, regions = regions)
    return(profile)
  }
  # Validate arguments
  method <- null_method_of(method, replicates, seed, call = call)
  population <- population_arg(population, call = call)
  positions <- resolve_items(items, population, at_least = 2L, call = call)
  matched_key <- matched_key(positions)
  positions <- as.vector(positions)
  gap_limit <- check_gap_limit(gap_limit, call = call)
  args <- check_null_args(replicates, alternative, null, seed, copies,
                          region_size = region_size, regions = regions, call = call)
  progress <- check_flag(progress, "progress", call = call)
  kept <- apply_copies(positions, population, args$copies, call = call)
  positions <- kept$positions
  population <- kept$population
  null_type <- args$null_type
  regions <- call_regions(null_type, population, positions, gap_limit, region_size, regions,
                          call = call)

  observed <- count_adjacent(positions, population, gap_limit)
  k <- length(positions)
  per_group <- tabulate(population$group[positions], length(population$groups))
  # Each item's last close successor, for the exact programmes.
  last <- close_successor(population, gap_limit)
  if (null_type == "region") {
    exact <- if (method == "exact") {
      region_test_null(positions, population, last, regions, observed, call = call)
    }
    # The exact mean is the expected count; a set past the budget gets it
    # from the programme that keeps only the lump.
    expected <- if (!is.null(exact$mean)) exact$mean else {
      region_means(list(positions), population, last, regions, call = call)
    }
  } else {
    sizes <- if (null_type == "population") k else {
      stats::setNames(per_group, population$groups)
    }
    expected <- expected_pairs(population, sizes, gap_limit)
    exact <- if (method == "exact") {
      exact_test_null(positions, population, last, null_type, observed, expected, call = call)
    }
  }
  # A set whose exact programme would pass the work budget is resampled.
  over <- as.integer(method == "exact" && is.null(exact$upper))
  replicates <- resample_past_budget(method, over, "this set", exact$work, 1L,
                                     args$replicates, call = call)
  method <- if (over > 0L) "resample" else as.vector(method)
  null <- if (method == "exact") {
    exact_test_fields(exact, observed, expected, args$alternative)
  } else {
    run <- if (null_type == "region") {
      region_null_resample(positions, population, last, regions, replicates, args$seed,
                           longest = TRUE, call = call)
    } else {
      sampled <- list(total = k, by_group = if (null_type == "group") per_group)
      run_lecuyer(population, sampled, replicates, gap_limit, args$seed, progress,
                  call = call, longest = TRUE)
    }
    resampled_test_fields(run, observed, expected, replicates, args$alternative,
                          note = if (over > 0L) {
                            " (the exact distribution exceeded the work budget)"
                          } else "")
  }
  clusters <- clusters_of(positions, population, gap_limit)
  largest <- if (null_type == "region") {
    region_largest_test(positions, population, last, regions, clusters,
                        exact = method == "exact", call = call)
  } else {
    largest_cluster_test(positions, population, last, null_type, clusters,
                         exact = method == "exact", call = call)
  }
  if (method == "resample") largest <- resampled_largest_test(largest, run$longest, replicates)
  test <- c(list(
    statistic = c("adjacent pairs" = observed),
    parameter = c("set size" = k, "gap limit" = gap_limit),
    alternative = args$alternative,
    data.name = data_name
  ), null)
  new_pair_test(test, positions, population, gap_limit, null_type, method, expected, largest,
                matched_key, regions = regions$label, call = call)
}

# A test's fields from its exact null (exact_test_null()).
exact_test_fields <- function(exact, observed, expected, alternative) {
  p <- p_exact(exact$upper, exact$lower, alternative, exact$log10_upper, exact$log10_lower)
  sd <- exact_null_sd(exact$sd, exact$upper, exact$lower)
  list(
    p.value = p$p,
    estimate = c("mean of null counts" = exact$mean, "expected pairs" = expected),
    method = "Exact test of close same-group neighbouring pairs",
    z = z_score(observed, exact$mean, sd),
    null_sd = sd,
    replicates = NA_integer_,
    seed = NA_integer_,
    null = NULL,
    null_distribution = exact$distribution,
    p_floored = p$floored,
    log10_p = p$log10_p
  )
}

# A test's fields from its resampled null (`run`, run_lecuyer()); `note`
# says why a test asked to be exact was resampled.
resampled_test_fields <- function(run, observed, expected, replicates, alternative, note) {
  spread <- null_spread(run$counts)
  values <- seq_along(spread$frequencies) - 1
  fields <- list(
    p.value = p_from_frequencies(observed, spread$frequencies, alternative),
    estimate = c("mean of null counts" = spread$mean, "expected pairs" = expected),
    method = paste0("Permutation test of close same-group neighbouring pairs", note),
    z = z_score(observed, spread$mean, spread$sd),
    null_sd = spread$sd,
    replicates = replicates,
    seed = run$seed,
    null = run$counts,
    null_distribution = data.frame(count = as.integer(values),
                                   frequency = spread$frequencies)
  )
  # At the replicates' floor the p-value is a bound, not an estimate.
  fields$p_floored <- isTRUE(fields$p.value <= resampled_floor(replicates, alternative))
  fields$log10_p <- log10(fields$p.value)
  fields
}

# A pair_test object from a test's fields (`test`) and the rest of its
# result; a set no null can tell from chance, one that can't give a close
# pair, gets NA p-value and z, with a message.
new_pair_test <- function(test, positions, population, gap_limit, null_type, method,
                          expected, largest, matched_key, regions = NULL, call) {
  if (expected == 0) {
    test$p.value <- NA_real_
    test$log10_p <- NA_real_
    test$z <- NA_real_
    inform("No close pair is possible under the null (", null_label(null_type, regions), "): the ",
           "set can't be tested, and its p-value is NA.", kind = "untestable", call = call)
  }
  k <- length(positions)
  test <- c(test, list(
    null_type = null_type,
    null_method = method,
    clusters = largest$clusters,
    largest_cluster = largest$largest,
    largest_cluster_p = largest_p_bound(largest$p),
    matched_key = matched_key,
    copy_pairs = sum(copy_pairs(rep(1L, k), positions, population,
                                close_neighbours(positions, population, gap_limit))),
    positions = positions,
    population = population
  ))
  # The region null's regions, as the prints name them.
  if (!is.null(regions)) test$null_regions <- regions
  # htest's print looks for these fields in this order.
  first <- c("statistic", "parameter", "p.value", "estimate", "alternative", "method",
             "data.name")
  structure(test[c(first, setdiff(names(test), first))], class = c("pair_test", "htest"))
}

# Counts given exactly in a test's null distribution: all of them when the
# programme is cheap, else those up to well past the observed count and the
# bulk of the null (mean plus twelve of its Poisson sd), the rest lumped.
exact_test_kept <- function(observed, top, expected, work_of) {
  full <- top + 1L
  if (work_of(full) <= 1e8) return(full)
  as.integer(min(full, max(observed + 1, ceiling(expected + 12 * sqrt(expected) + 10))))
}

# How one set's exact programme would run: its runs on groups (group null),
# the counts it keeps (`kept`, those of exact_test_kept() when the budget
# allows them, else observed + 1), its work in units of exact_work(), and
# whether that work is `within` the budget.
exact_test_plan <- function(positions, population, last, null_type, observed, expected,
                            call) {
  k <- length(positions)
  runs <- if (null_type == "group") set_runs(rep(1L, k), positions, population)
  open <- if (null_type == "population") open_vectors(last)
  work_of <- function(kept) exact_set_work(null_type, population, k, runs, kept, last,
                                           call = call, open = open)
  top <- if (null_type == "population") k - 1L else sum(runs$size - 1L)
  budget <- exact_budget(call = call)
  kept <- exact_test_kept(observed, top, expected, work_of)
  if (work_of(kept) > budget) kept <- observed + 1L
  work <- work_of(kept)
  list(runs = runs, top = top, kept = kept, work = work, within = work <= budget)
}

# The exact null of one set, given each item's last close successor
# (`last`): tails, mean, sd and the distribution as a data frame (the
# lumped last row flagged), or only the programme's work (`work`) when it
# would exceed the work budget.
exact_test_null <- function(positions, population, last, null_type, observed, expected,
                            call) {
  k <- length(positions)
  plan <- exact_test_plan(positions, population, last, null_type, observed, expected,
                          call = call)
  if (!plan$within) return(list(work = plan$work))
  kept <- plan$kept
  if (null_type == "population") {
    null <- exact_population_null(population, last, k, observed, kept, call = call)
    programme <- null$programme
    at <- programme$offset[k]
    figures <- programme$values[at + seq_len(kept + 1L)]
    lumped <- programme$kept[k] < k
  } else {
    null <- exact_group_null(population, last, plan$runs, observed, kept, call = call)
    figures <- null$values
    lumped <- kept <= plan$top
  }
  if (!lumped) figures <- figures[seq_len(kept)]
  distribution <- data.frame(count = seq_along(figures) - 1L, probability = figures)
  attr(distribution, "lumped") <- lumped
  list(upper = null$upper, lower = null$lower, log10_upper = null$log10_upper,
       log10_lower = null$log10_lower, mean = null$mean, sd = null$sd,
       distribution = distribution)
}

# The resampled p-value of `observed` from the null's frequencies (entry
# c + 1 for count c), by p_resampled()'s +1 rule.
p_from_frequencies <- function(observed, frequencies, alternative) {
  values <- seq_along(frequencies) - 1
  p_resampled(sum(frequencies[values >= observed]), sum(frequencies[values <= observed]),
              sum(frequencies), alternative)
}
