# Building a population: the usual column names, GRanges, BED files, row
# order and ids.

test_that("each usual column naming gives the same population", {
  frame <- shuffled_population()
  reference <- as_population(frame)
  namings <- list(
    plain = c("group", "start", "end", "id"),
    ucsc = c("chrom", "chromStart", "chromEnd", "name"),
    short = c("chr", "start", "end", "gene_id"),
    ranges = c("seqnames", "start", "end", "symbol"),
    gff = c("seqid", "start", "end", "gene"),
    transcripts = c("chromosome", "txStart", "txEnd", "id"),
    upper_case = c("CHR", "Start", "END", "Symbol")
  )
  for (naming in names(namings)) {
    renamed <- data.frame(frame$chr, frame$start, frame$end, frame$gene)
    names(renamed) <- namings[[naming]]
    got <- as_population(renamed)
    for (field in c("group", "start", "end", "id", "row", "groups")) {
      expect_identical(got[[field]], reference[[field]], label = paste(naming, field))
    }
  }
  # Columns named explicitly, and ids from row names.
  odd <- data.frame(where = frame$chr, from = frame$start, to = frame$end,
                    row.names = frame$gene)
  got <- as_population(odd, group = "where", start = "from", end = "to")
  expect_identical(got$id, reference$id)
  expect_null(as_population(frame, id = NA)$id)
})

test_that("the population is ordered by group and position, with a map back to the rows", {
  frame <- shuffled_population()
  population <- as_population(frame)
  expect_identical(population$groups, c("chr2", "chr10"))
  expect_identical(population$id, paste0("g", 1:12))
  expect_identical(population$row[population$position], seq_len(nrow(frame)))
  expect_identical(frame$gene[population$row], population$id)
  back <- as.data.frame(population)
  expect_identical(back$id, frame$gene)
  expect_identical(back$start, frame$start)
  # Factor groups keep their level order; numbers sort as numbers.
  expect_identical(as_population(transform(frame, chr = factor(chr, c("chr10", "chr2"))))$groups,
                   c("chr10", "chr2"))
  expect_identical(Quorvel:::group_levels(c("chrX", "chr10", "chr2", "chr1", "chrY", "chrM")),
                   c("chr1", "chr2", "chr10", "chrM", "chrX", "chrY"))
  expect_identical(Quorvel:::group_levels(c(10, 2, 1)), c("1", "2", "10"))
  expect_output(print(population), "A population of 12 items in 2 groups (chr2, chr10), with ids",
                fixed = TRUE)
})

test_that("a BED file round-trips, with 0-based starts made 1-based", {
  frame <- shuffled_population()
  path <- tempfile(fileext = ".bed")
  on.exit(unlink(path))
  writeLines(c("track name=test", "# a comment"), path)
  utils::write.table(data.frame(frame$chr, frame$start - 1L, frame$end, frame$gene),
                     path, sep = "\t", quote = FALSE, row.names = FALSE, col.names = FALSE,
                     append = TRUE)
  from_bed <- as_population(path)
  reference <- as_population(frame)
  for (field in c("group", "start", "end", "id", "row")) {
    expect_identical(from_bed[[field]], reference[[field]], label = field)
  }
  expect_identical(adjacent_pairs(c("g1", "g2"), path, 11), 1L)

  # A BED file with three columns has no ids.
  utils::write.table(data.frame(frame$chr, frame$start - 1L, frame$end), path, sep = "\t",
                     quote = FALSE, row.names = FALSE, col.names = FALSE)
  expect_null(as_population(path)$id)

  writeLines(c("chr1\t0\t10", "chr1\t5"), path)
  expect_error(as_population(path),
               "`x` must be a BED file with at least three tab-separated columns (chromosome, start, end); data line 2 has 2.",
               fixed = TRUE, class = "quorvel_error_population")
  writeLines("chr1\tzero\t10", path)
  expect_error(as_population(path), "whole-number starts in column 2; data line 1 holds \"zero\"",
               fixed = TRUE, class = "quorvel_error_population")
  expect_error(as_population(file.path(tempdir(), "no-such.bed")), "does not exist.",
               fixed = TRUE, class = "quorvel_error_population")
})

test_that("a GRanges, or its data frame, is taken as it is", {
  skip_if_not_installed("GenomicRanges")
  frame <- shuffled_population()
  ranges <- GenomicRanges::GRanges(factor(frame$chr, c("chr2", "chr10")), IRanges::IRanges(frame$start + 0L, frame$end),
                                   symbol = frame$gene)
  reference <- as_population(frame)
  for (form in list(ranges, as.data.frame(ranges))) {
    got <- as_population(form)
    for (field in c("group", "start", "end", "id", "row")) {
      expect_identical(got[[field]], reference[[field]], label = field)
    }
  }
  expect_identical(adjacent_pairs(c("g1", "g2", "g7"), ranges, 11), 1L)
})

test_that("results do not depend on the population's row order", {
  set.seed(8)
  shuffle <- sample.int(nrow(genes))
  shuffled <- genes[shuffle, ]
  rows <- match(clustered_genes, shuffle)
  expect_identical(resample_pairs(shuffled, 40, 50, 50000, seed = 3),
                   resample_pairs(genes, 40, 50, 50000, seed = 3))
  for (null in c("population", "group")) {
    a <- pair_test(clustered_genes, genes, 50000, replicates = 99, null = null, seed = 5,
                   progress = FALSE)
    b <- pair_test(rows, shuffled, 50000, replicates = 99, null = null, seed = 5,
                   progress = FALSE)
    expect_identical(b$null, a$null, label = null)
    expect_identical(b$statistic, a$statistic, label = null)
    expect_identical(b$estimate, a$estimate, label = null)
  }
  expect_identical(expected_pairs(shuffled, 40, 50000), expected_pairs(genes, 40, 50000))
})
