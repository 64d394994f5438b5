# Benchmark of pair_scan(), run by `make bench-scan`. Every ratio comes
# from timings taken side by side in this one run, on the human genes and a
# few thousand synthetic sets whose sizes follow those of Gene Ontology
# terms (many small, few large): the scan against a loop of pair_test() over
# the same sets (a random subset timed and scaled), against one
# resample_pairs() null per distinct size, the per-group null against its
# own loop, and four multisession workers against one core at 99,999
# replicates; with each run's peak memory and where the scan's time goes.
#
# Peak memory is measured two ways for runs in this session: the R heap's
# "max used" from gc() (reset before each run), and the process's peak
# resident set (VmHWM in /proc/self/status, reset through
# /proc/self/clear_refs), each shown as the rise above what the session
# held before the run. Multisession workers are other processes: for them
# the peak resident set of the largest worker is shown.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))

gap_limit <- 50000
replicates <- 9999
many_replicates <- 99999
loop_subset <- 150
workers <- 4

population <- as_population(human_genes)

# ---- The sets -----------------------------------------------------------------

# Sizes between 5 and 500 with a power-law tail, as GO biological-process
# terms have (median about 10, a few hundred above 200); members as
# symbols, with some repeated and some unknown, as annotation tables give
# them, in the long form of such a table.
set.seed(20261)
n_sets <- 6000
sizes <- sample(5:500, n_sets, replace = TRUE, prob = (5:500)^-1.8)
symbols <- population$id
members <- lapply(sizes, function(k) symbols[sample.int(population$size, k)])
long <- data.frame(term = rep(sprintf("SET:%05d", seq_len(n_sets)), lengths(members)),
                   symbol = unlist(members), stringsAsFactors = FALSE)
repeats <- long[sample.int(nrow(long), nrow(long) %/% 5), ]
unknown <- data.frame(term = sample(long$term, nrow(long) %/% 30),
                      symbol = sprintf("NOT_A_GENE_%d", seq_len(nrow(long) %/% 30)))
long <- rbind(long, repeats, unknown)
long <- long[sample.int(nrow(long)), ]
clean <- split(long$symbol, long$term)
clean <- lapply(clean, function(s) unique(s[s %in% symbols]))

# ---- Measuring ------------------------------------------------------------------

can_reset_hwm <- file.exists("/proc/self/clear_refs") &&
  isTRUE(tryCatch({writeLines("5", "/proc/self/clear_refs"); TRUE}, error = function(e) FALSE))
status_kib <- function(field, pid = "self") {
  line <- grep(paste0("^", field, ":"), readLines(sprintf("/proc/%s/status", pid)), value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
heap_mib <- function(g) sum(g[, ncol(g)])

# Runs `code` once; returns seconds and the rises of the R heap's and the
# process's peaks above their levels at the start, in MiB.
measure <- function(code) {
  invisible(gc())
  before_heap <- heap_mib(gc(reset = TRUE))
  if (can_reset_hwm) writeLines("5", "/proc/self/clear_refs")
  before_rss <- status_kib("VmRSS")
  seconds <- system.time(value <- force(code))[["elapsed"]]
  after <- gc()
  list(seconds = seconds, value = value,
       heap = heap_mib(after) - before_heap,
       rss = if (can_reset_hwm) (status_kib("VmHWM") - before_rss) / 1024 else NA_real_)
}

rows <- list()
add_row <- function(what, run, scale = 1, note = "") {
  rows[[length(rows) + 1L]] <<- data.frame(what = what, seconds = run$seconds * scale,
                                           heap_mib = run$heap, rss_mib = run$rss,
                                           note = note, stringsAsFactors = FALSE)
  run
}

# ---- One core, 9,999 replicates ------------------------------------------------

future::plan(future::sequential)
scan <- function(null, reps = replicates) {
  pair_scan(long, population, gap_limit = gap_limit, replicates = reps, null = null,
            seed = 2026, progress = FALSE)
}
loop <- function(null, subset) {
  for (i in seq_along(subset)) {
    pair_test(clean[[subset[i]]], population, gap_limit = gap_limit, replicates = replicates,
              null = null, seed = i, progress = FALSE)
  }
  length(subset)
}
set.seed(7)
subset <- sample(names(clean), loop_subset)
scale <- length(clean) / loop_subset

pop_scan <- add_row("pair_scan, population null", measure(suppressMessages(scan("population"))))
pop_loop <- add_row("loop of pair_test, population null", measure(loop("population", subset)),
                    scale, sprintf("%d sets timed, scaled", loop_subset))
distinct <- sort(unique(pop_scan$value$size))
per_size <- add_row("resample_pairs per distinct size", measure({
  for (k in distinct) resample_pairs(population, k, replicates, gap_limit, seed = k)
}), note = sprintf("%d sizes", length(distinct)))
group_scan <- add_row("pair_scan, group null", measure(suppressMessages(scan("group"))))
group_loop <- add_row("loop of pair_test, group null", measure(loop("group", subset)),
                      scale, sprintf("%d sets timed, scaled", loop_subset))

# ---- 99,999 replicates, one core and four workers -------------------------------

many_seq <- add_row("pair_scan, population null, 99,999 replicates, sequential",
                    measure(suppressMessages(scan("population", many_replicates))))
future::plan(future::multisession, workers = workers)
started <- system.time(suppressMessages(scan("population", 99)))[["elapsed"]]
many_par <- add_row(sprintf("pair_scan, population null, 99,999 replicates, %d workers", workers),
                    measure(suppressMessages(scan("population", many_replicates))))
# The peak resident set of each worker, read in each worker.
worker_peaks <- future.apply::future_sapply(seq_len(workers), function(i) {
  Sys.sleep(0.5)
  line <- grep("^VmHWM:", readLines("/proc/self/status"), value = TRUE)
  c(pid = Sys.getpid(), peak = as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) / 1024)
}, future.scheduling = Inf)
future::plan(future::sequential)
stopifnot(identical(many_seq$value, many_par$value))

# ---- Where the time goes ----------------------------------------------------------

# A profiled run of each scan; the sampling profiler's totals per function,
# as shares of the scan's time.
breakdown <- function(null) {
  path <- tempfile()
  Rprof(path, interval = 0.005)
  suppressMessages(scan(null))
  Rprof(NULL)
  total <- summaryRprof(path)$by.total
  self <- summaryRprof(path)$by.self
  time_of <- function(f, table = total) {
    hit <- table[paste0("\"", f, "\""), "total.time"]
    sum(hit[!is.na(hit)])
  }
  self_of <- function(f) {
    hit <- self[paste0("\"", f, "\""), "self.time"]
    sum(hit[!is.na(hit)])
  }
  whole <- time_of("pair_scan")
  parts <- c(
    "matching members" = time_of(c("read_sets", "match_members")),
    "drawing: streams and substreams" = time_of("draw_block") - time_of("draw_streams"),
    "drawing: generator steps" = time_of("lecuyer_steps"),
    "drawing: items, repeats, the sort" = time_of("draw_streams") - time_of("lecuyer_steps"),
    "prefix counts from close pairs" = time_of("nested_counts"),
    "counting (null sums, tables)" = time_of("block_frequencies"),
    "observed counts, profiles, expectations" = time_of(c("null_profiles", "scan_expected",
                                                          "close_successor")),
    "p-values and adjustment" = time_of("null_summaries") + self_of("p.adjust")
  )
  c(parts, "other" = whole - sum(parts), "scan, profiled (s)" = whole)
}
shares <- cbind(population = breakdown("population"), group = breakdown("group"))

# ---- Report --------------------------------------------------------------------

table <- do.call(rbind, rows)
cat(sprintf("Machine: %d cores seen by parallel::detectCores(), %d available to future; %s\n",
            parallel::detectCores(), future::availableCores(), R.version.string))
cat(sprintf("Population: human_genes, %s genes; %s sets, sizes 5 to %d (median %d), given as a ",
            format(population$size, big.mark = ","), format(nrow(pop_scan$value), big.mark = ","),
            max(pop_scan$value$size), as.integer(stats::median(pop_scan$value$size))))
cat(sprintf("long table of %s rows (%s repeated, %s unknown); gap limit %s\n\n",
            format(nrow(long), big.mark = ","), format(nrow(repeats), big.mark = ","),
            format(nrow(unknown), big.mark = ","), format(gap_limit, big.mark = ",")))
shown <- table
shown$seconds <- sprintf("%.2f", shown$seconds)
shown$heap_mib <- sprintf("%.1f", shown$heap_mib)
shown$rss_mib <- sprintf("%.1f", shown$rss_mib)
print(shown, row.names = FALSE, right = FALSE)
cat(sprintf("\nWorkers' peak resident set: %s MiB (worker start and first scan: %.1f s, not timed)\n",
            paste(sprintf("%.0f", worker_peaks["peak", ]), collapse = ", "), started))

ratio <- function(a, b) a$seconds / b$seconds
targets <- data.frame(
  target = c("population scan vs its pair_test loop", "population scan vs per-size nulls",
             "group scan vs its pair_test loop", "group scan time / population scan time",
             sprintf("%d workers vs sequential at 99,999", workers),
             "R heap peak rise, 99,999 / 9,999 replicates",
             "process peak rise, 99,999 / 9,999 replicates"),
  wanted = c(">= 20", ">= 3", ">= 20", "<= 3", ">= 2.5", "<= 1.5", "<= 1.5"),
  measured = c(ratio(pop_loop, pop_scan) * scale, ratio(per_size, pop_scan),
               ratio(group_loop, group_scan) * scale, ratio(group_scan, pop_scan),
               ratio(many_seq, many_par), many_seq$heap / pop_scan$heap,
               many_seq$rss / pop_scan$rss)
)
targets$measured <- sprintf("%.2f", targets$measured)
cat("\n")
print(targets, row.names = FALSE, right = FALSE)
cat("\nWhere a scan's time goes (sampling profiler, seconds; 1 core, 9,999 replicates):\n")
print(round(shares, 2))
