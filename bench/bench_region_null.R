# The region null beside the group null, side by side in one run: the exact
# null of one set of 200 human genes drawn from the ten densest 10 Mb
# windows at a gap limit of 50 kb (the median of five sets, ten runs each),
# and resampling per replicate on one thread and on four.
#   R_LIBS=build/library Rscript bench/bench_region_null.R
suppressMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
population <- ns$population_arg(human_genes, call = NULL)
gap <- 50e3
last <- ns$close_successor(population, gap)
regions <- ns$region_ids(population)
densest <- order(tabulate(regions$region, regions$count), decreasing = TRUE)[1:10]
seconds <- function(expr, times) {
  expr <- substitute(expr)
  frame <- parent.frame()
  start <- proc.time()[["elapsed"]]
  for (i in seq_len(times)) eval(expr, frame)
  (proc.time()[["elapsed"]] - start) / times
}
rows <- lapply(1:5, function(s) {
  set.seed(s)
  positions <- sort(sample(which(regions$region %in% densest), 200))
  observed <- ns$count_adjacent(positions, population, gap)
  expected <- ns$expected_pairs(population, stats::setNames(
    tabulate(population$group[positions], length(population$groups)), population$groups), gap)
  region <- seconds(ns$region_null_distribution(positions, population, last, regions,
                                                observed), 10)
  group <- seconds(ns$exact_test_null(positions, population, last, "group", observed,
                                      expected, call = NULL), 10)
  c(region = region, group = group)
})
exact <- apply(do.call(rbind, rows), 2, stats::median)
set.seed(1)
positions <- sort(sample(which(regions$region %in% densest), 200))
sizes <- list(total = 200L, by_group = tabulate(population$group[positions],
                                                length(population$groups)))
replicates <- 2e5
per_replicate <- sapply(c(1L, 4L), function(threads) {
  options(quorvel.threads = threads)
  c(region = seconds(ns$region_null_resample(positions, population, last, regions,
                                             replicates, seed = 1), 1) / replicates,
    group = seconds(ns$run_lecuyer(population, sizes, replicates, gap, 1L, FALSE,
                                   call = NULL), 1) / replicates)
})
table <- data.frame(
  measure = c("exact null, one set (ms)", "resampling, 1 thread (us a replicate)",
              "resampling, 4 threads (us a replicate)"),
  region = c(exact[["region"]] * 1e3, per_replicate["region", ] * 1e6),
  group = c(exact[["group"]] * 1e3, per_replicate["group", ] * 1e6))
table$ratio <- table$region / table$group
print(format(table, digits = 3), row.names = FALSE)
