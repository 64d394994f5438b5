# rank_test() of a ranking of all 19,282 genes of human_genes (the 39 HOX
# genes planted at random ranks within the top 600, the rest after them)
# at the six default sizes, exact, with 999 random rankings for the
# corrected p-value, against pair_test() of the top n at each size, side by
# side in one run, on one engine thread and on four. Rounds alternate which
# goes first; the fastest of each is kept, and each round checks that the
# two give the same p-values. Where rank_test()'s time goes is taken from
# R's sampling profiler in one further run. Not part of the tests; the
# machine is shared with other jobs, so seconds move from run to run, the
# ratios less.
# R_LIBS=build/library Rscript bench/bench_rank.R
suppressPackageStartupMessages(library(Quorvel))
source("bench/common.R")
rounds <- 5L
genome <- as_population(human_genes)
sym <- human_genes$symbol
hox <- gene_families$HOX
set.seed(7)
others <- sample(setdiff(sym, hox))
at <- sort(sample(600, length(hox)))
ranking <- character(length(sym))
ranking[at] <- hox
ranking[-at] <- others
sizes <- c(50, 100, 200, 500, 1000, 2000)
gap_limit <- 50e3

cat(machine_text(), "\n")
cat(sprintf("ranking of %s genes, sizes %s, gap limit %s, exact, 999 replicates\n",
            format(length(ranking), big.mark = ","), paste(sizes, collapse = ", "),
            format(gap_limit, big.mark = ",")))
ranked <- function() rank_test(ranking, genome, gap_limit, replicates = 999, seed = 1)
singles <- function() lapply(sizes, function(n) pair_test(ranking[seq_len(n)], genome, gap_limit))

for (threads in c(1L, 4L)) {
  times <- matrix(Inf, 2L, 1L, dimnames = list(c("rank_test", "pair_test x 6"), NULL))
  with_threads(threads, for (round in seq_len(rounds)) {
    order <- if (round %% 2L) c("rank_test", "pair_test x 6") else c("pair_test x 6", "rank_test")
    for (which in order) {
      t <- seconds(value <- if (which == "rank_test") ranked() else singles())
      times[which, 1L] <- min(times[which, 1L], t)
      if (which == "rank_test") test <- value else single <- value
    }
    p <- vapply(single, `[[`, 0, "p.value")
    stopifnot(isTRUE(all.equal(test$profile$p_value, p, tolerance = 1e-10)))
  })
  cat(sprintf("  %d thread%s: rank_test() %.3f s, six pair_test() %.3f s, ratio %.2f\n",
              threads, if (threads == 1L) "" else "s", times[1L, 1L], times[2L, 1L],
              times[1L, 1L] / times[2L, 1L]))
}
cat(sprintf("  best top %d, p = %.3g; corrected (%s): p = %.3g\n", test$best_size,
            test$best_p, test$p_overall_source, test$p_overall))

# Where rank_test()'s time goes on one thread, by R's sampling profiler.
parts <- c(exact_profile_null = "exact nulls (one programme for all sizes)",
           profile_null_counts = "random rankings: draws and prefix counts",
           profile_min_p = "min-p of every replicate",
           rank_largest_clusters = "largest-cluster tests")
trace <- tempfile()
with_threads(1L, {
  Rprof(trace, interval = 0.005)
  for (i in 1:3) ranked()
  Rprof(NULL)
})
total <- summaryRprof(trace)$by.total
unlink(trace)
whole <- total['"ranked"', "total.time"]
cat("  rank_test() on one thread, by part (share of its time, 3 runs profiled):\n")
for (f in names(parts)) {
  spent <- if (sprintf('"%s"', f) %in% rownames(total)) total[sprintf('"%s"', f), "total.time"] else 0
  cat(sprintf("    %-44s %5.1f%%\n", parts[[f]], 100 * spent / whole))
}
