# Benchmark of the resampling scan, run by `make bench-scan` from the
# package's folder. Every ratio comes from timings taken side by side in
# this one run: the whole pair_scan() call (set-up included) on the compiled
# engine against the same call on Quorvel 0.2.0's vectorised-R engine
# (tests/testthat/helper-scan-model.R, swapped in for the baseline), for
# both nulls at 9,999 replicates on one core, with the two scans checked
# identical(); then one worker against four at 99,999 replicates, and
# where a scan's time goes. The sets are the Gene Ontology's
# biological-process terms from org.Hs.eg.db against human_genes (by Entrez
# id, all genes a term has through its descendants), when that package is
# installed, else synthetic sets with the sizes of such terms.
#
# First, the exact scan's set-up (reading and matching the members, the
# tested sets, close pairs, profiles, expectations, work) and its whole
# calls under both nulls, this build against another one (a library
# folder named by the environment variable QUORVEL_OLD_LIBRARY, such as a
# build of the main branch), each in fresh R processes taken in turns
# (bench/setup_worker.R), with the straightforward per-group programme and
# its own vectorised set-up beside them. `Rscript bench/bench_scan.R
# --setup-only` stops after that table.
options(width = 200)
# One engine thread, so "one core" is one core; bench/bench_threads.R times
# the threads.
options(quorvel.threads = 1L)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")

gap_limit <- 50000
replicates <- 9999
many_replicates <- 99999
workers <- 4
rounds <- 3

# ---- The sets -------------------------------------------------------------------

source("bench/common.R")
population <- bench_population("entrez_id")
long <- bench_go_table(population, "entrez_id", fallback_sets = 9000)
source_text <- attr(long, "source")

# ---- The exact scan's set-up, this build against another ----------------------------

setup_rounds <- 3
old_library <- Sys.getenv("QUORVEL_OLD_LIBRARY")
if (!nzchar(old_library) || !dir.exists(file.path(old_library, "Quorvel"))) old_library <- ""
setup_sets <- if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  go_sets("org.Hs.eg.db", "BP", population = as_population(human_genes, id = "entrez_id"))
} else {
  long
}
sets_file <- tempfile(fileext = ".rds")
saveRDS(setup_sets, sets_file)
# The straightforward programme, built in a temporary folder.
straight_so <- build_library("bench/exact_straight.cpp", "exact_straight",
                             env = "PKG_CXXFLAGS=-std=c++17", load = FALSE)
this_library <- dirname(system.file(package = "Quorvel"))
setup_round <- function(library, straight) {
  out <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"),
                    c("bench/setup_worker.R", shQuote(sets_file), shQuote(out),
                      if (straight) c("straight", shQuote(straight_so))),
                    env = paste0("R_LIBS=", library))
  if (status != 0) stop("the set-up worker failed on ", library)
  readRDS(out)
}
# Rounds in turns: this build, then the other, and so on; the fastest of
# each figure is kept.
fastest <- function(rounds, field) Reduce(pmin, lapply(rounds, `[[`, field))
new_rounds <- old_rounds <- list()
for (r in seq_len(setup_rounds)) {
  new_rounds[[r]] <- setup_round(this_library, straight = TRUE)
  if (nzchar(old_library)) old_rounds[[r]] <- setup_round(old_library, straight = FALSE)
}
setup_table <- function(rounds) {
  parts <- fastest(rounds, "parts")
  rbind(parts, "set-up, summed" = colSums(parts), "whole call" = fastest(rounds, "whole"))
}
new_setup <- setup_table(new_rounds)
cat(sprintf("Exact scan's set-up: %d cores seen by parallel::detectCores(), one engine thread; %s\n",
            parallel::detectCores(), R.version.string))
cat(sprintf(paste0("Sets: %s terms, %s members (go_sets() from org.Hs.eg.db when installed); ",
                   "human_genes; gap limit 50 kb; fastest of %d rounds, each build in fresh R ",
                   "processes taken in turns; a shared machine, other jobs beside it\n"),
            format(length(unique(setup_sets$set)), big.mark = ","),
            format(nrow(setup_sets), big.mark = ","), setup_rounds))
shown_setup <- data.frame(step = rownames(new_setup),
                          population = sprintf("%.3f", new_setup[, "population"]),
                          group = sprintf("%.3f", new_setup[, "group"]))
if (nzchar(old_library)) {
  old_setup <- setup_table(old_rounds)
  shown_setup <- data.frame(step = rownames(new_setup),
                            "population, other" = sprintf("%.3f", old_setup[, "population"]),
                            "population, this" = sprintf("%.3f", new_setup[, "population"]),
                            "ratio" = sprintf("%.1f", old_setup[, "population"] /
                                                new_setup[, "population"]),
                            "group, other" = sprintf("%.3f", old_setup[, "group"]),
                            "group, this" = sprintf("%.3f", new_setup[, "group"]),
                            "ratio " = sprintf("%.1f", old_setup[, "group"] / new_setup[, "group"]),
                            check.names = FALSE)
  cat(sprintf("Other build: %s\n", old_library))
} else {
  cat("No other build (set QUORVEL_OLD_LIBRARY to a library folder to compare)\n")
}
cat("Seconds; reading = read_sets(), matching = match_members(), tested = scan_sizes() + ",
    "tested_members(), close = close_successor() + observed_pairs(), profiles = ",
    "null_profiles(), expected = scan_expected(), work = exact_set_work():\n", sep = "")
print(shown_setup, row.names = FALSE, right = FALSE)
straight <- fastest(new_rounds, "straight")
setup_targets <- data.frame(
  target = c("population null's set-up (s)",
             "group null: straightforward programme and set-up / whole call",
             "group null, whole call (s)"),
  wanted = c("< 0.1", ">= 2", "< 0.25"),
  measured = sprintf("%.3f", c(new_setup["set-up, summed", "population"],
                               straight / new_setup["whole call", "group"],
                               new_setup["whole call", "group"])))
cat(sprintf("Straightforward per-group programme with its own vectorised set-up: %.3f s\n",
            straight))
print(setup_targets, row.names = FALSE, right = FALSE)
cat("\n")
if ("--setup-only" %in% commandArgs(trailingOnly = TRUE)) quit(save = "no")

# ---- The baseline: 0.2.0's engine -------------------------------------------------

model <- new.env(parent = ns)
sys.source("tests/testthat/helper-scan-model.R", envir = model)
swap <- function(values) {
  for (name in names(values)) {
    unlockBinding(name, ns)
    assign(name, values[[name]], envir = ns)
    lockBinding(name, ns)
  }
}
engine_fns <- mget(c("scan_plan", "run_scan_null"), envir = ns)
# The package's run_scan_null() takes the caller's call as well.
model_fns <- list(scan_plan = model$scan_model$scan_plan,
                  run_scan_null = function(plan, replicates, seed, progress = NULL, call = NULL) {
                    model$scan_model$run_scan_null(plan, replicates, seed, progress)
                  })
with_model <- function(code) {
  swap(model_fns)
  on.exit(swap(engine_fns))
  force(code)
}

# ---- Measuring ------------------------------------------------------------------

resample_args <- if ("method" %in% names(formals(pair_scan))) list(method = "resample")
scan <- function(null, reps = replicates) {
  args <- c(list(long, population, gap_limit = gap_limit, replicates = reps, null = null,
                 seed = 2026, progress = FALSE), resample_args)
  suppressMessages(do.call(pair_scan, args))
}
# The best of `rounds` runs of each, taken in turns.
side_by_side <- function(a, b) {
  times <- matrix(NA_real_, rounds, 2)
  for (r in seq_len(rounds)) {
    times[r, 1] <- seconds(a())
    times[r, 2] <- seconds(b())
  }
  apply(times, 2, min)
}

# A scan's null plan as pair_scan() makes it, with the seconds spent
# reading and matching the members.
null_plan <- function(null) {
  steps <- scan_steps(long, population, gap_limit)
  c(list(matching = steps$matching), scan_null_plan(steps, population, gap_limit, null))
}

future::plan(future::sequential)
rows <- list()
for (null in c("population", "group")) {
  engine_scan <- scan(null)
  model_scan <- with_model(scan(null))
  stopifnot(identical(engine_scan, model_scan))
  t <- side_by_side(function() scan(null), function() with_model(scan(null)))
  rows[[null]] <- data.frame(null = null, sets = nrow(engine_scan), engine_s = t[1],
                             model_s = t[2], ratio = t[2] / t[1])
}
speed <- do.call(rbind, rows)

# ---- One worker and four, 99,999 replicates ---------------------------------------

many <- list()
population_null <- null_plan("population")$plan
null_alone <- function() ns$run_scan_null(population_null, many_replicates, 2026L, call = NULL)
future::plan(future::sequential)
one <- scan("population", many_replicates)
many$one <- min(replicate(rounds, seconds(scan("population", many_replicates))))
many$one_null <- min(replicate(rounds, seconds(null_alone())))
future::plan(future::multisession, workers = workers)
invisible(scan("population", 99))  # workers started and the package loaded
four <- scan("population", many_replicates)
many$four <- min(replicate(rounds, seconds(scan("population", many_replicates))))
many$four_null <- min(replicate(rounds, seconds(null_alone())))
future::plan(future::sequential)
stopifnot(identical(one, four))

# ---- Where the time goes ------------------------------------------------------------

# The parts of a scan timed on their own, as pair_scan() runs them: reading
# and matching the members, the null alone, and the rest of the call.
parts <- function(null) {
  made <- null_plan(null)
  matching <- made$matching
  profiles <- made$profiles
  plan <- made$plan
  engine_null <- min(replicate(rounds,
                               seconds(ns$run_scan_null(plan, replicates, 2026L, call = NULL))))
  model_plan <- model$scan_model$scan_plan(population, gap_limit, null, profiles$pairs,
                                           length(profiles$first))
  model_null <- seconds(model$scan_model$run_scan_null(model_plan, replicates, 2026L))
  whole <- speed$engine_s[speed$null == null]
  c("matching members (s)" = matching, "engine null (s)" = engine_null,
    "rest of the call (s)" = whole - matching - engine_null,
    "whole scan (s)" = whole, "0.2 null alone (s)" = model_null,
    "null ratio, 0.2 / engine" = model_null / engine_null,
    "profiles" = length(profiles$first))
}
shares <- cbind(population = parts("population"), group = parts("group"))

# ---- Report --------------------------------------------------------------------

cat(sprintf(paste0("Machine: %d cores seen by parallel::detectCores(), %d available ",
                   "to future; %s\n"),
            parallel::detectCores(), future::availableCores(), R.version.string))
cat(sprintf("Sets: %s; %s tested (5 to 500 genes of human_genes); gap limit %s\n",
            source_text, format(speed$sets[1], big.mark = ","),
            format(gap_limit, big.mark = ",")))
cat(sprintf("Times: best of %d, taken in turns; every scan pair checked identical()\n\n",
            rounds))
cat(sprintf("Whole pair_scan() call, %s replicates, one core (seconds):\n",
            format(replicates, big.mark = ",")))
shown <- speed
shown$engine_s <- sprintf("%.2f", shown$engine_s)
shown$model_s <- sprintf("%.2f", shown$model_s)
shown$ratio <- sprintf("%.1f", shown$ratio)
names(shown) <- c("null", "sets", "compiled engine", "0.2 vectorised R", "0.2 / compiled")
print(shown, row.names = FALSE, right = FALSE)
cat(sprintf(paste0("\nPopulation null, %s replicates, multisession: whole call ",
                   "1 worker %.2f s, %d workers %.2f s; the null alone 1 worker %.2f s, ",
                   "%d workers %.2f s\n"),
            format(many_replicates, big.mark = ","), many$one, workers, many$four,
            many$one_null, workers, many$four_null))
cat("\nWhere a scan's time goes (1 core, 9,999 replicates):\n")
print(round(shares, 2))

targets <- data.frame(
  target = c("resampling scan, population null: 0.2 / compiled",
             "resampling scan, group null: 0.2 / compiled",
             sprintf("%d workers vs 1 at 99,999 replicates, the null alone", workers),
             sprintf("%d workers vs 1 at 99,999 replicates, the whole call", workers),
             "population-null scan, 1 core, 9,999 replicates (s)",
             "group-null scan, 1 core, 9,999 replicates (s)"),
  wanted = c(">= 3", ">= 4", ">= 3", "", "< 1", "< 1"),
  measured = sprintf("%.2f", c(speed$ratio, many$one_null / many$four_null,
                               many$one / many$four, speed$engine_s))
)
cat("\n")
print(targets, row.names = FALSE, right = FALSE)

# ---- The region null beside the group null, exact GO BP scan ------------------------

# The exact scan of the sets above (GO BP from org.Hs.eg.db when installed)
# at 50 kb under the region null (10 Mb windows) beside the group
# null, on 1 and 4 engine threads, best of 3; and one pair_test() of 200
# genes drawn from the 30 densest windows under the region null.
region_sets <- long
region_population <- population
exact_scan <- function(null, threads) {
  withr::with_options(list(quorvel.threads = threads), suppressMessages(
    pair_scan(region_sets, region_population, 50e3, null = null, progress = FALSE)))
}
region_times <- do.call(rbind, lapply(c(1L, 4L), function(threads) {
  best <- function(null) min(replicate(3, seconds(exact_scan(null, threads))))
  group <- best("group")
  region <- best("region")
  data.frame(threads = threads, group_s = group, region_s = region, ratio = region / group)
}))
h <- human_genes
window <- paste(h$chromosome, floor(h$start / 10e6))
set.seed(1)
dense_set <- sample(h$symbol[window %in% names(sort(table(window), decreasing = TRUE))[1:30]],
                    200)
genome <- as_population(human_genes)
single_region <- min(replicate(5, seconds(pair_test(dense_set, genome, 50e3, null = "region"))))
single_group <- min(replicate(5, seconds(pair_test(dense_set, genome, 50e3, null = "group"))))
cat(sprintf("\nExact scan of %s at 50 kb, region null (10 Mb windows) beside the group null:\n",
            source_text))
shown <- region_times
shown[c("group_s", "region_s")] <- lapply(shown[c("group_s", "region_s")], sprintf, fmt = "%.2f")
shown$ratio <- sprintf("%.2f", shown$ratio)
names(shown) <- c("engine threads", "group null (s)", "region null (s)", "region / group")
print(shown, row.names = FALSE, right = FALSE)
cat(sprintf(paste0("One pair_test() of 200 dense-window genes, exact: region null %.3f s, ",
                   "group null %.3f s, ratio %.2f\n"),
            single_region, single_group, single_region / single_group))
