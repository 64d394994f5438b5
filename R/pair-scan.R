# The scan: many sets tested at once against one nested null, with their
# members matched once, an exact expectation per set and a multiple-testing
# correction.

#' Test many sets of items for clusters of close neighbours at once
#'
#' Runs the test of [pair_test()] on every set of a collection (the Gene
#' Ontology terms, pathways or gene families of a genome, say) against one
#' shared null, and corrects the p-values for the number of sets tested.
#'
#' @section Sets:
#' `sets` may be
#' * a named list with one vector per set, of ids (matched against the
#'   population's keys as [rows()] describes: numbers against its numeric
#'   keys, such as Entrez ids) or of row numbers marked with `rows()`;
#' * a data frame in long form, one row per member of a set, the shape
#'   annotation tables (and `AnnotationDbi::select()`) give. Its set column
#'   is found by name (ignoring case) among `set`, `go_id`, `goall`, `go`,
#'   `term_id`, `pathway_id`, `term`, `pathway`, `family`, `gene_set`,
#'   `geneset` and `category`; its member column among `id`, `gene`,
#'   `gene_id`, `entrezid`, `entrez`, `entrez_id`, `symbol`, `gene_symbol`,
#'   `member`, `item`, `ensembl_id` and `ensembl` (when several are there,
#'   the one that matches most of the population's ids); an optional
#'   `description`, `term_name`, `set_description`, `term` or `pathway`
#'   column (other than the set column) names the sets. When only one of
#'   set and member is found in a data frame of two columns, the other
#'   column is the other one; a data frame of two columns with neither name
#'   is read as set, then member. Other columns (such as `select()`'s
#'   `EVIDENCEALL` and `ONTOLOGYALL`) are ignored. [go_sets()] makes such a
#'   table of GO terms from an OrgDb;
#' * a `CharacterList` (IRanges), a `GeneSetCollection` (GSEABase; its
#'   `geneIds()`, and its sets' descriptions when they have some), or a
#'   `GRangesList` or list of `GRanges` (GenomicRanges): the ranges are
#'   matched to the population's items by position, the same group, start
#'   and end (1-based, as GRanges keep them), and ranges that match no item
#'   are dropped and counted. Each needs its package installed.
#'
#' Members are matched to the population once for all sets. Unknown ids,
#' missing values, unmatched ranges and repeats within a set are dropped
#' and counted in the column `dropped`. Sets with fewer than `min_size` or
#' more than `max_size` items left are not tested; one message says how
#' many.
#'
#' @section Untestable sets:
#' A set whose null can give no close pair (its expected count is 0, as
#' under `null = "group"` for a set with every item on a group of its own)
#' can't be tested: its observed count is 0 and its p-value would be 1 under
#' every draw. Such sets get `p_value = NA` and `p_adjusted = NA`, are left
#' out of the multiple-testing correction (which then counts only the sets
#' tested), come last, and are counted in the print and in the attribute
#' `untestable`.
#'
#' @section Exact nulls:
#' With `method = "exact"` (the default) every set's null is the exact
#' distribution of its count. Numbering the population's items 1..N in
#' order, F(j, c, b), the number of j-subsets with largest item b and count
#' c, follows from the subsets of size j - 1 below b: b adds a pair to those
#' whose largest item it is close to. One pass over the items gives every
#' size at once, kept as probabilities, with no subtraction anywhere, so
#' that p-values far below 1e-300 keep their relative precision. Only the
#' counts up to the largest observed count of each size are kept exactly;
#' the rest is lumped with its first two moments, so the null mean and sd
#' are exact too. For `null = "population"` one programme serves all sizes
#' of the scan; for `null = "group"` there is one per group, with sizes up
#' to the largest count any set has there, and each set's distribution is
#' the convolution of its groups'. p-values follow the rule of
#' [pair_test()] (P(count >= observed), P(count <= observed), or twice the
#' smaller, at most 1), and `log10_p` keeps their digits at any depth: one
#' below the smallest positive double is held in `p_value` as
#' `.Machine$double.xmin`, listed in `attr(scan, "p_floored")`, and rows are
#' ordered by `log10_p`, so such sets keep their order.
#'
#' The work budget is time. The work of a set's programme, in state
#' updates, is about its items (the population, or the items of its groups)
#' times the sum over sizes 1..k of the counts kept, times 1 + a quarter of
#' the mean number of later items each item is close to (a whole-chromosome
#' gap makes every update read hundreds of open vectors); at a cost per
#' update measured on the package's benchmark, and the speed-up of the
#' engine's threads, that gives the seconds it would take. A set whose
#' programme would take more than 30 seconds by that estimate (set
#' `options(quorvel.exact_seconds = )` to change it, or
#' `options(quorvel.exact_budget = )` to give the budget in state updates
#' instead), or whose programme
#' would need more memory than `options(quorvel.exact_memory = )` bytes
#' (2^32, 4 GiB, by default), is resampled instead, as with `method = "resample"`,
#' with a message; the scan then has a column `method` saying how each row
#' was made, its attribute `method` the methods used, and its attributes
#' `replicates` and `seed` are the resampled rows'; its print counts those
#' rows. So that such a row is not held at the floor of the +1 rule, 1 / (1
#' + replicates), where an exact one would pass the correction, the rows
#' resampled past the budget get, when `replicates` is `NULL`, enough
#' replicates that the floor times the number of sets tested lies below
#' 0.05: 20 per set tested, and at least 9,999.
#'
#' `method` alone chooses the nulls. `replicates` (9,999 when `NULL`, but
#' see above) and `seed` serve only the sets that are resampled; given with
#' an exact scan in which no set passes the budget, they are not used, and
#' a message (class `quorvel_message_unused`) says so.
#'
#' @section Resampled nulls:
#' Each replicate draws, without replacement, as many items as the largest
#' set has, and a set of size j is compared with the count among the first
#' j items drawn. In a sequential draw the first j items are a uniform
#' random j-sample, so every size's null has exactly the distribution that
#' [resample_pairs()] samples. With `null = "group"` the draw is made group
#' by group (as many items as any set has on that group), and a set's null
#' count is the sum, over the groups, of the counts among the first items
#' drawn there, as many as the set has on the group: the null of
#' `pair_test(null = "group")`. Each set's row is thus the same test as
#' [pair_test()] with the same null: `pair_test(method = "resample")` draws
#' from the same streams, so one set with the same seed and replicates gets
#' the same null counts, p-value, null mean and sd from both. The p-value
#' follows the same +1 rule, and `expected` is the exact mean
#' ([expected_pairs()]).
#'
#' @section Seeds and reproducibility:
#' The draws come from R's own generator, the L'Ecuyer-CMRG streams of
#' package parallel: replicate r draws from the r-th stream after
#' `set.seed(seed, kind = "L'Ecuyer-CMRG")` (`parallel::nextRNGStream()`
#' applied r times), and with `null = "group"` group g from the g-th
#' substream of that stream (`parallel::nextRNGSubStream()` applied g
#' times). From such a state, each value u of `runif()` in turn stands for
#' the whole number z = round(u * 4294967088), from 1 to m = 4294967087 (the
#' product alone is off a whole number by up to 5e-7, so round it); for a
#' draw from N items (the population, or the group) z is used only when it
#' is at most `floor(m / N) * N`, as item `(z - 1) %% N + 1`, and repeats are
#' skipped: the first k items found are the draw of size k, for every k.
#' So a set's null count in replicate r can be reproduced in plain R, one
#' `runif()` at a time, and the scan computes these draws for many streams
#' at once. The rows are the same under every [future::plan()] and every
#' number of workers, and a set's row does not depend on the other sets of
#' the scan: the same set scanned alone, or with any other sets, with the
#' same seed, replicates, gap limit, alternative and null, gets the same
#' row (its adjusted p-value aside, which depends on all the sets). To
#' reproduce a row, pass the seed recorded in the result
#' (`attr(scan, "seed")`) back. With `seed = NULL` the seed is drawn from
#' the session's generator, so [set.seed()] before the scan makes it
#' reproducible; apart from that one draw, the scan leaves the session's
#' generator, its kind and `.Random.seed` as they were, even when
#' interrupted.
#'
#' @section Parallel runs and progress:
#' The replicates run in blocks through [future.apply::future_lapply()],
#' one job per worker of the current [future::plan()]: sequential by
#' default, `plan(multisession)` or `plan(multicore)` on one machine,
#' `plan(cluster)` over several, or a scheduler through future.batchtools.
#' Memory is bounded by the block (tens of megabytes), not by the number of
#' replicates. With `progress = TRUE` the scan reports progress through
#' progressr: in a [progressr::with_progress()] of its own, shown by the
#' handlers of [progressr::handlers()], or to the global handler when
#' `progressr::handlers(global = TRUE)` is on.
#' The engine's threads per process are set by an option: [quorvel_threads].
#' Several gap limits give each set's profile over them instead:
#' [scan_profile()].
#'
#' @inheritParams pair_test
#' @param sets A named list of sets (vectors of ids or row numbers), or a
#'   data frame with one row per member of a set (see "Sets").
#' @param replicates `NULL` or the number of random draws, at least 1, for
#'   resampled sets (see "Exact nulls" for the default).
#' @param min_size,max_size Sets with fewer or more items of the population
#'   than these are left out; `min_size` is at least 2.
#' @param seed `NULL`, or a non-zero whole number (see "Seeds and
#'   reproducibility"; for resampled sets).
#' @param method `"exact"` (the default) or `"resample"`; see "Exact nulls".
#' @param adjust The multiple-testing correction, a method of
#'   [stats::p.adjust()]; partial matching is allowed.
#' @param progress Report progress (see "Parallel runs and progress")?
#' @param copies `"keep"` or `"collapse"` items with identical coordinates,
#'   as for [pair_test()]: with `"collapse"` each group of copies is one
#'   item in every set and in the null, and the attribute `merged` counts
#'   the members merged into another.
#' @return A data frame of class `c("pair_scan", "data.frame")`, one row per
#'   set tested, ordered by p-value, then by z (larger first), then by set
#'   name: `set`, `description` (when the sets carry names, such as GO term
#'   names), `size` (items of the population), `dropped` (members dropped),
#'   `observed` (close neighbouring pairs), `clusters` (the runs of close
#'   neighbours those pairs form), `expected` (the exact mean under the
#'   null), `null_mean`, `null_sd`, `ratio` (observed over expected), `z`,
#'   `p_value`, `p_adjusted`, `log10_p`, `largest` (the set's largest
#'   cluster, in items), `largest_p` (P(a random set of its size holds a
#'   cluster at least that large) under the scan's null: exact, or for a
#'   resampled row from the replicates of its count, by the same +1 rule;
#'   the exact programmes, one per cluster size, run cheapest first while
#'   their work stays within the work budget, so past it only the sets of
#'   the costliest sizes go without one; such a row takes the replicates'
#'   value when the budget resampled its count and is `NA` when its count
#'   was tested exactly, and a resampled row whose programme ran keeps the
#'   exact value; an exact tail below the smallest double is held as
#'   `.Machine$double.xmin`) and `largest_p_adjusted` (adjusted as
#'   `p_adjusted`),
#'   `method` when some sets of an exact scan were
#'   resampled, and `genes`, a list column with the set's items
#'   that are in close pairs, along the line, named by the population's
#'   labels when it has them and else by its ids (row numbers without ids),
#'   as [pair_clusters()] lists them. Its attributes record `method`
#'   (`"exact"` or `"resample"`), `seed` and `replicates` (`NA` when nothing
#'   was resampled), `p_floored`, `gap_limit`, `null`, `alternative`,
#'   `adjust`, `sets` (how
#'   many were given), `min_size`, `max_size`, `left_out` (how many sets had
#'   too few items, how many of those matched none, and how many had too
#'   many), `untestable` (see "Untestable sets"), `copies`, `merged`,
#'   `matched_key` (the population's keys that matched other than its
#'   primary one; see [rows()]) and `copy_pairs` (close pairs between
#'   copies counted, and in how many sets, which the print names) and
#'   `largest_null` (what [scan_loci()] needs of the null to compute its
#'   loci's cluster p-values). It
#'   has `print` and `plot` methods. Subsets keep the class and the scan's
#'   attributes while they keep the statistics' columns (`set`, `observed`,
#'   `expected`, `p_value`, `p_adjusted`), and their print describes the
#'   whole scan and which of its rows are shown; subsets without them are
#'   plain data frames.
#' @seealso [pair_test()] for one set in full, with its clusters.
#' @order 1
#' @export
#' @examples
#' population <- as_population(genes)
#' set.seed(1)
#' sets <- list(clustered = clustered_genes,
#'              random_a = sample(3000, 40), random_b = sample(3000, 25))
#' scan <- pair_scan(sets, population, gap_limit = 50000)
#' scan
#' # The items of the first set that are in close pairs.
#' scan$genes[[1]]
#' plot(scan)
#'
#' # Resampled.
#' pair_scan(sets, population, gap_limit = 50000, method = "resample",
#'           replicates = 999, seed = 7)
#'
#' # The same sets in long form, as annotation tables give them.
#' long <- data.frame(term = rep(names(sets), lengths(sets)), gene = unlist(sets))
#' head(pair_scan(long, population, gap_limit = 50000))
pair_scan <- function(sets, population, gap_limit, replicates = NULL,
                      alternative = "greater", null = c("population", "group", "region"),
                      min_size = 5, max_size = 500, seed = NULL, adjust = "BH",
                      progress = interactive(), method = c("exact", "resample"),
                      copies = c("keep", "collapse"), region_size = NULL, regions = NULL) {
  call <- sys.call()
  # Several gap limits: per set the best limit and its corrected p-value.
  if (!missing(gap_limit) && is.numeric(gap_limit) && length(gap_limit) > 1L) {
    return(sets_profile(sets, population, gap_limit, null = null,
                        replicates = if (is.null(replicates)) 999 else replicates,
                        min_size = min_size, max_size = max_size, seed = seed,
                        adjust = adjust, copies = copies, call = call, arg = "gap_limit",
                        region_size = region_size, regions = regions))
  }
  # Validate arguments
  method <- null_method_of(method, replicates, seed, call = call)
  population <- population_arg(population, call = call)
  gap_limit <- check_gap_limit(gap_limit, call = call)
  args <- check_null_args(replicates, alternative, null, seed, copies,
                          region_size = region_size, regions = regions, call = call)
  range <- check_size_range(min_size, max_size, call = call)
  adjust <- check_choice(adjust, "adjust", stats::p.adjust.methods, call = call)
  progress <- check_flag(progress, "progress", call = call)
  scan <- prepare_scan(sets, population, args$copies, range$min_size, range$max_size,
                       call = call)
  population <- scan$population
  null_type <- args$null_type
  tested <- length(scan$tested)
  set <- scan$set
  position <- scan$position
  size <- scan$size
  last <- close_successor(population, gap_limit)
  pairs <- observed_pairs(set, position, population, gap_limit, tested)
  observed <- pairs$observed
  if (null_type == "region") {
    return(region_pair_scan(scan, population, last, pairs, method, gap_limit, args, adjust,
                            range, region_size, regions, call = call))
  }

  profiles <- null_profiles(set, position, size, population, null_type)
  largest <- scan_largest_clusters(set, position, pairs$close, size, population, last,
                                   null_type, profiles$runs, exact = method == "exact",
                                   call = call)
  expected <- scan_expected(profiles, size, population, last, null_type)
  # Sets whose exact programme would pass the work budget are resampled.
  row_method <- rep(method, tested)
  over <- 0L
  if (method == "exact") {
    work <- exact_set_work(null_type, population, size, profiles$runs, observed + 1L, last,
                           call = call)
    row_method[work > exact_budget(call = call)] <- "resample"
    over <- sum(row_method == "resample")
  }
  replicates <- resample_past_budget(method, over,
                                     sprintf("%d set%s", over, if (over == 1L) "" else "s"),
                                     if (over > 0L) work[row_method == "resample" &
                                                           is.finite(work)],
                                     tested, args$replicates, call = call)
  rows <- list(mean = numeric(tested), sd = numeric(tested), p = numeric(tested),
               log10_p = numeric(tested), floored = logical(tested))
  exact_rows <- which(row_method == "exact")
  if (length(exact_rows)) {
    rows <- fill_rows(rows, exact_rows,
                      exact_scan_rows(exact_rows, population, last, size, observed,
                                      profiles$runs, null_type, args$alternative, call = call))
  }
  resampled_rows <- which(row_method == "resample")
  seed <- NA_integer_
  if (length(resampled_rows)) {
    seed <- if (is.null(args$seed)) seed_from_r() else args$seed
    resampled <- resampled_scan_rows(resampled_rows, profiles, set, position, size, observed,
                                     population, gap_limit, null_type, replicates, seed,
                                     progress, args$alternative, largest$largest, call = call)
    rows <- fill_rows(rows, resampled_rows, resampled)
    # Rows whose exact largest-cluster programme was not run take the replicates'.
    fill <- resampled_rows[is.na(largest$p[resampled_rows])]
    largest$p[fill] <- resampled$largest_p[match(fill, resampled_rows)]
  } else {
    replicates <- NA_integer_
  }
  new_pair_scan(scan, rows, observed, expected, largest, pairs$close, row_method,
                method = as.vector(method), population = population, last = last,
                null_type = null_type, profiles = profiles, gap_limit = gap_limit,
                alternative = args$alternative, adjust = adjust, range = range,
                copies = args$copies, replicates = replicates, seed = seed, call = call)
}

# pair_scan() under the region null, from its prepared sets (`scan`) and
# their close pairs (`pairs`, observed_pairs()).
region_pair_scan <- function(scan, population, last, pairs, method, gap_limit, args, adjust,
                             range, region_size, regions, call) {
  tested <- length(scan$tested)
  lists <- unname(split(scan$position, factor(scan$set, seq_len(tested))))
  regions <- call_regions("region", population, unique(scan$position), gap_limit,
                          region_size, regions, call = call)
  largest <- scan_largest_clusters(scan$set, scan$position, pairs$close, scan$size,
                                   population, last, "region", NULL, exact = FALSE,
                                   call = call)
  made <- region_scan_rows(lists, population, last, regions, pairs$observed,
                           largest$largest, method, args$replicates, args$seed,
                           args$alternative, call = call)
  largest$p <- made$largest_p
  new_pair_scan(scan, made$rows, pairs$observed, made$expected, largest, pairs$close,
                made$row_method, method = as.vector(method), population = population,
                last = last, null_type = "region", profiles = NULL, gap_limit = gap_limit,
                alternative = args$alternative, adjust = adjust, range = range,
                copies = args$copies, replicates = made$replicates, seed = made$seed,
                regions = regions, lists = lists, call = call)
}

# The rows `at` of a scan's null statistics (`rows`: mean, sd, p, log10_p,
# floored) set from `made`, as exact_scan_rows() and resampled_scan_rows()
# give them.
fill_rows <- function(rows, at, made) {
  for (field in names(rows)) rows[[field]][at] <- made[[field]]
  rows
}

# The exact nulls of the scan's sets `rows`: null mean and sd, p-value, its
# log10 and whether it lies below the smallest double.
exact_scan_rows <- function(rows, population, last, size, observed, runs, null_type,
                            alternative, call) {
  exact <- if (null_type == "population") {
    exact_population_null(population, last, size[rows], observed[rows], call = call)
  } else {
    exact_group_null(population, last, runs_of_sets(runs, rows), observed[rows], call = call)
  }
  p <- p_exact(exact$upper, exact$lower, alternative, exact$log10_upper, exact$log10_lower)
  list(mean = exact$mean, sd = exact_null_sd(exact$sd, exact$upper, exact$lower), p = p$p,
       log10_p = p$log10_p, floored = p$floored)
}

# The resampled nulls of the scan's sets `rows`, through the nested null
# (resampled_summaries()): null mean and sd, p-value by the +1 rule, its
# log10, whether it is at the replicates' floor, and each set's
# largest-cluster p-value from the same replicates.
resampled_scan_rows <- function(rows, profiles, set, position, size, observed, population,
                                gap_limit, null_type, replicates, seed, progress,
                                alternative, largest, call) {
  if (length(rows) < length(size)) {
    on <- set %in% rows
    profiles <- null_profiles(match(set[on], rows), position[on], size[rows], population,
                              null_type)
  }
  summary <- resampled_summaries(profiles, observed[rows], population, gap_limit, null_type,
                                 replicates, seed, progress, call = call,
                                 largest = largest[rows])
  p <- p_resampled(summary$at_least, summary$at_most, replicates, alternative)
  # At the replicates' floor a p-value is a bound, not an estimate.
  list(mean = summary$mean, sd = summary$sd, p = p, log10_p = log10(p),
       floored = (p <= resampled_floor(replicates, alternative)) %in% TRUE,
       largest_p = summary$largest_p)
}

# A scan's result from its prepared sets (`scan`, prepare_scan()) and its
# null statistics (`rows`), each row made as `row_method` says: the data
# frame of pair_scan()'s value, its rows ordered and their clusters listed
# (scan_rows()), with the scan's attributes; untestable sets are counted in
# a message.
new_pair_scan <- function(scan, rows, observed, expected, largest, close, row_method, method,
                          population, last, null_type, profiles, gap_limit, alternative,
                          adjust, range, copies, replicates, seed, regions = NULL,
                          lists = NULL, call) {
  tested <- scan$tested
  names <- scan$given$names[tested]
  result <- data.frame(
    set = names,
    size = scan$size,
    dropped = scan$members$dropped[tested],
    observed = observed,
    expected = expected,
    null_mean = rows$mean,
    null_sd = rows$sd,
    ratio = ifelse(expected > 0, observed / expected, NA_real_),
    z = z_score(observed, rows$mean, rows$sd),
    p_value = rows$p,
    p_adjusted = stats::p.adjust(rows$p, method = adjust),
    log10_p = rows$log10_p,
    largest = largest$largest,
    largest_p = largest_p_bound(largest$p),
    largest_p_adjusted = stats::p.adjust(largest_p_bound(largest$p), method = adjust),
    stringsAsFactors = FALSE
  )
  # Whenever the budget sent a set to resampling, each row says how it was made.
  if (method == "exact" && any(row_method == "resample")) result$method <- row_method
  result <- scan_rows(result, scan$set, scan$position, close, population,
                      scan$given$description[tested], adjust)
  untestable <- attr(result, "untestable")
  if (untestable > 0L) {
    inform(untestable, if (untestable == 1L) " set has" else " sets have", " no close pair ",
           "possible under the null (", null_label(null_type, regions$label),
           "): p-value NA, left out of ",
           "the adjustment.", kind = "untestable", call = call)
  }
  # The region null's regions, as the prints name them.
  if (!is.null(regions)) attr(result, "null_regions") <- regions$label
  structure(result, class = c("pair_scan", "data.frame"), seed = seed,
            replicates = replicates, gap_limit = gap_limit, null = null_type,
            alternative = alternative, adjust = adjust, sets = length(scan$given$names),
            left_out = scan$sizes$left_out, min_size = range$min_size,
            max_size = range$max_size, method = unique(row_method),
            p_floored = names[rows$floored], copies = copies, merged = scan$members$merged,
            matched_key = other_key(population, scan$members$key[tested]),
            copy_pairs = scan_copy_pairs(scan$set, scan$position, population, close,
                                         length(tested)),
            largest_null = loci_null_record(population, last, null_type, profiles$runs, names,
                                            observed > 0L, regions = regions, lists = lists))
}

# Resampled null summaries (mean, sd, and how many replicates reached or
# stayed below each set's observed count) of sets with null profiles
# `profiles`, through the nested null of pair-scan-null.R, and the p-value
# of each set's largest cluster (`largest`, in items) from the same
# replicates.
resampled_summaries <- function(profiles, observed, population, gap_limit, null_type,
                                replicates, seed, progress, call, largest) {
  plan <- count_longest_runs(scan_plan(population, gap_limit, null_type, profiles$pairs,
                                       length(profiles$first)))
  frequencies <- with_progress_steps(progress, replicates, function(signal) {
    run_scan_null(plan, replicates, seed, signal, call = call)
  })
  tables <- null_tables(frequencies, plan)
  summary <- null_summaries(tables$counts, plan, replicates, profiles$of_set, observed)
  summary$largest_p <- if (is.null(tables$longest)) rep(NA_real_, length(largest)) else {
    resampled_largest_scan(tables$longest, plan, profiles$of_set, largest, replicates)
  }
  summary
}
