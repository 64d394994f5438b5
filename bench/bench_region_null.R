# The region null beside the group null, side by side in one run: the exact
# null of one set of 200 human genes drawn from the ten densest 10 Mb
# windows at a gap limit of 50 kb (the median of five sets, ten runs each),
# and resampling per replicate on one thread and on four; then a GO BP-like
# scan of 1,000 sets, exact, under both nulls.
#   R_LIBS=build/library Rscript bench/bench_region_null.R
# With QUORVEL_BENCH_BEFORE naming the library of another build (say, one
# installed from an earlier commit), the scan is timed under that build as
# well, in a child process, its figures in a column of their own. Last, the
# batch's figures for the scan's 1,000 sets beside each set's walk alone
# (the batch joins shared region tables where it can): the largest relative
# difference of any figure; and, with QUORVEL_BENCH_BEFORE, the largest
# cluster's batch figures beside that build's (the walk's, for a build
# from before the largest cluster's tables).
#   QUORVEL_BENCH_BEFORE=/tmp/before/library R_LIBS=build/library Rscript bench/bench_region_null.R
args <- commandArgs(TRUE)
scan_only <- length(args) == 2L && args[[1]] == "--scan-only"
suppressMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
population <- ns$population_arg(human_genes, call = NULL)
gap <- 50e3
last <- ns$close_successor(population, gap)
regions <- ns$region_ids(population)
densest <- order(tabulate(regions$region, regions$count), decreasing = TRUE)[1:10]
seconds <- function(expr, times) {
  expr <- substitute(expr)
  frame <- parent.frame()
  start <- proc.time()[["elapsed"]]
  for (i in seq_len(times)) eval(expr, frame)
  (proc.time()[["elapsed"]] - start) / times
}
if (!scan_only) {
  rows <- lapply(1:5, function(s) {
    set.seed(s)
    positions <- sort(sample(which(regions$region %in% densest), 200))
    observed <- ns$count_adjacent(positions, population, gap)
    expected <- ns$expected_pairs(population, stats::setNames(
      tabulate(population$group[positions], length(population$groups)), population$groups), gap)
    region <- seconds(ns$region_null_distribution(positions, population, last, regions,
                                                  observed), 10)
    group <- seconds(ns$exact_test_null(positions, population, last, "group", observed,
                                        expected, call = NULL), 10)
    c(region = region, group = group)
  })
  exact <- apply(do.call(rbind, rows), 2, stats::median)
  set.seed(1)
  positions <- sort(sample(which(regions$region %in% densest), 200))
  sizes <- list(total = 200L, by_group = tabulate(population$group[positions],
                                                  length(population$groups)))
  replicates <- 2e5
  per_replicate <- sapply(c(1L, 4L), function(threads) {
    options(quorvel.threads = threads)
    c(region = seconds(ns$region_null_resample(positions, population, last, regions,
                                               replicates, seed = 1), 1) / replicates,
      group = seconds(ns$run_lecuyer(population, sizes, replicates, gap, 1L, FALSE,
                                     call = NULL), 1) / replicates)
  })
  table <- data.frame(
    measure = c("exact null, one set (ms)", "resampling, 1 thread (us a replicate)",
                "resampling, 4 threads (us a replicate)"),
    region = c(exact[["region"]] * 1e3, per_replicate["region", ] * 1e6),
    group = c(exact[["group"]] * 1e3, per_replicate["group", ] * 1e6))
  table$ratio <- table$region / table$group
  print(format(table, digits = 3), row.names = FALSE)
}

# A GO BP-like scan: 1,000 random sets of 5 to 500 human genes (sizes
# spread evenly on a log scale), 50 kb, 10 Mb windows: the region null's
# batch (region_null_scan()) beside the group null's exact scan path
# (exact_group_null() over the sets' runs on groups), and the largest
# cluster's exact tails under each, on 1 thread and on 4 (the median of
# three runs each).
set.seed(2)
sizes <- sort(round(exp(stats::runif(1000, log(5), log(500)))))
lists <- lapply(sizes, function(k) sort(sample(population$size, k)))
set <- rep.int(seq_along(lists), lengths(lists))
position <- as.integer(unlist(lists))
observed <- ns$observed_pairs(set, position, population, gap, length(lists))$observed
runs <- ns$set_runs(set, position, population)
largest <- vapply(lists, ns$largest_cluster, 0L, population = population, gap_limit = gap)
median_of <- function(expr) {
  expr <- substitute(expr)
  frame <- parent.frame()
  stats::median(vapply(1:3, function(i) {
    start <- proc.time()[["elapsed"]]
    eval(expr, frame)
    proc.time()[["elapsed"]] - start
  }, 0))
}
scan_rows <- do.call(rbind, lapply(c(1L, 4L), function(threads) {
  options(quorvel.threads = threads)
  data.frame(
    measure = paste0(c("scan, count (s), ", "scan, largest cluster (s), "), threads,
                     if (threads == 1L) " thread" else " threads"),
    region = c(median_of(ns$region_null_scan(lists, population, last, regions, observed,
                                             threads = threads)),
               median_of(ns$region_largest_cluster_null(lists, population, last, regions,
                                                        largest, lower = FALSE,
                                                        threads = threads))),
    group = c(median_of(ns$exact_group_null(population, last, runs, observed, call = NULL)),
              median_of(ns$largest_cluster_null(population, last, sizes, largest, "group",
                                                runs, lower = FALSE))))
}))
# The largest cluster's exact figures of the scan's sets in one batch (at
# the observed largest cluster and one past it, the two tails the scan
# asks for), for a side-by-side check against another build's.
largest_runs <- c(largest, largest + 1L)
largest_targets <- ns$region_targets(c(lists, lists), regions)
largest_keep <- largest_runs >= 2L
largest_figures <- ns$engine_call(ns$C_region_largest_many, as.integer(last - 1L),
                                  as.integer(regions$region - 1L),
                                  largest_targets[, largest_keep, drop = FALSE],
                                  as.integer(largest_runs[largest_keep]), 1L)$values
if (scan_only) {
  saveRDS(list(rows = scan_rows, largest = largest_figures), args[[2]])
  quit(save = "no")
}
before <- Sys.getenv("QUORVEL_BENCH_BEFORE")
if (nzchar(before)) {
  file <- tempfile(fileext = ".rds")
  script <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  status <- system2(file.path(R.home("bin"), "Rscript"), c(script, "--scan-only", file),
                    env = paste0("R_LIBS=", before))
  if (status == 0L) {
    earlier <- readRDS(file)
    # An earlier build that saved only its rows has no figures to match.
    if (is.data.frame(earlier)) earlier <- list(rows = earlier, largest = NULL)
    scan_rows <- data.frame(measure = scan_rows$measure,
                            region_before = earlier$rows$region,
                            region = scan_rows$region, group = scan_rows$group)
    scan_rows$ratio_before <- scan_rows$region_before / scan_rows$group
  }
}
scan_rows$ratio <- scan_rows$region / scan_rows$group
print(format(scan_rows, digits = 3), row.names = FALSE)

# The batch's figures against each set's walk alone, at kept one past the
# observed count as the scan keeps them, untilted and at a tilt of 4 bits.
kept <- as.integer(pmax(1L, pmin(observed + 1L, pmax(sizes - 1L, 0L) + 1L)))
targets <- ns$region_targets(lists, regions)
differences <- vapply(c(0, 4), function(scale) {
  batch <- ns$engine_call(ns$C_region_exact_many, as.integer(last - 1L),
                          as.integer(regions$region - 1L), targets, kept,
                          rep(scale, length(lists)), 1L)$values
  walk <- unlist(lapply(seq_along(lists), function(s) {
    ns$engine_call(ns$C_region_exact, as.integer(last - 1L), as.integer(regions$region - 1L),
                   targets[, s], kept[s], scale)$values
  }))
  stopifnot(length(batch) == length(walk), all((batch == 0) == (walk == 0)))
  max(abs(batch - walk)[walk != 0] / abs(walk[walk != 0]))
}, 0)
cat(sprintf("largest relative difference, batch against walk: %.3g untilted, %.3g at tilt 4\n",
            differences[[1]], differences[[2]]))
if (nzchar(before) && length(earlier$largest) == length(largest_figures)) {
  keep <- earlier$largest != 0
  stopifnot(all((largest_figures == 0) == !keep))
  cat(sprintf(paste0("largest cluster, largest relative difference against the earlier build: ",
                     "%.3g (%d figures)\n"),
              max(abs(largest_figures - earlier$largest)[keep] / earlier$largest[keep]),
              length(largest_figures)))
}
