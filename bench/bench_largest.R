# What the largest-cluster test adds to exact pair tests and scans: each
# call against the same call with the largest-cluster step left out (its
# p-values NA, as for a resampled call), side by side in one run. The GO
# biological-process scan (go_sets() from org.Hs.eg.db against
# human_genes, gap 50 kb) under both nulls on 1 and 4 engine threads
# (option quorvel.threads), and pair_test() of the HOX family at gaps of
# 10 kb, 50 kb and 1 Mb on one thread. The machine is shared with other
# jobs: the seconds move from run to run, the ratios less.
# Rscript bench/bench_largest.R (with Quorvel and org.Hs.eg.db installed)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
rounds <- 5
genome <- as_population(human_genes)
go <- go_sets(org.Hs.eg.db::org.Hs.eg.db, "BP", keytype = "SYMBOL", population = genome)

# The step turned off: the same function called with `exact = FALSE`,
# which returns the clusters with NA p-values and runs no programme.
switchable <- c("scan_largest_clusters", "largest_cluster_test")
with_largest <- lapply(switchable, get, envir = ns)
names(with_largest) <- switchable
without <- function(f) function(...) {
  args <- list(...)
  args$exact <- FALSE
  do.call(f, args)
}
without_largest <- lapply(with_largest, without)
swap <- function(fs) {
  for (name in names(fs)) {
    unlockBinding(name, ns)
    assign(name, fs[[name]], envir = ns)
    lockBinding(name, ns)
  }
}
seconds <- function(code) system.time(code)[["elapsed"]]

# Best of `rounds`, the call with and without the step taken in turns.
side_by_side <- function(call) {
  times <- matrix(NA_real_, rounds, 2)
  for (r in seq_len(rounds)) {
    swap(with_largest)
    times[r, 1] <- seconds(call())
    swap(without_largest)
    times[r, 2] <- seconds(call())
  }
  swap(with_largest)
  apply(times, 2, min)
}

rows <- list()
for (threads in c(1L, 4L)) {
  options(quorvel.threads = threads)
  for (null in c("population", "group")) {
    best <- side_by_side(function() {
      suppressMessages(pair_scan(go, genome, 50000, null = null, progress = FALSE))
    })
    rows[[length(rows) + 1L]] <- data.frame(
      call = sprintf("GO BP scan, %s null", null), threads = threads,
      whole_s = best[1], without_step_s = best[2], step_s = best[1] - best[2],
      added = (best[1] - best[2]) / best[2])
  }
}
options(quorvel.threads = 1L)
for (gap in c(1e4, 5e4, 1e6)) {
  best <- side_by_side(function() pair_test(gene_families$HOX, genome, gap))
  rows[[length(rows) + 1L]] <- data.frame(
    call = sprintf("HOX pair_test, gap %s", format(gap, big.mark = ",", scientific = FALSE)),
    threads = 1L, whole_s = best[1], without_step_s = best[2], step_s = best[1] - best[2],
    added = (best[1] - best[2]) / best[2])
}
result <- do.call(rbind, rows)
scan <- suppressMessages(pair_scan(go, genome, 50000, progress = FALSE))
cat(sprintf("Machine: %d cores seen by parallel::detectCores(), shared with other jobs; %s\n",
            parallel::detectCores(), R.version.string))
cat(sprintf("GO BP: %d sets, %d distinct largest clusters of 2 or more\n", nrow(scan),
            length(unique(scan$largest[scan$largest >= 2L]))))
cat(sprintf("Best of %d rounds, each call with and without the step taken in turns\n\n",
            rounds))
result$added <- sprintf("%.0f%%", 100 * result$added)
print(format(result, digits = 3), row.names = FALSE, right = FALSE)
cat("\nTargets (one thread): the step adds at most 10% to the GO scan;",
    "the HOX test at 1 Mb takes at most 0.069 s in all\n")
