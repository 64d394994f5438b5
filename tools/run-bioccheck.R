# Runs BiocCheck on a built tarball, offline, and exits non-zero on any
# ERROR or WARNING. Usage: Rscript tools/run-bioccheck.R Quorvel_x.y.z.tar.gz
# The checks that need Bioconductor's servers (deprecated packages, remotes,
# the support site, CRAN) are skipped, and so is the one that asks whether a
# new package's name is taken on Bioconductor. The check for `pkg:name`
# typos asks BiocManager::available() for every package name, which needs
# the network: offline, the installed packages stand in for that list.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1L) stop("usage: run-bioccheck.R <tarball>")
suppressPackageStartupMessages(library(BiocCheck))
installed_names <- function(...) rownames(utils::installed.packages())
utils::assignInNamespace("available", installed_names, ns = "BiocManager")
utils::assignInNamespace("checkIsPackageNameAlreadyInUse", function(...) invisible(),
                         ns = "BiocCheck")
result <- BiocCheck(args[[1]], `new-package` = TRUE, `no-check-deprecated` = TRUE,
                    `no-check-remotes` = TRUE, `no-check-bioc-help` = TRUE,
                    `no-check-CRAN` = TRUE)
counts <- vapply(c("error", "warning", "note"), function(kind) length(result[[kind]]), 0L)
cat(sprintf("BiocCheck: %d ERROR, %d WARNING, %d NOTE\n", counts[["error"]],
            counts[["warning"]], counts[["note"]]))
quit(status = if (counts[["error"]] + counts[["warning"]] > 0) 1 else 0)
