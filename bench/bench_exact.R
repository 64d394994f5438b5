# Benchmark of the exact scan, run by `make bench-scan`: pair_scan() with
# exact nulls on Gene Ontology biological-process terms of 5 to 500 genes
# (from org.Hs.eg.db when installed, else GO-like random sets) against the
# human genes at a gap of 50 kb, and the engine's exact programme against a
# straightforward one (bench/exact_straight.cpp: one pass, all layers, one
# cap, no skipping), side by side in this one run, with the largest
# difference between their p-values and where the scan's time goes.
# One engine thread throughout, as the table says; bench_exact_threads.R
# times the programme on more.
options(width = 200, quorvel.threads = 1L)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
args <- commandArgs(trailingOnly = TRUE)
root <- if (length(args) >= 1) args[[1]] else "."
gap_limit <- 50000
rounds <- 2L

source(file.path(root, "bench/common.R"))
build_library(file.path(root, "bench/exact_straight.cpp"), "exact_straight",
              env = "PKG_CXXFLAGS=-std=c++17")
population <- bench_population()

# ---- The sets ------------------------------------------------------------------

long <- bench_go_table(population, "symbol", fallback_sets = 6000)
source_label <- attr(long, "source")

# The scan's own steps, to hand the programmes the same sets.
steps <- scan_steps(long, population, gap_limit)
set <- steps$set
position <- steps$position
last <- steps$last
observed <- steps$observed
size <- steps$size
runs <- ns$set_runs(set, position, population)

# ---- The straightforward programmes ------------------------------------------------

straight_population <- function() {
  cap <- max(observed) + 1L
  layers <- max(size)
  run <- .C("straight_layers", n = population$size, last = as.integer(last - 1L),
            layers = as.integer(layers), cap = as.integer(cap),
            result = numeric(layers * (cap + 3)), seconds = 0)
  width <- cap + 3L
  tails <- ns$exact_tails(run$result, (size - 1L) * width, rep(cap, length(size)), observed)
  list(p = tails$upper, seconds = run$seconds)
}

straight_group <- function() straight_group_null(population, last, runs, observed)

# ---- The engine's programmes, alone and inside the scan ------------------------------

engine_population <- function() {
  seconds <- system.time(null <- ns$exact_population_null(population, last, size, observed))
  list(p = null$upper, seconds = seconds[["elapsed"]])
}
engine_group <- function() {
  seconds <- system.time(null <- ns$exact_group_null(population, last, runs, observed))
  list(p = null$upper, seconds = seconds[["elapsed"]])
}
scan <- function(null) {
  seconds <- system.time(
    result <- suppressMessages(pair_scan(long, population, gap_limit = gap_limit, null = null,
                                         progress = FALSE))
  )
  list(seconds = seconds[["elapsed"]], result = result)
}

# Rounds of every run back to back, so a slow spell of the machine hits
# them alike; the fastest of each is kept.
timings <- list()
for (round in seq_len(rounds)) {
  runs_now <- list(scan_population = scan("population"), engine_population = engine_population(),
                   straight_population = straight_population(), scan_group = scan("group"),
                   engine_group = engine_group(), straight_group = straight_group())
  for (name in names(runs_now)) {
    if (is.null(timings[[name]]) || runs_now[[name]]$seconds < timings[[name]]$seconds) {
      timings[[name]] <- runs_now[[name]]
    }
  }
}
seconds <- vapply(timings, `[[`, 0, "seconds")

# ---- Where the scan's time goes ---------------------------------------------------------

breakdown <- function(null) {
  path <- tempfile()
  Rprof(path, interval = 0.005)
  suppressMessages(pair_scan(long, population, gap_limit = gap_limit, null = null,
                             progress = FALSE))
  Rprof(NULL)
  total <- summaryRprof(path)$by.total
  time_of <- function(f) {
    hit <- total[paste0("\"", f, "\""), "total.time"]
    sum(hit[!is.na(hit)])
  }
  whole <- time_of("pair_scan")
  parts <- c(
    "reading and matching members" = time_of(c("read_sets", "match_members")),
    "observed counts, profiles, expectations" = time_of(c("scan_sizes", "observed_pairs",
                                                          "close_successor", "null_profiles",
                                                          "scan_expected")),
    "exact programmes (engine)" = time_of("exact_layers"),
    "moments and tails" = time_of(c("layer_moments", "exact_tails")),
    "p-values and adjustment" = time_of(c("p_exact", "p.adjust")),
    "convolution (engine)" = if (null == "group") {
      time_of("exact_group_null") - time_of("exact_layers") -
        time_of(c("layer_moments", "exact_tails"))
    } else 0
  )
  c(parts, other = whole - sum(parts), "scan, profiled (s)" = whole)
}
shares <- cbind(population = breakdown("population"), group = breakdown("group"))

# ---- Report ---------------------------------------------------------------------------

# Above 1e-280 both programmes keep their digits; below it the
# straightforward one's small states run into subnormal numbers (at
# 4.7e-289 it is 1.8e-7 off an 80-bit run, which the engine matches).
largest_gap <- function(a, b) {
  on <- pmax(a, b) > 1e-280
  max(abs(a[on] - b[on]) / pmax(a[on], b[on]))
}
scan_pop <- timings$scan_population$result
cat(sprintf("%s; %s\n", R.version.string, source_label))
cat(sprintf(paste0("%s sets of 5 to 500 genes of human_genes (%s genes), gap limit %s; ",
                   "largest observed count %d, largest size %d; fastest of %d rounds\n\n"),
            format(length(size), big.mark = ","), format(population$size, big.mark = ","),
            format(gap_limit, big.mark = ","), max(observed), max(size), rounds))
table <- data.frame(
  what = c("pair_scan(), exact, population null (whole call)",
           "  its programme (engine, one for all sizes)",
           "  straightforward programme (same sets)",
           "pair_scan(), exact, group null (whole call)",
           "  its programmes and convolutions (engine)",
           "  straightforward programmes and convolutions"),
  seconds = sprintf("%.2f", seconds[c("scan_population", "engine_population",
                                       "straight_population", "scan_group", "engine_group",
                                       "straight_group")])
)
print(table, row.names = FALSE, right = FALSE)
# The scan's time with the straightforward programme in place of the
# engine's: derived from the three timings, not run.
straight_scan <- function(null) {
  seconds[[paste0("scan_", null)]] - seconds[[paste0("engine_", null)]] +
    seconds[[paste0("straight_", null)]]
}
targets <- data.frame(
  target = c("population null: straightforward / engine programme",
             "population null: scan with it / exact scan (derived)",
             "group null: straightforward / engine programmes",
             "group null: scan with them / exact scan (derived)",
             "exact scan, population null, one core (s)",
             "exact scan, group null, one core (s)"),
  wanted = c(">= 4", "", ">= 2", "", "< 2", "< 1"),
  measured = sprintf("%.2f", c(
    seconds[["straight_population"]] / seconds[["engine_population"]],
    straight_scan("population") / seconds[["scan_population"]],
    seconds[["straight_group"]] / seconds[["engine_group"]],
    straight_scan("group") / seconds[["scan_group"]],
    seconds[["scan_population"]], seconds[["scan_group"]]))
)
cat("\n")
print(targets, row.names = FALSE, right = FALSE)
cat(sprintf(paste0("\nLargest relative difference of p-values (greater) above 1e-280, engine against ",
                   "straightforward: population %.2g, group %.2g\n"),
            largest_gap(timings$engine_population$p, timings$straight_population$p),
            largest_gap(timings$engine_group$p, timings$straight_group$p)))
cat(sprintf("Sets with p below 2.2e-308, shown as that bound: population %d, group %d\n",
            length(attr(scan_pop, "p_floored")),
            length(attr(timings$scan_group$result, "p_floored"))))
cat("\nWhere an exact scan's time goes (sampling profiler, seconds; one core):\n")
print(round(shares, 2))
