# One round of the exact scan's timings in a fresh R process, for
# bench/bench_scan.R: the set-up's steps one by one, the whole pair_scan()
# call under both nulls and, when asked, the straightforward per-group
# programme with its own vectorised set-up. Arguments: the sets (an .rds
# file), the output file, "straight" or "", and the compiled straightforward
# programme (a shared object) when it is timed. Run with R_LIBS naming the
# build under test.
args <- commandArgs(trailingOnly = TRUE)
options(quorvel.threads = 1L)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
source("bench/common.R")
long <- readRDS(args[[1]])
population <- as_population(human_genes, id = "entrez_id")
gap_limit <- 50000
best <- function(f, times = 3L) min(vapply(seq_len(times), function(i) seconds(f()), 0))

# The set-up's steps as pair_scan() runs them, each timed on its own.
setup_parts <- function(null) {
  given <- members <- sizes <- kept <- last <- pairs <- profiles <- NULL
  c(reading = best(function() given <<- ns$read_sets(long, population, call = NULL)),
    matching = best(function() members <<- ns$match_members(given, population, NULL,
                                                            call = NULL)),
    tested = best(function() {
      sizes <<- suppressMessages(ns$scan_sizes(members, length(given$names), 5L, 500L,
                                               call = NULL))
      kept <<- ns$tested_members(members, sizes$tested)
    }),
    close = best(function() {
      last <<- ns$close_successor(population, gap_limit)
      pairs <<- ns$observed_pairs(kept$set, kept$position, population, gap_limit,
                                  length(sizes$tested))
    }),
    profiles = best(function() {
      profiles <<- ns$null_profiles(kept$set, kept$position, sizes$size[sizes$tested],
                                    population, null)
    }),
    expected = best(function() {
      ns$scan_expected(profiles, sizes$size[sizes$tested], population, last, null)
    }),
    work = best(function() {
      ns$exact_set_work(null, population, sizes$size[sizes$tested], profiles$runs,
                        pairs$observed + 1L, last, call = NULL)
    }))
}

whole <- function(null) {
  seconds(suppressMessages(pair_scan(long, population, gap_limit = gap_limit, null = null,
                                     progress = FALSE)))
}

# The straightforward group null: its own vectorised set-up (match(),
# order(), rle(), findInterval()), then straight_group_null() (bench/common.R).
straight_group <- function() {
  position <- match(long$id, population$id)
  set <- match(long$set, unique(long$set))
  on <- !is.na(position)
  set <- set[on]
  position <- position[on]
  o <- order(set, position)
  set <- set[o]
  position <- position[o]
  fresh <- !duplicated(set * (population$size + 1) + position)
  set <- set[fresh]
  position <- position[fresh]
  size <- tabulate(set)
  tested <- which(size >= 5L & size <= 500L)
  on <- set %in% tested
  set <- match(set[on], tested)
  position <- position[on]
  size <- size[tested]
  m <- length(set)
  g <- population$group
  a <- position[-m]
  b <- position[-1L]
  close <- set[-1L] == set[-m] & g[a] == g[b] &
    population$start[b] - population$end[a] < gap_limit
  observed <- tabulate(set[-m][close], length(tested))
  key <- g * 2^32
  last <- pmax(findInterval(key + population$end + gap_limit, key + population$start,
                            left.open = TRUE), seq_len(population$size))
  runs <- rle(set * 1000 + g[position])
  runs <- data.frame(set = runs$values %/% 1000, group = runs$values %% 1000,
                     size = runs$lengths)
  runs <- runs[runs$size >= 2L, ]
  straight_group_null(population, last, runs, observed)$p
}

result <- list(parts = cbind(population = setup_parts("population"), group = setup_parts("group")),
               whole = c(population = whole("population"), group = whole("group")))
if (length(args) >= 4 && args[[3]] == "straight") {
  dyn.load(args[[4]])
  result$straight <- best(straight_group)
}
saveRDS(result, args[[2]])
