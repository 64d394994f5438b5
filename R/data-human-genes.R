# Documentation of the real human data, made by data-raw/make_human_genes.R.

#' Human protein-coding genes, one location each (GRCh38)
#'
#' The 19,282 human protein-coding genes that have a location on a main
#' chromosome (chr1 to chr22, chrX, chrY), one row and one location per gene,
#' sorted by chromosome, then start, then end (then Entrez id). A population
#' for tests of the clustering of gene sets; [gene_families] holds some sets
#' to try.
#'
#' @format A data frame with 19,282 rows and five columns:
#' \describe{
#'   \item{chromosome}{Factor with levels `chr1` to `chr22`, `chrX`, `chrY`,
#'     in that order.}
#'   \item{start}{Leftmost base of the gene, 1-based, integer.}
#'   \item{end}{Rightmost base, integer; `start <= end`. Coordinates are those
#'     of the chromosome, whatever the strand.}
#'   \item{symbol}{Gene symbol from Entrez Gene, character: the HGNC symbol
#'     where there is one (37 genes have only a `LOC` name); no two rows share
#'     one.}
#'   \item{entrez_id}{Entrez Gene id, integer; no two rows share one.}
#' }
#' Two attributes, which [as_population()] reads: `"genome"`, the build
#' (`"GRCh38"`), and `"seqlengths"`, GRCh38's chromosome lengths in base
#' pairs, a double vector named `chr1` to `chr22`, `chrX`, `chrY`, `chrM`
#' (chr1 is 248,956,422 long). So `as_population(human_genes)` knows its
#' build and lengths. `human_genes[rows, ]` keeps the attributes; `subset()`
#' and `merge()` drop them (give `genome` and `seqlengths` to
#' [as_population()] then).
#'
#' @details
#' Made by `data-raw/make_human_genes.R` in the package sources:
#'
#' * Genes: those of gene type "protein-coding" (20,598 in the source, of
#'   which 19,295 have a location and 19,282 one on a main chromosome).
#' * Locations: the source's transcript locations, the ones behind its
#'   `CHRLOC` and `CHRLOCEND` maps. These are signed by strand (negative on
#'   the minus strand) and give 0-based starts, as UCSC's tables do; the data
#'   hold their absolute values with 1 added to the start. Locations on alt,
#'   fix and unplaced contigs and on chrM are dropped.
#' * One location per gene: of its locations on the chromosome that Entrez
#'   Gene assigns it (on any main chromosome for the one gene, BAGE4, that
#'   has none there), the first chromosome in the order above (chrX for the
#'   18 pseudoautosomal genes that Entrez places on X and Y), on it the
#'   smallest start and, of the locations with that start, the largest end.
#'   That is one of the gene's listed locations, not a union of them.
#' * Copies of some multi-copy genes (USP17L.., PPIAL4.., C4A and C4B, and
#'   others; 115 rows in all) share their location exactly with another gene,
#'   as the source gives them; [as_population()] names them in a message.
#'
#' @source Debian package `r-bioc-org.hs.eg.db` 3.16.0-1, the Bioconductor
#'   annotation package org.Hs.eg.db 3.16.0 (used only to make the data).
#'   Gene types, symbols and chromosomes from Entrez Gene (source date
#'   2022-Sep12); locations from UCSC Genome Bioinformatics (source date
#'   2022-Aug31). The package's metadata does not name the genome build; its
#'   chromosome lengths are those of GRCh38 (hg38), e.g. 248,956,422 bp for
#'   chr1, and its extra contigs are GRCh38 patches. Made on 2026-12-20.
#' @seealso [gene_families]
"human_genes"

#' Known gene families and a control, as symbols of human genes
#'
#' Six sets of genes named by symbol, each the symbols of [human_genes] that
#' match a pattern: five families known to lie in clusters along the genome
#' and one control that does not.
#'
#' @format A named list of six sorted character vectors of symbols, all found
#'   in `human_genes$symbol`:
#' \describe{
#'   \item{HOX}{39 genes, pattern `^HOX[ABCD][0-9]+$`: the four HOX clusters
#'     on chr7, chr17, chr12 and chr2.}
#'   \item{keratins}{55 genes, `^KRT[0-9]+[A-Z]?$`: the keratins, in their
#'     type I cluster on chr17 and type II cluster on chr12 (KRT222 matches
#'     too); not the keratin-associated proteins (KRTAP..).}
#'   \item{protocadherins}{53 genes, `^PCDH[ABG]`: the alpha, beta and gamma
#'     protocadherin clusters on chr5.}
#'   \item{histones}{70 genes, `^H2AC|^H2BC|^H3C|^H4C|^H1-[1-6]$`: the
#'     replication-dependent histones: 55 in the large cluster on chr6, 13 in
#'     two smaller ones on chr1, H4C16 on chr12 and H2BC12L on chr21; not
#'     H1-0 and H1-7 to H1-10.}
#'   \item{olfactory_receptors}{394 genes, `^OR[0-9]+[A-Z]+[0-9]+`: the
#'     olfactory receptors, in many clusters over most chromosomes.}
#'   \item{ribosomal_proteins}{82 genes, `^RP[LS][0-9]+[A-Z]?[0-9]*$`: the
#'     cytoplasmic ribosomal proteins and their paralogs, spread over the
#'     genome; a control that should not look clustered.}
#' }
#'
#' @source Made with [human_genes] by `data-raw/make_human_genes.R` in the
#'   package sources, from the Debian package `r-bioc-org.hs.eg.db` 3.16.0-1
#'   (org.Hs.eg.db 3.16.0), on 2026-12-20.
#' @seealso [human_genes]
"gene_families"
