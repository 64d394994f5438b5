# The main job on the bundled data: are the genes of known human gene
# families closer to each other along the genome than random genes? The
# families are scanned together under both nulls, one family is tested in
# full (its clusters, both nulls), and the plots are written to PNG files
# whose paths are printed.
library(Quorvel)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) >= 1) args[[1]] else "build"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

genome <- as_population(human_genes)
print(genome)

for (null in c("population", "group")) {
  cat("\n")
  scan <- pair_scan(gene_families, genome, gap_limit = 50000, replicates = 9999,
                    null = null, seed = 2026, progress = FALSE)
  print(scan)
}

cat("\nThe HOX genes against random sets of 39 protein-coding genes, gaps under 50 kb:\n")
hox <- pair_test(gene_families$HOX, genome, gap_limit = 50000, replicates = 9999,
                 seed = 2026, progress = FALSE)
print(hox)
print(hox$clusters[c("group", "start", "end", "items", "ids")], row.names = FALSE)

cat("\nRibosomal-protein genes, against both nulls:\n")
for (null in c("population", "group")) {
  test <- pair_test(gene_families$ribosomal_proteins, genome, 50000, replicates = 9999,
                    null = null, seed = 2026, progress = FALSE)
  print(as.data.frame(test)[c("observed", "expected", "null_mean", "p_value", "null")],
        row.names = FALSE)
}

write_png <- function(name, draw, width = 900, height = 600) {
  path <- file.path(out_dir, name)
  grDevices::png(path, width = width, height = height, res = 100)
  draw()
  invisible(grDevices::dev.off())
  cat("Plot written to", normalizePath(path), "\n")
}
cat("\n")
write_png("families_scan.png", function() plot(scan))
write_png("hox_null.png", function() plot(hox), height = 500)
write_png("hox_genome.png", function() plot(hox, which = "genome"))
