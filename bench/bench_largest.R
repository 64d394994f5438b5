# What the largest-cluster test adds to the exact GO scan: the whole
# pair_scan() call against the same call with the largest-cluster step
# left out (its p-values NA, as for a resampled scan), side by side in one
# run, for both nulls on 1 and 4 engine threads (option quorvel.threads).
# The GO biological-process sets from org.Hs.eg.db (go_sets()) against
# human_genes, gap 50 kb. The machine is shared with other jobs: the
# seconds move from run to run, the ratios less.
# Rscript bench/bench_largest.R (with Quorvel and org.Hs.eg.db installed)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
rounds <- 3
genome <- as_population(human_genes)
go <- go_sets(org.Hs.eg.db::org.Hs.eg.db, "BP", keytype = "SYMBOL", population = genome)

with_largest <- get("scan_largest_clusters", envir = ns)
without_largest <- function(...) {
  args <- list(...)
  args$exact <- FALSE
  do.call(with_largest, args)
}
swap <- function(f) {
  unlockBinding("scan_largest_clusters", ns)
  assign("scan_largest_clusters", f, envir = ns)
  lockBinding("scan_largest_clusters", ns)
}
scan <- function(null) suppressMessages(pair_scan(go, genome, 50000, null = null,
                                                  progress = FALSE))
seconds <- function(code) system.time(code)[["elapsed"]]

rows <- list()
for (threads in c(1L, 4L)) {
  options(quorvel.threads = threads)
  for (null in c("population", "group")) {
    times <- matrix(NA_real_, rounds, 2)
    for (r in seq_len(rounds)) {
      swap(with_largest)
      times[r, 1] <- seconds(whole <- scan(null))
      swap(without_largest)
      times[r, 2] <- seconds(scan(null))
    }
    swap(with_largest)
    best <- apply(times, 2, min)
    rows[[length(rows) + 1L]] <- data.frame(
      threads = threads, null = null, sets = nrow(whole),
      distinct_m = length(unique(whole$largest[whole$largest >= 2L])),
      whole_s = best[1], pair_count_scan_s = best[2], largest_s = best[1] - best[2],
      added = (best[1] - best[2]) / best[2])
  }
}
result <- do.call(rbind, rows)
cat(sprintf("Machine: %d cores seen by parallel::detectCores(), shared with other jobs; %s\n",
            parallel::detectCores(), R.version.string))
cat(sprintf("Best of %d rounds, the two calls taken in turns\n\n", rounds))
result$added <- sprintf("%.0f%%", 100 * result$added)
print(format(result, digits = 3), row.names = FALSE, right = FALSE)
cat("\nTarget: the largest-cluster step adds at most 50% to the pair-count scan\n")
