# The plots of scans and tests, drawn on a png device: each runs and returns
# its object invisibly, bad arguments are classed errors, and the layout
# rules hold (labels never overlap, nothing is cut off, lengths and names
# come from the population when it has them).

plot_population <- as_population(genes)

plot_sets <- withr::with_seed(3, {
  sets <- list(clustered = clustered_genes, tight = c(817:819, 1200:1203, 2500:2502))
  for (i in seq_len(30)) sets[[sprintf("random_%02d", i)]] <- sample(3000, 5 + 3 * i)
  sets
})
plot_scan_result <- pair_scan(plot_sets, plot_population, gap_limit = 50000,
                              method = "resample", replicates = 199, seed = 5, progress = FALSE)
plot_test_result <- pair_test(clustered_genes, plot_population, gap_limit = 50000,
                              method = "resample", replicates = 199, seed = 5, progress = FALSE)

# Draws `draw()` on a png device of its own and returns what it returned,
# with the device's user coordinates after drawing.
on_png <- function(draw, width = 900, height = 600, res = 100) {
  path <- withr::local_tempfile(fileext = ".png")
  grDevices::png(path, width = width, height = height, res = res)
  device <- grDevices::dev.cur()
  on.exit(if (device %in% grDevices::dev.list()) grDevices::dev.off(device), add = TRUE)
  value <- withVisible(draw())
  usr <- graphics::par("usr")
  grDevices::dev.off(device)
  list(value = value$value, visible = value$visible, usr = usr, size = file.size(path))
}

boxes_overlap <- function(boxes) {
  n <- nrow(boxes)
  if (n < 2L) return(FALSE)
  for (i in seq_len(n - 1L)) {
    j <- seq.int(i + 1L, n)
    if (any(boxes$left[i] < boxes$right[j] & boxes$right[i] > boxes$left[j] &
              boxes$bottom[i] < boxes$top[j] & boxes$top[i] > boxes$bottom[j])) {
      return(TRUE)
    }
  }
  FALSE
}

test_that("every plot runs on a png device and returns its object invisibly", {
  described <- plot_scan_result
  described$description <- ifelse(seq_len(nrow(described)) %% 2 == 0,
                                   paste("a long description of set", described$set,
                                         "that the ranked plot has to cut short"),
                                   NA)
  untestable <- plot_scan_result
  untestable$p_value[2:3] <- NA
  untestable$p_adjusted[2:3] <- NA
  untestable$expected[3] <- 0
  exact <- plot_scan_result
  attr(exact, "method") <- "exact"
  scans <- list(whole = plot_scan_result, rows = plot_scan_result[1:5, ],
                head = utils::head(plot_scan_result, 3), one = plot_scan_result[7, ],
                described = described, untestable = untestable, exact = exact)
  for (case in names(scans)) {
    for (type in c("ranked", "volcano")) {
      drawn <- on_png(function() plot(scans[[case]], type = type))
      label <- paste(case, type)
      expect_false(drawn$visible, label = label)
      expect_identical(drawn$value, scans[[case]], label = label)
      expect_gt(drawn$size, 2000)
    }
  }
  for (which in c("null", "genome", "clusters")) {
    drawn <- on_png(function() plot(plot_test_result, which = which))
    expect_false(drawn$visible, label = which)
    expect_identical(drawn$value, plot_test_result, label = which)
  }
})

test_that("each plot draws one page", {
  draws <- list(
    ranked = function() plot(plot_scan_result),
    volcano = function() plot(plot_scan_result, type = "volcano"),
    null = function() plot(plot_test_result),
    genome = function() plot(plot_test_result, which = "genome"),
    clusters = function() plot(plot_test_result, which = "clusters")
  )
  for (case in names(draws)) {
    dir <- withr::local_tempdir()
    grDevices::png(file.path(dir, "page-%03d.png"), width = 900, height = 600)
    draws[[case]]()
    grDevices::dev.off()
    expect_length(list.files(dir), 1L)  # one file per page
  }
})

test_that("bad plot arguments are classed errors naming the argument", {
  no_cluster <- pair_test(c(1, 1000, 2000), plot_population, gap_limit = 10,
                          method = "resample", replicates = 9, seed = 1, progress = FALSE)
  cases <- list(
    list(function() plot(plot_scan_result, type = "bars"), "`type` must be one of"),
    list(function() plot(plot_scan_result, top = 0), "`top` must be at least 1"),
    list(function() plot(plot_scan_result, level = 2), "`level` must be a single number"),
    list(function() plot(plot_scan_result, labels = -1), "`labels` must be at least 0"),
    list(function() plot(plot_scan_result[0, ]), "at least one row"),
    list(function() plot(plot_test_result, which = "x"), "`which` must be one of"),
    list(function() plot(plot_test_result, which = "clusters", clusters = 0),
         "`clusters` must be at least 1"),
    list(function() plot(no_cluster, which = "clusters"), "no cluster to draw")
  )
  for (case in cases) {
    expect_error(on_png(case[[1]]), case[[2]], class = "quorvel_error")
  }
  # The valid neighbours stay silent.
  expect_silent(on_png(function() plot(plot_scan_result, type = "vol", top = 1,
                                       level = 1, labels = 0)))
  expect_silent(on_png(function() plot(no_cluster, which = "genome")))
})

test_that("volcano labels never overlap and stay in the plot region", {
  # Many significant sets close together: most labels can't fit.
  crowded <- plot_scan_result[rep(seq_len(nrow(plot_scan_result)), 4), ]
  crowded$p_adjusted <- 0.001
  crowded$set <- paste0("a_rather_long_set_name_", seq_len(nrow(crowded)))
  drawn <- on_png(function() {
    Quorvel:::draw_volcano(crowded, list(), level = 0.05, labels = 200, main = NULL)
  }, width = 500, height = 400)
  boxes <- drawn$value
  shown <- boxes[boxes$drawn, ]
  expect_gt(nrow(shown), 0)
  expect_lt(nrow(shown), nrow(boxes))
  expect_false(boxes_overlap(shown))
  usr <- attr(boxes, "usr")
  expect_true(all(shown$left >= usr[1] & shown$right <= usr[2] &
                    shown$bottom >= usr[3] & shown$top <= usr[4]))

  # Labels on one spot: the first is placed, the rest go round it or are
  # dropped, never on top of each other.
  stacked <- on_png(function() {
    graphics::plot.new()
    graphics::plot.window(c(0, 1), c(0, 1))
    Quorvel:::place_labels(rep(0.5, 40), rep(0.5, 40), rep("overlapping label", 40))
  })$value
  expect_true(stacked$drawn[1])
  expect_false(all(stacked$drawn))
  expect_false(boxes_overlap(stacked[stacked$drawn, ]))
})

test_that("the ranked plot orders sets by adjusted p, then z, and names them", {
  x <- data.frame(set = c("a", "b", "c", "d"), p_adjusted = c(0.2, 0.01, NA, 0.01),
                  z = c(5, 1, 9, 3), description = c("alpha", NA, "", "delta"))
  expect_identical(x$set[Quorvel:::evidence_order(x)], c("d", "b", "a", "c"))
  expect_identical(Quorvel:::full_names(x), c("alpha", "b", "c", "delta"))
  expect_identical(Quorvel:::full_names(x["set"]), x$set)
  # Set ids held as a factor are shown as their text.
  expect_identical(Quorvel:::full_names(data.frame(set = factor(c("GO:2", "GO:1")))),
                   c("GO:2", "GO:1"))
})

test_that("the null plot shows every bar, the observed count and the expectation", {
  exact <- plot_test_result
  exact$null_method <- "exact"
  exact$null_distribution <- structure(
    data.frame(count = 0:4, probability = c(0.5, 0.3, 0.15, 0.04, 0.01)), lumped = TRUE)
  resampled <- plot_test_result
  resampled$null_distribution <- data.frame(count = 0:2, frequency = c(150, 40, 9))
  cases <- list(
    counts = list(x = plot_test_result, top = max(plot_test_result$null),
                  height = max(tabulate(plot_test_result$null + 1L)), exact = FALSE),
    exact = list(x = exact, top = 4, height = 0.5, exact = TRUE),
    frequencies = list(x = resampled, top = 2, height = 150, exact = FALSE)
  )
  for (case in names(cases)) {
    expected <- cases[[case]]
    bars <- Quorvel:::null_bars(expected$x)
    expect_identical(bars$exact, expected$exact, label = case)
    expect_equal(max(bars$height), expected$height, label = case)
    drawn <- on_png(function() plot(expected$x))
    usr <- drawn$usr
    observed <- unname(expected$x$statistic)
    expect_gte(usr[4], expected$height)
    expect_gte(usr[2], max(expected$top, observed))
    expect_lte(usr[1], 0)
  }
  expect_true(Quorvel:::null_bars(exact)$lumped)
})

test_that("the genome plot uses seqlengths when known and its labels never collide", {
  population <- plot_population
  lengths_cases <- list(
    none = list(seqlengths = NULL, expected = tapply(genes$end, genes$group, max)),
    known = list(seqlengths = stats::setNames(seq(3e8, by = -1e7, length.out = 8),
                                              population$groups),
                 expected = seq(3e8, by = -1e7, length.out = 8)),
    partly = list(seqlengths = c(stats::setNames(rep(NA, 7), population$groups[1:7]),
                                 chr8 = 4e8),
                  expected = c(tapply(genes$end, genes$group, max)[1:7], 4e8))
  )
  for (case in names(lengths_cases)) {
    population$seqlengths <- lengths_cases[[case]]$seqlengths
    expect_equal(unname(Quorvel:::group_lengths(population)),
                 unname(as.double(lengths_cases[[case]]$expected)), label = case)
  }
  population$seqlengths <- lengths_cases$known$seqlengths
  long <- plot_test_result
  long$population <- population
  drawn <- on_png(function() plot(long, which = "genome"))
  expect_gte(drawn$usr[2], 300)

  # The olfactory receptors: 70 clusters, many on chromosome 11.
  human <- as_population(human_genes)
  olfactory <- pair_test(gene_families$olfactory_receptors, human, gap_limit = 50000,
                         method = "resample", replicates = 9, seed = 1, progress = FALSE)
  boxes <- on_png(function() {
    Quorvel:::plot_genome(olfactory, "olfactory receptors")
  }, width = 700, height = 600)$value
  expect_gt(nrow(boxes), 10)
  for (row in unique(boxes[, "row"])) {
    on_row <- boxes[boxes[, "row"] == row, , drop = FALSE]
    on_row <- on_row[order(on_row[, "left"]), , drop = FALSE]
    expect_true(all(utils::tail(on_row[, "left"], -1) >= utils::head(on_row[, "right"], -1)),
                label = sprintf("labels on row %d", row))
  }
})

test_that("cluster panels name the set's items by label, else by id", {
  frame <- data.frame(chr = "chr1", start = c(100, 2000, 2600, 3100, 9000, 50000),
                      id = paste0("ENSG", 1:6),
                      symbol = c("AAA1", NA, "CCC3", "DDD4", "EEE5", "FFF6"))
  frame$end <- frame$start + 400
  population <- as_population(frame[c("chr", "start", "end", "id")])
  test <- pair_test(c("ENSG1", "ENSG2", "ENSG3", "ENSG5"), population, gap_limit = 2000,
                    method = "resample", replicates = 9, seed = 1, progress = FALSE)
  expect_identical(Quorvel:::item_labels_or_ids(1:3, population), c("ENSG1", "ENSG2", "ENSG3"))
  population$label <- frame$symbol
  expect_identical(Quorvel:::item_labels_or_ids(1:3, population), c("AAA1", "ENSG2", "CCC3"))
  test$population <- population
  panels <- on_png(function() Quorvel:::plot_clusters(test, "labels", 6))$value
  expect_length(panels, 1L)
  panel <- panels[[1]]
  expect_identical(panel$label[panel$in_set], c("AAA1", "ENSG2", "CCC3"))
  expect_identical(panel$position[!panel$in_set], 4L)
  # Items and their names never overlap within a lane.
  for (lane in unique(panel$lane)) {
    on <- panel[panel$lane == lane, ]
    on <- on[order(on$left), ]
    expect_true(all(utils::tail(on$left, -1) > utils::head(on$right, -1)))
  }
  expect_identical(Quorvel:::pack_lanes(c(0, 1, 2, 10), c(5, 3, 4, 12)), c(1L, 2L, 3L, 1L))
})

# --- Layout measured on the device ----------------------------------------

# Scan rows whose descriptions are long, and two of them alike up to their
# last words, plus a set with no close pair.
described_scan <- function() {
  scan <- plot_scan_result
  scan$description <- paste("detection of chemical stimulus involved in sensory",
                            "perception of", scan$set)
  scan$description[3] <- "regulation of a process"
  zero <- which(scan$observed == 0)[1]
  scan$p_adjusted[zero] <- 1e-6  # among the top rows
  scan
}

plot_draws <- list(
  ranked = function() plot(described_scan()),
  volcano = function() plot(described_scan(), type = "volcano"),
  null = function() plot(plot_test_result),
  genome = function() plot(plot_test_result, which = "genome"),
  clusters = function() plot(plot_test_result, which = "clusters")
)

# Fails with the names of the boxes that leave the device, overlap or are
# too small to read.
expect_layout_holds <- function(layout, label) {
  device <- attr(layout, "device")
  expect_false(is.null(device), label = label)
  slack <- 0.01
  outside <- layout$left < -slack | layout$right > device[1] + slack |
    layout$bottom < -slack | layout$top > device[2] + slack
  expect_identical(layout$text[outside], character(0),
                   label = paste(label, "text outside the device"))
  small <- (layout$top - layout$bottom) < 0.06
  expect_identical(layout$text[small], character(0),
                   label = paste(label, "text under 0.06 inch high"))
  clashes <- character(0)
  n <- nrow(layout)
  for (i in seq_len(n - 1L)) {
    j <- seq.int(i + 1L, n)
    hit <- layout$left[i] < layout$right[j] - slack &
      layout$right[i] > layout$left[j] + slack &
      layout$bottom[i] < layout$top[j] - slack &
      layout$top[i] > layout$bottom[j] + slack
    clashes <- c(clashes, paste(layout$text[i], "/", layout$text[j[hit]])[any(hit)])
  }
  expect_identical(clashes, character(0), label = paste(label, "overlapping text"))
}

test_that("every plot's text stays inside the device, unclipped and apart, at three sizes", {
  sizes <- list(c(400, 300), c(700, 500), c(1600, 900))
  for (case in names(plot_draws)) {
    for (size in sizes) {
      label <- sprintf("%s at %dx%d", case, size[1], size[2])
      layout <- on_png(function() {
        plot_draws[[case]]()
        Quorvel:::last_layout()
      }, width = size[1], height = size[2], res = 72)$value
      expect_gt(nrow(layout), 3)
      expect_equal(attr(layout, "device"), size / 72, label = label)
      expect_layout_holds(layout, label)
    }
  }
})

test_that("a recorded plot replayed on another device is laid out again there", {
  for (case in names(plot_draws)) {
    first <- on_png(function() {
      grDevices::dev.control("enable")
      plot_draws[[case]]()
      list(plot = grDevices::recordPlot(), layout = Quorvel:::last_layout())
    }, width = 700, height = 500, res = 72)$value
    for (device in list(c(1400, 1000, 192), c(400, 300, 72))) {
      label <- sprintf("%s replayed at %dx%d, %d dpi", case, device[1], device[2], device[3])
      layout <- on_png(function() {
        grDevices::replayPlot(first$plot)
        Quorvel:::last_layout()
      }, width = device[1], height = device[2], res = device[3])$value
      expect_equal(attr(layout, "device"), device[1:2] / device[3], label = label)
      expect_layout_holds(layout, label)
      # The same pieces of text are drawn (the ranked plot may show fewer rows).
      expect_setequal(unique(layout$what), unique(first$layout$what))
    }
  }
  # The ranked plot's table keeps all three columns.
  layout <- on_png(function() {
    plot(described_scan())
    Quorvel:::last_layout()
  }, width = 1400, height = 1000, res = 192)$value
  expect_setequal(layout$text[layout$what == "column head"], c("size", "obs/exp", "adj. p"))
})

test_that("set names are wrapped or cut to fit, and alike names get their ids", {
  long <- "detection of chemical stimulus involved in sensory perception of"
  x <- data.frame(set = c("GO:1", "GO:2", "GO:3", "GO:4"),
                  description = c(paste(long, "smell"), paste(long, "bitter taste"),
                                  "short", NA))
  on_png(function() {
    graphics::plot.new()
    cases <- list(list(width = 2, lines = 1L), list(width = 2, lines = 2L),
                  list(width = 1.2, lines = 2L))
    for (case in cases) {
      label <- sprintf("%g in, %d lines", case$width, case$lines)
      shown <- Quorvel:::fit_set_names(x, case$width, 0.8, case$lines)
      expect_false(anyDuplicated(shown) > 0, label = label)
      parts <- strsplit(shown, "\n", fixed = TRUE)
      expect_true(all(lengths(parts) <= case$lines), label = label)
      expect_true(all(graphics::strwidth(unlist(parts), "inches", cex = 0.8) <= case$width),
                  label = label)
      expect_identical(shown[3:4], c("short", "GO:4"), label = label)
      # The two that would read alike end with their ids.
      expect_match(shown[1:2], "\\(GO:[12]\\)$", label = label)
    }
    # Wide enough for the whole of each: shown as they are.
    expect_identical(Quorvel:::fit_set_names(x, 10, 0.8), c(x$description[1:3], "GO:4"))
  })
})

test_that("the ranked plot sets observed-0 sets apart from ratio 1", {
  layout <- on_png(function() {
    plot(described_scan())
    Quorvel:::last_layout()
  })$value
  dots <- attr(layout, "dots")
  expect_true(any(dots$zero))
  expect_true(all(dots$x[dots$zero] < attr(layout, "axis_from")))
  expect_true(all(dots$x[!dots$zero] >= attr(layout, "axis_from")))
  expect_true(any(layout$text == "no close pair (left of the axis)"))
})

test_that("both scan plots mark the sets an exact scan resampled past its work budget", {
  scan <- described_scan()
  scan$method <- rep("exact", nrow(scan))
  top <- Quorvel:::evidence_order(scan)[1:2]
  scan$method[top] <- "resample"
  for (type in c("ranked", "volcano")) {
    layout <- on_png(function() {
      plot(scan, type = type)
      Quorvel:::last_layout()
    })$value
    expect_true(any(layout$text == "resampled (past the exact work budget)"), label = type)
    expect_true(any(grepl("exact null (2 sets past the work budget resampled",
                          layout$text, fixed = TRUE)), label = type)
  }
  dots <- attr(on_png(function() {
    plot(scan)
    Quorvel:::last_layout()
  })$value, "dots")
  expect_identical(dots$over_budget, dots$set %in% scan$set[top])
  # A wholly exact scan has neither the key nor the note.
  scan$method[] <- "exact"
  layout <- on_png(function() {
    plot(scan)
    Quorvel:::last_layout()
  })$value
  expect_false(any(grepl("work budget", layout$text)))
})

test_that("the volcano says how many sets with no close pair it puts at the left edge", {
  scan <- described_scan()
  testable <- !is.na(scan$p_value) & scan$expected > 0
  zero <- sum(scan$observed[testable] == 0)
  expect_gt(zero, 0)
  layout <- on_png(function() {
    plot(scan, type = "volcano")
    Quorvel:::last_layout()
  })$value
  expect_true(any(startsWith(layout$text, sprintf("%d set%s with no close pair", zero,
                                                  if (zero == 1) "" else "s"))))
})

test_that("leader lines of the volcano's labels cross no other label", {
  crossing <- list(
    list(segment = c(0, 0, 2, 2), box = c(0.5, 1.5, 0.5, 1.5), crosses = TRUE),
    list(segment = c(0, 0, 0.4, 0.4), box = c(0.5, 1.5, 0.5, 1.5), crosses = FALSE),
    list(segment = c(0, 1, 3, 1), box = c(1, 2, 0, 2), crosses = TRUE),
    list(segment = c(0, 2, 3, 2), box = c(1, 2, 0, 2), crosses = FALSE),  # along an edge
    list(segment = c(1.5, 3, 1.5, 2.5), box = c(1, 2, 0, 2), crosses = FALSE)
  )
  for (case in crossing) {
    expect_identical(Quorvel:::segment_crosses(case$segment, case$box), case$crosses,
                     label = paste(case$segment, collapse = " "))
  }
  crowded <- plot_scan_result[rep(seq_len(nrow(plot_scan_result)), 4), ]
  crowded$p_adjusted <- 0.001
  crowded$set <- paste0("set_", seq_len(nrow(crowded)))
  boxes <- on_png(function() {
    Quorvel:::draw_volcano(crowded, list(), level = 0.05, labels = 200, main = NULL)
  }, width = 700, height = 500)$value
  shown <- boxes[boxes$drawn, ]
  expect_gt(nrow(shown), 5)
  for (i in seq_len(nrow(shown))) {
    leader <- c(shown$x[i], shown$y[i], shown$anchor_x[i], shown$anchor_y[i])
    for (j in seq_len(nrow(shown))[-i]) {
      box <- unlist(shown[j, c("left", "right", "bottom", "top")])
      expect_false(Quorvel:::segment_crosses(leader, box),
                   label = sprintf("leader of %s through %s", shown$label[i], shown$label[j]))
    }
  }
})

test_that("count axes have whole-number ticks, and the null's axis fits its mass", {
  for (top in c(1, 2, 3, 7, 37, 412)) {
    at <- Quorvel:::count_ticks(top)
    expect_true(all(at == round(at)), label = top)
    expect_gte(length(at), 2)
    expect_true(all(at >= 0 & at <= top), label = top)
  }
  # An unclustered set of 60: its exact null runs to 59 pairs, but nearly
  # all its mass is on a few counts.
  unclustered <- pair_test(seq(1, by = 50, length.out = 60), plot_population,
                           gap_limit = 5000, progress = FALSE)
  layout <- on_png(function() {
    plot(unclustered)
    Quorvel:::last_layout()
  })$value
  counts <- unclustered$null_distribution$count
  expect_gt(max(counts), 20)
  expect_lt(attr(layout, "xlim")[2], 12)
  bars <- Quorvel:::null_bars(unclustered)
  expect_gt(sum(bars$height[bars$count <= attr(layout, "xlim")[2]]), 0.999)
})

test_that("axis titles stand clear of their tick labels at every size and on a PDF", {
  exact <- pair_test(clustered_genes, plot_population, gap_limit = 50000, progress = FALSE)
  # Counts of replicates in the thousands make the widest tick labels.
  many <- pair_test(clustered_genes, plot_population, gap_limit = 50000, method = "resample",
                    replicates = 20000, seed = 5, progress = FALSE)
  draws <- list(exact = function() plot(exact), replicates = function() plot(many),
                volcano = function() plot(described_scan(), type = "volcano"))
  devices <- list(
    "400 px" = function(path) grDevices::png(path, width = 400, height = 300, res = 72),
    "800 px" = function(path) grDevices::png(path, width = 800, height = 600, res = 110),
    pdf = function(path) grDevices::pdf(path, width = 7, height = 5)
  )
  for (case in names(draws)) {
    for (device in names(devices)) {
      label <- paste(case, device)
      path <- withr::local_tempfile()
      devices[[device]](path)
      draws[[case]]()
      layout <- Quorvel:::last_layout()
      grDevices::dev.off()
      part <- function(what) layout[layout$what == what, ]
      y_ticks <- part("tick label 2")
      x_ticks <- part("tick label 1")
      y_title <- part("axis title 2")
      x_title <- part("axis title 1")
      expect_gt(nrow(y_ticks), 1L)
      expect_identical(c(nrow(y_title), nrow(x_title)), c(1L, 1L), label = label)
      # The y title's descenders end beyond the widest label, the x title's
      # letters below the lowest; both inside the device.
      expect_gt(min(y_ticks$left) - y_title$right, 0.04, label = label)
      expect_gte(y_title$left, 0, label = label)
      if (nrow(x_ticks)) expect_gt(min(x_ticks$bottom) - x_title$top, 0.04, label = label)
      expect_gte(x_title$bottom, 0, label = label)
      expect_layout_holds(layout, label)
    }
  }
})

test_that("a scan over several gap limits plots each set at its best limit", {
  profiles <- pair_scan(plot_sets[1:8], plot_population, gap_limit = c(1e4, 5e4),
                        replicates = 99, seed = 2)
  expect_s3_class(profiles, "scan_profile")
  for (type in c("ranked", "volcano")) {
    drawn <- on_png(function() {
      value <- withVisible(plot(profiles, type = type))
      list(value = value, layout = Quorvel:::last_layout())
    })$value
    expect_false(drawn$value$visible, label = type)
    expect_identical(drawn$value$value, profiles, label = type)
    expect_layout_holds(drawn$layout, type)
    expect_true(any(grepl("best of 2 gap limits (10 kb, 50 kb)", drawn$layout$text,
                          fixed = TRUE)), label = type)
  }
  layout <- on_png(function() {
    plot(profiles)
    Quorvel:::last_layout()
  })$value
  column <- layout[layout$what == "column", ]
  shown <- column$text[column$text %in% c("10 kb", "50 kb")]
  ranked <- profiles[order(profiles$p_adjusted, -(-log10(profiles$best_p)), seq_len(nrow(profiles)),
                           na.last = TRUE), ]
  expect_identical(shown, Quorvel:::limit_label(ranked$best_limit))
  expect_error(on_png(function() plot(profiles, type = "bars")), "`type` must be one of",
               class = "quorvel_error")
})

test_that("a test's plot title gives a resampled p-value at the floor as a bound", {
  floored <- pair_test(gene_families$HOX, as_population(human_genes), 50000, method = "resample",
                       replicates = 9, seed = 3, progress = FALSE)
  # pair_test() flags it so itself once it marks resampled floors; set here.
  floored$p_floored <- TRUE
  layout <- on_png(function() {
    plot(floored)
    Quorvel:::last_layout()
  })$value
  expect_true(any(grepl(": p < 0.1 (greater)", layout$text, fixed = TRUE)))
  floored$p_floored <- FALSE
  layout <- on_png(function() {
    plot(floored)
    Quorvel:::last_layout()
  })$value
  expect_true(any(grepl(": p = 0.1 (greater)", layout$text, fixed = TRUE)))
})
