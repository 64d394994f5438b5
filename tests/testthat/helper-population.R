# The edge population as the user-facing functions take it: one row per
# item, without the unused leading entry of the raw seeded resampler. The
# last two items sit at both ends of the coordinate range (the raw fixture
# puts them at -2^31 + 1 and 2^31 - 1, which a population refuses).
edge_as_user <- function() {
  edge <- edge_population()
  frame <- data.frame(group = edge$group[-1], start = edge$start[-1], end = edge$end[-1])
  frame[12, c("start", "end")] <- 0L
  frame
}

# A small population with ids, in no particular row order: two groups,
# items 10 apart and 5 long.
shuffled_population <- function(seed = 1) {
  frame <- data.frame(chr = rep(c("chr2", "chr10"), each = 6),
                      start = rep(seq(0L, by = 15L, length.out = 6), 2),
                      gene = paste0("g", 1:12))
  frame$end <- frame$start + 5L
  set.seed(seed)
  frame[sample(nrow(frame)), ]
}

# Nine items on two groups, for a gap limit of 10. On group a the second
# item's long end reaches two items on, so whether the first and third are
# a close pair depends on whether the second was drawn.
tiny_frame <- function() {
  data.frame(group = c(rep("a", 5), rep("b", 4)),
             start = c(0, 10, 12, 30, 100, 0, 8, 16, 200),
             end = c(5, 40, 20, 35, 105, 5, 13, 21, 210))
}
tiny_population <- function() as_population(tiny_frame())

# A small annotation as rtracklayer::import() reads it from a GTF or GFF3
# file of Ensembl or GENCODE: three genes (the first two overlap, the third
# on another chromosome), each with a transcript and two exons, and for
# Ensembl's GFF3 its chromosome and region rows. Metadata columns as the
# files give them: source, type, score, phase, then the attributes.
annotation_ranges <- function(format = c("ensembl_gtf", "gencode_gtf", "ensembl_gff3",
                                         "gencode_gff3")) {
  format <- match.arg(format)
  gencode <- startsWith(format, "gencode")
  gff3 <- endsWith(format, "gff3")
  genes <- data.frame(chr = c("1", "1", "2"), start = c(11869L, 14404L, 50000L),
                      end = c(14409L, 29570L, 60000L),
                      id = c("ENSG00000223972", "ENSG00000227232", "ENSG00000243485"),
                      name = c("DDX11L1", "WASH7P", "MIR1302-2HG"),
                      biotype = c("transcribed_unprocessed_pseudogene",
                                  "unprocessed_pseudogene", "lncRNA"))
  if (gencode) {
    genes$chr <- paste0("chr", genes$chr)
    genes$id <- paste0(genes$id, ".5")
  }
  rows <- list()
  for (g in seq_len(nrow(genes))) {
    gene <- genes[g, ]
    transcript <- sprintf("ENST0000045%d", g)
    mid <- (gene$start + gene$end) %/% 2L
    gene_type <- if (format == "ensembl_gff3" && g == 3) "ncRNA_gene" else "gene"
    rows[[g]] <- data.frame(
      chr = gene$chr, start = c(gene$start, gene$start, gene$start, mid),
      end = c(gene$end, gene$end, mid - 100L, gene$end),
      type = c(gene_type, if (format == "ensembl_gff3") "lnc_RNA" else "transcript",
               "exon", "exon"),
      gene = gene$id, gene_name = gene$name, biotype = gene$biotype,
      transcript = c(NA, rep(transcript, 3)), level = c("gene", "transcript", "exon", "exon")
    )
  }
  features <- do.call(rbind, rows)
  n <- nrow(features)
  ranges <- GenomicRanges::GRanges(features$chr, IRanges::IRanges(features$start,
                                                                  features$end),
                                   strand = "+")
  columns <- S4Vectors::DataFrame(
    source = factor(if (gencode) "HAVANA" else "havana"),
    type = factor(features$type, levels = unique(features$type)),
    score = NA_real_, phase = NA_integer_)
  on_gene <- features$level == "gene"
  if (!gff3) {
    columns$gene_id <- features$gene
    columns$gene_name <- features$gene_name
    columns[[if (gencode) "gene_type" else "gene_biotype"]] <- features$biotype
    columns$transcript_id <- features$transcript
    if (!gencode) columns$gene_version <- "5"
  } else {
    ids <- ifelse(on_gene, features$gene,
                  ifelse(features$level == "transcript", features$transcript, NA))
    parents <- ifelse(features$level == "transcript", features$gene,
                      ifelse(features$level == "exon", features$transcript, NA))
    if (!gencode) {
      ids <- ifelse(on_gene, paste0("gene:", ids),
                    ifelse(is.na(ids), NA, paste0("transcript:", ids)))
      parents <- ifelse(features$level == "transcript", paste0("gene:", parents),
                        ifelse(is.na(parents), NA, paste0("transcript:", parents)))
    }
    columns$ID <- ids
    if (!gencode) columns$Name <- ifelse(on_gene, features$gene_name, NA)
    columns$biotype <- features$biotype
    columns$Parent <- IRanges::CharacterList(lapply(parents, function(p) {
      if (is.na(p)) character(0) else p
    }))
    # Ensembl writes gene_id on gene rows only; GENCODE on every row.
    columns$gene_id <- if (gencode) features$gene else ifelse(on_gene, features$gene, NA)
    if (gencode) columns$gene_name <- features$gene_name
    columns$transcript_id <- features$transcript
  }
  GenomicRanges::mcols(ranges) <- columns
  if (format == "ensembl_gff3") {
    extra <- GenomicRanges::GRanges(c("1", "2"), IRanges::IRanges(1L, c(248956422L,
                                                                       242193529L)))
    GenomicRanges::mcols(extra) <- S4Vectors::DataFrame(
      source = factor("GRCh38"), type = factor("chromosome"), score = NA_real_,
      phase = NA_integer_, ID = c("chromosome:1", "chromosome:2"), Name = NA_character_,
      biotype = NA_character_, Parent = IRanges::CharacterList(character(0), character(0)),
      gene_id = NA_character_, transcript_id = NA_character_)
    ranges <- c(extra, ranges)
  }
  ranges
}
