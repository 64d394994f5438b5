# Benchmark of the engine's threads, run by `make bench-scan`: the
# resampled null of a scan at 99,999 replicates on 1, 2 and 4 threads
# (options(quorvel.threads = )), for both nulls, timed in turns in this one
# run, with every result checked identical() to the one thread's; then the
# whole pair_scan() call on 1 and 4 threads; then the cost of counting each
# replicate's longest run of close neighbours (for the largest-cluster
# p-value), the same null with and without it, on 1 and 4 threads. The
# sets are the Gene
# Ontology's biological-process terms from org.Hs.eg.db against
# human_genes, when that package is installed, else synthetic sets with the
# sizes of such terms. One core per thread is assumed free: on a loaded
# machine the ratios fall.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")

gap_limit <- 50000
replicates <- 99999
threads <- c(1L, 2L, 4L)
rounds <- 3L

population <- as_population(data.frame(chromosome = human_genes$chromosome,
                                       start = human_genes$start, end = human_genes$end,
                                       id = as.character(human_genes$entrez_id)))
if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  go <- AnnotationDbi::toTable(org.Hs.eg.db::org.Hs.egGO2ALLEGS)
  long <- unique(go[go$Ontology == "BP", c("go_id", "gene_id")])
  names(long) <- c("set", "id")
  source_text <- sprintf("GO biological process (org.Hs.eg.db %s), %s terms",
                         utils::packageVersion("org.Hs.eg.db"),
                         format(length(unique(long$set)), big.mark = ","))
} else {
  # Sizes between 5 and 500 with a power-law tail, as GO terms have.
  set.seed(20261)
  n_sets <- 9000
  sizes <- sample(5:500, n_sets, replace = TRUE, prob = (5:500)^-1.8)
  members <- lapply(sizes, function(k) population$id[sample.int(population$size, k)])
  long <- data.frame(set = rep(sprintf("SET:%05d", seq_len(n_sets)), lengths(members)),
                     id = unlist(members), stringsAsFactors = FALSE)
  source_text <- sprintf("synthetic GO-like sets (org.Hs.eg.db not installed), %s sets",
                         format(n_sets, big.mark = ","))
}
rownames(long) <- NULL

# A scan's null plan as pair_scan() makes it.
null_plan <- function(null) {
  given <- ns$read_sets(long, population, call = NULL)
  members <- ns$match_members(given, population, call = NULL)
  sizes <- suppressMessages(ns$scan_sizes(members, length(given$names), 5L, 500L, call = NULL))
  tested <- ns$tested_members(members, sizes$tested)
  profiles <- ns$null_profiles(tested$set, tested$position, sizes$size[sizes$tested],
                               population, null)
  ns$scan_plan(population, gap_limit, null, profiles$pairs, length(profiles$first))
}

seconds <- function(code) system.time(code)[["elapsed"]]
with_threads <- function(n, code) {
  old <- options(quorvel.threads = n)
  on.exit(options(old))
  force(code)
}
# The best of `rounds` runs at each thread count, the counts taken in turns,
# and whether every run gave the one thread's result.
in_turns <- function(run, counts) {
  times <- matrix(NA_real_, rounds, length(counts))
  reference <- with_threads(1L, run())
  same <- TRUE
  for (r in seq_len(rounds)) {
    for (i in seq_along(counts)) {
      result <- NULL
      times[r, i] <- with_threads(counts[i], seconds(result <- run()))
      same <- same && identical(result, reference)
    }
  }
  list(best = apply(times, 2, min), same = same)
}

future::plan(future::sequential)
rows <- list()
for (null in c("population", "group")) {
  plan <- null_plan(null)
  alone <- in_turns(function() ns$run_scan_null(plan, replicates, 2026L, call = NULL), threads)
  whole <- in_turns(function() {
    suppressMessages(pair_scan(long, population, gap_limit = gap_limit,
                               replicates = replicates, null = null, method = "resample",
                               seed = 2026, progress = FALSE))
  }, c(1L, 4L))
  stopifnot(alone$same, whole$same)
  rows[[null]] <- data.frame(
    null = null, profiles = plan$engine$profiles,
    t1 = alone$best[1], t2 = alone$best[2], t4 = alone$best[3],
    r2 = alone$best[1] / alone$best[2], r4 = alone$best[1] / alone$best[3],
    whole1 = whole$best[1], whole4 = whole$best[2], whole_r4 = whole$best[1] / whole$best[2])
}
table <- do.call(rbind, rows)

cat(sprintf(paste0("Machine: %d cores seen by parallel::detectCores(), %d by ",
                   "parallelly::availableCores(); load average %s; %s\n"),
            parallel::detectCores(), as.integer(parallelly::availableCores()),
            tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                           collapse = " "), error = function(e) "unknown"),
            R.version.string))
cat(sprintf("Sets: %s; gap limit %s; %s replicates; best of %d, thread counts in turns; ",
            source_text, format(gap_limit, big.mark = ","),
            format(replicates, big.mark = ","), rounds),
    "every result identical() to one thread's\n\n", sep = "")
shown <- data.frame(
  null = table$null, profiles = table$profiles,
  "1 thread (s)" = sprintf("%.2f", table$t1), "2 threads (s)" = sprintf("%.2f", table$t2),
  "4 threads (s)" = sprintf("%.2f", table$t4), "1 / 2" = sprintf("%.2f", table$r2),
  "1 / 4" = sprintf("%.2f", table$r4),
  "whole call, 1 (s)" = sprintf("%.2f", table$whole1),
  "whole call, 4 (s)" = sprintf("%.2f", table$whole4),
  "whole 1 / 4" = sprintf("%.2f", table$whole_r4), check.names = FALSE)
cat("The resampled null alone (run_scan_null), and the whole pair_scan() call:\n")
print(shown, row.names = FALSE, right = FALSE)
cat(sprintf("\nTarget: 4 threads at least 3.3x one thread for both nulls; measured %s\n",
            paste(sprintf("%s %.2fx", table$null, table$r4), collapse = ", ")))

# The longest runs' cost: the null of a resampled scan, which counts them
# (count_longest_runs()), against the same null counting pairs alone, in
# turns; the pair counts' tables must come out the same. More rounds than
# above: the difference is smaller than a shared machine's noise.
cost_rounds <- 7L
cost_rows <- list()
for (null in c("population", "group")) {
  plan <- null_plan(null)
  runs_plan <- ns$count_longest_runs(plan)
  pairs_alone <- ns$run_scan_null(plan, replicates, 2026L, call = NULL)
  with_runs <- ns$run_scan_null(runs_plan, replicates, 2026L, call = NULL)
  stopifnot(identical(ns$null_tables(with_runs, runs_plan)$counts, pairs_alone))
  for (n in c(1L, 4L)) {
    times <- matrix(NA_real_, cost_rounds, 2L)
    for (r in seq_len(cost_rounds)) {
      times[r, 1L] <- with_threads(n, seconds(ns$run_scan_null(plan, replicates, 2026L,
                                                               call = NULL)))
      times[r, 2L] <- with_threads(n, seconds(ns$run_scan_null(runs_plan, replicates, 2026L,
                                                               call = NULL)))
    }
    best <- apply(times, 2, min)
    cost_rows[[paste(null, n)]] <- data.frame(
      null = null, threads = n, "pairs alone (s)" = sprintf("%.2f", best[1]),
      "with longest runs (s)" = sprintf("%.2f", best[2]),
      "with / alone" = sprintf("%.3f", best[2] / best[1]), check.names = FALSE)
  }
}
cat(sprintf("\nThe longest runs' cost, %s replicates, best of %d in turns:\n",
            format(replicates, big.mark = ","), cost_rounds))
print(do.call(rbind, cost_rows), row.names = FALSE, right = FALSE)
