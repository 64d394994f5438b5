# Validates the exact nulls on large random sets of the human genes, where
# enumeration is out of reach: each exact p-value against resampling (within
# five standard errors of the resampled one) and each exact null mean
# against expected_pairs(). Exits non-zero on any disagreement. Run by
# `make validate` (and so by CI); takes under a minute.
suppressPackageStartupMessages(library(Quorvel))
options(quorvel.exact_budget = Inf, quorvel.exact_memory = 2^33)
genome <- suppressMessages(as_population(human_genes))
replicates <- 4000L
cases <- data.frame(
  null = c("population", "population", "population", "group", "group", "group"),
  size = c(1500L, 3000L, 2000L, 1500L, 3000L, 10000L),
  gap = c(50000, 1000, 50000, 50000, 50000, 50000)
)
failed <- 0L
for (i in seq_len(nrow(cases))) {
  case <- cases[i, ]
  set <- withr::with_seed(i, sample(human_genes$symbol, case$size))
  started <- proc.time()[["elapsed"]]
  exact <- suppressMessages(pair_test(set, genome, case$gap, null = case$null,
                                      method = "exact"))
  seconds <- proc.time()[["elapsed"]] - started
  resampled <- suppressMessages(pair_test(set, genome, case$gap, null = case$null,
                                          method = "resample", replicates = replicates,
                                          seed = i))
  sizes <- if (case$null == "group") table(human_genes$chr[match(set, human_genes$symbol)])
           else case$size
  expected <- expected_pairs(genome, if (case$null == "group") c(sizes) else sizes, case$gap)
  p <- exact$p.value
  error <- sqrt(max(p * (1 - p), 1 / replicates) / replicates)
  agree_p <- abs(p - resampled$p.value) <= 5 * error + 1 / replicates
  agree_mean <- abs(unname(exact$estimate[1]) - expected) <= 1e-9 * max(1, expected)
  ok <- isTRUE(agree_p) && isTRUE(agree_mean)
  failed <- failed + !ok
  cat(sprintf(paste0("%-4s %-10s k = %5d, gap %6.0f: observed %5d, exact p %.4f (%.1f s), ",
                     "resampled %.4f; mean %.4f, expected %.4f\n"),
              if (ok) "ok" else "FAIL", case$null, case$size, case$gap,
              as.integer(exact$statistic), p, seconds, resampled$p.value,
              unname(exact$estimate[1]), expected))
}
cat(sprintf("exact nulls on large sets: %d of %d agree\n", nrow(cases) - failed, nrow(cases)))

# Deep tails against closed forms: pairs of items 5 bases apart and 10^5
# from the next pair, at a gap of 100; a set of the first k items holds the
# most pairs any k can, with probability choose(4000, k / 2) / choose(8000,
# k). 1,600 items lie past any tilt of the double programme.
starts <- as.vector(rbind((0:3999) * 1e5, (0:3999) * 1e5 + 15))
pairs <- suppressMessages(as_population(data.frame(
  id = paste0("g", seq_along(starts)), chromosome = "chr1", start = starts, end = starts + 10)))
deep <- data.frame(k = c(600L, 800L, 1600L, 800L), null = c(rep("population", 3), "group"))
deep_failed <- 0L
for (i in seq_len(nrow(deep))) {
  k <- deep$k[i]
  started <- proc.time()[["elapsed"]]
  test <- suppressMessages(pair_test(paste0("g", seq_len(k)), pairs, 100, null = deep$null[i]))
  seconds <- proc.time()[["elapsed"]] - started
  want <- (lchoose(4000, k / 2) - lchoose(8000, k)) / log(10)
  ok <- isTRUE(abs(test$log10_p / want - 1) <= 1e-9)
  deep_failed <- deep_failed + !ok
  cat(sprintf("%-4s %-10s k = %5d of pairs: log10 p %.9f, closed form %.9f (%.1f s)\n",
              if (ok) "ok" else "FAIL", deep$null[i], k, test$log10_p, want, seconds))
}
cat(sprintf("deep tails against closed forms: %d of %d agree\n", nrow(deep) - deep_failed,
            nrow(deep)))
quit(status = if (failed + deep_failed > 0L) 1L else 0L)
