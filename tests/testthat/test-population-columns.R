# Finding a population's columns by their usual names.

test_that("each usual column naming gives the same population", {
  frame <- transform(shuffled_population(), start = start + 1L, end = end + 1L)
  reference <- as_population(frame)
  namings <- list(
    plain = c("group", "start", "end", "id"),
    ucsc = c("chrom", "chromStart", "chromEnd", "name"),
    short = c("chr", "start", "end", "gene_id"),
    ranges = c("seqnames", "start", "end", "symbol"),
    gff = c("seqid", "start", "end", "gene"),
    transcripts = c("chromosome", "txStart", "txEnd", "id"),
    upper_case = c("CHR", "Start", "END", "Symbol"),
    ucsc_upper = c("chrom", "CHROMSTART", "chromEnd", "name"),
    select = c("chr", "start", "end", "ENTREZID"),
    ensembl = c("seqnames", "start", "end", "ensembl_gene_id")
  )
  for (naming in names(namings)) {
    # BED's chromStart and UCSC's txStart count from 0.
    zero_based <- tolower(namings[[naming]][2]) %in% c("chromstart", "txstart")
    renamed <- data.frame(frame$chr, frame$start - zero_based, frame$end, frame$gene)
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

test_that("UCSC's 0-based starts are made 1-based, whichever is chosen", {
  # A genePred row: transcript 100-500, coding 150-450, as UCSC stores them.
  table <- data.frame(chrom = "chr1", txStart = 100, txEnd = 500, cdsStart = 150,
                      cdsEnd = 450, thickStart = 150, thickEnd = 450, name = "t1")
  cases <- list(list(start = NULL, end = NULL, want = c(101L, 500L)),
                list(start = "cdsStart", end = "cdsEnd", want = c(151L, 450L)),
                list(start = "thickStart", end = "thickEnd", want = c(151L, 450L)))
  for (case in cases) {
    got <- as_population(table, start = case$start, end = case$end)
    expect_identical(c(got$start, got$end), case$want, label = toString(case$start))
  }
  # An empty range at a 0-based start is the base after it, as for chromStart.
  empty <- as_population(data.frame(chrom = "chr1", txStart = 100, txEnd = 100))
  expect_identical(c(empty$start, empty$end), c(101L, 101L))
})

test_that("a group column beside a chromosome column is an error unless one is chosen", {
  frame <- data.frame(chr = c("chr1", "chr1", "chr2"), group = c("a", "b", "a"),
                      start = c(1, 20, 1), end = c(10, 30, 10))
  expect_error(as_population(frame),
               "`x` has both a `group` column and a chromosome column, `chr`; say which groups the items with `group = \"chr\"` or `group = \"group\"`.",
               fixed = TRUE, class = "quorvel_error_population")
  expect_identical(as_population(frame, group = "chr")$groups, c("chr1", "chr2"))
  expect_identical(as_population(frame, group = "group")$groups, c("a", "b"))
  # Through a function handed the table too.
  expect_error(adjacent_pairs(1:2, frame, 20), class = "quorvel_error_population")
})

test_that("numeric id columns are written as whole numbers", {
  frame <- data.frame(chr = "chr1", start = c(1, 100, 200), end = c(10, 110, 210),
                      entrez_id = c(100000, 2e6, 7))
  population <- as_population(frame)
  expect_identical(population$id[population$position], c("100000", "2000000", "7"))
  expect_identical(adjacent_pairs(c("100000", "2000000"), population, 100), 1L)
  expect_identical(adjacent_pairs(c(1e5, 2e6), population, 100), 1L)
  # Ids are never numbers past what doubles hold exactly.
  frame$entrez_id[3] <- 1e16
  expect_error(as_population(frame), "row 3 holds 1e+16", fixed = TRUE,
               class = "quorvel_error_population")
})

test_that("a GRanges gives its names and id columns as keys, a GRangesList its ranges by chromosome", {
  skip_if_not_installed("GenomicRanges")
  ranges <- GenomicRanges::GRanges(c("chr1", "chr1", "chr2", "chr1"),
                                   IRanges::IRanges(c(1, 20, 1, 200), width = 10))
  names(ranges) <- c("r1", "r2", "r3", "r4")
  named <- as_population(ranges)
  expect_identical(names(named$keys), "row names")
  expect_identical(named$id[named$position], c("r1", "r2", "r3", "r4"))
  expect_identical(adjacent_pairs(c("r1", "r2", "r3"), named, 20), 1L)
  GenomicRanges::mcols(ranges)$gene_id <- c(11L, 12L, 13L, 14L)
  GenomicRanges::mcols(ranges)$symbol <- c("A", "B", "C", "D")
  both <- as_population(ranges)
  expect_identical(names(both$keys), c("gene_id", "symbol", "row names"))
  for (items in list(c("A", "B"), c(11, 12), c("r1", "r2"))) {
    expect_identical(adjacent_pairs(items, both, 20), 1L, label = toString(items))
  }
  # A GRangesList's elements are sets: its items are grouped by chromosome.
  list <- GenomicRanges::GRangesList(one = ranges[c(1, 3)], two = ranges[c(2, 4)])
  population <- as_population(list)
  expect_identical(population$groups, c("chr1", "chr2"))
  expect_identical(population$group_size, c(3L, 1L))
  expect_identical(adjacent_pairs(c(11, 12, 14), population, 20), 1L)
})
