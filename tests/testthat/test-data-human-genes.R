# The shipped human data: the layout its help promises, coordinates that fit
# the genome, and families that match the genes and cluster as known.

load_human_data <- function() {
  env <- new.env()
  utils::data(human_genes, gene_families, package = "Quorvel", envir = env)
  env
}

# GRCh38's chromosome lengths as the data ship them, chrM left out as the
# genes leave it out. The table itself is kept once, in
# data-raw/make_human_genes.R, which checks it against the source's
# chrlengths table; the test below pins a few of its figures.
grch38_lengths <- local({
  lengths <- attr(load_human_data()$human_genes, "seqlengths")
  lengths[names(lengths) != "chrM"]
})

test_that("human_genes has the documented columns, types and size", {
  genes <- load_human_data()$human_genes
  expect_s3_class(genes, "data.frame")
  expect_identical(names(genes), c("chromosome", "start", "end", "symbol", "entrez_id"))
  expect_identical(nrow(genes), 19282L)
  expect_identical(levels(genes$chromosome), names(grch38_lengths))
  expect_true(is.factor(genes$chromosome))
  expect_type(genes$start, "integer")
  expect_type(genes$end, "integer")
  expect_type(genes$symbol, "character")
  expect_type(genes$entrez_id, "integer")
  expect_false(anyNA(genes))
  expect_true(all(nzchar(genes$symbol)))
  # Every level is used: no chromosome lost on the way.
  expect_true(all(table(genes$chromosome) > 0))
})

test_that("one row per gene, sorted along the genome, within GRCh38", {
  genes <- load_human_data()$human_genes
  expect_false(anyDuplicated(genes$entrez_id) > 0)
  expect_false(anyDuplicated(genes$symbol) > 0)
  expect_true(all(genes$start >= 1L))
  expect_true(all(genes$start <= genes$end))
  expect_true(all(genes$end <= grch38_lengths[as.character(genes$chromosome)]))
  expect_identical(order(genes$chromosome, genes$start, genes$end, genes$entrez_id),
                   seq_len(nrow(genes)))
  expect_identical(rownames(genes), as.character(seq_len(nrow(genes))))
})

test_that("coordinates are unsigned and 1-based whatever the strand", {
  genes <- load_human_data()$human_genes
  row <- function(id) genes[genes$entrez_id == id, c("chromosome", "start", "end", "symbol")]
  # A1BG lies on the minus strand (the source stores -58345182, -58353492);
  # NAT1 on the plus strand (18170466 as the smallest start).
  expect_identical(as.character(row(1L)$chromosome), "chr19")
  expect_identical(c(row(1L)$start, row(1L)$end), c(58345183L, 58353492L))
  expect_identical(row(1L)$symbol, "A1BG")
  expect_identical(as.character(row(9L)$chromosome), "chr8")
  expect_identical(c(row(9L)$start, row(9L)$end), c(18170467L, 18223689L))
  # A pseudoautosomal gene, located on X and Y, is kept once, on chrX.
  expect_identical(as.character(row(6473L)$chromosome), "chrX")
  expect_identical(row(6473L)$symbol, "SHOX")
})

test_that("gene_families holds the named families, all genes of human_genes", {
  data <- load_human_data()
  families <- data$gene_families
  expect_type(families, "list")
  expect_identical(names(families), c("HOX", "keratins", "protocadherins", "histones",
                                      "olfactory_receptors", "ribosomal_proteins"))
  for (name in names(families)) {
    members <- families[[name]]
    expect_type(members, "character")
    expect_gte(length(members), 30L)
    expect_false(anyDuplicated(members) > 0, label = name)
    expect_true(all(members %in% data$human_genes$symbol), label = name)
  }
  expect_true(all(grepl("^HOX[ABCD][0-9]+$", families$HOX)))
  expect_true(all(c("HOXA1", "HOXB13", "HOXC4", "HOXD13") %in% families$HOX))
  expect_false(any(grepl("^KRTAP", families$keratins)))
  expect_false("H1-0" %in% families$histones)
  # The families do not overlap.
  all_members <- unlist(families, use.names = FALSE)
  expect_false(anyDuplicated(all_members) > 0)
})

test_that("the known families cluster at 50 kb and the ribosomal proteins do not", {
  data <- load_human_data()
  genes <- data$human_genes
  population <- as_population(genes)
  share_of_close <- vapply(data$gene_families, function(members) {
    adjacent_pairs(members, population, gap_limit = 50000) / (length(members) - 1)
  }, numeric(1))
  # In random sets of these sizes at most a few percent of the neighbouring
  # pairs are close.
  clustered <- setdiff(names(share_of_close), "ribosomal_proteins")
  expect_true(all(share_of_close[clustered] > 0.5), label = toString(round(share_of_close, 2)))
  expect_lt(share_of_close[["ribosomal_proteins"]], 0.1)
  # The protocadherins are one cluster on chr5.
  expect_identical(unique(as.character(
    genes$chromosome[genes$symbol %in% data$gene_families$protocadherins])), "chr5")
})

test_that("human_genes carries GRCh38, its lengths and its copies into a population", {
  genes <- load_human_data()$human_genes
  expect_identical(attr(genes, "genome"), "GRCh38")
  lengths <- attr(genes, "seqlengths")
  expect_type(lengths, "double")
  expect_identical(names(lengths), c(paste0("chr", 1:22), "chrX", "chrY", "chrM"))
  expect_identical(lengths[c("chr1", "chr21", "chrX", "chrY", "chrM")],
                   c(chr1 = 248956422, chr21 = 46709983, chrX = 156040895,
                     chrY = 57227415, chrM = 16569))
  expect_silent(population <- as_population(genes, id = "entrez_id", label = "symbol"))
  expect_identical(population$copies, 115L)
  expect_identical(population$genome, "GRCh38")
  expect_identical(population$seqlengths, grch38_lengths)
  expect_identical(population$label[population$position], genes$symbol)
  expect_identical(population$id[population$position], as.character(genes$entrez_id))
  expect_output(print(population), "24 groups (chr1, chr2, chr3, chr4, chr5, ...), with ids and labels; genome GRCh38",
                fixed = TRUE)
  # Rows taken with `[` keep the build and lengths.
  chr21 <- as_population(genes[genes$chromosome == "chr21", ])
  expect_identical(chr21$genome, "GRCh38")
  expect_identical(chr21$seqlengths, grch38_lengths["chr21"])
  copies <- Quorvel:::copy_groups(population)
  copied <- population$label[tabulate(copies, population$size)[copies] > 1L]
  expect_true(all(c("C4A", "C4B", "CT47A1", "PRR20A") %in% copied))
})
