# Checks that the resampled nulls are uniform: the counts of random
# 100-gene sets of human_genes at a 50 kb gap, 8 million replicates (seeds
# 1 to 8, a million each), against the count's exact distribution, by a
# chi-squared test on counts 0..6 and 7 or more (7 degrees of freedom), and
# the variance against the exact one. At this many replicates a variance
# 0.8% too high gives a chi-squared p-value far below 1e-10.
#
# The L'Ecuyer-CMRG streams (the package's default) must pass: the script
# exits non-zero when they fail. The library's subtractive generator is
# known to fail (its consecutive draws within one sample are related); its
# result is printed as that known property, not as a failure.
#
# Run with the package installed: Rscript tools/validate-resampling.R
# (`make validate` runs it against the private installation).
suppressPackageStartupMessages(library(Quorvel))

size <- 100
gap_limit <- 50000
seeds <- 1:8
per_seed <- 1e6
bins <- 8  # counts 0..6, and 7 or more
level <- 1e-4  # the p-value below which a generator fails

population <- suppressMessages(as_population(human_genes))
exact <- pair_test(rows(seq_len(size)), population, gap_limit, progress = FALSE)
null <- exact$null_distribution
probability <- c(null$probability[seq_len(bins - 1L)],
                 1 - sum(null$probability[seq_len(bins - 1L)]))
exact_mean <- exact$estimate[["mean of null counts"]]
exact_variance <- exact$null_sd^2

check <- function(generator) {
  table <- numeric(bins)
  total <- 0
  square <- 0
  for (seed in seeds) {
    counts <- resample_pairs(population, size, per_seed, gap_limit, seed = seed,
                             generator = generator, progress = FALSE)
    table <- table + tabulate(pmin(counts, bins - 1L) + 1L, bins)
    total <- total + sum(as.double(counts))
    square <- square + sum(as.double(counts)^2)
  }
  n <- per_seed * length(seeds)
  expected <- n * probability
  statistic <- sum((table - expected)^2 / expected)
  p <- stats::pchisq(statistic, df = bins - 1L, lower.tail = FALSE)
  mean <- total / n
  variance <- (square - n * mean^2) / (n - 1)
  list(p = p, statistic = statistic, mean_excess = mean / exact_mean - 1,
       variance_excess = variance / exact_variance - 1, pass = p >= level)
}

report <- function(generator, result) {
  cat(sprintf(paste0("%-11s chi-squared %.1f on %d df, p = %.3g; mean %+.3f%%, ",
                     "variance %+.3f%% against the exact null\n"),
              generator, result$statistic, bins - 1L, result$p,
              100 * result$mean_excess, 100 * result$variance_excess))
}

cat(sprintf(paste0("Resampled nulls of %d-gene sets of human_genes at a %s bp gap, ",
                   "%s replicates each, against the exact distribution:\n"),
            size, format(gap_limit, big.mark = ","),
            format(per_seed * length(seeds), big.mark = ",", scientific = FALSE)))
lecuyer <- check("lecuyer")
report("lecuyer", lecuyer)
subtractive <- check("subtractive")
report("subtractive", subtractive)

if (subtractive$pass) {
  cat("subtractive: passed this time (it is known to be measurably non-uniform)\n")
} else {
  cat("subtractive: fails, as known: the library's generator is non-uniform, which is",
      "why it is not the default\n")
}
if (lecuyer$pass) {
  cat("VERDICT: PASS (the L'Ecuyer-CMRG streams are uniform at this resolution)\n")
} else {
  cat(sprintf("VERDICT: FAIL (the L'Ecuyer-CMRG streams give chi-squared p = %.3g < %g)\n",
              lecuyer$p, level))
  quit(status = 1)
}
