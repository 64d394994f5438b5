# Benchmark of the resamplers, run by `make bench`. Every ratio in the table
# comes from timings taken side by side in this one run: the package's
# resampler against a straightforward transcription of the replicate
# procedure (linear scan, qsort), the same statistic in vectorised base R,
# and the bare cost of the generator calls the procedure makes.
options(width = 200)
args <- commandArgs(trailingOnly = TRUE)
root <- if (length(args) >= 1) args[[1]] else "."

# Build the timing kernels against the package's own core sources.
source(file.path(root, "bench/common.R"))
core <- setdiff(list.files(file.path(root, "src"), pattern = "[.]cpp$"), "binding.cpp")
build_library(file.path(root, c("bench/kernels.cpp", file.path("src", core))), "kernels",
              env = c(paste0("PKG_CPPFLAGS=", shQuote(paste("-I", shQuote(file.path(root, "src")),
                                                             "-I", shQuote(file.path(root, "tests/cpp"))))),
                      "PKG_CXXFLAGS=-std=c++17"))

# A population laid out like genes: 20 chromosomes, items sorted by position
# within each, gaps of 2 to 60 kb and lengths of 1 to 30 kb.
make_population <- function(n) {
  set.seed(n)
  group <- sort(sample.int(20L, n, replace = TRUE))
  start <- integer(n)
  for (g in unique(group)) {
    on <- which(group == g)
    start[on] <- as.integer(cumsum(sample(2000:60000, length(on), replace = TRUE)))
  }
  end <- start + sample(1000:30000, n, replace = TRUE)
  list(group = group, start = start, end = as.integer(end))
}

kernel <- function(method, source, n, k, reps, pop, calls = 0, seed = -12345L) {
  zero <- is.null(pop)
  pad <- function(x) if (zero) 0L else if (source == 0) c(0L, x) else x
  .C("bench_run", method = as.integer(method), source = as.integer(source),
     seed = as.integer(seed), sample_size = as.integer(k), population = as.integer(n),
     replicates = as.integer(reps), counts = integer(max(reps, 1)),
     group = pad(pop$group), start = pad(pop$start), end = pad(pop$end),
     gap_limit = 50000L, zero_arrays = as.integer(zero), calls = as.double(calls),
     seconds = 0, peak = 0)
}

median_of <- function(times, f) median(vapply(seq_len(times), function(i) f(), 0))

base_r_seconds <- function(n, k, reps, pop) {
  gap <- 50000L
  timing <- system.time(for (r in seq_len(reps)) {
    s <- sort(sample.int(n, k))
    if (!is.null(pop)) {
      a <- s[-k]
      b <- s[-1]
      sum(pop$group[b] == pop$group[a] & pop$start[b] - pop$end[a] < gap)
    }
  })
  timing[["elapsed"]] / reps
}

only_large <- identical(Sys.getenv("QUORVEL_BENCH_LARGE_ONLY"), "true")
cases <- list(
  list(n = 20000L, k = 50L, reps = 100000L, naive_reps = 100000L, base_reps = 20000L),
  list(n = 20000L, k = 1000L, reps = 1000L, naive_reps = 1000L, base_reps = 1000L),
  list(n = 100000L, k = 10000L, reps = 10L, naive_reps = 10L, base_reps = 10L),
  list(n = 2147483647L, k = 100L, reps = 100000L, naive_reps = 100000L, base_reps = 10000L)
)

if (only_large) cases <- cases[4]
# Each ratio is the median over `rounds` rounds; every round times all four
# methods back to back, so a slow spell of the machine hits them alike.
rounds <- 3L
rows <- list()
for (case in cases) {
  pop <- if (case$n <= 1e6) make_population(case$n) else NULL
  for (source in 0:1) {
    generator <- c("subtractive", "clock")[source + 1]
    per_round <- replicate(rounds, simplify = FALSE, {
      fast <- kernel(0, source, case$n, case$k, case$reps, pop)
      naive <- kernel(1, source, case$n, case$k, case$naive_reps, pop)
      if (source == 0 && case$reps == case$naive_reps &&
          !identical(fast$counts, naive$counts)) {
        stop("the resampler and the straightforward procedure disagree")
      }
      # As many bare generator calls per replicate as the procedure made.
      calls <- naive$calls / case$naive_reps * case$reps
      fast_s <- median_of(3, function() kernel(0, source, case$n, case$k, case$reps, pop)$seconds)
      bare_s <- median_of(3, function() kernel(2, source, case$n, case$k, case$reps, pop,
                                               calls = calls)$seconds)
      per_rep <- fast_s / case$reps
      c(per_rep = per_rep,
        naive = naive$seconds / case$naive_reps / per_rep,
        base = base_r_seconds(case$n, case$k, case$base_reps, pop) / per_rep,
        bare = fast_s / bare_s,
        peak = fast$peak)
    })
    m <- apply(do.call(rbind, per_round), 2, median)
    rows[[length(rows) + 1]] <- data.frame(
      population = format(case$n, big.mark = ","), sample = case$k,
      replicates = case$reps, generator = generator,
      `s/replicate` = signif(m[["per_rep"]], 3),
      `x straightforward` = round(m[["naive"]], 1),
      `x base R` = round(m[["base"]], 1),
      `/ bare draws` = round(m[["bare"]], 2),
      `peak scratch` = sprintf("%.1f KiB", m[["peak"]] / 1024),
      check.names = FALSE
    )
  }
}
table <- do.call(rbind, rows)
cat("Resampler timings, medians of ", rounds, " rounds. 'x straightforward' and ",
    "'x base R': that method's time / this package's;\n'/ bare draws': this package's ",
    "time / that of the generator calls alone.\n", sep = "")
print(table, row.names = FALSE)
if (any(vapply(cases, function(x) x$n > 1e6, TRUE))) {
  cat("Population 2,147,483,647: per-item arrays are read-only zero pages; base R times",
      "sort(sample.int(N, k)) alone.\n")
}
