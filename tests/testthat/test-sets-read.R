# Sets from where users keep them: one fixture scanned from a named list,
# select()-shaped long tables, CharacterList, GeneSetCollection, GRangesList
# and a list of GRanges gives the same rows; ranges matched by position,
# unmatched ones counted; descriptions carried along.

# Sixteen genes on two chromosomes, with Entrez-like ids and symbols; two
# genes (rows 15 and 16) are copies with identical coordinates.
sets_frame <- function() {
  data.frame(chr = rep(c("chr1", "chr2"), each = 8),
             start = c(1, 21, 41, 61, 301, 321, 601, 901, 1, 21, 301, 501, 521, 541, 801, 801),
             end = c(10, 30, 50, 70, 310, 330, 610, 910, 10, 30, 310, 510, 530, 550, 810, 810),
             entrez = as.character(1000 + 1:16), symbol = paste0("G", 1:16))
}
sets_rows <- list(alpha = c(1, 2, 3, 5, 6, 9, 10), beta = c(4, 7, 8, 11, 12, 13, 14),
                  gamma = c(2, 5, 9, 12, 15, 16))
shown <- c("set", "size", "observed", "clusters", "expected", "p_value", "genes")

sets_population <- function(frame, ...) as_population(frame, ...)

test_that("every container gives the scan of the named list", {
  frame <- sets_frame()
  population <- sets_population(frame, id = "entrez")
  ids <- lapply(sets_rows, function(r) frame$entrez[r])
  scan <- function(sets) {
    pair_scan(sets, population, gap_limit = 15, method = "resample", replicates = 49, seed = 3, min_size = 3,
              progress = FALSE)
  }
  reference <- scan(ids)
  rows_of <- function(x) {
    out <- as.data.frame(unclass(x)[setdiff(shown, "genes")])
    out$genes <- vapply(x$genes, paste, "", collapse = " ")
    out[order(out$set), ]
  }
  # AnnotationDbi::select() output: one row per evidence code, a SYMBOL
  # column beside ENTREZID, and ONTOLOGYALL / EVIDENCEALL.
  long <- data.frame(ENTREZID = unlist(ids, use.names = FALSE),
                     GOALL = rep(names(ids), lengths(ids)))
  long$SYMBOL <- frame$symbol[match(long$ENTREZID, frame$entrez)]
  evidence <- rbind(cbind(long, EVIDENCEALL = "IEA"), cbind(long[1:4, ], EVIDENCEALL = "IDA"))
  evidence$ONTOLOGYALL <- "BP"
  containers <- list(select_output = evidence, long = long[c("GOALL", "ENTREZID")])
  if (requireNamespace("IRanges", quietly = TRUE)) {
    containers$CharacterList <- IRanges::CharacterList(ids)
  }
  if (requireNamespace("GSEABase", quietly = TRUE)) {
    containers$GeneSetCollection <- GSEABase::GeneSetCollection(
      Map(function(g, n) GSEABase::GeneSet(g, setName = n), ids, names(ids)))
  }
  if (requireNamespace("GenomicRanges", quietly = TRUE)) {
    ranges <- lapply(sets_rows, function(r) {
      GenomicRanges::GRanges(frame$chr[r], IRanges::IRanges(frame$start[r], frame$end[r]))
    })
    containers$list_of_GRanges <- ranges
    containers$GRangesList <- GenomicRanges::GRangesList(ranges)
  }
  for (name in names(containers)) {
    got <- scan(containers[[name]])
    expect_identical(rows_of(got), rows_of(reference), label = name)
    dropped <- if (name == "select_output") c(alpha = 4L, beta = 0L, gamma = 0L) else
      c(alpha = 0L, beta = 0L, gamma = 0L)
    expect_identical(stats::setNames(got$dropped, got$set)[names(dropped)], dropped,
                     label = name)
  }
  # The same select() table fits a population of symbols by its SYMBOL column.
  symbols <- sets_population(frame, id = "symbol")
  by_symbol <- pair_scan(evidence, symbols, gap_limit = 15, method = "resample", replicates = 49, seed = 3,
                         min_size = 3, progress = FALSE)
  expect_identical(rows_of(by_symbol)[shown[-7]], rows_of(reference)[shown[-7]])
})

test_that("ranges match items by position; the unmatched are dropped and counted", {
  skip_if_not_installed("GenomicRanges")
  frame <- sets_frame()
  population <- sets_population(frame, id = "entrez")
  range_of <- function(r, shift = 0) {
    GenomicRanges::GRanges(frame$chr[r], IRanges::IRanges(frame$start[r] + shift,
                                                          frame$end[r] + shift))
  }
  # One range off by one (a 0-based start), one on a chromosome the
  # population lacks; both copies' ranges, and one copy's range twice.
  sets <- GenomicRanges::GRangesList(
    a = suppressWarnings(c(range_of(c(1, 2, 3)), range_of(4, shift = -1),
                           GenomicRanges::GRanges("chr9", IRanges::IRanges(1, 10)))),
    copies = range_of(c(15, 16, 12, 13)),
    twice = range_of(c(15, 15, 15, 12)))
  scan <- pair_scan(sets, population, gap_limit = 15, method = "resample", replicates = 19, seed = 1,
                    min_size = 3, progress = FALSE)
  got <- as.data.frame(unclass(scan)[c("set", "size", "dropped")])
  got <- got[order(got$set), ]
  row.names(got) <- NULL
  expect_identical(got, data.frame(set = c("a", "copies", "twice"), size = c(3L, 4L, 3L),
                                   dropped = c(2L, 0L, 1L)))
  expect_identical(scan$genes[scan$set == "copies"][[1]], c("1012", "1013", "1015", "1016"))
  # Three ranges identical to the two copies: each copy once, one repeat.
  expect_identical(scan$genes[scan$set == "twice"][[1]], c("1015", "1016"))
  expect_error(pair_scan(GenomicRanges::GRangesList(range_of(1:3)), population, 15,
                         method = "resample", replicates = 9, seed = 1, progress = FALSE),
               "`sets` must have a unique name for every set of ranges.", fixed = TRUE,
               class = "quorvel_error")
  # "1" names the population's "chr1"; ranges from another build are refused.
  plain <- range_of(1:3)
  GenomeInfoDb::seqlevels(plain) <- sub("^chr", "", GenomeInfoDb::seqlevels(plain))
  renamed <- pair_scan(GenomicRanges::GRangesList(a = plain), population, gap_limit = 15,
                       method = "resample", replicates = 19, seed = 1, min_size = 3, progress = FALSE)
  expect_identical(renamed$genes, scan$genes[scan$set == "a"])
  built <- sets_population(frame, id = "entrez", genome = "GRCh38")
  other <- range_of(1:3)
  GenomeInfoDb::genome(other) <- "hg19"
  expect_error(pair_scan(GenomicRanges::GRangesList(a = other), built, gap_limit = 15,
                         method = "resample", replicates = 19, seed = 1, min_size = 3, progress = FALSE),
               class = "quorvel_error_build")
})

test_that("set descriptions come from a long table's description column", {
  frame <- sets_frame()
  population <- sets_population(frame, id = "symbol")
  long <- data.frame(term = rep(c("T1", "T2"), each = 4), gene = paste0("G", c(1:4, 9:12)),
                     term_name = rep(c("first term", "second term"), each = 4))
  scan <- pair_scan(long, population, gap_limit = 15, method = "resample", replicates = 19, seed = 1, min_size = 3,
                    progress = FALSE)
  expect_identical(stats::setNames(scan$description, scan$set)[c("T1", "T2")],
                   c(T1 = "first term", T2 = "second term"))
  expect_identical(names(scan)[1:2], c("set", "description"))
  expect_null(pair_scan(long[1:2], population, gap_limit = 15, method = "resample", replicates = 19, seed = 1,
                        min_size = 3, progress = FALSE)$description)
  # A GeneSetCollection's short descriptions, where its sets have them.
  skip_if_not_installed("GSEABase")
  collection <- GSEABase::GeneSetCollection(list(
    GSEABase::GeneSet(paste0("G", 1:4), setName = "T1", shortDescription = "first term"),
    GSEABase::GeneSet(paste0("G", 9:12), setName = "T2")))
  scan <- pair_scan(collection, population, gap_limit = 15, method = "resample", replicates = 19, seed = 1,
                    min_size = 3, progress = FALSE)
  expect_identical(stats::setNames(scan$description, scan$set)[c("T1", "T2")],
                   c(T1 = "first term", T2 = ""))
})

test_that("single-set functions take a GRanges and a GeneSet as the scan takes their collections", {
  skip_if_not_installed("GenomicRanges")
  frame <- sets_frame()
  population <- sets_population(frame, id = "entrez")
  ranges_of <- function(r) {
    GenomicRanges::GRanges(frame$chr[r], IRanges::IRanges(frame$start[r], frame$end[r]))
  }
  for (name in names(sets_rows)) {
    r <- sets_rows[[name]]
    by_id <- frame$entrez[r]
    # The scan's GRangesList row for this set is the reference.
    scan <- pair_scan(GenomicRanges::GRangesList(setNames(list(ranges_of(r)), name)),
                      population, gap_limit = 15, min_size = 3)
    expect_identical(adjacent_pairs(ranges_of(r), population, 15), scan$observed,
                     label = name)
    expect_identical(adjacent_pairs(ranges_of(rev(r)), population, 15), scan$observed,
                     label = name)
    expect_identical(pair_clusters(ranges_of(r), population, 15),
                     pair_clusters(by_id, population, 15), label = name)
    expect_identical(pair_test(ranges_of(r), population, 15)$p.value, scan$p_value,
                     label = name)
  }
  # Both copies' ranges go to the two copies; a range matching no item is
  # dropped with a warning.
  expect_identical(adjacent_pairs(ranges_of(c(15, 16)), population, 15), 1L)
  extra <- c(ranges_of(c(1, 2)), GenomicRanges::GRanges("chr1", IRanges::IRanges(5, 9)))
  expect_warning(got <- adjacent_pairs(extra, population, 15),
                 "Dropped 1 of 3 ranges of `items`", fixed = TRUE, class = "quorvel_warning")
  expect_identical(got, 1L)
  expect_error(adjacent_pairs(GenomicRanges::GRanges("chr3", IRanges::IRanges(1, 9)),
                              population, 15),
               "`items` match no item of the population by position (same chromosome, start and end); the first is chr3:1-9.",
               fixed = TRUE, class = "quorvel_error_items")
  # A GRanges of another build.
  hg19 <- ranges_of(1:3)
  GenomeInfoDb::genome(hg19) <- "hg19"
  expect_error(adjacent_pairs(hg19, as_population(frame, genome = "GRCh38"), 15),
               class = "quorvel_error_build")

  skip_if_not_installed("GSEABase")
  set <- GSEABase::GeneSet(frame$entrez[sets_rows$alpha], setName = "alpha")
  expect_identical(pair_test(set, population, 15)$p.value,
                   pair_test(frame$entrez[sets_rows$alpha], population, 15)$p.value)
  expect_identical(pair_clusters(set, population, 15),
                   pair_clusters(frame$entrez[sets_rows$alpha], population, 15))
  expect_identical(adjacent_pairs(set, population, 15), 4L)
})

# ---- Members in the engine, against plain-R models ------------------------------

test_that("members are sorted and rid of repeats as order() and duplicated() do it", {
  model <- function(set, position) {
    o <- order(set, position)
    set <- set[o]
    position <- position[o]
    repeated <- duplicated(data.frame(set, position))
    list(set = set[!repeated], position = position[!repeated], repeats = set[repeated])
  }
  set.seed(5)
  cases <- list(
    # Positions in a small range: two counting sorts.
    shuffled = list(set = sample(rep(1:40, 25)), position = sample(300L, 1000, replace = TRUE)),
    sorted = list(set = rep(1:3, each = 4), position = rep(c(2L, 5L, 9L, 11L), 3)),
    # Positions far apart (beyond a counting sort's range): each set sorted
    # on its own, negative ones too.
    wide = list(set = c(2L, 1L, 2L, 2L, 1L, 3L, 1L),
                position = c(2000000000L, -2000000000L, 7L, 2000000000L, 7L, 1L, 7L)),
    one = list(set = 4L, position = 9L),
    # A set number with no member below the largest.
    gap = list(set = c(5L, 5L, 1L, 5L), position = c(3L, 1L, 1L, 3L))
  )
  for (name in names(cases)) {
    case <- cases[[name]]
    expect_identical(Quorvel:::unique_members(case$set, case$position),
                     model(case$set, case$position), label = name)
  }
  # Members held as doubles take the same engine pass.
  case <- cases$shuffled
  expect_identical(Quorvel:::unique_members(as.double(case$set), as.double(case$position)),
                   model(case$set, case$position))
})

test_that("a long table's sets are numbered as unique() and match() number them", {
  model <- function(labels) {
    names <- unique(labels)
    set <- match(labels, names)
    list(names = names, set = set, first = match(seq_along(names), set))
  }
  latin <- iconv("caf\u00e9", "UTF-8", "latin1")
  cases <- list(
    together = c("b", "b", "a", "a", "a", "c"),
    # A set whose rows come back after another's.
    back = c("b", "a", "a", "b", "c"),
    single = "x",
    none = character(0),
    # One text in two declared encodings, side by side: one set.
    encodings = c(latin, "caf\u00e9", "caf\u00e9", "tea")
  )
  for (name in names(cases)) {
    expect_identical(Quorvel:::number_sets(cases[[name]]), model(cases[[name]]), label = name)
  }
})

test_that("the tested sets' members are those match() finds", {
  model <- function(members, tested) {
    keep <- match(members$set, tested, nomatch = 0L) > 0L
    list(set = match(members$set[keep], tested), position = members$position[keep])
  }
  members <- list(set = c(1L, 1L, 2L, 3L, 3L, 3L, 5L, 6L), position = c(1L, 4L, 2L, 1L, 2L, 3L, 8L, 9L))
  cases <- list(all = 1:6, some = c(1L, 3L, 6L), reordered = c(3L, 1L),
                # A set listed twice takes its first place; 9 has no member.
                twice = c(3L, 5L, 3L, 9L), none = integer(0))
  for (name in names(cases)) {
    expect_identical(Quorvel:::tested_members(members, cases[[name]]),
                     model(members, cases[[name]]), label = name)
  }
  expect_identical(Quorvel:::tested_members(lapply(members, as.double), c(3, 1)),
                   model(members, c(3L, 1L)))
})
