# A first look at the resampler: 10,000 replicates of a sample of 40 items
# from a small population of genes on four chromosomes.
library(Quorvel)

population <- 2000L
set.seed(1)
group <- sort(sample.int(4L, population, replace = TRUE))
start <- integer(population)
for (g in unique(group)) {
  on <- which(group == g)
  start[on] <- as.integer(cumsum(sample(5000:60000, length(on))))
}
end <- start + sample(1000:30000, population, replace = TRUE)

# The seeded resampler numbers items from 1, so entry 1 is a placeholder.
run <- .C("distribution", seed = -2024L, sample_size = 40L, population = population,
          replicates = 10000L, counts = integer(10000), group = c(0L, group),
          start = c(0L, start), end = c(0L, as.integer(end)), gap_limit = 50000L,
          PACKAGE = "Quorvel")
cat("Close same-group neighbours among 40 random genes (10,000 replicates):\n")
print(summary(run$counts))
print(table(run$counts))
