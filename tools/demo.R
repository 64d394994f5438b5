# The main job on the bundled example data: a permutation test of whether the
# 40 genes of `clustered_genes` have more close neighbours on the same
# chromosome than random sets of 40 genes, with its plot written to a PNG.
library(Quorvel)

args <- commandArgs(trailingOnly = TRUE)
plot_path <- if (length(args) >= 1) args[[1]] else file.path("build", "pair_test.png")

test <- pair_test(clustered_genes, genes, gap_limit = 50000, replicates = 9999,
                  seed = -2026, progress = FALSE)
print(test)
print(summary(test))

dir.create(dirname(plot_path), showWarnings = FALSE, recursive = TRUE)
grDevices::png(plot_path, width = 800, height = 500, res = 100)
plot(test)
invisible(grDevices::dev.off())
cat("Plot written to", normalizePath(plot_path), "\n")
