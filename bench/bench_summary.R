# The figures the README gives: the GO biological-process scan (go_sets()
# of org.Hs.eg.db, 5 to 500 genes of human_genes, 50 kb) exact and
# resampled (9,999 replicates), under both nulls, on 1 and 4 engine
# threads, each whole call the fastest of `rounds`, taken in turns; and one
# random 1,000-gene set through pair_test(). Every figure comes with the
# machine line, as the machine is shared with other jobs.
# R_LIBS=build/library Rscript bench/bench_summary.R (with org.Hs.eg.db)
suppressPackageStartupMessages(library(Quorvel))
source("bench/common.R")
population <- bench_population()
go <- bench_go_sets(population)
rounds <- 2L
gap_limit <- 50000
set.seed(1)
thousand <- rows(sample(population$size, 1000))

calls <- list(
  "scan, exact, population null" = function() {
    pair_scan(go, population, gap_limit, progress = FALSE)
  },
  "scan, exact, group null" = function() {
    pair_scan(go, population, gap_limit, null = "group", progress = FALSE)
  },
  "scan, resampled (9,999), population null" = function() {
    pair_scan(go, population, gap_limit, method = "resample", replicates = 9999, seed = 1,
              progress = FALSE)
  },
  "scan, resampled (9,999), group null" = function() {
    pair_scan(go, population, gap_limit, null = "group", method = "resample",
              replicates = 9999, seed = 1, progress = FALSE)
  },
  "pair_test(), 1,000 random genes, exact" = function() {
    pair_test(thousand, population, gap_limit, progress = FALSE)
  }
)
threads <- c(1L, 4L)
best <- matrix(Inf, length(calls), length(threads), dimnames = list(names(calls), NULL))
for (r in seq_len(rounds)) {
  for (i in seq_along(calls)) {
    for (t in seq_along(threads)) {
      s <- with_threads(threads[t], seconds(suppressMessages(calls[[i]]())))
      best[i, t] <- min(best[i, t], s)
    }
  }
}
cat(machine_text(), "\n")
cat(sprintf("%s sets; fastest of %d rounds, taken in turns\n\n",
            format(length(unique(go$set)), big.mark = ","), rounds))
print(data.frame(call = rownames(best), "1 thread (s)" = sprintf("%.2f", best[, 1]),
                 "4 threads (s)" = sprintf("%.2f", best[, 2]),
                 ratio = sprintf("%.2f", best[, 1] / best[, 2]), check.names = FALSE),
      row.names = FALSE, right = FALSE)
