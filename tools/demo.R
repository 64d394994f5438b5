# The main job on the bundled data: are the genes of a GO term (or, without
# org.Hs.eg.db, of a known gene family) closer to each other along the
# genome than random genes? The sets are scanned under both nulls with exact
# p-values, with the genes behind each call; one family is tested in full
# (its clusters, both nulls), and the plots are written to PNG files whose
# paths are printed.
library(Quorvel)

args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args) >= 1) args[[1]] else "build"
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

# Genes named by Entrez id, shown by symbol.
genome <- as_population(human_genes, id = "entrez_id", label = "symbol")
print(genome)

if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  cat("\nGO biological processes of org.Hs.eg.db, 5 to 500 genes of the population\n")
  sets <- go_sets("org.Hs.eg.db", ontology = "BP", population = genome)
} else {
  cat("\norg.Hs.eg.db is not installed (Debian: r-bioc-org.hs.eg.db): scanning the",
      "bundled gene families instead\n")
  # Entrez ids as numbers: the population's ids are numbers, so they are ids.
  entrez <- function(symbols) human_genes$entrez_id[match(symbols, human_genes$symbol)]
  sets <- lapply(gene_families, entrez)
}

for (null in c("population", "group")) {
  cat("\n")
  scan <- pair_scan(sets, genome, gap_limit = 50000, null = null, progress = FALSE)
  print(scan)
}
cat("\nThe first genes in close pairs of the top set,", scan$set[1], "\n")
print(utils::head(scan$genes[[1]], 20))

hox_ids <- human_genes$entrez_id[match(gene_families$HOX, human_genes$symbol)]
cat("\nThe HOX genes against random sets of 39 protein-coding genes,",
    "gaps under 50 kb:\n")
hox <- pair_test(hox_ids, genome, gap_limit = 50000, progress = FALSE)
print(hox)
print(hox$clusters[c("group", "start", "end", "items", "labels")], row.names = FALSE)

cat("\nRibosomal-protein genes, against both nulls:\n")
ribosomal <- human_genes$entrez_id[match(gene_families$ribosomal_proteins,
                                         human_genes$symbol)]
for (null in c("population", "group")) {
  test <- pair_test(ribosomal, genome, 50000, null = null, progress = FALSE)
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
write_png("sets_scan.png", function() plot(scan))
write_png("hox_null.png", function() plot(hox), height = 500)
write_png("hox_genome.png", function() plot(hox, which = "genome"))
