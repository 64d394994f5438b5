# Copies: items with identical coordinates, counted by the population,
# reported by the results that counted a pair of them, and collapsed into
# one item for copies = "collapse".

test_that("collapsing copies gives the population of the collapsed table", {
  frame <- data.frame(group = c("b", "a", "a", "b", "a", "a", "b"),
                      start = c(0, 20, 20, 0, 5, 20, 40), end = c(10, 30, 30, 10, 9, 30, 50),
                      id = paste0("g", 1:7))
  by_hand <- data.frame(group = c("a", "a", "b", "b"), start = c(5, 20, 0, 40),
                        end = c(9, 30, 10, 50), id = c("g5", "g2/g3/g6", "g1/g4", "g7"))
  collapsed <- Quorvel:::collapse_copies(as_population(frame))
  want <- as_population(by_hand)
  for (field in c("size", "group", "start", "end", "id", "groups", "group_size",
                  "group_first", "genome", "seqlengths")) {
    expect_identical(collapsed$population[[field]], want[[field]], label = field)
  }
  expect_identical(collapsed$copies, 3L)
  # Each user's row goes to its copy's collapsed position, which keeps the
  # first copy's row.
  expect_identical(collapsed$population$position, c(3L, 2L, 2L, 3L, 1L, 2L, 4L))
  expect_identical(collapsed$population$row, c(5L, 2L, 1L, 7L))
})

test_that("copies are counted quietly and named where a result counted them", {
  frame <- data.frame(chr = c("c1", "c1", "c1", "c2", "c2", "c1"), start = c(1, 1, 9, 4, 4, 1),
                      end = c(5, 5, 12, 8, 8, 5), gene = c("a", "b", "c", "d", "e", "f"))
  expect_silent(got <- as_population(frame))
  expect_identical(got$copies, 5L)
  expect_identical(Quorvel:::copy_groups(got), c(1L, 1L, 1L, 4L, 5L, 5L))
  expect_identical(as_population(frame[c(1, 3, 4), ])$copies, 0L)
  # Each case: the set, the close pairs between copies its result reports.
  cases <- list(
    list(items = c("a", "b", "f"), copy_pairs = 2L),
    list(items = c("a", "c", "d", "e"), copy_pairs = 1L),
    list(items = c("a", "c", "d"), copy_pairs = 0L),
    # At gap 0 the copies' gap (-4) is still below the limit.
    list(items = c("d", "e"), copy_pairs = 1L, gap = 0)
  )
  for (case in cases) {
    gap <- if (is.null(case$gap)) 10 else case$gap
    expect_silent(test <- pair_test(case$items, frame, gap))
    expect_identical(test$copy_pairs, case$copy_pairs, label = toString(case$items))
    # The note may run over two lines of the print.
    printed <- capture.output(print(test))
    first <- grep("^copies: ", printed)
    note <- if (length(first)) {
      paste(trimws(printed[first:(first + 1L)][c(TRUE, grepl("^  ", printed[first + 1L]))]),
            collapse = " ")
    } else character(0)
    if (case$copy_pairs == 0L) {
      expect_length(note, 0L)
    } else {
      expect_identical(note, sprintf(paste0(
        "copies: %d close pair%s between items with identical group, start and end; ",
        "copies = \"collapse\" counts each group of copies once"), case$copy_pairs,
        if (case$copy_pairs == 1L) " is" else "s are"), label = toString(case$items))
    }
  }
  # Collapsed copies leave none to report.
  expect_identical(pair_test(c("a", "b", "c"), frame, 10, copies = "collapse")$copy_pairs, 0L)
  # A scan counts them over its sets.
  sets <- list(one = c("a", "b", "f", "c"), two = c("a", "c", "d", "e"), three = c("c", "d"))
  scan <- pair_scan(sets, frame, 10, min_size = 2)
  expect_identical(attr(scan, "copy_pairs"), c(pairs = 3L, sets = 2L))
  expect_match(paste(trimws(capture.output(print(scan))), collapse = " "), "copies: 3 close pairs are between items with identical group, start and end, in 2 sets; copies = \"collapse\"",
               fixed = TRUE, all = FALSE)
  collapsed <- pair_scan(sets, frame, 10, min_size = 2, copies = "collapse")
  expect_identical(attr(collapsed, "copy_pairs"), c(pairs = 0L, sets = 0L))
  expect_false(any(grepl("^  copies: ", capture.output(print(collapsed)))))
})

test_that("collapsed copies give the test on a population collapsed by hand", {
  # Items 2-3 and 6-7-8 of group a are copies; 9-10 copies on group b.
  frame <- data.frame(group = c(rep("a", 8), rep("b", 4)),
                      start = c(0, 20, 20, 45, 70, 90, 90, 90, 0, 0, 30, 200),
                      end = c(10, 30, 30, 55, 80, 100, 100, 100, 10, 10, 40, 210),
                      id = paste0("g", 1:12))
  by_hand <- data.frame(group = c(rep("a", 5), rep("b", 3)),
                        start = c(0, 20, 45, 70, 90, 0, 30, 200),
                        end = c(10, 30, 55, 80, 100, 10, 40, 210),
                        id = c("g1", "g2/g3", "g4", "g5", "g6/g7/g8", "g9/g10", "g11", "g12"))
  sets <- list(one = c("g1", "g2", "g3", "g4", "g6", "g7", "g9", "g10", "g11"),
               two = c("g2", "g5", "g8", "g12", "g9", "g11"))
  on_hand <- list(one = c("g1", "g2/g3", "g4", "g6/g7/g8", "g9/g10", "g11"),
                  two = c("g2/g3", "g5", "g6/g7/g8", "g12", "g9/g10", "g11"))
  for (null in c("population", "group")) {
    for (name in names(sets)) {
      got <- pair_test(sets[[name]], frame, 15, method = "resample", replicates = 199, null = null, seed = 3,
                       copies = "collapse", progress = FALSE)
      want <- pair_test(on_hand[[name]], by_hand, 15, method = "resample", replicates = 199, null = null, seed = 3,
                        progress = FALSE)
      for (field in c("statistic", "parameter", "estimate", "p.value", "null", "clusters")) {
        expect_identical(got[[field]], want[[field]], label = paste(null, name, field))
      }
    }
    got <- pair_scan(sets, frame, 15, method = "resample", replicates = 99, null = null, seed = 5, min_size = 3,
                     copies = "collapse", progress = FALSE)
    want <- pair_scan(on_hand, by_hand, 15, method = "resample", replicates = 99, null = null, seed = 5,
                      min_size = 3, progress = FALSE)
    expect_identical(unclass(got)[names(want)], unclass(want)[names(want)], label = null)
    expect_identical(attr(got, "merged"), 3L)
    expect_match(capture.output(print(got)), "copies collapsed: 3 members merged",
                 fixed = TRUE, all = FALSE)
  }
  # Keeping copies counts them as close pairs, as before.
  kept <- pair_test(sets$one, frame, 15, method = "resample", replicates = 9, seed = 3, progress = FALSE)
  expect_identical(kept$statistic[[1]], 4L)
  expect_error(pair_test(sets$one, frame, 15, copies = "merge"),
               "`copies` must be one of \"keep\", \"collapse\", not \"merge\".", fixed = TRUE,
               class = "quorvel_error")
  expect_error(pair_scan(sets, frame, 15, copies = NA), "`copies` must be one of",
               class = "quorvel_error")
  expect_error(pair_test(c("g6", "g7"), frame, 15, copies = "collapse"),
               "`items` must name at least 2 items of the population for a test once copies are collapsed, not 1.",
               fixed = TRUE, class = "quorvel_error")
})
