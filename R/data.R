# Documentation of the example data, made by data-raw/make_example.R.

#' Example population: 3,000 genes on eight chromosomes
#'
#' A made-up population laid out like genes: each row is a gene, sorted by
#' position within its chromosome, with intergenic gaps of 0.5 kb to 800 kb
#' and lengths of 1 kb to 100 kb, both roughly log-normal.
#'
#' @format A data frame with 3,000 rows and three columns, the layout every
#'   function of the package accepts in place of separate vectors:
#' \describe{
#'   \item{group}{Chromosome, a factor with levels `chr1` to `chr8`.}
#'   \item{start}{Start coordinate in base pairs, integer.}
#'   \item{end}{End coordinate in base pairs, integer.}
#' }
#' @source Simulated by `data-raw/make_example.R` in the package sources.
"genes"

#' Example set: 40 genes clustered on purpose
#'
#' Row numbers in [genes] of a set of 40 genes: five runs of two or three
#' consecutive genes less than 30 kb apart, and genes scattered at random.
#' Its count of close neighbours is far above what random sets of 40 genes
#' give, which [pair_test()] shows.
#'
#' @format An integer vector of 40 positions in `genes`.
#' @source Simulated by `data-raw/make_example.R` in the package sources.
"clustered_genes"
