# The exact programme of two source trees side by side in one run:
#   Rscript bench/bench_exact_kernels.R OLD_ROOT NEW_ROOT
# builds bench/exact_kernels.cpp against each tree's
# src/engine/exact_distribution.cpp and the programme's other files, where
# the tree has them (R's compiler flags, as the package is
# built), then (1) compares every figure of both, on the plain loops and on
# AVX2, on 1, 2 and 4 threads, over a table of lines, to the bit; (2) times
# the population-null programme of a GO scan (human genes, gap 50 kb, the
# GO terms' sizes and counts) on both, plain and AVX2, 1 and 4 threads,
# rounds taken in turns, the fastest of each kept, and prints new / old.
# The machine is shared with other jobs: the cores and the load are
# printed with the figures.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L)
roots <- c(old = args[[1]], new = args[[2]])
rounds <- 5L

source(file.path(roots[["new"]], "bench/common.R"))

# The kernels against one tree's engine, in a folder of their own.
build <- function(root, name) {
  engine <- file.path(root, "src/engine")
  headers <- list.files(engine, "^[a-z_]+\\.h$", full.names = TRUE)
  # The programme's files in either tree's layout (one file, or its sections).
  programme <- intersect(c("exact_distribution.cpp", "exact_programme.cpp", "exact_wavefront.cpp"),
                         list.files(engine))
  sources <- c(file.path(args[[2]], "bench/exact_kernels.cpp"),
               stats::setNames(c(headers, file.path(engine, programme)),
                               file.path("engine", c(basename(headers), programme))))
  dir <- file.path(tempdir(), name)
  build_library(sources[!endsWith(sources, ".h")], name,
                env = c(paste0("PKG_CPPFLAGS=", shQuote(paste0("-I", dir))),
                        paste0("PKG_CXXFLAGS=", shQuote("-std=c++17 -pthread")),
                        "PKG_LIBS=-pthread"),
                headers = sources[endsWith(sources, ".h")])
  name
}
libraries <- c(old = build(roots[["old"]], "exact_kernels_old"),
               new = build(roots[["new"]], "exact_kernels_new"))

run <- function(library, last, kept, scale, threads, wide) {
  .C("exact_kernel_run", items = length(last), last = as.integer(last - 1L),
     layers = length(kept), kept = as.integer(kept), scale = as.integer(scale),
     threads = as.integer(threads), wide = as.integer(wide),
     result = numeric(sum(kept + 3L)), status = 0L, seconds = 0, PACKAGE = library)
}
wide <- .C("exact_kernel_wide", available = 0L, PACKAGE = libraries[["new"]])$available == 1L

# ---- Bits ------------------------------------------------------------------------------

population <- as_population(human_genes)
random_line <- function(n, reach, nested) {
  last <- pmin(n, seq_len(n) + sample.int(reach + 1L, n, replace = TRUE) - 1L)
  if (nested) last <- cummax(last)
  last
}
kept_for <- function(layers, cap, lump_from = 1L) {
  j <- seq_len(layers)
  as.integer(ifelse(j >= lump_from, pmin(j, cap), j))
}
set.seed(29)
lines <- list(
  list(name = "300 items reaching 12, all kept", last = random_line(300, 12, FALSE),
       kept = kept_for(40, 40), scale = 0L),
  list(name = "301 items reaching 12, lumped", last = random_line(301, 12, FALSE),
       kept = kept_for(40, 6, 10), scale = 0L),
  list(name = "416 items reaching 30, tilted", last = random_line(416, 30, FALSE),
       kept = kept_for(60, 12, 20), scale = 3L),
  list(name = "512 items, a whole number of blocks", last = random_line(512, 3, TRUE),
       kept = kept_for(200, 20, 30), scale = 0L),
  list(name = "2,000 items, large layers", last = random_line(2000, 3, TRUE),
       kept = kept_for(1800, 40, 40), scale = 0L),
  list(name = "2,000 items, deep tail, tilted", last = pmin(2:2001, 2000L),
       kept = kept_for(250, 250), scale = 4L),
  list(name = "17 items", last = random_line(17, 2, FALSE), kept = kept_for(17, 17),
       scale = 0L),
  list(name = "human genes, 50 kb, tilted", last = ns$close_successor(population, 50000),
       kept = kept_for(500, 60, 30), scale = 2L),
  list(name = "human genes, 200 kb, too steep", last = ns$close_successor(population, 200000),
       kept = kept_for(300, 40, 20), scale = 16L))
bits <- NULL
for (line in lines) {
  reference <- run(libraries[["old"]], line$last, line$kept, line$scale, 1L, FALSE)
  for (library in names(libraries)) {
    for (threads in c(1L, 2L, 4L)) {
      for (w in c(FALSE, TRUE)) {
        got <- run(libraries[[library]], line$last, line$kept, line$scale, threads, w)
        bits <- rbind(bits, data.frame(
          line = line$name, code = library, threads = threads, path = if (w) "AVX2" else "plain",
          status = got$status,
          "identical() to old, 1 thread, plain" = identical(got$result, reference$result) &&
            got$status == reference$status, check.names = FALSE))
      }
    }
  }
}

# ---- Times -----------------------------------------------------------------------------

# The GO biological-process terms of 5 to 500 genes when org.Hs.eg.db is
# installed, else sizes as GO terms have them with members at random, as
# bench_exact.R takes them: the scan's own steps give the programme's
# layers and counts.
if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  table <- AnnotationDbi::toTable(org.Hs.eg.db::org.Hs.egGO2ALLEGS)
  table <- unique(table[table$Ontology == "BP", c("go_id", "gene_id")])
  symbol <- human_genes$symbol[match(table$gene_id, as.character(human_genes$entrez_id))]
  long <- data.frame(set = table$go_id, id = symbol)[!is.na(symbol), ]
  source_text <- "GO biological-process terms from org.Hs.eg.db"
} else {
  set.seed(20261)
  sizes <- sample(5:500, 6000, replace = TRUE, prob = (5:500)^-1.8)
  long <- data.frame(set = rep(sprintf("SET:%05d", seq_along(sizes)), sizes),
                     id = unlist(lapply(sizes, function(k) sample(population$id, k))))
  source_text <- "GO-like random sets (org.Hs.eg.db is not installed)"
}
given <- ns$read_sets(long, population, call = NULL)
members <- ns$match_members(given, population, call = NULL)
scan_sizes <- suppressMessages(ns$scan_sizes(members, length(given$names), 5L, 500L, call = NULL))
tested <- ns$tested_members(members, scan_sizes$tested)
last <- ns$close_successor(population, 50000)
observed <- ns$observed_pairs(tested$set, tested$position, population, 50000,
                              length(scan_sizes$tested))$observed
size <- scan_sizes$size[scan_sizes$tested]
need <- integer(max(size))
o <- order(size, observed)
need[size[o]] <- observed[o] + 1L
kept <- pmin(rev(cummax(rev(pmax(need, 1L)))), seq_along(need))
largest_mean <- ns$expected_count(population$size, max(size), last - seq_along(last))
scale <- ns$tilt_for(largest_mean)

settings <- expand.grid(threads = c(1L, 4L), wide = if (wide) c(FALSE, TRUE) else FALSE)
best <- matrix(Inf, nrow(settings), 2, dimnames = list(NULL, names(libraries)))
for (round in seq_len(rounds)) {
  for (s in seq_len(nrow(settings))) {
    for (library in names(libraries)) {
      got <- run(libraries[[library]], last, kept, scale, settings$threads[s], settings$wide[s])
      stopifnot(got$status == 0L)
      best[s, library] <- min(best[s, library], got$seconds)
    }
  }
}

cores <- parallel::detectCores()
load <- tryCatch(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], error = function(e) NA)
cat(sprintf("%s; cores R sees: %d; load average: %s; AVX2 here: %s\n", R.version.string,
            cores, paste(load, collapse = " "), wide))
cat(sprintf("old: %s\nnew: %s\n\n", normalizePath(roots[["old"]]), normalizePath(roots[["new"]])))
cat("Figures, to the bit, against the old code on one thread and the plain loops:\n")
print(aggregate(bits[["identical() to old, 1 thread, plain"]],
                by = list(code = bits$code, threads = bits$threads, path = bits$path),
                FUN = function(x) sprintf("%d of %d", sum(x), length(x))), row.names = FALSE)
if (!all(bits[["identical() to old, 1 thread, plain"]])) {
  print(bits[!bits[["identical() to old, 1 thread, plain"]], ], row.names = FALSE)
}
cat(sprintf(paste0("\nThe population-null programme of the scan of %s: %d items, ",
                   "%d layers, largest kept %d, scale %d; fastest of %d rounds, taken in turns\n"),
            source_text, length(last), length(kept), max(kept), scale, rounds))
print(data.frame(threads = settings$threads, path = ifelse(settings$wide, "AVX2", "plain"),
                 "old (s)" = sprintf("%.3f", best[, "old"]),
                 "new (s)" = sprintf("%.3f", best[, "new"]),
                 "new / old" = sprintf("%.3f", best[, "new"] / best[, "old"]),
                 check.names = FALSE), row.names = FALSE)
