# Makes the example data in data/: a population of genes on eight
# chromosomes and a set of genes that is clustered on purpose.
# Run from the package root: Rscript data-raw/make_example.R
set.seed(20261220)

chromosomes <- paste0("chr", 1:8)
per_chromosome <- c(520L, 480L, 430L, 400L, 360L, 330L, 280L, 200L)

genes <- do.call(rbind, lapply(seq_along(chromosomes), function(i) {
  n <- per_chromosome[i]
  # Intergenic gaps of a few kb to a few hundred kb, gene lengths of 1 to 100
  # kb: both roughly log-normal, as along real chromosomes.
  lengths <- pmin(pmax(round(rlnorm(n, meanlog = log(20000), sdlog = 0.9)), 1000), 100000)
  gaps <- pmin(pmax(round(rlnorm(n, meanlog = log(40000), sdlog = 1.1)), 500), 800000)
  start <- cumsum(gaps + c(0, head(lengths, -1)))
  data.frame(group = chromosomes[i], start = as.integer(start),
             end = as.integer(start + lengths - 1), stringsAsFactors = FALSE)
}))
genes$group <- factor(genes$group, levels = chromosomes)
rownames(genes) <- NULL

# Forty genes: five runs of two or three consecutive genes with gaps below
# 30 kb between them, plus genes scattered at random.
gap_to_next <- c(genes$start[-1] - genes$end[-nrow(genes)], NA)
same_next <- c(genes$group[-1] == genes$group[-nrow(genes)], FALSE)
close_next <- same_next & !is.na(gap_to_next) & gap_to_next < 30000
runs <- integer(0)
for (len in c(3L, 2L, 3L, 2L, 2L)) {
  repeat {
    first <- sample.int(nrow(genes) - len, 1)
    members <- first + seq_len(len) - 1L
    if (all(close_next[members[-len]]) && all(abs(first - runs) > 10)) break
  }
  runs <- c(runs, members)
}
scattered <- sample(setdiff(seq_len(nrow(genes)), runs), 40 - length(runs))
clustered_genes <- sort(as.integer(c(runs, scattered)))

save(genes, file = "data/genes.rda", compress = "xz", version = 2)
save(clustered_genes, file = "data/clustered_genes.rda", compress = "xz", version = 2)
