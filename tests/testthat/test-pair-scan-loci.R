# scan_loci(): the significant sets' clusters merged into loci where they
# overlap, the sets that call and lead each locus, each locus's cluster
# p-value, its adjustment and the ranking by it, the print, the plot and the
# bad input.

# Three chromosomes of 20 items each, 10 kb apart and 1 kb long: with a gap
# limit of 10 kb neighbouring items are close, items two apart are not.
loci_population <- local({
  frame <- data.frame(chr = rep(c("chr1", "chr2", "chr3"), each = 20),
                      start = rep(seq_len(20) * 10000, 3))
  frame$end <- frame$start + 1000
  frame$id <- sprintf("g%d", seq_len(60))
  frame$label <- sprintf("L%d", seq_len(60))
  as_population(frame, label = "label", seqlengths = c(chr1 = 3e5, chr2 = 3e5, chr3 = 3e5),
                genome = "GRCh38")
})

# Sets by row: A, B and C chain on chr1 (1-3, 3-5, 5-7; A and C do not
# overlap); A also has 15-16, a cluster smaller than its largest; D lies on
# chr2 where B lies on chr1; E and F are close but do not overlap; H and J
# chain on chr3 (45-46, 46-47); G is not significant.
loci_sets <- lapply(list(A = c(1:3, 15:16), B = 3:5, C = 5:7, D = 20 + 3:4, E = 9:10,
                         F = 11:12, H = 40 + 5:6, J = 40 + 6:7, G = 40 + 1:2),
                    function(rows) sprintf("g%d", rows))

# The scan of `loci_sets`, with the sets' p-values set by hand: the sets in
# order of evidence A..J, G not significant. The cluster p-values are the
# scan's null's, which the hand-set p-values do not touch.
loci_scan <- function(...) {
  scan <- pair_scan(loci_sets, loci_population, gap_limit = 10000, min_size = 2,
                    progress = FALSE, ...)
  at <- match(scan$set, names(loci_sets))
  scan$p_value <- 10^-(12 - at)
  scan$p_adjusted <- ifelse(scan$set == "G", 0.5, 10 * scan$p_value)
  scan
}

# The population null's cluster p-values of the fixture, counted by hand:
# of the k-subsets of three lines of 20 items, those holding a run of m
# neighbours. A 2-set holds a close pair when it is one of the 3 * 19 pairs;
# a 3-set is a run of 3 in 3 * 18 ways; a 5-set holds no close pair when no
# two of its items are neighbours, choose(20 - j + 1, j) ways for j items
# on one line, convolved over the lines.
loci_model_p <- local({
  apart <- choose(21 - 0:5, 0:5)
  per_lines <- Reduce(function(a, b) stats::convolve(a, rev(b), type = "open"),
                      list(apart, apart, apart))
  c(k2_m2 = 57 / choose(60, 2), k3_m3 = 54 / choose(60, 3),
    k5_m2 = 1 - round(per_lines[6]) / choose(60, 5))
})

test_that("overlapping clusters of significant sets merge into loci, chains included", {
  loci <- scan_loci(loci_scan(), all = TRUE)
  expect_s3_class(loci, "scan_loci")
  along <- loci[order(as.integer(loci$chromosome), loci$start), ]
  expected <- data.frame(
    chromosome = c("chr1", "chr1", "chr1", "chr1", "chr2", "chr3"),
    start = c(10000, 90000, 110000, 150000, 30000, 50000),
    end = c(71000, 101000, 121000, 161000, 41000, 71000),
    items = c(7L, 2L, 2L, 2L, 2L, 3L),
    n_sets = c(3L, 1L, 1L, 1L, 1L, 2L),
    n_lead = c(3L, 1L, 1L, 0L, 1L, 2L)
  )
  got <- data.frame(chromosome = as.character(along$chromosome), start = along$start,
                    end = along$end, items = along$items, n_sets = along$n_sets,
                    n_lead = along$n_lead)
  expect_equal(got, expected, ignore_attr = TRUE)
  expect_identical(loci$locus, seq_len(6L))
  expect_identical(levels(loci$chromosome), c("chr1", "chr2", "chr3"))
  # Genes by label along the line, each once; calling sets in the scan's order.
  expect_identical(along$genes[[1]], sprintf("L%d", 1:7))
  expect_identical(loci$items, lengths(loci$genes))
  expect_identical(along$sets[[1]], c("A", "B", "C"))
  expect_identical(along$sets[[4]], "A")
  expect_identical(attr(loci, "significant"), 8L)
  expect_identical(attr(loci, "called"), 6L)
  expect_identical(attr(loci, "seqinfo")$genome, "GRCh38")
})

test_that("a locus's cluster p-value is its largest cluster's, exact under the scan's null", {
  # Under the population null, against the counts by hand: the chain on chr1
  # takes B's run of 3 (B and C tie at 3 items in 3; A's 5 items make the
  # same run likelier), A's pair at 15-16 is not its largest cluster.
  loci <- scan_loci(loci_scan(), all = TRUE)
  along <- loci[order(as.integer(loci$chromosome), loci$start), ]
  expect_identical(along$set, c("B", "E", "F", "A", "D", "H"))
  expect_identical(along$largest, c(3L, 2L, 2L, 2L, 2L, 2L))
  expect_identical(along$set_size, c(3L, 2L, 2L, 5L, 2L, 2L))
  expect_equal(along$p_value, unname(loci_model_p[c("k3_m3", "k2_m2", "k2_m2", "k5_m2",
                                                    "k2_m2", "k2_m2")]),
               tolerance = 1e-12)
  # Under both nulls and both methods, against the single-set test's p-value
  # of a cluster that large (the resampled scan's cluster p-values are
  # exact too).
  cases <- list(list(null = "population", method = "exact"),
                list(null = "group", method = "exact"),
                list(null = "population", method = "resample"),
                list(null = "group", method = "resample"))
  for (case in cases) {
    label <- paste(case$null, case$method)
    scan <- if (case$method == "exact") loci_scan(null = case$null) else
      loci_scan(null = case$null, method = "resample", replicates = 99, seed = 1)
    loci <- suppressMessages(scan_loci(scan, all = TRUE))
    expected <- vapply(seq_len(nrow(loci)), function(i) {
      test <- suppressMessages(pair_test(loci_sets[[loci$set[i]]], loci_population,
                                         gap_limit = 10000, null = case$null))
      test$clusters$p_value[match(loci$largest[i], test$clusters$items)]
    }, 0)
    expect_equal(loci$p_value, expected, tolerance = 1e-12, label = label)
    expect_false(anyNA(loci$p_value), label = label)
  }
})

test_that("loci are adjusted by BH across all of them, ranked, and kept below the level", {
  scan <- loci_scan()
  every <- scan_loci(scan, all = TRUE)
  expect_equal(every$p_adjusted, stats::p.adjust(every$p_value, method = "BH"))
  # By the adjusted p-value, then the p-value, then more items first (the
  # chain of H and J before the lone pairs of the same p-value), then along
  # the genome (E before F, chr1 before chr2).
  expect_identical(every$set, c("B", "H", "E", "F", "D", "A"))
  expect_identical(every$items, c(7L, 3L, 2L, 2L, 2L, 2L))
  expect_false(is.unsorted(every$p_adjusted))
  # The default keeps those below the level, with the same values and ranks.
  kept <- scan_loci(scan)
  below <- every$p_adjusted < 0.05
  expect_true(any(below) && !all(below))
  expect_equal(as.data.frame(kept, list_columns = TRUE),
               as.data.frame(every[below, ], list_columns = TRUE))
  expect_identical(attr(kept, "below"), sum(below))
  expect_identical(attr(kept, "called"), nrow(every))
  # A stricter level keeps fewer loci: at 0.01 only the chain on chr1.
  expect_identical(scan_loci(scan, 0.01)$set, "B")
})

test_that("past the work budget a locus's cluster p-value is NA, with a message", {
  scan <- loci_scan()
  withr::local_options(quorvel.exact_budget = 0)
  expect_message(every <- scan_loci(scan, all = TRUE), "work budget",
                 class = "quorvel_message_budget")
  # A locus whose cluster is its set's largest keeps the scan's largest_p;
  # the pair at 15-16 (not A's largest) needs a programme of its own.
  expect_identical(is.na(every$p_value), every$set == "A")
  expect_identical(every$set[nrow(every)], "A")
  expect_false("A" %in% suppressMessages(scan_loci(scan, 1))$set)
  expect_equal(every$p_adjusted[-nrow(every)],
               stats::p.adjust(every$p_value[-nrow(every)], method = "BH"))
})

test_that("the level, the rows kept and the order of rows decide the sets", {
  scan <- loci_scan()
  # At 1, G is significant too and adds its locus on chr3.
  all_in <- scan_loci(scan, p_adjusted = 1)
  expect_identical(nrow(all_in), 7L)
  expect_true("G" %in% all_in$set)
  # A subset of rows, in any order, calls only its own sets' loci.
  part <- scan_loci(scan[rev(match(c("B", "C", "D"), scan$set)), ], all = TRUE)
  expect_identical(part$set, c("B", "D"))
  expect_identical(part$sets[[1]], c("B", "C"))
  expect_identical(c(part$start[1], part$end[1]), c(30000L, 71000L))
})

test_that("a set leads the locus that holds most of its close pairs", {
  # H: 3 pairs at items 1-4 of chr3, 1 at 10-11; J: 1 pair at 1-2, 2 at 10-12.
  sets <- lapply(list(H = 40 + c(1:4, 10:11), J = 40 + c(1:2, 10:12)),
                 function(rows) sprintf("g%d", rows))
  scan <- pair_scan(sets, loci_population, gap_limit = 10000, min_size = 2,
                    progress = FALSE)
  scan$p_adjusted[] <- 0.01
  loci <- scan_loci(scan)
  expect_identical(loci$n_sets, c(2L, 2L))
  expect_identical(loci$n_lead, c(1L, 1L))
  expect_identical(sum(loci$n_lead), 2L)
})

test_that("loci agree with the test's clusters merged in plain R", {
  population <- as_population(genes)
  sets <- withr::with_seed(11, {
    out <- list(clustered = clustered_genes)
    for (i in 1:25) out[[sprintf("s%02d", i)]] <- sample(3000, 30 + 10 * i)
    out
  })
  scan <- pair_scan(sets, population, gap_limit = 80000, progress = FALSE)
  threshold <- 0.9
  called <- scan$set[!is.na(scan$p_adjusted) & scan$p_adjusted < threshold]
  expect_gt(length(called), 5)
  spans <- do.call(rbind, lapply(called, function(name) {
    found <- pair_clusters(sets[[name]], population, 80000)
    if (nrow(found)) data.frame(set = name, group = as.character(found$group),
                                start = found$start, end = found$end)
  }))
  spans <- spans[order(match(spans$group, population$groups), spans$start), ]
  locus <- integer(nrow(spans))
  for (i in seq_len(nrow(spans))) {
    before <- seq_len(i - 1L)
    joins <- before[spans$group[before] == spans$group[i] & spans$end[before] >= spans$start[i]]
    locus[i] <- if (length(joins)) locus[joins[1]] else max(c(0L, locus)) + 1L
  }
  model <- do.call(rbind, lapply(split(seq_len(nrow(spans)), locus), function(at) {
    data.frame(chromosome = spans$group[at[1]], start = min(spans$start[at]),
               end = max(spans$end[at]), n_sets = length(unique(spans$set[at])))
  }))
  loci <- scan_loci(scan, threshold, all = TRUE)
  got <- data.frame(chromosome = as.character(loci$chromosome), start = loci$start,
                    end = loci$end, n_sets = loci$n_sets)
  key <- function(x) x[order(x$chromosome, x$start), ]
  expect_equal(key(got), key(model), ignore_attr = TRUE)
  expect_identical(sum(loci$n_lead), length(unique(spans$set)))
})

test_that("prints count the loci below the level, of those behind the sets, in rank order", {
  scan <- loci_scan()
  attr(scan, "totals")[["significant"]] <- 8L
  shown <- capture.output(print(scan))
  line <- grep("behind them", shown, value = TRUE)
  expect_identical(line, paste("  behind them: 5 loci with adjusted cluster p-value below 0.05,",
                               "of 6 where their clusters lie (scan_loci())"))
  # A subset's print describes the whole scan and leaves the loci out.
  expect_length(grep("behind them", capture.output(print(scan[1:2, ]))), 0L)
  loci <- scan_loci(scan)
  printed <- capture.output(print(loci))
  expect_identical(printed[1:2], c(
    "5 loci with adjusted cluster p-value below 0.05, of 6 behind 8 sets with adjusted p-value below 0.05",
    "  5 lead a set (hold most of its close pairs); 3 are called by one set only"))
  expect_true(any(grepl("L1, L2, L3, ... (7)", printed, fixed = TRUE)))
  every <- capture.output(print(scan_loci(scan, all = TRUE), n = 6))
  expect_identical(every[1], paste("6 loci behind 8 sets with adjusted p-value below 0.05;",
                                   "5 with adjusted cluster p-value below 0.05"))
  # Rows in rank order, with their cluster p-values.
  body <- every[grepl("^ +[0-9]+ +chr", every)]
  expect_identical(as.integer(sub("^ *([0-9]+) .*", "\\1", body)), 1:6)
  expect_true(any(grepl("0.00158", every, fixed = TRUE)))
  # p-values below 1e-300 keep their digits (0.1 of the smallest double is
  # subnormal: format() alone shows it as 2.2e-309).
  loci$p_value[1] <- .Machine$double.xmin / 10
  expect_true(any(grepl("2.23e-309", capture.output(print(loci, n = 1)), fixed = TRUE)))
})

test_that("subsets of loci print as the part of the whole they are", {
  scan <- loci_scan()
  loci <- scan_loci(scan)
  rows <- loci[2:1, ]
  expect_s3_class(rows, "scan_loci")
  printed <- capture.output(print(rows))
  expect_match(printed[1], "^2 of 5 loci with adjusted cluster p-value below 0.05, of 6 behind 8 sets")
  expect_match(printed[2], "^  of these, ")
  expect_match(capture.output(print(loci[3, ]))[1], "^1 of 5 loci with")
  # Without the columns a locus needs it is a plain data frame, and prints.
  columns <- loci[, c("chromosome", "start", "end")]
  expect_identical(class(columns), "data.frame")
  expect_null(attr(columns, "loci"))
  expect_output(print(columns), "chromosome")
  # A locus is one.
  one <- scan_loci(scan[scan$set %in% c("D", "G"), ])
  expect_match(capture.output(print(one))[1], "^1 locus with .*, of 1 behind 1 set with")
})

test_that("a scan with no significant set gives no loci and a message", {
  scan <- loci_scan()
  scan$p_adjusted[] <- 0.9
  expect_message(loci <- scan_loci(scan), "No set of the scan has an adjusted p-value below 0.05",
                 class = "quorvel_message_no_loci")
  expect_s3_class(loci, "scan_loci")
  expect_identical(nrow(loci), 0L)
  expect_identical(names(loci), names(suppressMessages(scan_loci(loci_scan()))))
  expect_output(print(loci), "^0 loci with adjusted cluster p-value below 0.05, of 0 behind 0 sets")
  expect_error(plot(loci), "at least one locus", class = "quorvel_error")
  expect_length(grep("behind them", capture.output(print(scan))), 0L)
})

test_that("bad thresholds and inputs are classed errors naming the argument", {
  scan <- loci_scan()
  cases <- list(
    list(quote(scan_loci(scan, 0)), "`p_adjusted` must be a single number above 0 and at most 1, not 0."),
    list(quote(scan_loci(scan, 1.5)), "not 1.5"),
    list(quote(scan_loci(scan, -0.1)), "not -0.1"),
    list(quote(scan_loci(scan, NA_real_)), "not NA"),
    list(quote(scan_loci(scan, c(0.01, 0.05))), "not a numeric vector of length 2"),
    list(quote(scan_loci(scan, "0.05")), "not \"0.05\""),
    list(quote(scan_loci(data.frame(x = 1))), "`scan` must be a result of `pair_scan()`"),
    list(quote(scan_loci(structure(scan, cluster_members = NULL))),
         "must keep where its clusters lie"),
    list(quote(scan_loci(structure(scan, largest_null = NULL))),
         "the attributes `cluster_members` and `largest_null`"),
    list(quote(scan_loci(scan, all = NA)), "`all` must be"),
    list(quote(scan_loci(scan, all = "yes")), "`all` must be")
  )
  expect_silent(scan_loci(scan, 1, all = TRUE))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvel_error_argument",
                 label = deparse(case[[1]]))
  }
})

# Boxes leave the device, overlap or are too small to read: their texts.
loci_layout_faults <- function(layout) {
  device <- attr(layout, "device")
  slack <- 0.01
  outside <- layout$left < -slack | layout$right > device[1] + slack |
    layout$bottom < -slack | layout$top > device[2] + slack
  small <- (layout$top - layout$bottom) < 0.06
  clashes <- character(0)
  for (i in seq_len(nrow(layout) - 1L)) {
    j <- seq.int(i + 1L, nrow(layout))
    hit <- layout$left[i] < layout$right[j] - slack & layout$right[i] > layout$left[j] + slack &
      layout$bottom[i] < layout$top[j] - slack & layout$top[i] > layout$bottom[j] + slack
    clashes <- c(clashes, paste(layout$text[i], "/", layout$text[j[hit]])[any(hit)])
  }
  list(outside = layout$text[outside], small = layout$text[small], clashes = clashes)
}

loci_on_png <- function(draw, width, height, res = 72) {
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path, width = width, height = height, res = res)
  device <- grDevices::dev.cur()
  on.exit(if (device %in% grDevices::dev.list()) grDevices::dev.off(device), add = TRUE)
  draw()
}

test_that("the loci plot is laid out from its device at every size and on replay", {
  population <- as_population(genes)
  sets <- list(clustered = clustered_genes, part = clustered_genes[1:15],
               other = clustered_genes[10:30])
  scan <- pair_scan(sets, population, gap_limit = 50000, progress = FALSE)
  loci <- scan_loci(scan, 1)
  # Long names: many loci with long descriptions and gene lists.
  many <- loci[rep(seq_len(nrow(loci)), length.out = 30), ]
  many$description <- paste("a long description of the set of locus", seq_len(30),
                                 "that has to be cut to fit")
  many$genes <- lapply(seq_len(30), function(i) sprintf("GENE%dLONGNAME%d", i, 1:6))
  for (x in list(loci, many)) {
    for (size in list(c(400, 300), c(700, 500), c(1600, 900))) {
      label <- sprintf("%d loci at %dx%d", nrow(x), size[1], size[2])
      layout <- loci_on_png(function() {
        expect_invisible(plot(x, top = 30))
        Quorvel:::last_layout()
      }, size[1], size[2])
      expect_equal(attr(layout, "device"), size / 72, label = label)
      expect_identical(loci_layout_faults(layout),
                       list(outside = character(0), small = character(0),
                            clashes = character(0)), label = label)
      expect_true(all(c("header", "name", "description", "legend") %in% layout$what),
                  label = label)
      shown <- attr(layout, "loci")
      expect_identical(shown, x$locus[seq_along(shown)], label = label)
    }
  }
  # Fewer rows fit a small device than a large one.
  rows_at <- function(w, h) {
    length(attr(loci_on_png(function() {
      plot(many, top = 30)
      Quorvel:::last_layout()
    }, w, h), "loci"))
  }
  expect_lt(rows_at(400, 300), rows_at(1600, 900))
  # Recorded on one device, replayed on another: measured again there.
  recorded <- loci_on_png(function() {
    grDevices::dev.control("enable")
    plot(many, top = 30)
    grDevices::recordPlot()
  }, 700, 500)
  replayed <- loci_on_png(function() {
    grDevices::replayPlot(recorded)
    Quorvel:::last_layout()
  }, 1400, 1000, 192)
  expect_equal(attr(replayed, "device"), c(1400, 1000) / 192)
  expect_identical(loci_layout_faults(replayed)$outside, character(0))
  expect_error(loci_on_png(function() plot(loci, top = 0), 400, 300), "`top`",
               class = "quorvel_error")
  # A locus without a cluster p-value (past the work budget) has no bar.
  loci$p_value[1] <- NA
  layout <- loci_on_png(function() {
    plot(loci)
    Quorvel:::last_layout()
  }, 700, 500)
  expect_identical(attr(layout, "loci"), loci$locus)
})
