# The order of chromosomes, with and without GenomeInfoDb.

test_that("chromosomes are ordered as GenomeInfoDb orders them, with or without it", {
  names <- c("chr10", "chr2", "chr1", "chrX", "chrY", "chrM", "chrUn_KI270302v1",
             "chr1_KI270706v1_random", "HLA-A*01:01", "chrEBV", "chr22_KI270731v1_random",
             "chr2L", "chr2R", "chr01")
  expected <- c("chr1", "chr2", "chr2L", "chr2R", "chr10", "chrX", "chrY", "chrM",
                "chr1_KI270706v1_random", "chr22_KI270731v1_random", "chrUn_KI270302v1",
                "chr01", "chrEBV", "HLA-A*01:01")
  tables <- list(
    ucsc = list(names = names, expected = expected),
    ensembl = list(names = c("MT", "10", "X", "2", "1", "Y", "KI270706.1", "GL000192.1"),
                   expected = c("1", "2", "10", "X", "Y", "MT", "GL000192.1",
                                "KI270706.1")),
    contigs = list(names = c("contig_7", "contig_10", "contig_2", "b", "a"),
                   expected = c("a", "b", "contig_10", "contig_2", "contig_7")),
    yeast = list(names = c("chrIV", "chrM", "chrI", "chrII"),
                 expected = c("chrI", "chrII", "chrIV", "chrM")),
    roman_x = list(names = c("chrXI", "chrX", "chrIX"), expected = c("chrIX", "chrX", "chrXI")),
    mixed = list(names = c("chr2", "Chr1", "scaffold_2", "chrW", "chrZ", "chrUn"),
                 expected = c("chr2", "chrW", "chrZ", "chrUn", "Chr1", "scaffold_2"))
  )
  for (name in names(tables)) {
    case <- tables[[name]]
    expect_identical(Quorvel:::sort_seqlevels_fallback(case$names), case$expected,
                     label = name)
    expect_identical(Quorvel:::group_levels(case$names), case$expected, label = name)
    if (requireNamespace("GenomeInfoDb", quietly = TRUE)) {
      expect_identical(GenomeInfoDb::sortSeqlevels(case$names), case$expected, label = name)
    }
  }
  # The same on random subsets, where X's reading (sex chromosome or ten) and
  # the blocks depend on what else is there.
  skip_if_not_installed("GenomeInfoDb")
  pool <- unique(unlist(lapply(tables, `[[`, "names")))
  set.seed(4)
  for (i in seq_len(200)) {
    subset <- sample(pool, sample(2:12, 1))
    expect_identical(Quorvel:::sort_seqlevels_fallback(subset),
                     GenomeInfoDb::sortSeqlevels(subset), label = toString(subset))
  }
  # Beyond 10,000 names the rule in plain R orders them, as GenomeInfoDb would.
  many <- sample(unique(c(pool, sprintf("contig_%d", 1:10000), sprintf("%d_random", 1:40))))
  expect_identical(Quorvel:::group_levels(many), GenomeInfoDb::sortSeqlevels(many))
  # Numbers sort as numbers, and factor levels the user gave win.
  expect_identical(Quorvel:::group_levels(c(10, 2, 1, 2)), c("1", "2", "10"))
  expect_identical(Quorvel:::group_levels(factor(c("chr2", "chrM", "chr1"),
                                                 c("chrM", "chr2", "chr1"))),
                   c("chrM", "chr2", "chr1"))
})
