# Building a population: the usual column names, GRanges, row order, ids
# and labels, builds and chromosome lengths, the order of chromosomes,
# copies, and closeness with very many groups.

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
    # BED's chromStart counts from 0.
    zero_based <- tolower(namings[[naming]][2]) == "chromstart"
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
  expect_output(print(population),
                "A population of 12 items in 2 groups (chr2, chr10), with ids; genome build unknown",
                fixed = TRUE)
})

test_that("a GRanges, or its data frame, is taken as it is, with its build and lengths", {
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

  # The build and lengths of its seqinfo, for the seqlevels in use.
  GenomeInfoDb::seqlevels(ranges) <- c("chr2", "chr10", "chr3")
  # (GenomicRanges warns of the item at 0, before the start it knows.)
  suppressWarnings(GenomeInfoDb::seqlengths(ranges) <- c(chr2 = 1000, chr10 = NA, chr3 = 50))
  GenomeInfoDb::genome(ranges) <- "hg38"
  got <- as_population(ranges)
  expect_identical(got$genome, "hg38")
  expect_identical(got$seqlengths, c(chr2 = 1000, chr10 = NA))
  expect_output(print(got), "; genome hg38", fixed = TRUE)
  expect_identical(as_population(frame)$genome, NA_character_)
  expect_identical(as_population(frame)$seqlengths, c(chr2 = NA_real_, chr10 = NA_real_))
  expect_error(as_population(ranges, genome = "GRCh37"),
               "`genome` must be the build of `x`, which says \"hg38\", not \"GRCh37\".",
               fixed = TRUE, class = "quorvel_error_build")
  expect_identical(as_population(ranges, genome = "GRCh38")$genome, "GRCh38")
  # GenomicRanges warns of the ranges beyond the end it is given.
  suppressWarnings(GenomeInfoDb::seqlengths(ranges) <- c(chr2 = 60, chr10 = NA, chr3 = 50))
  expect_error(as_population(ranges),
               "`end` must be within the length of its chromosome; row 6 ends at 65 on chr2, which is 60 long.",
               fixed = TRUE, class = "quorvel_error_population")

  # Zero-width ranges (insertion sites) are the base after the site.
  sites <- GenomicRanges::GRanges("chr1", IRanges::IRanges(c(100, 108, 130), width = c(0, 0, 5)))
  got <- as_population(sites)
  expect_identical(got$start, c(100L, 108L, 130L))
  expect_identical(got$end, c(100L, 108L, 134L))
  expect_identical(adjacent_pairs(1:3, sites, 9), 1L)
  expect_identical(adjacent_pairs(1:3, sites, 8), 0L)
  expect_identical(adjacent_pairs(1:3, sites, 23), 2L)
  for (form in list(as.data.frame(sites), as.data.frame(sites)[c("seqnames", "start", "end")])) {
    got <- tryCatch(as_population(form)$end, error = conditionMessage)
    if (is.null(form$width)) {
      expect_match(got, "`start` must be at most `end` on every row; row 1 starts at 100")
    } else {
      expect_identical(got, c(100L, 108L, 134L))
    }
  }
})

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

test_that("chromosome names match across naming styles", {
  population <- as_population(data.frame(chr = c("chr1", "chr2", "chrM", "chrX", "scaf"),
                                         start = 1, end = 2))
  cases <- list(
    list(names = c("chr1", "1", "CHR2", "Chr2", "X", "x"), codes = c(1L, 1L, 2L, 2L, 3L, 3L)),
    list(names = c("MT", "M", "chrMT", "chrM"), codes = c(4L, 4L, 4L, 4L)),
    list(names = c("3", "chr3", "scaf", "chrscaf", "", NA), codes = c(NA, NA, 5L, 5L, NA, NA))
  )
  for (case in cases) {
    expect_identical(Quorvel:::match_groups(case$names, population), case$codes,
                     label = toString(case$names))
  }
  # Names that two groups share across styles match only exactly.
  both <- as_population(data.frame(chr = c("1", "chr1"), start = 1, end = 2))
  expect_identical(both$groups, c("chr1", "1"))
  expect_identical(Quorvel:::match_groups(c("1", "chr1", "CHR1"), both), c(2L, 1L, NA))
})

test_that("items with identical coordinates are named in one classed message", {
  frame <- data.frame(chr = c("c1", "c1", "c1", "c2", "c2", "c1"), start = c(1, 1, 9, 4, 4, 1),
                      end = c(5, 5, 12, 8, 8, 5), gene = c("a", "b", "c", "d", "e", "f"))
  expect_message(got <- as_population(frame), class = "quorvel_message",
                 regexp = "5 items share their group, start and end exactly with another item (2 sets of copies): \"a\", \"b\", \"f\", \"d\", \"e\". Copies are close",
                 fixed = TRUE)
  expect_identical(Quorvel:::copy_groups(got), c(1L, 1L, 1L, 4L, 5L, 5L))
  frame$label <- toupper(frame$gene)
  expect_message(as_population(frame, label = "label"), "copies): \"A\", \"B\"",
                 fixed = TRUE, class = "quorvel_message")
  expect_silent(as_population(frame[c(1, 3, 4), ]))
  expect_silent(suppressMessages(as_population(frame)))
  # Functions handed the data frame convert it at every call and keep quiet.
  expect_silent(adjacent_pairs(c("a", "c"), frame, gap_limit = 10))
})

test_that("closeness stays exact with more groups than doubles can band", {
  # 2^20 groups of two bases 2 apart. Keys of (group - 1) * 2^34 pass 2^53
  # from group 2^19 + 1 on, where base + 3 rounds onto base + 4 and half the
  # pairs were lost.
  n <- 1048576L
  big <- data.frame(group = rep(seq_len(n), each = 2), start = rep(c(1L, 3L), n),
                    end = rep(c(1L, 3L), n))
  population <- as_population(big)
  last <- Quorvel:::close_successor(population, 3)
  expect_identical(last, rep(seq.int(2L, 2L * n, by = 2L), each = 2L))
  expect_identical(expected_pairs(population, 2L * n, 3), as.double(n))
  tail_set <- 2L * n - 4:0
  expect_identical(adjacent_pairs(tail_set, population, 3), 2L)
  scan <- pair_scan(list(tail = tail_set), population, 3, replicates = 9, seed = 1,
                    progress = FALSE)
  expect_identical(scan$observed, 2L)
})

test_that("close successors agree with a plain model, at the limits of coordinates", {
  cases <- list(
    spread = data.frame(group = c(1, 1, 1, 2, 2), start = c(1, 5, 30, 1, 2),
                        end = c(3, 40, 31, 1, 2)),
    edges = data.frame(group = c(1, 1, 2), start = c(0, 2147483647, 0),
                       end = c(2147483647, 2147483647, 0))
  )
  model <- function(p, gap) {
    vapply(seq_len(p$size), function(i) {
      j <- which(p$group == p$group[i] & p$start < p$end[i] + gap)
      max(c(i, j))
    }, 1L)
  }
  for (name in names(cases)) {
    population <- as_population(cases[[name]])
    for (gap in c(-2147483647, -3, 0, 1, 10, 2147483647)) {
      expect_identical(Quorvel:::close_successor(population, gap), model(population, gap),
                       label = paste(name, gap))
    }
  }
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
