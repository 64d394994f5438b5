# Ids and row numbers: one rule for the items of a single-set function and
# the sets of a scan, numbers read as ids against numeric ids and as rows
# (with one message) against text ids, rows() to say so, errors for
# numbers that are neither; the names items are shown by.

# Ten items on two groups, 20 apart and 10 long (so neighbours 10 apart
# are close at gap 11), with Entrez-like numbers and symbols. Rows 1-3 are
# one cluster; none of the numbers is 1 or 2, and one is 100000, which
# as.character() writes as "1e+05".
id_frame <- function() {
  data.frame(chr = rep(c("chr1", "chr2"), each = 5),
             start = c(0, 20, 40, 200, 220, 0, 20, 300, 320, 900),
             end = c(10, 30, 50, 210, 230, 10, 30, 310, 330, 910),
             entrez = c(3198L, 3199L, 3200L, 17L, 5L, 42L, 100000L, 7L, 3L, 9L),
             symbol = paste0("S", 1:10))
}

test_that("numbers are ids against numeric ids and rows against text ids, with one message", {
  frame <- id_frame()
  by_entrez <- as_population(frame, id = "entrez")
  by_symbol <- as_population(frame, id = "symbol")
  no_ids <- as_population(frame[c("chr", "start", "end")])
  # Every case names rows 1-3 (2 pairs), rows 6-7 (1 pair) or fails.
  cases <- list(
    list(name = "integer ids", items = c(3198L, 3199L, 3200L), population = by_entrez, pairs = 2L),
    list(name = "double ids", items = c(3198, 3199, 3200), population = by_entrez, pairs = 2L),
    list(name = "ids as text", items = c("3198", "3199", "3200"), population = by_entrez,
         pairs = 2L),
    list(name = "ids as a factor", items = factor(c("3200", "3198", "3199")),
         population = by_entrez, pairs = 2L),
    list(name = "an id that as.character() writes with an exponent", items = c(42, 1e5),
         population = by_entrez, pairs = 1L),
    list(name = "explicit rows against numeric ids", items = rows(1:3), population = by_entrez,
         pairs = 2L),
    list(name = "symbols", items = c("S1", "S2", "S3"), population = by_symbol, pairs = 2L),
    list(name = "numbers against symbols", items = c(1, 2, 3), population = by_symbol,
         pairs = 2L, message = "`items` are numbers and the population's ids are not, so they are read as row numbers (1 to 10); give ids as text, or mark row numbers with `rows()` (see ?rows)."),
    list(name = "explicit rows against symbols", items = rows(c(1, 2, 3)),
         population = by_symbol, pairs = 2L),
    list(name = "numbers without ids", items = 6:7, population = no_ids, pairs = 1L),
    list(name = "numbers matching no numeric id", items = c(1, 2), population = by_entrez,
         error = "`items` match no id of the population; the first are \"1\", \"2\" (the population's ids are numbers, so numbers are read as ids; mark row numbers with `rows()`)."),
    list(name = "Entrez ids against symbols", items = c(3198L, 3199L), population = by_symbol,
         error = "`items` must be whole positions in 1..10 (the population size); position 1 holds 3198."),
    list(name = "explicit rows past the end", items = rows(c(1, 11)), population = by_entrez,
         error = "`items` must be whole positions in 1..10 (the population size); position 2 holds 11.")
  )
  for (case in cases) {
    run <- function() adjacent_pairs(case$items, case$population, gap_limit = 11)
    if (!is.null(case$error)) {
      expect_error(run(), case$error, fixed = TRUE, class = "quorvel_error", label = case$name)
    } else if (!is.null(case$message)) {
      expect_message(got <- run(), case$message, fixed = TRUE, class = "quorvel_message",
                     label = case$name)
      expect_identical(got, case$pairs, label = case$name)
    } else {
      expect_silent(got <- run())
      expect_identical(got, case$pairs, label = case$name)
    }
  }
  # The message comes once per call and names the function.
  caught <- tryCatch(pair_test(c(1, 2, 3), by_symbol, 11, method = "resample", replicates = 9, seed = 1,
                               progress = FALSE), message = identity)
  expect_identical(caught$call[[1]], as.name("pair_test"))
  expect_length(capture_messages(pair_clusters(c(1, 2, 3), by_symbol, 11)), 1L)
})

test_that("a scan reads numbers in sets by the same rule", {
  frame <- id_frame()
  by_entrez <- as_population(frame, id = "entrez")
  by_symbol <- as_population(frame, id = "symbol")
  scan <- function(sets, population) {
    pair_scan(sets, population, gap_limit = 11, method = "resample", replicates = 19, seed = 1, min_size = 2,
              progress = FALSE)
  }
  reference <- scan(list(a = c("S1", "S2", "S3"), b = c("S6", "S7", "S4")), by_symbol)
  same <- list(
    integer_ids = list(list(a = c(3198L, 3199L, 3200L), b = c(42L, 100000L, 17L)), by_entrez),
    text_ids = list(list(a = c("3198", "3199", "3200"), b = c("42", "100000", "17")),
                    by_entrez),
    explicit_rows = list(rows(list(a = 1:3, b = c(6, 7, 4))), by_entrez),
    mixed = list(list(a = rows(1:3), b = c(42, 1e5, 17)), by_entrez),
    long_integer_ids = list(data.frame(set = rep(c("a", "b"), each = 3),
                                       entrez_id = c(3198L, 3199L, 3200L, 42L, 100000L, 17L)),
                            by_entrez)
  )
  for (name in names(same)) {
    expect_silent(got <- scan(same[[name]][[1]], same[[name]][[2]]))
    expect_identical(got$observed, reference$observed, label = name)
    expect_identical(got$p_value, reference$p_value, label = name)
  }
  # Numbers against symbols are rows, said once for all sets.
  expect_identical(length(capture_messages(
    got <- scan(list(a = 1:3, b = c(6, 7, 4)), by_symbol))), 1L)
  expect_identical(got$p_value, reference$p_value)
  # Numbers that are neither: a row past the end or 0, ids that match none.
  cases <- list(
    list(sets = list(a = 1:3, b = c(6, 7, 25)), population = by_symbol,
         message = "`sets` must hold ids or whole row numbers from 1 to 10 (the population size; see ?rows); set \"b\" holds 25."),
    list(sets = rows(list(a = 0:2)), population = by_entrez,
         message = "`sets` must hold ids or whole row numbers from 1 to 10 (the population size; see ?rows); set \"a\" holds 0."),
    list(sets = list(a = c(1, 2), b = 4), population = by_entrez,
         message = "`sets` hold numbers that match no id of the population; its ids are numbers, so numbers are read as ids (mark row numbers with `rows()`; see ?rows); the first are \"1\", \"2\", \"4\".")
  )
  for (case in cases) {
    expect_error(scan(case$sets, case$population), case$message, fixed = TRUE,
                 class = "quorvel_error")
  }
  expect_error(rows("a"), "`x` must be a numeric vector of row numbers or a list of them, not \"a\".",
               fixed = TRUE, class = "quorvel_error")
  expect_error(rows(list(a = 1, b = "x")), "not \"x\".", fixed = TRUE, class = "quorvel_error")
})

test_that("items are named by labels when the population has them, else ids or rows", {
  frame <- id_frame()
  population <- as_population(frame, id = "entrez")
  positions <- population$position[c(1, 7, 10)]
  expect_identical(Quorvel:::item_labels_or_ids(positions, population), c("3198", "100000", "9"))
  population$label <- frame$symbol[population$row]
  population$label[population$position[7]] <- NA
  expect_identical(Quorvel:::item_labels_or_ids(positions, population), c("S1", "100000", "S10"))
  bare <- as_population(frame[c("chr", "start", "end")])
  expect_identical(Quorvel:::item_labels_or_ids(bare$position[c(2, 9)], bare), c("2", "9"))
})
