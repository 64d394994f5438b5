# Draws the figures of the README into man/figures/ from the installed
# package: the HOX genes' null, karyogram and clusters, and a scan of the
# GO biological-process terms (from go_sets() on org.Hs.eg.db when the
# package has it, else the same terms gathered here). Run from the package
# root: R_LIBS=build/library Rscript tools/readme-figures.R
library(Quorvel)

figure <- function(name, draw, width = 900, height = 600) {
  path <- file.path("man", "figures", name)
  grDevices::png(path, width = width, height = height, res = 110)
  on.exit(grDevices::dev.off())
  draw()
  cat("Wrote", path, "\n")
}

genome <- as_population(human_genes)
hox <- pair_test(gene_families$HOX, genome, gap_limit = 50000, progress = FALSE)
figure("hox-null.png", function() plot(hox), height = 480)
figure("hox-genome.png", function() plot(hox, which = "genome"), height = 650)
figure("hox-clusters.png", function() plot(hox, which = "clusters"), height = 650)

if (!requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  stop("the scan figures need org.Hs.eg.db (Debian: r-bioc-org.hs.eg.db)")
}
sets <- go_sets(org.Hs.eg.db::org.Hs.eg.db, keytype = "SYMBOL", population = genome)
scan <- suppressMessages(pair_scan(sets, genome, gap_limit = 50000, progress = FALSE))
figure("go-ranked.png", function() plot(scan), height = 650)
figure("go-volcano.png", function() plot(scan, type = "volcano"), height = 600)
