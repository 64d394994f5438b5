# scan_profile() over seven gap limits on the GO biological-process scan,
# against pair_scan() at each limit alone, side by side in one run, for
# both nulls. Not part of the tests.
# R_LIBS=build/library Rscript bench/bench_profiles.R (with org.Hs.eg.db and GO.db)
library(Quorvel)
options(quorvel.threads = 1L)
g <- as_population(human_genes)
go <- go_sets(org.Hs.eg.db::org.Hs.eg.db, "BP", keytype = "SYMBOL", population = g)
limits <- c(10e3, 20e3, 50e3, 100e3, 200e3, 500e3, 1e6)
elapsed <- function(expr) system.time(expr)[["elapsed"]]
for (null in c("population", "group")) {
  one <- vapply(limits, function(limit) {
    elapsed(suppressMessages(pair_scan(go, g, limit, null = null, progress = FALSE)))
  }, 0)
  profile_time <- elapsed(profiles <- suppressMessages(
    scan_profile(go, g, limits, null = null, replicates = 999, seed = 1)))
  cat(sprintf("null = %s, %d sets, 999 replicates\n", null, nrow(profiles)))
  cat(sprintf("  pair_scan() at each limit: %s s (sum %.1f s; at 50 kb %.1f s)\n",
              paste(sprintf("%.1f", one), collapse = ", "), sum(one), one[3]))
  cat(sprintf("  scan_profile() over the 7 limits: %.1f s = %.2f x the sum of the 7 scans, %.1f x the 50 kb scan\n",
              profile_time, profile_time / sum(one), profile_time / one[3]))
  cat(sprintf("  sets with adjusted corrected p < 0.05: %d; best limits: %s\n",
              sum(profiles$p_adjusted < 0.05, na.rm = TRUE),
              paste(names(table(profiles$best_limit)), table(profiles$best_limit),
                    sep = ": ", collapse = ", ")))
}
