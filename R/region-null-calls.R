# The region null in pair_test() and pair_scan(): its regions made and
# named once per call, the work budget applied to its programmes, its
# exact and resampled rows, and its largest-cluster p-values. The
# programmes themselves are in region-null.R.

# Seconds a unit of the region programme's work (region_work()) takes on
# one thread: measured on random and dense-window sets of 50 to 500 human
# genes at 50 kb, 10 Mb windows (bench/bench_region_null.R's single-set
# row).
region_unit_seconds <- 3.4e-10

# ---- Regions of a call ----------------------------------------------------------------

# The regions of a call under the region null (NULL under the other nulls),
# with their notes for the set or sets (`positions`, all their items) and,
# when each group is one region, the message that the null is then the
# group null. Returns the quorvel_regions object with its `label`.
call_regions <- function(null_type, population, positions, gap_limit, region_size, regions,
                         call) {
  if (null_type != "region") return(NULL)
  made <- region_ids(population, region_size = region_size, regions = regions, call = call)
  region_notes(made, positions, gap_limit, call = call)
  if (made$count == length(unique(population$group))) {
    inform("Each group of the population is one region: the region null is the group null ",
           "here.", kind = "regions", call = call)
  }
  made$label <- region_label(made)
  made
}

# "10 Mb windows", "500 kb windows", "3 ranges": how a print names the
# regions.
region_label <- function(regions) {
  if (is.na(regions$size)) {
    given <- sum(!is.na(regions$labels$start)) + NROW(regions$empty)
    return(paste(given, if (given == 1L) "range" else "ranges"))
  }
  size <- regions$size
  bases <- if (size >= 1e6) paste(format(size / 1e6), "Mb") else if (size >= 1e3) {
    paste(format(size / 1e3), "kb")
  } else paste(format(size), "bp")
  paste(bases, "windows")
}

# ---- The work budget --------------------------------------------------------------------

# Region work in the units of the work budget (exact_budget()): the same
# estimated seconds. Each set's programme runs on one thread, so its
# seconds are its work at region_unit_seconds, whatever the thread count.
region_budget_units <- function(work, call = NULL) {
  work * region_unit_seconds / exact_unit_seconds * thread_speedup(engine_threads(call = call))
}

# ---- One set --------------------------------------------------------------------------------

# The exact region null of one set, as exact_test_null() gives it, or only
# its work (in budget units) when even its least programme, keeping the
# counts up to the observed one, would pass the budget. All counts are kept
# when that fits the budget, else region_null_distribution()'s choice is
# narrowed to the observed count's.
region_test_null <- function(positions, population, last, regions, observed, call) {
  targets <- region_targets(list(positions), regions)
  budget <- exact_budget(call = call)
  least <- region_budget_units(region_work(targets, last, regions, kept = observed + 1L),
                               call = call)
  if (least > budget) return(list(work = least))
  full <- region_budget_units(region_work(targets, last, regions,
                                          kept = max(length(positions) - 1L, 0L) + 1L),
                              call = call)
  kept <- if (full <= budget) NULL else observed + 1L
  null <- region_null_distribution(positions, population, last, regions, observed,
                                   kept = kept, call = call)
  null$work <- region_budget_units(null$work, call = call)
  null
}

# The exact means of sets under the region null, from the programmes that
# keep only the lump (its moments are exact), for the sets whose exact null
# is not run.
region_means <- function(position_lists, population, last, regions, call) {
  if (!length(position_lists)) return(numeric(0))
  region_null_scan(position_lists, population, last, regions,
                   integer(length(position_lists)), call = call)$mean
}

# The largest-cluster test of one set under the region null, as
# largest_cluster_test() gives it for the other nulls: exact p-values of
# each cluster size's "a cluster at least this large", the programmes run
# cheapest first while their work stays within the budget, NA past it (with
# a message) and when the test is resampled (`exact` FALSE).
region_largest_test <- function(positions, population, last, regions, clusters, exact,
                                call) {
  largest <- if (nrow(clusters)) max(clusters$items) else 1L
  clusters$p_value <- rep(NA_real_, nrow(clusters))
  if (!exact) return(list(largest = largest, p = NA_real_, clusters = clusters))
  if (!nrow(clusters)) return(list(largest = largest, p = 1, clusters = clusters))
  sizes <- sort(unique(clusters$items))
  lists <- rep(list(positions), length(sizes))
  within <- region_largest_within(lists, last, regions, sizes, call = call)
  if (!all(within)) {
    inform("The exact largest-cluster distribution of this set for clusters of ",
           sizes_text(sizes[!within]),
           " items would take more than the work budget (option `quorvel.exact_budget`); ",
           "their p-values are NA.", kind = "budget", call = call)
  }
  if (any(within)) {
    upper <- region_largest_cluster_null(lists[within], population, last, regions,
                                         sizes[within], lower = FALSE, call = call)$upper
    on <- clusters$items %in% sizes[within]
    clusters$p_value[on] <- upper[match(clusters$items[on], sizes[within])]
  }
  list(largest = largest, p = clusters$p_value[match(largest, clusters$items)],
       clusters = clusters)
}

# Which sets' largest-cluster programmes (clusters of `largest` items) run:
# cheapest first while their work summed stays within the budget, as
# largest_within_budget() takes the other nulls' programmes.
region_largest_within <- function(position_lists, last, regions, largest, call) {
  work <- region_budget_units(region_largest_work(position_lists, last, regions, largest),
                              call = call)
  o <- order(work, largest)
  within <- logical(length(work))
  within[o] <- cumsum(work[o]) <= exact_budget(call = call)
  within | work == 0
}

# ---- Many sets ------------------------------------------------------------------------------

# A scan's rows under the region null, for pair_scan(): each set's exact
# null (region_null_scan(), one programme per set on the engine's threads)
# or, with `method` "resample" or past the work budget, its resampled one
# (region_null_resample(), each set from the same seed, so that a row is
# pair_test()'s with that seed), the exact means, and the largest-cluster
# p-values. `largest` the sets' largest clusters, in items.
region_scan_rows <- function(position_lists, population, last, regions, observed, largest,
                             method, replicates, seed, alternative, call) {
  tested <- length(position_lists)
  row_method <- rep(as.vector(method), tested)
  targets <- region_targets(position_lists, regions)
  work <- numeric(tested)
  if (method == "exact") {
    work <- region_budget_units(region_work(targets, last, regions,
                                            kept = as.integer(observed) + 1L), call = call)
    row_method[work > exact_budget(call = call)] <- "resample"
  }
  over <- if (method == "exact") sum(row_method == "resample") else 0L
  replicates <- resample_past_budget(method, over,
                                     sprintf("%d set%s", over, if (over == 1L) "" else "s"),
                                     work[row_method == "resample" & is.finite(work)],
                                     tested, replicates, call = call)
  rows <- list(mean = numeric(tested), sd = numeric(tested), p = numeric(tested),
               log10_p = numeric(tested), floored = logical(tested))
  expected <- numeric(tested)
  largest_p <- rep(NA_real_, tested)
  exact_rows <- which(row_method == "exact")
  if (length(exact_rows)) {
    null <- region_null_scan(position_lists[exact_rows], population, last, regions,
                             observed[exact_rows], call = call)
    p <- p_exact(null$upper, null$lower, alternative, null$log10_upper, null$log10_lower)
    rows <- fill_region_rows(rows, exact_rows, list(
      mean = null$mean, sd = exact_null_sd(null$sd, null$upper, null$lower), p = p$p,
      log10_p = p$log10_p, floored = p$floored))
    expected[exact_rows] <- null$mean
    within <- region_largest_within(position_lists[exact_rows], last, regions,
                                    largest[exact_rows], call = call)
    if (!all(within)) {
      inform("The exact largest-cluster distributions of ", sum(!within), " of ", tested,
             " sets (largest clusters of ", sizes_text(largest[exact_rows][!within]),
             " items) would take more than the work budget (option `quorvel.exact_budget`); ",
             "their `largest_p` is NA.", kind = "budget", call = call)
    }
    on <- exact_rows[within]
    if (length(on)) {
      largest_p[on] <- region_largest_cluster_null(position_lists[on], population, last,
                                                   regions, largest[on], lower = FALSE,
                                                   call = call)$upper
    }
  }
  resampled_rows <- which(row_method == "resample")
  if (length(resampled_rows)) {
    if (is.null(seed)) seed <- seed_from_r()
    expected[resampled_rows] <- region_means(position_lists[resampled_rows], population, last,
                                             regions, call = call)
    for (s in resampled_rows) {
      run <- region_null_resample(position_lists[[s]], population, last, regions, replicates,
                                  seed = seed, longest = TRUE, call = call)
      spread <- null_spread(run$counts)
      p <- p_resampled(sum(run$counts >= observed[s]), sum(run$counts <= observed[s]),
                       replicates, alternative)
      rows <- fill_region_rows(rows, s, list(
        mean = spread$mean, sd = spread$sd, p = p, log10_p = log10(p),
        floored = isTRUE(p <= resampled_floor(replicates, alternative))))
      table <- tabulate(run$longest + 1L, nbins = max(c(run$longest, largest[s])) + 1L)
      largest_p[s] <- p_largest_resampled(replicates_reaching(table, 0L, largest[s],
                                                              replicates), replicates)
    }
  } else {
    seed <- NA_integer_
    replicates <- NA_integer_
  }
  list(rows = rows, expected = expected, largest_p = largest_p, row_method = row_method,
       replicates = replicates, seed = seed)
}

fill_region_rows <- function(rows, at, made) {
  for (field in names(rows)) rows[[field]][at] <- made[[field]]
  rows
}
