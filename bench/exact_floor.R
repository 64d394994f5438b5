# How low the exact population-null programme's time can go, in one run:
# (1) the figures it keeps per item for the GO biological-process scan
#     (human genes, gap 50 kb, the terms' sizes and observed counts) against
#     splits of the sets, by observed count, into separate programmes, each
#     keeping per layer only the counts from which some set of its own can
#     still reach its observed count (a count grows by at most one per item
#     added) up to the largest observed count it needs; and what the term
#     with the largest count needs alone, which any split pays at least;
# (2) the engine's programme on one thread against bare_pass.cpp, the
#     recurrence stripped to its figures on the same shape, rounds in turns,
#     the fastest of each kept, as seconds per figure;
# (3) what those rates give for the GO scan and for one 1,000-gene set.
#   R_LIBS=build/library Rscript bench/exact_floor.R
# Not part of the tests. The machine is shared with other jobs: the cores
# and the load are printed with the figures.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
source("bench/common.R")
rounds <- 3L
gap_limit <- 50000

population <- bench_population()
long <- bench_go_table(population, "symbol", fallback_sets = 6000)
steps <- scan_steps(long, population, gap_limit)
sets <- data.frame(k = steps$size, observed = steps$observed)
items <- population$size

# ---- (1) Figures per item -------------------------------------------------------------

# Per layer j of a programme for `s`: counts up to the largest observed + 1
# of its sets of size j or more (capped at j), and, with `band`, none below
# j - max(k - observed) of those sets, from which none of them can reach
# its observed count. Three lump figures a layer as the engine keeps.
layer_figures <- function(s, band) {
  layers <- max(s$k)
  top <- integer(layers)
  slack <- integer(layers)
  for (i in seq_len(nrow(s))) {
    top[s$k[i]] <- max(top[s$k[i]], s$observed[i] + 1L)
    slack[s$k[i]] <- max(slack[s$k[i]], s$k[i] - s$observed[i])
  }
  j <- seq_len(layers)
  top <- pmin(rev(cummax(rev(pmax(top, 1L)))), j)
  low <- if (band) pmax(0L, j - rev(cummax(rev(slack)))) else 0L
  sum(top - low + 3L)
}
split_figures <- function(cuts) {
  parts <- split(sets, findInterval(sets$observed, c(-1, cuts)))
  sum(vapply(parts, layer_figures, 0, band = TRUE))
}
now <- layer_figures(sets, band = FALSE)
largest <- sets[which.max(sets$observed), ]
splits <- list(c(), 200, c(60, 200), c(30, 60, 200), c(20, 40, 60, 90, 200))
figures <- data.frame(
  programmes = c("one, as the engine runs it",
                 vapply(splits, function(cuts) {
                   sprintf("%d, sets cut at observed %s", length(cuts) + 1L,
                           if (length(cuts)) paste(cuts, collapse = "/") else "(none), counts from the band")
                 }, ""),
                 sprintf("the term of %d genes with %d pairs alone", largest$k, largest$observed)),
  figures_per_item = c(now, vapply(splits, split_figures, 0), layer_figures(largest, TRUE)))
figures$against_now <- sprintf("%.2fx", figures$figures_per_item / now)

# ---- (2) Seconds per figure ------------------------------------------------------------

library_path <- build_library("bench/bare_pass.cpp", "bare_pass")

programme <- ns$exact_population_null(population, steps$last, steps$size, steps$observed)$programme
kept <- programme$kept
engine_seconds <- function() {
  with_threads(1L, seconds(ns$exact_population_null(population, steps$last, steps$size,
                                                    steps$observed)))
}
bare_seconds <- function(wide) {
  .C("bare_pass_run", as.integer(items), length(kept), as.integer(kept), as.integer(wide),
     seconds = 0, checksum = 0)$seconds
}
best <- c(engine = Inf, bare_plain = Inf, bare_avx2 = Inf)
for (round in seq_len(rounds)) {
  best[["engine"]] <- min(best[["engine"]], engine_seconds())
  best[["bare_plain"]] <- min(best[["bare_plain"]], bare_seconds(FALSE))
  best[["bare_avx2"]] <- min(best[["bare_avx2"]], bare_seconds(TRUE))
}
# The bare pass at its faster instruction set (AVX2 is not always the faster).
best[["bare"]] <- min(best[["bare_plain"]], best[["bare_avx2"]])
updates <- as.double(items) * sum(kept + 3L)
rate <- best / updates

# ---- (3) What the rates give -----------------------------------------------------------

set.seed(1000)
large_set <- sample(population$id, 1000)
test <- suppressMessages(pair_test(large_set, population, gap_limit = gap_limit))
set_updates <- as.double(items) * ns$exact_width(1000L, nrow(test$null_distribution) - 1L)
floors <- data.frame(
  programme = c("GO BP scan (all sizes)", "one set of 1,000 genes (kept as pair_test() keeps)"),
  updates = c(updates, set_updates),
  engine_1_thread = c(updates, set_updates) * rate[["engine"]],
  bare_1_thread = c(updates, set_updates) * rate[["bare"]])
floors$bare_4_threads_perfect <- floors$bare_1_thread / 4

cat(machine_text(), "\n", attr(long, "source"), "\n", sep = "")
cat(sprintf("%s sets of 5 to 500 genes, %s items, gap limit %s; fastest of %d rounds\n\n",
            format(nrow(sets), big.mark = ","), format(items, big.mark = ","),
            format(gap_limit, big.mark = ","), rounds))
cat("(1) Figures kept per item, against the one programme the engine runs:\n")
print(figures, row.names = FALSE, right = FALSE)
cat(sprintf("\n(2) One thread, %.3g figure updates: the engine %.3f s (%.2f ns a figure), ",
            updates, best[["engine"]], 1e9 * rate[["engine"]]),
    sprintf("the bare pass %.3f s plain, %.3f s on AVX2 (%.2f ns a figure at the faster); ",
            best[["bare_plain"]], best[["bare_avx2"]], 1e9 * rate[["bare"]]),
    sprintf("engine / bare %.2fx\n\n", best[["engine"]] / best[["bare"]]), sep = "")
cat("(3) Seconds those rates give, the programmes alone:\n")
floors$updates <- sprintf("%.3g", floors$updates)
for (column in 3:5) floors[[column]] <- sprintf("%.2f", floors[[column]])
print(floors, row.names = FALSE, right = FALSE)
