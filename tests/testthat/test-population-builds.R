# Genome builds and chromosome lengths: given, read from a GRanges, and
# compared with a set's.

test_that("a GRanges set must come from the population's build", {
  skip_if_not_installed("GenomicRanges")
  population <- as_population(shuffled_population(), genome = "GRCh38")
  set <- GenomicRanges::GRanges("chr2", IRanges::IRanges(1, 5))
  check <- function(build) {
    GenomeInfoDb::genome(set) <- build
    Quorvel:::check_same_build(set, population)
  }
  for (build in c(NA, "hg38", "GRCh38", "grch38", "GRCh38.p14")) {
    expect_true(check(build), label = build)
  }
  cases <- list(list(build = "hg19", shown = "\"hg19\""),
                list(build = "GRCh37", shown = "\"GRCh37\""),
                list(build = "mm10", shown = "\"mm10\""))
  for (case in cases) {
    expect_error(check(case$build),
                 paste0("`sets` must come from the population's genome build, \"GRCh38\", ",
                        "not ", case$shown, "."), fixed = TRUE, class = "quorvel_error_build")
  }
  # A GRangesList, as sets of ranges come, is checked alike.
  sets <- GenomicRanges::GRangesList(a = set, b = set)
  GenomeInfoDb::genome(sets) <- "hg19"
  expect_error(Quorvel:::check_same_build(sets, population), "not \"hg19\".",
               fixed = TRUE, class = "quorvel_error_build")
  # Seqlevels of several builds are refused.
  mixed <- GenomicRanges::GRanges(c("chr2", "chr10"), IRanges::IRanges(1, 5))
  GenomeInfoDb::genome(mixed) <- c(chr2 = "hg19", chr10 = "hg38")
  expect_error(Quorvel:::check_same_build(mixed, population),
               "`sets` must come from one genome build, not several: \"hg19\", \"hg38\".",
               fixed = TRUE, class = "quorvel_error_build")
  # hg19 and GRCh37 are one build too; an unknown population build checks nothing.
  expect_true(Quorvel:::same_build("hg19", "GRCh37"))
  GenomeInfoDb::genome(set) <- "hg19"
  expect_true(Quorvel:::check_same_build(set, as_population(shuffled_population())))
  expect_true(Quorvel:::check_same_build(set, as_population(shuffled_population(),
                                                              genome = "GRCh37")))
})

test_that("genome and seqlengths can be given, and labels are kept in order", {
  frame <- shuffled_population()
  frame$symbol <- toupper(frame$gene)
  population <- as_population(frame, id = "gene", label = "symbol", genome = "hg19",
                              seqlengths = c(chr10 = 200, chr2 = 100, chrX = 5))
  expect_identical(population$genome, "hg19")
  expect_identical(population$seqlengths, c(chr2 = 100, chr10 = 200))
  expect_identical(population$label, toupper(population$id))
  expect_identical(as.data.frame(population)$label, frame$symbol)
  expect_output(print(population), "with ids and labels; genome hg19", fixed = TRUE)
  expect_null(as_population(frame)$label)
  # Labels need not be unique, nor ids present.
  frame$symbol[1:2] <- "same"
  expect_identical(sum(as_population(frame, id = NA, label = "symbol")$label == "same"), 2L)
})
