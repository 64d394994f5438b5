# scan_loci(): the significant sets' clusters merged into loci where they
# overlap, the sets that call and lead each locus, its print, its plot and
# its bad input.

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
# overlap); A also has 15-16; D lies on chr2 where B lies on chr1; E and F
# are close but do not overlap; G is not significant.
loci_sets <- lapply(list(A = c(1:3, 15:16), B = 3:5, C = 5:7, D = 20 + 3:4, E = 9:10,
                       F = 11:12, G = 40 + 1:2), function(rows) sprintf("g%d", rows))

# The scan of `loci_sets`, with p-values set by hand: the sets in order of
# evidence A..F, G not significant.
loci_scan <- function() {
  scan <- pair_scan(loci_sets, loci_population, gap_limit = 10000, min_size = 2,
                    progress = FALSE)
  at <- match(scan$set, names(loci_sets))
  scan$p_value <- 10^-(10 - at)
  scan$p_adjusted <- ifelse(scan$set == "G", 0.5, 10 * scan$p_value)
  scan
}

test_that("overlapping clusters of significant sets merge into loci, chains included", {
  loci <- scan_loci(loci_scan())
  expect_s3_class(loci, "scan_loci")
  expected <- data.frame(
    chromosome = c("chr1", "chr2", "chr1", "chr1", "chr1"),
    start = c(10000, 30000, 90000, 110000, 150000),
    end = c(71000, 41000, 101000, 121000, 161000),
    n_sets = c(3L, 1L, 1L, 1L, 1L),
    n_lead = c(3L, 1L, 1L, 1L, 0L),
    best_set = c("A", "D", "E", "F", "A")
  )
  got <- data.frame(chromosome = as.character(loci$chromosome), start = loci$start,
                    end = loci$end, n_sets = loci$n_sets, n_lead = loci$n_lead,
                    best_set = loci$best_set)
  expect_equal(got, expected)
  expect_identical(loci$locus, 1:5)
  expect_identical(levels(loci$chromosome), c("chr1", "chr2", "chr3"))
  # Ties in sets led and called go by the best set's p-value (D before E).
  # Genes by label along the line, each once; calling sets best first.
  expect_identical(loci$genes[[1]], sprintf("L%d", 1:7))
  expect_identical(loci$items, lengths(loci$genes))
  expect_identical(loci$sets[[1]], c("A", "B", "C"))
  expect_identical(loci$sets[[5]], "A")
  expect_identical(attr(loci, "significant"), 6L)
  expect_identical(attr(loci, "seqinfo")$genome, "GRCh38")
  # The best set's p-values are its row's.
  scan <- loci_scan()
  expect_identical(loci$p_adjusted[1], scan$p_adjusted[scan$set == "A"])
})

test_that("the threshold, the rows kept and the order of rows decide the sets", {
  scan <- loci_scan()
  # At 1, G is significant too and adds its locus on chr3.
  all_in <- scan_loci(scan, p_adjusted = 1)
  expect_identical(nrow(all_in), 6L)
  expect_true("chr3" %in% as.character(all_in$chromosome))
  # A subset of rows, in any order, calls only its own sets' loci.
  part <- scan_loci(scan[rev(match(c("B", "C", "D"), scan$set)), ])
  expect_identical(part$best_set, c("B", "D"))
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
  loci <- scan_loci(scan, threshold)
  got <- data.frame(chromosome = as.character(loci$chromosome), start = loci$start,
                    end = loci$end, n_sets = loci$n_sets)
  key <- function(x) x[order(x$chromosome, x$start), ]
  expect_equal(key(got), key(model), ignore_attr = TRUE)
  expect_identical(sum(loci$n_lead), length(unique(spans$set)))
})

test_that("a scan's print counts the loci behind its significant sets, once", {
  scan <- loci_scan()
  attr(scan, "totals")[["significant"]] <- 6L
  shown <- capture.output(print(scan))
  line <- grep("behind them", shown, value = TRUE)
  expect_identical(line, "  behind them: 4 loci lead them, of 5 where their clusters lie (scan_loci())")
  # A subset's print describes the whole scan and leaves the loci out.
  expect_length(grep("behind them", capture.output(print(scan[1:2, ]))), 0L)
  printed <- capture.output(print(scan_loci(scan)))
  expect_match(printed[1], "^5 loci behind 6 sets with adjusted p-value below 0.05$")
  expect_true(any(grepl("L1, L2, L3, ... (7)", printed, fixed = TRUE)))
})

test_that("subsets of loci print as the part of the whole they are", {
  scan <- loci_scan()
  attr(scan, "totals")[["significant"]] <- 6L
  loci <- scan_loci(scan)
  rows <- loci[2:1, ]
  expect_s3_class(rows, "scan_loci")
  printed <- capture.output(print(rows))
  expect_match(printed[1], "^2 of 5 loci behind 6 sets")
  expect_match(printed[2], "^  of these, ")
  expect_match(capture.output(print(loci[3, ]))[1], "^1 of 5 loci behind")
  # Without the columns a locus needs it is a plain data frame, and prints.
  columns <- loci[, c("chromosome", "start", "end")]
  expect_identical(class(columns), "data.frame")
  expect_null(attr(columns, "loci"))
  expect_output(print(columns), "chromosome")
  # A locus is one.
  one <- scan_loci(scan[scan$set %in% c("D", "G"), ])
  expect_match(capture.output(print(one))[1], "^1 locus behind")
})

test_that("a scan with no significant set gives no loci and a message", {
  scan <- loci_scan()
  scan$p_adjusted[] <- 0.9
  expect_message(loci <- scan_loci(scan), "No set of the scan has an adjusted p-value below 0.05",
                 class = "quorvel_message_no_loci")
  expect_s3_class(loci, "scan_loci")
  expect_identical(nrow(loci), 0L)
  expect_identical(names(loci), names(suppressMessages(scan_loci(loci_scan()))))
  expect_output(print(loci), "^0 loci behind 0 sets")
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
         "must keep where its clusters lie")
  )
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
  many$best_description <- paste("a long description of the best set of locus", seq_len(30),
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
})
