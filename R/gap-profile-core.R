# The work of the gap-limit profiles, below gap_profile() and scan_profile()
# (gap-profile.R) and pair_test() and pair_scan() with several gap limits,
# which all call it: one set (items_profile()) or many (sets_profile())
# prepared and run through profile_core(), the exact null at every limit
# and the random sets counted at every limit that calibrate the corrected
# p-value.

# gap_profile()'s work, for it and for pair_test() with several gap limits.
items_profile <- function(items, population, gap_limits, null, replicates, seed, copies,
                          data_name, call, arg = "gap_limits", region_size = NULL,
                          regions = NULL) {
  # Validate arguments
  population <- population_arg(population, call = call)
  positions <- resolve_items(items, population, at_least = 2L, call = call)
  gap_limits <- check_gap_limit(gap_limits, arg, several = TRUE, call = call)
  args <- check_null_args(replicates, "greater", null, seed, copies, required = TRUE,
                          region_size = region_size, regions = regions, call = call)
  null_type <- args$null_type
  no_region_profile(null_type, call = call)
  replicates <- args$replicates
  kept <- apply_copies(positions, population, args$copies, call = call)
  positions <- kept$positions
  population <- kept$population

  k <- length(positions)
  core <- profile_core(rep(1L, k), positions, k, population, gap_limits, null_type,
                       replicates, args$seed, keep_null = TRUE, call = call)
  profile <- data.frame(gap_limit = gap_limits, observed = core$observed[1L, ],
                        expected = core$expected[1L, ], p_value = core$p[1L, ],
                        log10_p = core$log10_p[1L, ], method = core$method[1L, ],
                        stringsAsFactors = FALSE)
  best <- core$best[1L]
  structure(list(
    profile = profile,
    best_limit = gap_limits[best],
    best_p = core$p[1L, best],
    best_log10_p = core$log10_p[1L, best],
    p_overall = core$p_overall[1L],
    log10_p_overall = core$log10_p_overall[1L],
    p_overall_source = core$p_overall_source[1L],
    p_westfall_young = core$p_westfall_young[1L],
    null_min_p = core$null_min_p[[1L]],
    replicates = replicates,
    seed = core$seed,
    null_type = null_type,
    size = k,
    data.name = data_name,
    method = min_p_method(replicates)
  ), class = "gap_profile")
}

# The profiles' calibration draws random sets per population or group
# stratum; it has no region strata yet.
no_region_profile <- function(null_type, call) {
  if (null_type == "region") {
    abort("Gap-limit profiles are not yet available for the region null; use ",
          "`null = \"group\"`, or `pair_test()`/`pair_scan()` at one gap limit.",
          kind = "region", call = call)
  }
}

# scan_profile()'s work, for it and for pair_scan() with several gap limits.
sets_profile <- function(sets, population, gap_limits, null, replicates, min_size, max_size,
                         seed, adjust, copies, call, arg = "gap_limits", region_size = NULL,
                         regions = NULL) {
  # Validate arguments
  population <- population_arg(population, call = call)
  gap_limits <- check_gap_limit(gap_limits, arg, several = TRUE, call = call)
  args <- check_null_args(replicates, "greater", null, seed, copies, required = TRUE,
                          region_size = region_size, regions = regions, call = call)
  null_type <- args$null_type
  no_region_profile(null_type, call = call)
  replicates <- args$replicates
  range <- check_size_range(min_size, max_size, call = call)
  adjust <- check_choice(adjust, "adjust", stats::p.adjust.methods, call = call)
  scan <- prepare_scan(sets, population, args$copies, range$min_size, range$max_size,
                       call = call)
  given <- scan$given
  sizes <- scan$sizes
  tested <- scan$tested
  size <- scan$size
  core <- profile_core(scan$set, scan$position, size, scan$population, gap_limits, null_type,
                       replicates, args$seed, call = call)
  best <- cbind(seq_along(tested), core$best)
  # Sets whose null gives no close pair at any limit are untestable.
  untestable <- rowSums(core$expected > 0) == 0L
  untested <- function(x) replace(x, untestable, NA)
  limit_names <- format(gap_limits, scientific = FALSE, trim = TRUE)
  p_values <- core$p
  observed_at <- core$observed
  dimnames(p_values) <- dimnames(observed_at) <- list(NULL, limit_names)
  p_overall <- untested(core$p_overall)
  result <- data.frame(set = given$names[tested], size = size,
                       best_limit = gap_limits[core$best], observed = core$observed[best],
                       expected = core$expected[best], best_p = untested(core$p[best]),
                       best_log10_p = untested(core$log10_p[best]),
                       p_westfall_young = untested(core$p_westfall_young),
                       p_overall = p_overall,
                       log10_p_overall = untested(core$log10_p_overall),
                       p_overall_source = untested(core$p_overall_source),
                       p_adjusted = stats::p.adjust(p_overall, method = adjust),
                       stringsAsFactors = FALSE)
  if (!is.null(given$description)) {
    result <- cbind(result[1L], description = given$description[tested], result[-1L],
                    stringsAsFactors = FALSE)
  }
  result$p_values <- p_values
  result$observed_at <- observed_at
  exact <- core$method == "exact"
  dimnames(exact) <- list(given$names[tested], limit_names)
  # By log10, which orders the bounds below the smallest double too.
  o <- order(result$log10_p_overall, result$best_log10_p, result$set, method = "radix",
             na.last = TRUE)
  result <- result[o, , drop = FALSE]
  row.names(result) <- NULL
  structure(result, class = c("scan_profile", "data.frame"), gap_limits = gap_limits,
            null = null_type, replicates = replicates, seed = core$seed, adjust = adjust,
            untestable = sum(untestable), left_out = sizes$left_out, exact = exact[o, , drop = FALSE])
}

# How a profile's corrected p-value was made, for its `method` and prints.
min_p_method <- function(replicates) {
  sprintf(paste("the smaller of the Westfall-Young min-p over the limits (%s random sets",
                "counted at every limit) and the union bound (limits x best p)"),
          format(replicates, big.mark = ","))
}

# ---- The shared computation -------------------------------------------------------

# Profiles of `length(size)` sets whose members (`set`, numbered 1.., and
# `position`, sorted by set, then position) are given: per set and limit
# the observed count, the exact expectation, the p-value, its log10 and the
# method ("exact", or "resample" for a set over the work budget at that
# limit), per set the best limit and the corrected p-value. Matrices are
# sets x limits. `keep_null` returns each set's replicate minima as well.
profile_core <- function(set, position, size, population, limits, null_type, replicates,
                         seed, keep_null = FALSE, call) {
  sets <- length(size)
  nl <- length(limits)
  profiles <- null_profiles(set, position, size, population, null_type)
  lasts <- lapply(limits, function(limit) close_successor(population, limit))
  observed <- observed_at_limits(set, position, lasts, sets)
  expected <- vapply(seq_len(nl), function(l) {
    scan_expected(profiles, size, population, lasts[[l]], null_type)
  }, numeric(sets))
  dim(expected) <- c(sets, nl)

  # The random sets, counted at every limit, and each profile's highest
  # count at each limit (limits x profiles).
  if (is.null(seed)) seed <- sample.int(int_max, 1L)
  null <- profile_null_counts(profiles, population, lasts, replicates, null_type, seed)
  highest <- null$highest

  # The exact null at each limit, keeping every count a replicate or the
  # set reached: where each set's distribution lies (`figure_length`
  # figures of `figures[[l]]` from `figure_base` on: counts 0..kept - 1 and
  # the lump), for its tails, and the log10 of its p-value, which keeps its
  # digits below the smallest double.
  log10_exact <- matrix(NA_real_, sets, nl)
  method <- matrix("exact", sets, nl)
  figure_base <- matrix(-1L, sets, nl)
  figure_length <- matrix(0L, sets, nl)
  figures <- rep(list(numeric(0)), nl)
  for (l in seq_len(nl)) {
    kept <- as.integer(pmax(observed[, l], highest[l, profiles$of_set]) + 1L)
    work <- exact_set_work(null_type, population, size, profiles$runs, kept, lasts[[l]],
                           call = call)
    exact_rows <- which(work <= exact_budget(call = call))
    method[work > exact_budget(call = call), l] <- "resample"
    if (length(exact_rows)) {
      exact <- exact_profile_null(population, lasts[[l]], size, profiles$runs,
                                  observed[, l], kept, exact_rows, null_type, call = call)
      log10_exact[exact_rows, l] <- exact$log10_upper
      figures[[l]] <- exact$figures
      figure_base[exact_rows, l] <- exact$base
      figure_length[exact_rows, l] <- exact$length
    }
  }

  # The set's p-value at each limit and each replicate's smallest one over
  # the limits, read from the same tables, so that a replicate with the
  # set's counts ties with it; limits over the budget take their tables
  # from the replicates (the +1 rule). The engine picks the best limit (the
  # smallest p-value, the smallest limit on ties: p-values within a relative
  # 1e-12, profile_null.h) and makes the Westfall-Young estimate.
  resampled <- method == "resample"
  min_p <- profile_min_p(null$parts, profiles$of_set, observed, highest, figures,
                         figure_base, figure_length, log10_exact, resampled, keep_null)
  best <- min_p$best
  rows <- cbind(seq_len(sets), best)
  overall <- bounded_p_overall(min_p$estimate, min_p$p[rows], min_p$log10_p[rows], nl)
  null_min_p <- if (keep_null) lapply(seq_len(sets), function(s) min_p$minima[, s])
  c(list(observed = observed, expected = expected, p = min_p$p, log10_p = min_p$log10_p,
         method = method, best = best, p_westfall_young = min_p$estimate),
    overall, list(null_min_p = null_min_p, seed = seed))
}

# The corrected p-value of sets tried at `limits` gap limits: the smaller
# of the Westfall-Young estimate (`estimate`) and the union bound, the
# number of limits times the best limit's p-value (at most 1), which the
# true min-p p-value never exceeds, so that a set no replicate comes near
# gets more than the floor 1 / (1 + replicates). Below the smallest double
# the bound is made from the best p-value's log10 (`best_log10_p`).
# Returns `p_overall`, `log10_p_overall` and `p_overall_source`.
bounded_p_overall <- function(estimate, best_p, best_log10_p, limits) {
  union <- pmin(1, limits * best_p)
  by_union <- union < estimate
  list(p_overall = ifelse(by_union, union, estimate),
       log10_p_overall = ifelse(by_union, log10(limits) + best_log10_p, log10(estimate)),
       p_overall_source = ifelse(by_union, "union bound", "Westfall-Young"))
}

# The close-pair count of every set at every limit (sets x limits), from
# members sorted by set and position: a neighbouring pair of one set is
# close at a limit when the later lies within the earlier's last close
# successor there (`lasts`, close_successor(): one group and a gap below
# the limit, or copies), the rule every null here counts by.
observed_at_limits <- function(set, position, lasts, sets) {
  m <- length(set)
  observed <- matrix(0L, sets, length(lasts))
  if (m < 2L) return(observed)
  on <- which(set[-1L] == set[-m])
  a <- position[on]
  b <- position[on + 1L]
  of <- set[on]
  for (l in seq_along(lasts)) observed[, l] <- tabulate(of[b <= lasts[[l]][a]], sets)
  observed
}

# The random sets of the profiles' strata, counted at every limit, as the
# engine sums them into profiles (`parts`, profile_parts()), and each
# profile's highest count at each limit (`highest`, limits x profiles).
profile_null_counts <- function(profiles, population, lasts, replicates, null_type,
                                seed) {
  strata <- with_profile_seed(seed, stratum_counts(profiles$pairs, population, lasts,
                                                   replicates, null_type))
  parts <- profile_parts(profiles$pairs, strata, length(profiles$first), replicates,
                         length(lasts))
  highest <- engine_call(C_profile_null_highest, parts$counts, parts$sizes, parts$start,
                         parts$stratum, parts$size, parts$replicates, parts$limits)
  list(parts = parts, highest = highest)
}

# Each set's p-value at each limit (`p`, `log10_p`), its best limit
# (`best`) and its Westfall-Young estimate (`estimate`), all from the
# tables its replicates are held against, and with `keep_null` each
# replicate's smallest p-value (`minima`, replicates x sets). A set's table
# at a limit is its exact distribution's (`figure_length` figures of
# `figures[[l]]` from `figure_base` on; `log10_exact` the exact log10
# p-value, read below the smallest double) or, where `resampled`, its
# replicates' own by the +1 rule.
profile_min_p <- function(parts, of_set, observed, highest, figures, figure_base,
                          figure_length, log10_exact, resampled, keep_null) {
  reach <- pmax(observed, t(highest)[of_set, , drop = FALSE]) + 2L
  room <- max(figure_length, reach[resampled], 1L)
  engine_call(C_profile_null_min_p, parts$counts, parts$sizes, parts$start, parts$stratum,
              parts$size, parts$replicates, parts$limits, as.integer(of_set - 1L),
              observed, figures, figure_base, figure_length, log10_exact,
              as.integer(room), keep_null)
}

# Evaluates `expr` with R's generator seeded by `seed` (Mersenne-Twister,
# inversion, rejection sampling), leaving the session's generator, its kind
# and `.Random.seed` as they were (withr restores all three).
with_profile_seed <- function(seed, expr) {
  withr::with_seed(abs(seed), expr, .rng_kind = "Mersenne-Twister",
                   .rng_normal_kind = "Inversion", .rng_sample_kind = "Rejection")
}

# Every stratum's random draws counted at every limit: for each stratum of
# `pairs` (1, the whole population, or a group), `replicates` sequential
# draws of as many items as the largest size taken from it, and the close
# pairs among the first j items of each draw at every limit (`lasts`, the
# last close successors at each), for each size j taken. The first j items
# of a draw without replacement are a uniform j-sample, so one draw serves
# every size and every limit. Returns per stratum its `sizes` and an array
# replicates x sizes x limits of counts.
stratum_counts <- function(pairs, population, lasts, replicates, null_type) {
  codes <- sort(unique(pairs$stratum))
  lapply(codes, function(code) {
    sizes <- sort(unique(pairs$size[pairs$stratum == code]))
    if (null_type == "population") {
      items <- seq_len(population$size)
    } else {
      items <- population$group_first[code] - 1L + seq_len(population$group_size[code])
    }
    list(code = code, sizes = sizes,
         counts = prefix_counts(items, max(sizes), sizes, lasts, replicates))
  })
}

# Close pairs among the first j items of `replicates` random draws of `k`
# of `items` (a run of positions of the population: a stratum), for the
# sizes j in `sizes`, at every limit: an array replicates x sizes x limits.
# The draws are sample.int(n, k)'s, one a replicate, made in the engine by
# the same steps of R's generator (sample.int() itself above 10^7 items,
# where it hashes); the engine sorts each draw once a limit and takes its
# items away last drawn first, as the scan's nested null counts its draws
# (src/engine/prefix_counts.h), close meaning within the last close
# successor, the exact null's rule.
prefix_counts <- function(items, k, sizes, lasts, replicates) {
  n <- length(items)
  first <- items[1L] - 1L
  drawn <- if (n > 1e7) {
    matrix(vapply(seq_len(replicates), function(r) sample.int(n, k), integer(k)), k)
  }
  within <- vapply(lasts, function(last) last[items] - first, integer(n))
  engine_call(C_profile_stratum_counts, drawn, as.integer(k), as.integer(n),
              matrix(within, n), as.integer(sizes), as.integer(replicates))
}

# The strata's counts as the engine sums them into profiles: `counts`, one
# replicates x sizes x limits array per stratum, with its number of sizes
# (`sizes`); and each profile's parts, sorted by profile (its parts
# start[p] + 1 .. start[p + 1]): the stratum and the size there, 0-based.
profile_parts <- function(pairs, strata, profiles, replicates, limits) {
  codes <- vapply(strata, `[[`, 0L, "code")
  sizes <- lapply(strata, `[[`, "sizes")
  stratum <- match(pairs$stratum, codes)
  top <- max(unlist(sizes), 0L) + 1
  key <- rep(seq_along(strata), lengths(sizes)) * top + unlist(sizes)
  at <- match(stratum * top + pairs$size, key) -
    cumsum(c(0L, lengths(sizes)))[stratum]
  o <- order(pairs$profile, method = "radix")
  list(counts = lapply(strata, `[[`, "counts"), sizes = as.integer(lengths(sizes)),
       start = as.integer(c(0L, cumsum(tabulate(pairs$profile, profiles)))),
       stratum = as.integer(stratum[o] - 1L), size = as.integer(at[o] - 1L),
       replicates = as.integer(replicates), limits = as.integer(limits))
}

# The exact null of the sets `rows` at one limit, keeping `kept` counts:
# their tails at the observed counts (as exact_population_null() and
# exact_group_null() give them) and where each set's distribution lies:
# `length` figures (counts 0..kept - 1, then the lump's probability) of
# `figures` from `base` on (0-based), for its upper tails P(count >= c).
exact_profile_null <- function(population, last, size, runs, observed, kept, rows,
                               null_type, call) {
  if (null_type == "population") {
    exact <- exact_population_null(population, last, size[rows], observed[rows],
                                   kept[rows], call = call)
    programme <- exact$programme
    exact$figures <- programme$values
    exact$base <- as.integer(programme$offset[size[rows]])
    exact$length <- as.integer(programme$kept[size[rows]] + 1L)
    return(exact)
  }
  exact <- exact_group_null(population, last, runs_of_sets(runs, rows), observed[rows],
                            kept[rows], call = call)
  exact$figures <- exact$values
  exact$base <- as.integer(exact$base)
  exact$length <- as.integer(kept[rows] + 1L)
  exact
}
