# The work budget's estimate of an exact programme's time against the time
# it takes, for a table of set sizes, gap limits and both nulls, on one
# thread and on four: the estimate should stay within 2x of the time. Also
# which of the README's large sets the defaults keep exact. Run from the
# package's folder: Rscript bench/bench_budget.R
suppressPackageStartupMessages(library(Quorvel))
source("bench/common.R")

genome <- bench_population()
genes <- human_genes
chr1 <- genes$symbol[genes$chromosome == "chr1"]
set_of <- function(pool, k, seed) { set.seed(seed); sample(pool, k) }
cases <- list(
  list(name = "HOX, 1 Mb", set = gene_families$HOX, gap = 1e6, null = "population"),
  list(name = "500 random, 50 kb", set = set_of(genes$symbol, 500, 1), gap = 5e4, null = "population"),
  list(name = "500 random, 1 Mb", set = set_of(genes$symbol, 500, 1), gap = 1e6, null = "population"),
  list(name = "1,050 of chr1, 50 kb", set = set_of(chr1, 1050, 1), gap = 5e4, null = "population"),
  list(name = "1,400 of chr1, 50 kb", set = set_of(chr1, 1400, 1), gap = 5e4, null = "population"),
  list(name = "2,000 random, 50 kb", set = set_of(genes$symbol, 2000, 1), gap = 5e4, null = "population"),
  list(name = "2,000 random, 10 kb", set = set_of(genes$symbol, 2000, 1), gap = 1e4, null = "population"),
  list(name = "5,000 random, 50 kb", set = set_of(genes$symbol, 5000, 1), gap = 5e4, null = "population"),
  list(name = "2,000 random, 50 kb, group", set = set_of(genes$symbol, 2000, 1), gap = 5e4, null = "group"),
  list(name = "5,000 random, 50 kb, group", set = set_of(genes$symbol, 5000, 1), gap = 5e4, null = "group")
)

# The estimate pair_test() makes of a set's exact programmes (the pair count's
# and the largest cluster's), in seconds at `threads`, and the time taken.
estimate_and_time <- function(case, threads) {
  options(quorvel.threads = threads, quorvel.exact_budget = Inf)
  seconds <- seconds(withCallingHandlers(
    test <- pair_test(case$set, genome, case$gap, null = case$null),
    quorvel_message = function(m) invokeRestart("muffleMessage")))
  options(quorvel.exact_budget = NULL)
  population <- test$population
  work <- Quorvel:::exact_test_plan(test$positions, population,
                                    Quorvel:::close_successor(population, case$gap), case$null,
                                    test$statistic[[1L]], test$estimate[["expected pairs"]],
                                    call = NULL)$work
  c(estimate = Quorvel:::work_seconds(work), seconds = seconds)
}

cat(machine_text(), "\n\n", sep = "")
rows <- list()
for (case in cases) {
  one <- estimate_and_time(case, 1L)
  four <- estimate_and_time(case, 4L)
  rows[[length(rows) + 1L]] <- data.frame(
    case = case$name, `estimate 1` = one[["estimate"]], `seconds 1` = one[["seconds"]],
    `x 1` = one[["seconds"]] / one[["estimate"]], `estimate 4` = four[["estimate"]],
    `seconds 4` = four[["seconds"]], `x 4` = four[["seconds"]] / four[["estimate"]],
    `exact at the defaults on 4` = four[["estimate"]] <= Quorvel:::default_exact_seconds,
    check.names = FALSE)
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)
cat("\nx: measured seconds over the estimate (within 0.5 to 2 is the target).\n")
