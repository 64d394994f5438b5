# scan_profile() over seven gap limits on the GO biological-process scan,
# against pair_scan() at each limit alone (exact, the same null), side by
# side in one run, for both nulls, on one thread. The whole calls are
# timed, and their parts by R's sampling profiler: the exact nulls (the
# profile's keep every count its 999 replicates reach, the scans' only up
# to each set's own count) and the profile's calibration (its replicates
# drawn and counted at every limit, and every set's min-p), which the scans
# have no counterpart of; the scans do the largest-cluster test, which the
# profile does not. Not part of the tests; the machine is shared with other
# jobs, so seconds move from run to run, and the ratios are of one run.
# R_LIBS=build/library Rscript bench/bench_profiles.R (with org.Hs.eg.db and GO.db)
library(Quorvel)
options(quorvel.threads = 1L)
source("bench/common.R")
g <- bench_population()
go <- bench_go_sets(g)
limits <- c(10e3, 20e3, 50e3, 100e3, 200e3, 500e3, 1e6)
replicates <- 999

# The call's elapsed seconds and, from the profiler, the seconds spent in
# each of `parts` (functions, with what they call).
profiled <- function(expr, parts) {
  trace <- tempfile()
  Rprof(trace, interval = 0.01)
  seconds <- system.time(value <- expr)[["elapsed"]]
  Rprof(NULL)
  total <- summaryRprof(trace)$by.total
  unlink(trace)
  spent <- vapply(parts, function(f) {
    name <- sprintf('"%s"', f)
    if (name %in% rownames(total)) total[name, "total.time"] else 0
  }, 0)
  list(value = value, seconds = seconds, parts = spent)
}

cat(sprintf("%d cores seen, 1 thread used; GO BP terms of 5 to 500 genes; limits %s; R %s\n",
            parallel::detectCores(),
            paste(format(limits, scientific = FALSE, big.mark = ","), collapse = ", "),
            getRversion()))
if (file.exists("/proc/loadavg")) {
  cat("The machine is shared with other jobs; load average at the start:",
      readLines("/proc/loadavg"), "\n")
}
exact_of <- c(population = "exact_population_null", group = "exact_group_null")
# The fastest of `rounds` runs of each entry (whole calls and parts alike).
fastest <- function(runs) {
  list(value = runs[[1L]]$value, seconds = min(vapply(runs, `[[`, 0, "seconds")),
       parts = do.call(pmin, lapply(runs, `[[`, "parts")))
}
rounds <- 2L

# The exact nulls alone, timed directly, side by side at each limit: kept up
# to each set's own count (a scan's) and up to every count the profile's
# replicates reach (the profile's), through the package's own steps.
q <- asNamespace("Quorvel")
exact_alone <- function(null) {
  given <- q$read_sets(go, g, call = NULL)
  members <- q$match_members(given, g, NULL, call = NULL)
  sizes <- suppressMessages(q$scan_sizes(members, length(given$names), 5, 500, call = NULL))
  kept <- q$tested_members(members, sizes$tested)
  size <- sizes$size[sizes$tested]
  profiles <- q$null_profiles(kept$set, kept$position, size, g, null)
  lasts <- lapply(limits, function(limit) q$close_successor(g, limit))
  observed <- q$observed_at_limits(kept$set, kept$position, lasts, length(size))
  highest <- q$profile_null_counts(profiles, g, lasts, replicates, null, 1)$highest
  rows <- seq_along(size)
  seconds <- matrix(Inf, 2L, length(limits), dimnames = list(c("scan", "profile"), NULL))
  for (round in seq_len(rounds)) {
    for (l in seq_along(limits)) {
      for (which in c("scan", "profile")) {
        keep <- observed[, l] + 1L
        if (which == "profile") keep <- pmax(keep, highest[l, profiles$of_set] + 1L)
        t <- system.time(q$exact_profile_null(g, lasts[[l]], size, profiles$runs,
                                              observed[, l], as.integer(keep), rows, null,
                                              call = NULL))[["elapsed"]]
        seconds[which, l] <- min(seconds[which, l], t)
      }
    }
  }
  rowSums(seconds)
}
for (null in c("population", "group")) {
  scan_runs <- rep(list(list()), length(limits))
  profile_runs <- list()
  for (round in seq_len(rounds)) {
    run_profile <- function() {
      profile_runs[[round]] <<- profiled(suppressMessages(
        scan_profile(go, g, limits, null = null, replicates = replicates, seed = 1)),
        c("exact_profile_null", "profile_null_counts", "profile_min_p"))
    }
    if (round %% 2L == 1L) run_profile()
    for (l in seq_along(limits)) {
      scan_runs[[l]][[round]] <- profiled(
        suppressMessages(pair_scan(go, g, limits[l], null = null, progress = FALSE)),
        c(exact_of[[null]], "scan_largest_clusters"))
    }
    if (round %% 2L == 0L) run_profile()
  }
  scans <- lapply(scan_runs, fastest)
  profile <- fastest(profile_runs)
  scan_seconds <- vapply(scans, `[[`, 0, "seconds")
  scan_exact <- sum(vapply(scans, function(s) s$parts[[1L]], 0))
  scan_largest <- sum(vapply(scans, function(s) s$parts[[2L]], 0))
  parts <- profile$parts
  rest <- profile$seconds - sum(parts)
  scan_rest <- sum(scan_seconds) - scan_exact - scan_largest
  cat(sprintf("\nnull = %s, %d sets tested, %d replicates\n", null, nrow(profile$value),
              replicates))
  cat(sprintf("  pair_scan() at each limit: %s s\n",
              paste(sprintf("%.2f", scan_seconds), collapse = ", ")))
  cat(sprintf("  %-44s %8s %8s %7s\n", "seconds", "profile", "7 scans", "ratio"))
  row <- function(what, a, b) {
    cat(sprintf("  %-44s %8.2f %8.2f %7s\n", what, a, b,
                if (b > 0) sprintf("%.2f", a / b) else "-"))
  }
  row("whole call", profile$seconds, sum(scan_seconds))
  row("exact nulls (profiler)", parts[["exact_profile_null"]], scan_exact)
  alone <- exact_alone(null)
  row("exact nulls, timed alone", alone[["profile"]], alone[["scan"]])
  row("calibration: draws, counts, highest", parts[["profile_null_counts"]], 0)
  row("calibration: min-p of every set", parts[["profile_min_p"]], 0)
  row("largest-cluster test", 0, scan_largest)
  row("the rest: sets, members, counts, expectations", rest, scan_rest)
  cat(sprintf("  sets with adjusted corrected p < 0.05: %d; best limits: %s\n",
              sum(profile$value$p_adjusted < 0.05, na.rm = TRUE),
              paste(names(table(profile$value$best_limit)),
                    table(profile$value$best_limit), sep = ": ", collapse = ", ")))
}
