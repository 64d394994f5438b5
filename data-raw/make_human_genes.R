# Makes the real human data in data/: `human_genes`, the located
# protein-coding genes, and `gene_families`, a few gene families and controls
# as symbols of those genes.
#
# Source: Debian's r-bioc-org.hs.eg.db, used here only while making the data;
# the package itself never loads it. Run from the package root:
#   Rscript data-raw/make_human_genes.R      (or: make data)
#
# As last made (the values R/data-human-genes.R documents; the script prints the
# current ones and warns when they differ, so the help can be brought in line):
#   org.Hs.eg.db 3.16.0 (Debian r-bioc-org.hs.eg.db 3.16.0-1)
#   locations: UCSC Genome Bioinformatics (Homo sapiens), source date
#     2022-Aug31; gene types and symbols: Entrez Gene, 2022-Sep12
#   genome build: GRCh38 (hg38). The metadata does not name the build; the
#     package's chromosome lengths (chrlengths table) are GRCh38's, e.g.
#     chr1 248,956,422 bp, and its extra contigs are GRCh38 patches
#     (e.g. 8_KZ208915v1_fix). The script checks all main lengths.
#   made on 2026-12-20: 19,282 genes, 20,598 protein-coding genes in all
#
# Rules:
# - Genes: GENETYPE "protein-coding".
# - Locations: the package's chromosome_locations table, the one behind its
#   CHRLOC and CHRLOCEND maps, read directly so that each start stays paired
#   with its own end. Both are signed by strand (negative = minus strand);
#   their absolute values are the left and right ends of a transcript in
#   UCSC's coordinates, whose starts are 0-based, so 1 is added to the start
#   to make it 1-based and inclusive like the end.
# - Chromosomes: 1-22, X and Y only, named chr1..chrY. Locations on alt,
#   fix and unplaced contigs and on chrM are dropped, and so are genes left
#   with no location.
# - One location per gene: of its locations on the chromosome Entrez Gene
#   assigns it (the CHR map), or on any main chromosome if it has none there,
#   the first chromosome in the order chr1 .. chr22, chrX, chrY (for the
#   genes of the pseudoautosomal regions, which Entrez places on X and Y,
#   that is chrX), on it the smallest start, and of the locations with that
#   start the one with the largest end (the longest transcript starting
#   there). The result is one of the gene's locations as listed, not a union
#   of them.
# - Rows sorted by chromosome, start, end, then Entrez id.
# - Attributes: "genome" ("GRCh38") and "seqlengths" (GRCh38's lengths of
#   chr1 .. chr22, chrX, chrY, chrM).
# - Families: the symbols of human_genes that match a pattern (FAMILIES
#   below).

suppressPackageStartupMessages(library(org.Hs.eg.db))

RECORDED <- list(version = "3.16.0", location_date = "2022-Aug31",
                 entrez_date = "2022-Sep12")
# GRCh38's chromosome lengths (public assembly facts), shipped with the data
# as its "seqlengths" attribute; the script checks them against the source's
# chrlengths table.
GRCH38_LENGTHS <- c(
  chr1 = 248956422, chr2 = 242193529, chr3 = 198295559, chr4 = 190214555,
  chr5 = 181538259, chr6 = 170805979, chr7 = 159345973, chr8 = 145138636,
  chr9 = 138394717, chr10 = 133797422, chr11 = 135086622, chr12 = 133275309,
  chr13 = 114364328, chr14 = 107043718, chr15 = 101991189, chr16 = 90338345,
  chr17 = 83257441, chr18 = 80373285, chr19 = 58617616, chr20 = 64444167,
  chr21 = 46709983, chr22 = 50818468, chrX = 156040895, chrY = 57227415,
  chrM = 16569)

# Patterns of the families, matched against the symbols of human_genes.
FAMILIES <- c(
  # The four HOX clusters, HOXA1 .. HOXD13.
  HOX = "^HOX[ABCD][0-9]+$",
  # Keratins (type I on 17q21, type II on 12q13), not the keratin-associated
  # proteins (KRTAP..) nor the pseudogene-like symbols with suffixes.
  keratins = "^KRT[0-9]+[A-Z]?$",
  # The clustered protocadherins alpha, beta and gamma on 5q31.
  protocadherins = "^PCDH[ABG]",
  # Replication-dependent histones: the cluster genes H2AC.., H2BC.., H3C..,
  # H4C.. and the linker histones H1-1 .. H1-6 (H1-0 and H1-7 .. H1-10 are
  # replication-independent or testis-specific and left out).
  histones = "^H2AC|^H2BC|^H3C|^H4C|^H1-[1-6]$",
  # Olfactory receptors, OR<family><subfamily><member>, e.g. OR1A1.
  olfactory_receptors = "^OR[0-9]+[A-Z]+[0-9]+",
  # Control: cytoplasmic ribosomal proteins and their paralogs, spread over
  # the genome, so not expected to cluster.
  ribosomal_proteins = "^RP[LS][0-9]+[A-Z]?[0-9]*$"
)

con <- org.Hs.eg_dbconn()
info <- org.Hs.eg_dbInfo()
meta_value <- function(name) info$value[info$name == name]
version <- as.character(packageVersion("org.Hs.eg.db"))
provenance <- c(version = version,
                location_source = meta_value("GPSOURCENAME"),
                location_date = meta_value("GPSOURCEDATE"),
                entrez_date = meta_value("EGSOURCEDATE"),
                made = format(Sys.Date()))
for (field in names(RECORDED)) {
  if (!identical(provenance[[field]], RECORDED[[field]])) {
    warning(sprintf("%s is %s, but R/data-human-genes.R documents %s: update the help",
                    field, provenance[[field]], RECORDED[[field]]), call. = FALSE)
  }
}

chrom_lengths <- DBI::dbGetQuery(con, "SELECT chromosome, length FROM chrlengths")
source_lengths <- stats::setNames(as.numeric(chrom_lengths$length),
                                  paste0("chr", sub("^MT$", "M", chrom_lengths$chromosome)))
differ <- names(GRCH38_LENGTHS)[source_lengths[names(GRCH38_LENGTHS)] %in% NA |
                                  source_lengths[names(GRCH38_LENGTHS)] != GRCH38_LENGTHS]
if (length(differ)) {
  warning(sprintf("the source's lengths of %s are not GRCh38's: check the build",
                  paste(differ, collapse = ", ")), call. = FALSE)
}

gene_type <- toTable(org.Hs.egGENETYPE)
coding <- gene_type$gene_id[gene_type$gene_type == "protein-coding"]

locations <- DBI::dbGetQuery(con, paste(
  "SELECT g.gene_id, c.seqname, c.start_location, c.end_location",
  "FROM chromosome_locations c JOIN genes g ON c._id = g._id"))
# The table must be the one behind CHRLOC / CHRLOCEND, row for row.
chrloc <- toTable(org.Hs.egCHRLOC)
chrlocend <- toTable(org.Hs.egCHRLOCEND)
stopifnot(nrow(locations) == nrow(chrloc), nrow(locations) == nrow(chrlocend),
          setequal(paste(locations$gene_id, locations$seqname, locations$start_location),
                   paste(chrloc$gene_id, chrloc$Chromosome, chrloc$start_location)),
          setequal(paste(locations$gene_id, locations$seqname, locations$end_location),
                   paste(chrlocend$gene_id, chrlocend$Chromosome, chrlocend$end_location)))

main <- c(as.character(1:22), "X", "Y")
located <- locations[locations$gene_id %in% coding, ]
n_coding_located <- length(unique(located$gene_id))
located <- located[located$seqname %in% main, ]
# Both ends of a location carry the same strand sign.
stopifnot(all(sign(located$start_location) == sign(located$end_location)),
          all(located$start_location != 0))
left <- pmin(abs(located$start_location), abs(located$end_location))
right <- pmax(abs(located$start_location), abs(located$end_location))
located <- data.frame(entrez_id = as.integer(located$gene_id),
                      chromosome = factor(paste0("chr", located$seqname),
                                          levels = paste0("chr", main)),
                      start = as.integer(left + 1L), end = as.integer(right),
                      stringsAsFactors = FALSE)

# One location per gene: on Entrez Gene's chromosome if it has one there,
# then first chromosome, smallest start, largest end.
entrez_chromosome <- toTable(org.Hs.egCHR)
located$on_entrez <- paste(located$entrez_id, sub("^chr", "", located$chromosome)) %in%
  paste(entrez_chromosome$gene_id, entrez_chromosome$chromosome)
located <- located[order(located$entrez_id, !located$on_entrez, located$chromosome,
                         located$start, -located$end), ]
n_off_entrez <- sum(!tapply(located$on_entrez, located$entrez_id, any))
one <- located[!duplicated(located$entrez_id), ]

symbols <- toTable(org.Hs.egSYMBOL)
one$symbol <- symbols$symbol[match(one$entrez_id, as.integer(symbols$gene_id))]
stopifnot(!anyNA(one$symbol))

human_genes <- one[order(one$chromosome, one$start, one$end, one$entrez_id),
                   c("chromosome", "start", "end", "symbol", "entrez_id")]
rownames(human_genes) <- NULL
# The build and chromosome lengths, which as_population() reads from these
# attributes.
attr(human_genes, "genome") <- "GRCh38"
attr(human_genes, "seqlengths") <- GRCH38_LENGTHS

gene_families <- lapply(FAMILIES, function(pattern) {
  sort(grep(pattern, human_genes$symbol, value = TRUE))
})

# What the data promise; the tests check the same on the installed copy.
stopifnot(
  identical(names(human_genes), c("chromosome", "start", "end", "symbol", "entrez_id")),
  is.integer(human_genes$start), is.integer(human_genes$end),
  is.integer(human_genes$entrez_id), is.character(human_genes$symbol),
  all(human_genes$start >= 1L), all(human_genes$start <= human_genes$end),
  !anyDuplicated(human_genes$entrez_id), !anyNA(human_genes),
  all(lengths(gene_families) >= 5L),
  all(human_genes$end <= GRCH38_LENGTHS[as.character(human_genes$chromosome)])
)

cat(sprintf("org.Hs.eg.db %s; locations: %s, %s; Entrez Gene %s; made %s\n",
            provenance[["version"]], provenance[["location_source"]],
            provenance[["location_date"]], provenance[["entrez_date"]],
            provenance[["made"]]))
cat(sprintf("protein-coding genes: %d; with any location: %d; on chr1-22, X, Y: %d\n",
            length(coding), n_coding_located, nrow(human_genes)))
cat(sprintf("genes with locations on more than one main chromosome: %d\n",
            sum(tapply(as.integer(located$chromosome), located$entrez_id,
                       function(x) length(unique(x))) > 1)))
cat(sprintf("genes with no location on Entrez Gene's chromosome: %d\n", n_off_entrez))
cat(sprintf("genes sharing their start and end with another gene: %d\n",
            sum(duplicated(human_genes[c("chromosome", "start", "end")]) |
                duplicated(human_genes[c("chromosome", "start", "end")], fromLast = TRUE))))
cat(sprintf("repeated symbols: %d\n", sum(duplicated(human_genes$symbol))))
cat("families:", paste(sprintf("%s %d", names(gene_families), lengths(gene_families)),
                       collapse = ", "), "\n")

save(human_genes, file = "data/human_genes.rda", compress = "xz", version = 2)
save(gene_families, file = "data/gene_families.rda", compress = "xz", version = 2)
