# Gap-limit profiles: a set's exact p-value at each of several gap limits,
# and one p-value for the best of them, corrected for having looked at all
# of them: the smaller of the minimum p over the limits calibrated on
# random sets (Westfall and Young's min-p) and the union bound. One set
# (gap_profile()) is a scan of one set (scan_profile()); both hand their
# work to gap-profile-core.R, as pair_test() and pair_scan() do with
# several gap limits.

#' P-values of a set over several gap limits, and one for the best limit
#'
#' Tests a set ([pair_test()]) at each of several gap limits, with its exact
#' null at each, and gives one overall p-value for the best limit that
#' accounts for having looked at all of them.
#'
#' @section The corrected p-value:
#' The best limit is the one with the smallest p-value, the smallest limit
#' on ties (p-values within a relative 1e-12 of each other, that is
#' `log10_p` within log10(1 + 1e-12), are ties: the same count read at two
#' limits can differ in its last bits). That smallest p-value is not a
#' p-value itself: a set tried at seven limits has seven chances. Two
#' corrections are made, and the corrected p-value is the smaller:
#'
#' * The Westfall-Young min-p estimate (`p_westfall_young`), calibrated on
#'   random sets: `replicates` random sets of the set's size (under
#'   `null = "group"`, with its count on every group) are drawn, each one's
#'   close pairs are counted at every limit, each count is turned into a
#'   p-value by the same table of that limit's exact p-values the set's own
#'   p-value is read from, and the replicate's smallest p-value over the
#'   limits is kept (`null_min_p`). Counts at the different limits of one
#'   replicate come from the same random set, which is what carries the
#'   limits' dependence into the correction. The estimate is never below
#'   1 / (1 + replicates).
#' * The union bound: the number of limits L times the best p-value, at
#'   most 1. The min-p p-value never exceeds it, so it is as valid as the
#'   estimate, and it keeps a set that no random set comes near from
#'   sitting at the estimate's floor.
#'
#' From the returned fields, with `best_p` and `best_log10_p` the p-value
#' at the best limit and its log10:
#'
#' ```
#' p_westfall_young = (1 + sum(null_min_p <= best_p * (1 + 1e-9))) / (1 + replicates)
#' union            = min(1, L * best_p)
#' p_overall        = min(p_westfall_young, union)
#' p_overall_source = if (union < p_westfall_young) "union bound" else "Westfall-Young"
#' log10_p_overall  = if (union < p_westfall_young) log10(L) + best_log10_p
#'                    else log10(p_westfall_young)
#' ```
#'
#' P-values below the smallest double (`.Machine$double.xmin`) hold that
#' bound in `p_value`, `best_p` and `p_overall` (so a deep union bound is
#' L times that bound), and their digits in the log10 fields, from which
#' they are printed.
#'
#' The random sets are drawn with R's generator (Mersenne-Twister, after
#' `set.seed(seed)`); the session's generator is left as it was. With
#' `seed = NULL` the seed is taken from the session's generator, so
#' [set.seed()] before the call makes it reproducible, and the seed used is
#' recorded in the result.
#'
#' A limit at which the set's exact null would pass the work budget
#' ([pair_scan()], section "Exact nulls") takes its p-values from the
#' replicates instead, with the +1 rule, and its row of the table says so.
#' The alternative is "greater" (more clustered than chance).
#'
#' @inheritParams pair_test
#' @param gap_limits The gap limits, whole numbers of at least 0; repeats are
#'   dropped and the limits sorted.
#' @param replicates The number of random sets that calibrate the
#'   corrected p-value, at least 1.
#' @param seed `NULL` or a non-zero whole number.
#' @return An object of class `gap_profile`: `profile`, a data frame with one
#'   row per limit (`gap_limit`, `observed`, `expected`, `p_value`,
#'   `log10_p` (its base-10 logarithm, kept below the smallest double) and
#'   `method`, `"exact"` or `"resample"`); `best_limit`, `best_p` and
#'   `best_log10_p` (the p-value at the best limit and its log10),
#'   `p_overall` (the corrected p-value), `log10_p_overall` (its log10,
#'   kept below the smallest double), `p_overall_source` (`"Westfall-Young"`
#'   or `"union bound"`, whichever gave it), `p_westfall_young` (the
#'   Westfall-Young estimate), `null_min_p` (each replicate's smallest
#'   p-value over the limits), `replicates`, `seed`, `null_type`, `size`,
#'   `data.name` and `method` (a sentence on how the corrected p-value was
#'   made). It has `print` and `plot` methods.
#' @seealso [scan_profile()] for many sets at once.
#' @export
#' @examples
#' profile <- gap_profile(clustered_genes, genes,
#'                        gap_limits = c(10e3, 20e3, 50e3, 100e3, 200e3),
#'                        replicates = 199, seed = 1)
#' profile
#' plot(profile)
gap_profile <- function(items, population, gap_limits,
                        null = c("population", "group", "region"), replicates = 999,
                        seed = NULL, copies = c("keep", "collapse"), region_size = NULL,
                        regions = NULL) {
  items_profile(items, population, gap_limits, null, replicates, seed, copies,
                data_name = deparse1(substitute(items)), call = sys.call(),
                region_size = region_size, regions = regions)
}

#' Gap-limit profiles of many sets at once
#'
#' Runs [gap_profile()] on every set of a collection, as [pair_scan()] runs
#' [pair_test()]: per set the best gap limit, its p-value and the corrected
#' overall p-value (see [gap_profile()], "The corrected p-value": the
#' smaller of the Westfall-Young estimate and the union bound, its formula
#' giving it from the columns here), then the corrected p-values adjusted
#' across sets. The sets' members, sizes and null
#' profiles are made once for all limits, the random sets of one size (one
#' count on every group, for `null = "group"`) are shared by all the sets
#' with that null and counted at every limit in one pass, and each limit
#' runs one exact programme for all the sets.
#'
#' Sets whose null can give no close pair at any limit are untestable, as in
#' [pair_scan()]: their p-values are `NA` and they are left out of the
#' adjustment.
#'
#' @inheritParams pair_scan
#' @inheritParams gap_profile
#' @return A data frame of class `c("scan_profile", "data.frame")`, one row
#'   per set tested, ordered by corrected p-value (by its log10, which
#'   orders those below the smallest double), then by the best limit's
#'   p-value, then by set name: `set`, `description` (when the sets carry
#'   names), `size`, `best_limit`, `observed` and `expected` at the best
#'   limit, `best_p` and `best_log10_p` (the p-value there and its log10),
#'   `p_westfall_young` (the Westfall-Young estimate), `p_overall`
#'   (corrected for the limits), `log10_p_overall` (its log10),
#'   `p_overall_source` (`"Westfall-Young"` or `"union bound"`),
#'   `p_adjusted` (`p_overall` adjusted across sets by `adjust`), and two
#'   matrix columns with one column per limit (named by the limit):
#'   `p_values` (the exact p-value at each limit) and `observed_at` (the
#'   close pairs at each limit). Attributes: `gap_limits`, `null`,
#'   `replicates`, `seed`, `adjust`, `untestable`, `left_out` and `exact`
#'   (`FALSE` where a set's p-value at a limit came from its replicates,
#'   the work budget passed; a logical matrix like `p_values`). It has a
#'   `print` method.
#' @seealso [gap_profile()] for one set, with its plot.
#' @export
#' @examples
#' population <- as_population(genes)
#' set.seed(1)
#' sets <- list(clustered = clustered_genes, random = sample(3000, 40))
#' scan_profile(sets, population, gap_limits = c(20e3, 50e3, 100e3),
#'              replicates = 199, seed = 3)
scan_profile <- function(sets, population, gap_limits,
                         null = c("population", "group", "region"), replicates = 999,
                         min_size = 5, max_size = 500, seed = NULL, adjust = "BH",
                         copies = c("keep", "collapse"), region_size = NULL, regions = NULL) {
  sets_profile(sets, population, gap_limits, null, replicates, min_size, max_size, seed,
               adjust, copies, call = sys.call(), region_size = region_size,
               regions = regions)
}
