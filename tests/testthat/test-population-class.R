# The population object: the order of its items and the map back to the
# rows, each group's first position, GRanges input, and results that do not
# depend on the row order.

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

test_that("each group's first position is stored, for one-item groups and factor orders too", {
  cases <- list(
    shuffled = shuffled_population(),
    single_items = data.frame(chr = c("c3", "c1", "c2", "c1"), start = c(5, 1, 9, 30),
                              end = c(6, 2, 10, 31)),
    factor_order = data.frame(chr = factor(c("x", "y", "y", "z"), levels = c("z", "y", "x")),
                              start = c(1, 1, 5, 1), end = c(2, 2, 6, 2))
  )
  for (name in names(cases)) {
    population <- as_population(cases[[name]])
    groups <- seq_along(population$groups)
    expect_identical(population$group_first, match(groups, population$group), label = name)
    expect_identical(population$group_size, tabulate(population$group, length(groups)),
                     label = name)
  }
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

test_that("results do not depend on the population's row order", {
  set.seed(8)
  shuffle <- sample.int(nrow(genes))
  shuffled <- genes[shuffle, ]
  rows <- match(clustered_genes, shuffle)
  expect_identical(resample_pairs(shuffled, 40, 50, 50000, seed = 3),
                   resample_pairs(genes, 40, 50, 50000, seed = 3))
  for (null in c("population", "group")) {
    a <- pair_test(clustered_genes, genes, 50000, method = "resample", replicates = 99, null = null, seed = 5,
                   progress = FALSE)
    b <- pair_test(rows, shuffled, 50000, method = "resample", replicates = 99, null = null, seed = 5,
                   progress = FALSE)
    expect_identical(b$null, a$null, label = null)
    expect_identical(b$statistic, a$statistic, label = null)
    expect_identical(b$estimate, a$estimate, label = null)
  }
  expect_identical(expected_pairs(shuffled, 40, 50000), expected_pairs(genes, 40, 50000))
})

test_that("a population's print names its keys when it has several", {
  expect_output(print(as_population(human_genes)),
                "  ids by key: `symbol`, `entrez_id` (numbers)", fixed = TRUE)
  printed <- capture.output(print(as_population(human_genes, id = NA)))
  expect_false(any(grepl("by key", printed)))
})
