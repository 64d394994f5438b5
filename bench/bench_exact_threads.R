# Benchmark of the exact population-null programme on threads, run by
# `make bench-scan`: the programme of the GO biological-process scan (one
# for all sizes, as pair_scan() runs it) on 1, 2 and 4 engine threads
# (options(quorvel.threads = )), the counts taken in turns in this one run,
# the fastest of each kept, every result checked identical() to the one
# thread's; then the whole pair_scan() call, exact population null, and
# pair_test() of one 1,000-gene set, on 1 and 4 threads. One core per thread is assumed free: on a loaded machine
# the ratios fall, so the cores R sees and the load are printed with them.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")

gap_limit <- 50000
threads <- c(1L, 2L, 4L)
rounds <- 3L

source("bench/common.R")
population <- bench_population()
long <- bench_go_table(population, "symbol", fallback_sets = 6000)
source_text <- attr(long, "source")

# The scan's own steps, to hand the programme the scan's sizes and counts.
steps <- scan_steps(long, population, gap_limit)
last <- steps$last
observed <- steps$observed
size <- steps$size

timed <- function(code) {
  seconds <- system.time(value <- code)[["elapsed"]]
  list(seconds = seconds, value = value)
}
programme <- function() ns$exact_population_null(population, last, size, observed)
scan <- function() {
  suppressMessages(pair_scan(long, population, gap_limit = gap_limit, null = "population",
                             progress = FALSE))
}

# One set of 1,000 genes at random (its own programme: 1,000 layers).
set.seed(1000)
large_set <- sample(population$id, 1000)
one_set <- function() {
  suppressMessages(pair_test(large_set, population, gap_limit = gap_limit, progress = FALSE))
}

# Rounds of every count back to back, so that a slow spell of the machine
# hits them alike.
best <- list(programme = rep(Inf, length(threads)), scan = c(Inf, Inf), set = c(Inf, Inf))
same <- list(programme = TRUE, scan = TRUE, set = TRUE)
reference <- list()
for (round in seq_len(rounds)) {
  for (t in seq_along(threads)) {
    run <- with_threads(threads[t], timed(programme()))
    best$programme[t] <- min(best$programme[t], run$seconds)
    if (is.null(reference$programme)) reference$programme <- run$value
    same$programme <- same$programme && identical(run$value, reference$programme)
  }
  for (t in 1:2) {
    run <- with_threads(c(1L, 4L)[t], timed(scan()))
    best$scan[t] <- min(best$scan[t], run$seconds)
    if (is.null(reference$scan)) reference$scan <- run$value
    same$scan <- same$scan && identical(run$value, reference$scan)
    run <- with_threads(c(1L, 4L)[t], timed(one_set()))
    best$set[t] <- min(best$set[t], run$seconds)
    if (is.null(reference$set)) reference$set <- run$value
    same$set <- same$set && identical(run$value, reference$set)
  }
}

cores <- if (requireNamespace("parallelly", quietly = TRUE)) {
  parallelly::availableCores()
} else {
  c(detectCores = parallel::detectCores())
}
load <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3],
                 error = function(e) NA)
cat(sprintf("%s; %s\n", R.version.string, source_text))
cat(sprintf("%s sets of 5 to 500 genes of %s genes, gap limit %s; layers %d, largest kept %d\n",
            format(length(size), big.mark = ","), format(population$size, big.mark = ","),
            format(gap_limit, big.mark = ","), max(size), max(observed) + 1L))
cat(sprintf("cores available to R: %d; load average: %s; fastest of %d rounds\n\n",
            as.integer(cores), paste(load, collapse = " "), rounds))
out <- data.frame(
  run = c(sprintf("population-null programme, %d thread%s", threads,
                  ifelse(threads == 1L, "", "s")),
          "pair_scan(), exact, population null, 1 thread",
          "pair_scan(), exact, population null, 4 threads",
          "pair_test(), one set of 1,000 genes, exact, 1 thread",
          "pair_test(), one set of 1,000 genes, exact, 4 threads"),
  seconds = sprintf("%.3f", c(best$programme, best$scan, best$set)),
  "against 1 thread" = sprintf("%.2fx", c(best$programme[1] / best$programme,
                                          best$scan[1] / best$scan, best$set[1] / best$set)),
  check.names = FALSE
)
print(out, row.names = FALSE, right = FALSE)
cat(sprintf("\nidentical() to one thread's: programme %s, whole scan %s, one set %s\n",
            same$programme, same$scan, same$set))
