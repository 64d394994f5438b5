# Ids and row numbers: one rule for the items of a single-set function and
# the sets of a scan: ids matched against the population's keys (numbers
# against its numeric keys), row numbers only through rows() or for a
# population without ids, errors for numbers that are neither; the names
# items are shown by.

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

test_that("numbers are ids against numeric ids and never rows unless marked", {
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
         error = "`items` are numbers, but none of the population's keys holds numbers (its keys: `symbol`); give ids as text, or mark row numbers with `rows()` (see ?rows)."),
    list(name = "explicit rows against symbols", items = rows(c(1, 2, 3)),
         population = by_symbol, pairs = 2L),
    list(name = "numbers without ids", items = 6:7, population = no_ids, pairs = 1L),
    list(name = "numbers matching no numeric id", items = c(1, 2), population = by_entrez,
         error = "`items` match no id of the population (its keys: `entrez` (numbers), `symbol`); the first are \"1\", \"2\"; numbers are matched against the keys that hold numbers, or mark row numbers with `rows()` (see ?rows)."),
    list(name = "Entrez ids against symbols", items = c(3198L, 3199L), population = by_symbol,
         error = "`items` are numbers, but none of the population's keys holds numbers"),
    list(name = "a fraction against numeric ids", items = c(3198, 2.5), population = by_entrez,
         error = "`items` must hold whole numbers (ids, or row numbers marked with `rows()`); position 2 holds 2.5."),
    list(name = "ids marked as rows", items = rows(c(3198, 3199)), population = by_entrez,
         error = "`items` must be whole positions in 1..10 (the population size); position 1 holds 3198 (these are ids of the population: give them without `rows()`)."),
    list(name = "explicit rows past the end", items = rows(c(1, 11)), population = by_entrez,
         error = "`items` must be whole positions in 1..10 (the population size); position 2 holds 11.")
  )
  for (case in cases) {
    run <- function() adjacent_pairs(case$items, case$population, gap_limit = 11)
    if (!is.null(case$error)) {
      expect_error(run(), case$error, fixed = TRUE, class = "quorvel_error", label = case$name)
    } else {
      expect_silent(got <- run())
      expect_identical(got, case$pairs, label = case$name)
    }
  }
  # The error names the function the user called.
  caught <- tryCatch(pair_test(c(1, 2, 3), by_symbol, 11), error = identity)
  expect_s3_class(caught, "quorvel_error_items")
  expect_identical(caught$call[[1]], as.name("pair_test"))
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
  # Numbers that are no ids: against symbols, a row past the end or 0, ids
  # that match none.
  cases <- list(
    list(sets = list(a = 1:3, b = c(6, 7, 4)), population = by_symbol,
         message = "`sets` are numbers, but none of the population's keys holds numbers (its keys: `symbol`); give ids as text, or mark row numbers with `rows()` (see ?rows)."),
    list(sets = rows(list(a = 1:3, b = c(6, 7, 25))), population = by_symbol,
         message = "`sets` must hold ids or whole row numbers from 1 to 10 (the population size; see ?rows); set \"b\" holds 25."),
    list(sets = rows(list(a = 0:2)), population = by_entrez,
         message = "`sets` must hold ids or whole row numbers from 1 to 10 (the population size; see ?rows); set \"a\" holds 0."),
    list(sets = list(a = c(1, 2), b = 4), population = by_entrez,
         message = "`sets` hold numbers that match no id of the population (its keys: `entrez` (numbers), `symbol`); numbers are matched against the keys that hold numbers, or mark row numbers with `rows()` (see ?rows); the first are \"1\", \"2\", \"4\".")
  )
  for (case in cases) {
    expect_error(scan(case$sets, case$population), case$message, fixed = TRUE,
                 class = "quorvel_error")
  }
  expect_error(rows("a"), "`rows()` marks row numbers, and `x` holds text (\"a\"), which names items by id: give ids without `rows()`.",
               fixed = TRUE, class = "quorvel_error_items")
  expect_error(rows(list(a = 1, b = "x")), "holds text (\"x\")", fixed = TRUE,
               class = "quorvel_error_items")
  expect_error(rows(list(a = 1, b = TRUE)), "not TRUE.", fixed = TRUE, class = "quorvel_error")
})

test_that("numeric ids up to 2^53 match; larger ones are refused as too large to hold", {
  # Ids past 10^15, as some databases number genes, held as doubles.
  frame <- id_frame()
  frame$big <- c(2^53 - 1, 2^53 - 2, 2^53, 1e15, 1e15 + 1, 123456789012345, 5, 6, 7, 8)
  population <- as_population(frame, id = "big")
  cases <- list(
    list(name = "doubles at 2^53 - 1", items = c(2^53 - 1, 2^53 - 2, 2^53), pairs = 2L),
    list(name = "the same as text",
         items = c("9007199254740991", "9007199254740990", "9007199254740992"), pairs = 2L),
    list(name = "just past 10^15", items = c(1e15, 1e15 + 1), pairs = 1L)
  )
  for (case in cases) {
    expect_identical(adjacent_pairs(case$items, population, 11), case$pairs, label = case$name)
  }
  scan <- pair_scan(list(a = c(2^53 - 1, 2^53 - 2, 2^53)), population, 11, min_size = 2)
  expect_identical(scan$observed, 2L)
  # Past 2^53 a double stands for several ids: refused, as ids of a column
  # and as ids given.
  frame$big[4] <- 2^53 + 2
  expect_error(as_population(frame, id = "big"),
               paste0("`big` holds numbers as ids, and row 4 holds 9007199254740994, too ",
                      "large to be held exactly as a number (past 2^53, 9007199254740992)"),
               fixed = TRUE, class = "quorvel_error_population")
  too_large <- paste0("hold 9007199254740994, too large for an id given as a number: past 2^53 ",
                      "(9007199254740992) numbers are not held exactly; give ids as text.")
  expect_error(adjacent_pairs(c(2^53 - 1, 2^53 + 2), population, 11),
               paste("`items`", too_large), fixed = TRUE, class = "quorvel_error_items")
  expect_error(pair_scan(list(a = 5:6, b = c(2^53 - 1, 2^53 + 2)), population, 11, min_size = 2),
               paste("`sets` (set \"b\")", too_large), fixed = TRUE, class = "quorvel_error_items")
})

test_that("a population keeps every id column as a key, and results say which matched", {
  frame <- id_frame()
  names(frame)[names(frame) == "entrez"] <- "entrez_id"
  frame$gene_name <- rep(c("x", "y"), 5)
  population <- as_population(frame)
  # Symbols come first among the usual id columns; gene_name repeats, so it
  # is no key.
  expect_identical(names(population$keys), c("symbol", "entrez_id"))
  expect_identical(population$id, population$keys$symbol)
  cases <- list(
    list(items = c("S1", "S2", "S3"), pairs = 2, key = NULL),
    list(items = c(3198, 3199, 3200), pairs = 2, key = "entrez_id"),
    list(items = c(3200L, 3198L, 3199L), pairs = 2, key = "entrez_id"),
    list(items = factor(c("3198", "3199", "3200")), pairs = 2, key = "entrez_id"),
    list(items = c(42, 1e5), pairs = 1, key = "entrez_id"),
    list(items = rows(c(6, 7)), pairs = 1, key = NULL)
  )
  for (case in cases) {
    label <- toString(case$items)
    test <- pair_test(case$items, population, 11)
    expect_identical(unname(test$statistic), as.integer(case$pairs), label = label)
    expect_identical(test$matched_key, case$key, label = label)
    printed <- capture.output(print(test))
    expect_identical(any(grepl("ids matched by the population's key `entrez_id`", printed,
                               fixed = TRUE)), !is.null(case$key), label = label)
    expect_identical(adjacent_pairs(case$items, population, 11), as.integer(case$pairs),
                     label = label)
  }
  # A scan chooses the key per set and says which matched.
  scan <- pair_scan(list(a = c("S1", "S2", "S3"), b = c(42, 1e5, 17)), population, 11,
                    min_size = 2)
  expect_identical(scan$observed, c(2L, 1L))
  expect_identical(attr(scan, "matched_key"), "entrez_id")
  expect_match(capture.output(print(scan)), "ids matched by the population's key `entrez_id`",
               fixed = TRUE, all = FALSE)
  expect_null(attr(pair_scan(list(a = c("S1", "S2")), population, 11, min_size = 2),
                   "matched_key"))
  # Bad input: two keys in one set, numbers beside text, a numeric key
  # with fractions.
  expect_error(adjacent_pairs(c("S1", "S2", "3200"), population, 11),
               "`items` mix ids of two keys: 2 match `symbol` and \"3200\" matches `entrez_id`; give the ids of one key.",
               fixed = TRUE, class = "quorvel_error_items")
  expect_error(pair_scan(list(a = c("S1", "S2"), b = c("S6", "42")), population, 11,
                         min_size = 2),
               "`sets` (set \"b\") mix ids of two keys", fixed = TRUE,
               class = "quorvel_error_items")
  expect_error(adjacent_pairs(list(3198, "S2"), population, 11),
               "`items` mix numbers and text (3198 and \"S2\")", fixed = TRUE,
               class = "quorvel_error_items")
  frame$entrez_id <- frame$entrez_id + c(0, 0.5)
  expect_error(as_population(frame),
               "`entrez_id` holds numbers as ids, so they must be whole numbers; row 2 holds 3199.5",
               fixed = TRUE, class = "quorvel_error_population")
})

test_that("Entrez ids as numbers test the HOX genes of human_genes, not rows", {
  genome <- as_population(human_genes)
  hox <- human_genes$entrez_id[human_genes$symbol %in% gene_families$HOX]
  by_symbol <- pair_test(gene_families$HOX, genome, 50000)
  for (items in list(hox, as.double(hox), as.character(hox))) {
    test <- pair_test(items, genome, 50000)
    expect_identical(unname(test$statistic), 34L)
    expect_equal(test$p.value, 2.7016239614021e-83, tolerance = 1e-9)
    expect_identical(test$p.value, by_symbol$p.value)
    expect_identical(test$matched_key, "entrez_id")
  }
  expect_null(by_symbol$matched_key)
  # The rows those numbers would name, had they been rows, are another set.
  expect_false(identical(adjacent_pairs(rows(hox[hox <= nrow(human_genes)]), genome, 50000),
                         34L))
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
