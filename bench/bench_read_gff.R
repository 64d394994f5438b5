# Reading a GTF of Ensembl human size (60,000 genes, each with transcripts
# and exons: about 3 million lines), plain and gzipped, generated in
# tempdir(): as_population() of the path against read.delim() of the same
# file and, when rtracklayer is installed, rtracklayer::import(), side by
# side in one run; then a GAF of 600,000 lines into GO sets. Not part of
# the tests.
#   R_LIBS=build/library Rscript bench/bench_read_gff.R [genes] [rounds]
suppressPackageStartupMessages(library(Quorvel))
args <- commandArgs(trailingOnly = TRUE)
genes <- if (length(args) >= 1L) as.integer(args[[1]]) else 60000L
rounds <- if (length(args) >= 2L) as.integer(args[[2]]) else 3L

# Genes of four transcripts of 11 exons each, written as Ensembl writes
# them: 1 + 4 * (1 + 11) = 49 lines a gene, about the 50 of Ensembl's human
# GTF (3.4 million lines for 62,000 genes).
set.seed(1)
chrom <- sample(c(1:22, "X", "Y", "MT"), genes, TRUE)
start <- sample.int(2e8, genes)
len <- sample(2000:80000, genes, TRUE)
id <- sprintf("ENSG%011d", seq_len(genes))
name <- sprintf("GENE%d", seq_len(genes))
biotype <- sample(c("protein_coding", "lncRNA", "misc_RNA"), genes, TRUE)
gene_attr <- sprintf(paste0('gene_id "%s"; gene_version "5"; gene_name "%s"; ',
                            'gene_source "ensembl_havana"; gene_biotype "%s";'),
                     id, name, biotype)
transcripts <- 4L
exons <- 11L
per_gene <- 1L + transcripts * (1L + exons)
gene <- rep(seq_len(genes), each = per_gene)
slot <- rep(seq_len(per_gene) - 1L, genes)
type <- ifelse(slot == 0L, "gene", ifelse((slot - 1L) %% (exons + 1L) == 0L, "transcript", "exon"))
piece <- pmax((slot - 1L) %% (exons + 1L), 1L)
row_start <- ifelse(type == "exon", start[gene] + (piece - 1L) * len[gene] %/% exons,
                    start[gene])
row_end <- ifelse(type == "exon", row_start + len[gene] %/% (2L * exons), start[gene] + len[gene])
transcript <- sprintf("ENST%011d", (gene - 1L) * transcripts + (slot - 1L) %/% (exons + 1L))
attributes <- ifelse(type == "gene", gene_attr[gene], paste0(
  gene_attr[gene], ' transcript_id "', transcript, '"; transcript_version "2";',
  ifelse(type == "exon", paste0(' exon_number "', piece, '";'), "")))
lines <- c("#!genome-build GRCh38.p14", "#!genome-version GRCh38",
           paste(chrom[gene], "ensembl_havana", type, row_start, row_end, ".", "+", ".",
                 attributes, sep = "\t"))
path <- file.path(tempdir(), "bench.gtf")
gz_path <- paste0(path, ".gz")
writeLines(lines, path)
gz <- gzfile(gz_path, "w")
writeLines(lines, gz)
close(gz)
rm(lines, attributes, transcript, row_start, row_end, type)

seconds <- function(expr) system.time(expr)[["elapsed"]]
delim <- function(file) {
  utils::read.delim(file, header = FALSE, comment.char = "#", quote = "",
                    colClasses = c("character", "character", "character", "integer",
                                   "integer", "character", "character", "character",
                                   "character"))
}
has_rtracklayer <- requireNamespace("rtracklayer", quietly = TRUE)
timings <- list()
for (round in seq_len(rounds)) {
  timings[[round]] <- c(
    read_delim = seconds(delim(path)),
    quorvel = seconds(suppressMessages(as_population(path))),
    rtracklayer = if (has_rtracklayer) seconds(rtracklayer::import(path)) else NA,
    read_delim_gz = seconds(delim(gz_path)),
    quorvel_gz = seconds(suppressMessages(as_population(gz_path))),
    rtracklayer_gz = if (has_rtracklayer) seconds(rtracklayer::import(gz_path)) else NA
  )
}
median_of <- apply(do.call(rbind, timings), 2, stats::median)
population <- as_population(path)
cat(sprintf("GTF of %s genes, %s lines (%.0f MB plain, %.0f MB gzipped), %d rounds, medians; %d cores\n",
            format(genes, big.mark = ","), format(genes * per_gene + 2, big.mark = ","),
            file.size(path) / 2^20, file.size(gz_path) / 2^20, rounds, parallel::detectCores()))
for (form in c("plain", "gzip")) {
  suffix <- if (form == "gzip") "_gz" else ""
  q <- median_of[[paste0("quorvel", suffix)]]
  d <- median_of[[paste0("read_delim", suffix)]]
  r <- median_of[[paste0("rtracklayer", suffix)]]
  cat(sprintf("  %-5s as_population() %6.2f s   read.delim() %6.2f s   ratio %.2f   %s\n",
              form, q, d, q / d,
              if (is.na(r)) "rtracklayer::import(): not installed" else
                sprintf("rtracklayer::import() %6.2f s   ratio %.2f", r, q / r)))
}
cat(sprintf("  population: %d genes, keys %s\n", population$size,
            paste(names(population$keys), collapse = ", ")))
unlink(c(path, gz_path))

# A GAF of 600,000 lines (GAF 2.2, BP terms from GO.db) into GO sets.
if (requireNamespace("GO.db", quietly = TRUE)) {
  terms <- AnnotationDbi::keys(GO.db::GOBPANCESTOR)
  n <- 600000L
  gene <- sample.int(20000L, n, TRUE)
  gaf_lines <- c("!gaf-version: 2.2", paste(
    "UniProtKB", sprintf("P%05d", gene), sprintf("GENE%d", gene), "involved_in",
    sample(terms, n, TRUE), "PMID:1", sample(c("IDA", "IEA", "ISS"), n, TRUE), "", "P",
    "a protein", "", "protein", "taxon:9606", "20270101", "UniProt", "", "", sep = "\t"))
  gaf_path <- file.path(tempdir(), "bench.gaf.gz")
  gz <- gzfile(gaf_path, "w")
  writeLines(gaf_lines, gz)
  close(gz)
  invisible(go_sets(gaf_path, min_size = 1))  # loads GO.db once, outside the timing
  gaf_times <- vapply(seq_len(rounds), function(i) seconds(go_sets(gaf_path)), 0)
  sets <- go_sets(gaf_path)
  cat(sprintf("GAF of %s lines (gzipped) into GO sets: %.2f s (median of %d); %s terms, %s rows\n",
              format(n, big.mark = ","), stats::median(gaf_times), rounds,
              format(length(unique(sets$set)), big.mark = ","),
              format(nrow(sets), big.mark = ",")))
  unlink(gaf_path)
} else {
  cat("GAF: GO.db is not installed, so no GO sets can be propagated\n")
}
