# Bad input to the user-facing functions: one clear error per case, naming the
# argument, of class quorvel_error with the user's call, and the valid
# variant of each call stays silent.

pop <- data.frame(group = c("a", "a", "b"), start = c(0L, 20L, 40L), end = c(10L, 30L, 50L))
with_column <- function(name, value) {
  frame <- pop
  frame[[name]] <- value
  frame
}

bad_input <- list(
  list(call = quote(adjacent_pairs(1:2, with_column("group", I(list(1, 2, 3))), 10)),
       kind = "population",
       message = "`group` must be a vector of group codes (integer, factor or character), not an object of class \"AsIs\"."),
  list(call = quote(adjacent_pairs(1:2, with_column("group", c("a", NA, "b")), 10)),
       kind = "population",
       message = "`group` must not contain missing values; found 1, the first at row 2."),
  list(call = quote(adjacent_pairs(1:2, pop[0, ], 10)), kind = "population",
       message = "`x` must hold at least one item, not 0."),
  list(call = quote(adjacent_pairs(1:2, with_column("end", c(10, NA, 50)), 10)),
       kind = "population",
       message = "`end` must not contain missing values; found 1, the first at row 2."),
  list(call = quote(adjacent_pairs(1:2, with_column("start", c(1.5, 20, 40)), 10)),
       kind = "population", message = "`start` must hold whole numbers; row 1 holds 1.5."),
  list(call = quote(adjacent_pairs(1:2, with_column("end", c(10, 30, 3e9)), 10)),
       kind = "population", message = "`end` must be at most 2147483647; row 3 holds 3e+09."),
  list(call = quote(adjacent_pairs(1:2, with_column("start", c("0", "20", "40")), 10)),
       kind = "population",
       message = "`start` must be a numeric vector of coordinates, not a character vector of length 3."),
  list(call = quote(adjacent_pairs(1:2, with_column("start", c(0, -20, 40)), 10)),
       kind = "population",
       message = "`start` must not be negative; row 2 holds -20 (strand-signed locations, as some annotations give them, need abs())."),
  list(call = quote(adjacent_pairs(1:2, with_column("end", c(10, 15, 50)), 10)),
       kind = "population",
       message = "`start` must be at most `end` on every row; row 2 starts at 20 and ends at 15."),
  list(call = quote(adjacent_pairs(1:2, pop[c("group", "end")], 10)), kind = "population",
       message = "`x` must have a start column (one of `start`, `chromStart`, `txStart`, or name it with `start`); its columns are `group`, `end`."),
  list(call = quote(adjacent_pairs(1:2, data.frame(a = 1, b = 2), 10)), kind = "population",
       message = "`x` must have a group column (one of `group`, `chr`, `chrom`, `chromosome`, `seqnames`, `seqid`, or name it with `group`); its columns are `a`, `b`."),
  list(call = quote(as_population(pop, start = "from")), kind = "population",
       message = "`start` names the column `from`, which `x` does not have; its columns are `group`, `start`, `end`."),
  list(call = quote(as_population(pop, group = 1)),
       message = "`group` must be a column name (a single string), not 1."),
  list(call = quote(as_population(list(1, 2))), kind = "population",
       message = "`x` must have a group column (one of `group`, `chr`, `chrom`, `chromosome`, `seqnames`, `seqid`, or name it with `group`); its columns are `X1`, `X2`."),
  list(call = quote(as_population(new.env())), kind = "population",
       message = "`x` must be a data frame, a GRanges or the path of a BED file, not an object of class \"environment\"."),
  list(call = quote(as_population(mean)), kind = "population",
       message = "`x` must be a data frame, a GRanges or the path of a BED file, not a function."),
  list(call = quote(as_population(with_column("id", c("x", "y", "x")))), kind = "population",
       message = "`id` must hold unique ids; \"x\" is on rows 1 and 3 (choose another column with `id`, or `id = NA` for none)."),
  list(call = quote(adjacent_pairs(c(1, 1), pop, gap_limit = 10)),
       message = "`items` must not contain duplicates; item 1 appears more than once."),
  list(call = quote(adjacent_pairs(c(1, 4), pop, gap_limit = 10)),
       message = "`items` must be whole positions in 1..3 (the population size); position 2 holds 4."),
  list(call = quote(adjacent_pairs(c(0, 2), pop, gap_limit = 10)),
       message = "`items` must be whole positions in 1..3 (the population size); position 1 holds 0."),
  list(call = quote(adjacent_pairs(c(1, 2.5), pop, gap_limit = 10)),
       message = "`items` must be whole positions in 1..3 (the population size); position 2 holds 2.5."),
  list(call = quote(adjacent_pairs(c(1, NA), pop, gap_limit = 10)),
       message = "`items` must not contain missing values; found 1, the first at position 2."),
  list(call = quote(adjacent_pairs(list(1, 2), pop, gap_limit = 10)),
       message = "`items` must be row numbers or ids, not a list of length 2."),
  list(call = quote(adjacent_pairs(c("a", "b"), pop, gap_limit = 10)), kind = "items",
       message = "`items` are ids, but the population has none; give `as_population()` its `id` column, or use row numbers."),
  list(call = quote(adjacent_pairs(c("p", "q"), with_column("id", c("x", "y", "z")), 10)),
       kind = "items", message = "`items` match no id of the population (its keys: `id`); the first are \"p\", \"q\"."),
  list(call = quote(pair_test(c("x", "p"), with_column("id", c("x", "y", "z")), 10)),
       kind = "items",
       message = "`items` must name at least 2 items of the population for a test, not 1 (dropped 1 of 2 `items`: 1 not in the population (\"p\"))."),
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = "10")),
       message = "`gap_limit` must be a single whole number, not \"10\"."),
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = c(10, 20))),
       message = "`gap_limit` must be a single whole number, not a numeric vector of length 2."),
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = 1e16)),
       message = "`gap_limit` must be at most 2^53 (9007199254740992), not 10000000000000000."),
  list(call = quote(resample_pairs(pop, sample_size = 4, replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be between 0 and the population size (3), not 4."),
  list(call = quote(resample_pairs(pop, sample_size = -1, replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be between 0 and the population size (3), not -1."),
  list(call = quote(resample_pairs(pop, c(a = 3), replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be between 0 and the size of each group; it asks for 3 items of group \"a\", which holds 2."),
  list(call = quote(resample_pairs(pop, c(a = 1, c = 1), replicates = 5, gap_limit = 10)),
       message = "`sample_size` names groups the population does not have: \"c\"."),
  list(call = quote(resample_pairs(pop, c(1, 1), replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be a single whole number or whole numbers named by group, not a numeric vector of length 2."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 1.5, gap_limit = 10)),
       message = "`replicates` must be a single whole number, not 1.5."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = NA, gap_limit = 10)),
       message = "`replicates` must be a single whole number, not NA."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = -3, gap_limit = 10)),
       message = "`replicates` must be at least 0, not -3."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   generator = "mersenne")),
       message = paste("`generator` must be one of \"lecuyer\", \"subtractive\", \"clock\",",
                       "not \"mersenne\".")),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   seed = 3, generator = "clock")),
       message = "`seed` must be NULL with the clock generator, which seeds itself from the clock, not 3."),
  list(call = quote(resample_pairs(pop, c(a = 1, b = 1), replicates = 5, gap_limit = 10,
                                   generator = "clock")),
       message = "`sample_size` must be a single number with the clock generator, which reseeds at every call and so can't draw group by group; use the subtractive generator."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   seed = -2.5)),
       message = "`seed` must be a single whole number, not -2.5."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   seed = 0)),
       message = "`seed` must be a non-zero whole number, not 0."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   progress = NA)),
       message = "`progress` must be TRUE or FALSE, not NA."),
  list(call = quote(pair_test(1:2, pop, gap_limit = 10, method = "resample", replicates = 0)),
       message = "`replicates` must be at least 1, not 0."),
  list(call = quote(pair_test(1:2, pop, gap_limit = 10, method = "resample", replicates = 9,
                              alternative = "bigger")),
       message = "`alternative` must be one of \"greater\", \"less\", \"two.sided\", not \"bigger\"."),
  list(call = quote(pair_test(1:2, pop, gap_limit = 10, method = "resample", replicates = 9, null = "chromosome")),
       message = "`null` must be one of \"population\", \"group\", \"region\", not \"chromosome\"."),
  list(call = quote(expected_pairs(pop, 2, gap_limit = NULL)),
       message = "`gap_limit` must be a single whole number, not NULL."),
  list(call = quote(adjacent_pairs(1:2, with_column("group", c("a", "", "b")), 10)),
       kind = "population",
       message = "`group` must hold group names that are not empty; row 2 holds \"\"."),
  list(call = quote(as_population(with_column("group", factor(c("a", " ", "b"))))),
       kind = "population",
       message = "`group` must hold group names that are not empty; row 2 holds \" \"."),
  list(call = quote(as_population(with_column("chromStart", c(2147483647, 1, 2)),
                                  start = "chromStart")),
       kind = "population",
       message = "`chromStart` must be below 2147483647 (it counts from 0); row 1 holds 2147483647."),
  list(call = quote(as_population(pop, label = "symbol")), kind = "population",
       message = "`label` names the column `symbol`, which `x` does not have; its columns are `group`, `start`, `end`."),
  list(call = quote(as_population(pop, label = 2)),
       message = "`label` must be a column name (a single string), not 2."),
  list(call = quote(as_population(pop, genome = 38)),
       message = "`genome` must be a genome build (a single string such as \"GRCh38\"), not 38."),
  list(call = quote(as_population(pop, seqlengths = c(100, 200))),
       message = "`seqlengths` must be chromosome lengths, a numeric vector named by group, not a numeric vector of length 2."),
  list(call = quote(as_population(pop, seqlengths = c(a = 100, b = 0.5))),
       message = "`seqlengths` must hold whole numbers from 1 to 2147483647 (or NA); the length of \"b\" is 0.5."),
  list(call = quote(as_population(pop, seqlengths = c(a = 100, b = 45))),
       kind = "population",
       message = "`end` must be within the length of its chromosome; row 3 ends at 50 on b, which is 45 long."),
  list(call = quote(pair_clusters(1:2, pop, gap_limit = NA)),
       message = "`gap_limit` must be a single whole number, not NA."),
  list(call = quote(gap_profile(1:2, pop, c(10, NA))),
       message = "`gap_limits` must hold whole numbers; found NA at position 2."),
  list(call = quote(scan_profile(list(s = 1:3), pop, c(10, 20), min_size = 4, max_size = 3)),
       message = "`min_size` must be at most `max_size` (3), not 4."),
  list(call = quote(pair_scan(list(s = 1:3), pop, 10, min_size = 1)),
       message = "`min_size` must be at least 2, not 1."),
  list(call = quote(pair_scan(list(s = 1:3), pop, 10, method = "bootstrap")),
       message = "`method` must be one of \"exact\", \"resample\", not \"bootstrap\"."),
  list(call = quote(pair_scan(42, pop, 10)),
       message = "`sets` must be a named list of sets or a data frame with one row per member, not 42."),
  list(call = quote(pair_test(1:3, pop, 10, copies = "merge")),
       message = "`copies` must be one of \"keep\", \"collapse\", not \"merge\"."),
  list(call = quote(scan_loci(pop)),
       message = "`scan` must be a result of `pair_scan()`, not a data frame with 3 rows."),
  list(call = quote(scan_loci(scan, p_adjusted = 2)),
       message = "`p_adjusted` must be a single number above 0 and at most 1, not 2."),
  list(call = quote(as_granges(scan)),
       message = "`x` must be a test, its clusters or the loci of a scan, not a scan; take its loci first: `as_granges(scan_loci(x))`."),
  list(call = quote(as_granges(42)),
       message = "`x` must be a test, its clusters or the loci of a scan, not 42."),
  list(call = quote(as_granges(data.frame(a = 1))),
       message = "`x` must have the columns of a test's clusters (`group`, `start`, `end`); it lacks `group`, `start`, `end`."),
  list(call = quote(write_bed(test, 42)),
       message = "`file` must be the path of a file to write, not 42."),
  list(call = quote(rows(list(1, "a"))), kind = "items",
       message = "`rows()` marks row numbers, and `x` holds text (\"a\"), which names items by id: give ids without `rows()`."),
  list(call = quote(rows(TRUE)),
       message = "`x` must be a numeric vector of row numbers or a list of them, not TRUE."),
  list(call = quote(print(scan, n = -1)), message = "`n` must be at least 0, not -1."),
  list(call = quote(as.data.frame(scan, sep = 1)), message = "`sep` must be a single string, not 1."),
  list(call = quote(as.data.frame(scan, list_columns = NA)),
       message = "`list_columns` must be TRUE or FALSE, not NA."),
  list(call = quote(plot(lonely, which = "clusters")), kind = "items",
       message = "`x` has no cluster to draw: no two items of the set are close."),
  list(call = quote(plot(test, which = "x")),
       message = "`which` must be one of \"null\", \"genome\", \"clusters\", not \"x\"."),
  list(call = quote(plot(scan, level = 2)),
       message = "`level` must be a single number above 0 and at most 1, not 2."),
  list(call = quote(plot(scan, labels = -1)),
       message = "`labels` must be at least 0, not -1.")
)
test <- pair_test(1:3, pop, 10, method = "resample", replicates = 9, seed = 1, progress = FALSE)
lonely <- suppressMessages(pair_test(1:2, pop, 9))
scan <- pair_scan(list(s = 1:3), pop, 10, method = "resample", replicates = 9, seed = 1, progress = FALSE,
                  min_size = 2)

test_that("each bad argument gives one clear, classed error with the user's call", {
  for (case in bad_input) {
    label <- deparse1(case$call)
    error <- tryCatch(eval(case$call), error = identity)
    kind <- if (is.null(case$kind)) "argument" else case$kind
    expect_s3_class(error, c(paste0("quorvel_error_", kind),
                             "quorvel_error"))
    expect_identical(conditionMessage(error), case$message, label = label)
    expect_identical(conditionCall(error)[[1]], case$call[[1]], label = label)
  }
})

test_that("errors raised in methods carry the call the user typed", {
  cases <- list(quote(plot(test, which = "x")), quote(plot(scan, level = 2)),
                quote(plot(scan, labels = NA)))
  for (call in cases) {
    error <- tryCatch(eval(call), error = identity)
    expect_identical(conditionCall(error), call, label = deparse1(call))
  }
  # check_count() inside a method: a count of rows, as print(n = ) takes.
  show <- function(x, n) Quorvel:::check_count(n, "n", 0)
  expect_error(show(scan, -1), "`n` must be at least 0, not -1.", fixed = TRUE,
               class = "quorvel_error")
  expect_error(show(scan, NA), "`n` must be a single whole number, not NA.", fixed = TRUE)
  # A check given no call reports its caller's, however deep the message is made.
  outer <- function(x) Quorvel:::check_flag(x, "x")
  expect_identical(conditionCall(tryCatch(outer(1), error = identity)), quote(outer(1)))
})

test_that("allocation failures become one classed error saying how much and why", {
  check <- function(expr, ...) {
    tryCatch(Quorvel:::with_allocation_check(expr, "the counts of 2147483647 replicates",
                                             ...), error = identity)
  }
  cases <- list(
    list(error = quote(stop("cannot allocate vector of size 8.0 Gb")), bytes = NULL,
         message = "Can't allocate 8.0 GiB for the counts of 2147483647 replicates; R reports: cannot allocate vector of size 8.0 Gb. Ask for less, or run on a machine with more memory."),
    list(error = quote(stop("'R_Calloc' could not allocate memory (2147483647 of 4 bytes)")),
         bytes = 4 * 2147483647,
         message = "Can't allocate 8.0 GiB for the counts of 2147483647 replicates; R reports: 'R_Calloc' could not allocate memory (2147483647 of 4 bytes). Ask for less, or run on a machine with more memory."),
    list(error = quote(numeric(2^50)), bytes = NULL,
         message = "Can't allocate 8.0 PiB for the counts")
  )
  for (case in cases) {
    error <- check(eval(case$error), bytes = case$bytes)
    expect_s3_class(error, c("quorvel_error_memory", "quorvel_error"))
    expect_true(startsWith(conditionMessage(error), case$message),
                label = conditionMessage(error))
  }
  # Other errors pass unchanged, and values through.
  other <- check(stop("something else"))
  expect_identical(conditionMessage(other), "something else")
  expect_false(inherits(other, "quorvel_error"))
  expect_identical(check(1:3), 1:3)
})

test_that("byte sizes are written in powers of 1024, up to pebibytes", {
  cases <- data.frame(
    bytes = c(0, 512, 1023, 1024, 1536, 7629.4 * 2^20, 2^50, 2^60),
    text = c("0 bytes", "512 bytes", "1023 bytes", "1.0 KiB", "1.5 KiB", "7.5 GiB", "1.0 PiB",
             "1024.0 PiB"))
  for (i in seq_len(nrow(cases))) {
    expect_identical(Quorvel:::format_bytes(cases$bytes[i]), cases$text[i],
                     label = cases$text[i])
  }
})

test_that("resample_pairs() reports a counts vector it can't allocate", {
  skip_on_os("windows")
  # A child R with 2 GB of address space can't hold 2^31 - 1 counts (8 GB).
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(Quorvel)",
    "e <- tryCatch(resample_pairs(genes, 5, 2^31 - 1, 10, seed = 1), error = identity)",
    "cat(class(e)[1], conditionMessage(e), deparse(conditionCall(e)), sep = '\\n')"
  ), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  out <- suppressWarnings(system2("sh", c("-c", shQuote(paste(
    "ulimit -v 2000000;", shQuote(rscript), shQuote(script)))), stdout = TRUE,
    stderr = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":"))))
  expect_identical(out[1], "quorvel_error_memory", label = paste(out, collapse = " / "))
  expect_match(out[2], "^Can't allocate 8.0 GiB for the counts of 2147483647 replicates; ")
  expect_match(out[3], "^resample_pairs\\(genes")
})

test_that("the valid variants of those calls are silent", {
  valid <- list(
    quote(adjacent_pairs(1:2, pop, 10)),
    quote(adjacent_pairs(c(3, 1), pop, gap_limit = 10)),
    quote(adjacent_pairs(2, pop, gap_limit = 0)),
    quote(adjacent_pairs(1:3, pop, gap_limit = 2^53)),
    quote(adjacent_pairs(1:2, with_column("group", factor(pop$group)), 10)),
    quote(adjacent_pairs(c("x", "z"), with_column("id", c("x", "y", "z")), 10)),
    quote(as_population(with_column("id", c("x", NA, NA)))),
    quote(resample_pairs(pop, sample_size = 3, replicates = 5, gap_limit = 10, seed = -1)),
    quote(resample_pairs(pop, c(a = 2, b = 1), replicates = 5, gap_limit = 10, seed = 9)),
    quote(resample_pairs(pop, sample_size = 0, replicates = 0, gap_limit = 10)),
    quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                         generator = "clock")),
    # At a gap limit of 11 the null can give a pair, so the set is testable.
    quote(pair_test(1:2, pop, gap_limit = 11, method = "resample", replicates = 9,
                    alternative = "less", progress = FALSE))
  )
  for (call in valid) expect_silent(eval(call))
})

test_that("bad gap limits are refused alike by every function that takes one", {
  # Each entry point with the gap limit left to fill in, and its argument's
  # name; the profiles take several limits, the others one.
  entries <- list(
    adjacent_pairs = list(arg = "gap_limit", run = function(g) adjacent_pairs(1:3, pop, g)),
    pair_clusters = list(arg = "gap_limit", run = function(g) pair_clusters(1:3, pop, g)),
    pair_test = list(arg = "gap_limit",
                     run = function(g) pair_test(1:3, pop, g, replicates = 9, seed = 1)),
    pair_scan = list(arg = "gap_limit",
                     run = function(g) pair_scan(list(s = 1:3), pop, g, min_size = 2,
                                                 replicates = 9, seed = 1)),
    gap_profile = list(arg = "gap_limits",
                       run = function(g) gap_profile(1:3, pop, g, replicates = 9, seed = 1)),
    scan_profile = list(arg = "gap_limits",
                        run = function(g) scan_profile(list(s = 1:3), pop, g, min_size = 2,
                                                       replicates = 9, seed = 1)),
    resample_pairs = list(arg = "gap_limit",
                          run = function(g) resample_pairs(pop, 2, 5, g, seed = 1)),
    expected_pairs = list(arg = "gap_limit", run = function(g) expected_pairs(pop, 2, g))
  )
  # What follows "`<arg>` must " in the message, alone and among others.
  bad <- list(
    list(name = "negative", limit = -1, message = "be at least 0, not -1."),
    list(name = "negative in a vector", limit = c(50e3, -1),
         message = "be at least 0; found -1 at position 2."),
    list(name = "NA", limit = NA_real_, message = "be a (single|vector of) whole number"),
    list(name = "NA in a vector", limit = c(50e3, NA),
         message = "hold whole numbers; found NA at position 2."),
    list(name = "Inf", limit = Inf, message = "be a (single|vector of) whole numbers?, not Inf."),
    list(name = "fraction", limit = 1.5, message = "be a (single|vector of) whole numbers?, not 1.5."),
    list(name = "past 2^53", limit = 2^53 + 2,
         message = "be at most 2\\^53 \\(9007199254740992\\), not 9007199254740994."),
    list(name = "past 2^53 in a vector", limit = c(2^53, 2^53 + 2),
         message = "be at most 2\\^53 \\(9007199254740992\\); found 9007199254740994 at position 2.")
  )
  for (entry in names(entries)) {
    arg <- entries[[entry]]$arg
    for (case in bad) {
      label <- paste(entry, case$name)
      error <- tryCatch(entries[[entry]]$run(case$limit), error = identity)
      expect_s3_class(error, "quorvel_error_argument")
      expect_match(conditionMessage(error), paste0("^`", arg, "` must ", case$message),
                   label = label)
      expect_identical(conditionCall(error)[[1]], as.name(entry), label = label)
    }
    # The valid variants: 0, a whole chromosome and more, and the largest.
    limits <- if (arg == "gap_limits") list(c(0, 3e9, 2^53)) else list(0, 3e9, 2^53)
    for (limit in limits) {
      expect_no_error(suppressMessages(entries[[entry]]$run(limit)),
                      message = paste(entry, toString(limit)))
    }
  }
})

test_that("choices match partially, as match.arg does", {
  run <- function(...) pair_test(1:3, pop, 10, method = "resample", replicates = 9, seed = 1, progress = FALSE, ...)
  expect_identical(run(alternative = "g")$alternative, "greater")
  expect_identical(run(alternative = "two")$alternative, "two.sided")
  expect_identical(run(null = "gr")$null_type, "group")
  expect_error(run(alternative = ""), "`alternative` must be one of", class = "quorvel_error")
})

test_that("values are described as R users name them", {
  cases <- list(
    list(value = 1:3, shown = "an integer vector of length 3"),
    list(value = c(1.5, 2), shown = "a numeric vector of length 2"),
    list(value = c(TRUE, FALSE), shown = "a logical vector of length 2"),
    list(value = letters, shown = "a character vector of length 26"),
    list(value = mean, shown = "a function"),
    list(value = matrix(1:6, 2), shown = "a matrix with 2 rows and 3 columns"),
    list(value = data.frame(a = 1:2), shown = "a data frame with 2 rows"),
    list(value = data.frame(a = 1), shown = "a data frame with 1 row"),
    list(value = factor(c("a", "b")), shown = "a factor of length 2"),
    list(value = list(1), shown = "a list of length 1"),
    list(value = "a", shown = "\"a\""),
    list(value = NA, shown = "NA"),
    list(value = 2.5, shown = "2.5"),
    list(value = NULL, shown = "NULL"),
    list(value = Sys.Date(), shown = "an object of class \"Date\"")
  )
  for (case in cases) {
    expect_identical(Quorvel:::describe(case$value), case$shown, label = case$shown)
  }
})

test_that("dropped ids give one warning naming how many and the first few", {
  frame <- with_column("id", c("x", "y", "z"))
  expect_warning(
    got <- adjacent_pairs(c("x", "q", "y", "x", "r", "s", "t"), frame, 100),
    "Dropped 5 of 7 `items`: 4 not in the population (\"q\", \"r\", \"s\", ...) and 1 repeated (\"x\").",
    fixed = TRUE, class = "quorvel_warning"
  )
  expect_identical(got, adjacent_pairs(rows(1:2), frame, 100))
})

test_that("an error raised helpers deep carries the call of the function the user called", {
  bad_start <- with_column("start", c(0, -20, 40))
  ids <- with_column("id", c("x", "y", "z"))
  loci <- suppressMessages(scan_loci(scan))
  # Each fails below the function itself: in the population's column checks,
  # the id matching, the profile over several gap limits, the engine's
  # thread option, reading a file, or a method's drawing helpers.
  cases <- list(
    quote(adjacent_pairs(1:2, bad_start, 10)),
    quote(pair_clusters(c("p", "q"), ids, 10)),
    quote(expected_pairs(bad_start, 2, 10)),
    quote(resample_pairs(bad_start, 2, 5, 10)),
    quote(pair_test(1:2, bad_start, 10)),
    quote(pair_test(1:2, bad_start, c(10, 20))),
    quote(gap_profile(c("p", "q"), ids, c(10, 20))),
    quote(pair_scan(list(s = 1:3), bad_start, 10)),
    quote(pair_scan(list(s = 1:3), bad_start, c(10, 20))),
    quote(scan_profile(list(s = c("p", "q")), ids, c(10, 20), min_size = 2)),
    quote(pair_scan(list(s = 1:3), pop, 10, method = "resample", replicates = 9,
                    progress = FALSE, min_size = 2)),
    quote(as_population(file.path(tempdir(), "no-such-file.bed"))),
    quote(as_granges(scan)),
    quote(as_granges(data.frame(a = 1), population = bad_start)),
    quote(write_bed(data.frame(a = 1), tempfile())),
    quote(rows(c("x", "y"))),
    quote(scan_loci(scan, p_adjusted = 2)),
    quote(print(scan, n = -1)),
    quote(print(loci, n = -1)),
    quote(plot(loci, top = 0)),
    quote(as.data.frame(scan, sep = 1)),
    quote(plot(lonely, which = "clusters"))
  )
  # A bad thread option fails only where the scan's null runs, in the engine.
  withr::local_options(quorvel.threads = 0)
  for (call in cases) {
    error <- tryCatch(eval(call), error = identity)
    expect_s3_class(error, "quorvel_error")
    expect_identical(conditionCall(error), call, label = deparse1(call))
  }
})

test_that("the messages a call gives are classed, worded and carry the user's call", {
  cases <- list(
    list(call = quote(pair_test(1:3, pop, 10, replicates = 9)), kind = "unused",
         message = "`replicates` was not used: every set's null is exact (`replicates` and `seed` serve only sets that are resampled, with `method = \"resample\"` or past the work budget)."),
    list(call = quote(pair_test(1:2, pop, 9)), kind = "untestable",
         message = "No close pair is possible under the null (sets from the whole population): the set can't be tested, and its p-value is NA."),
    list(call = quote(pair_scan(list(s = 1:2, t = 1:3), pop, 9, min_size = 2)),
         kind = "untestable",
         message = "2 sets have no close pair possible under the null (sets from the whole population): p-value NA, left out of the adjustment."),
    list(call = quote(pair_test(1:3, pop, 10, seed = 1, progress = FALSE)), kind = "budget",
         budget = 0,
         message = "The exact distribution of this set would take under 0.01 s on 2 threads (estimated), more than the work budget of 0e+00 state updates (option `quorvel.exact_budget`) or more than 4.0 GiB of memory (option `quorvel.exact_memory`); resampling it instead.")
  )
  for (case in cases) {
    label <- deparse1(case$call)
    seen <- list()
    withr::with_options(list(quorvel.exact_budget = case$budget), withCallingHandlers(
      eval(case$call),
      message = function(m) {
        seen[[length(seen) + 1L]] <<- m
        invokeRestart("muffleMessage")
      }))
    kinds <- vapply(seen, function(m) class(m)[1], "")
    hit <- seen[kinds == paste0("quorvel_message_", case$kind)]
    expect_length(hit, 1L)
    expect_s3_class(hit[[1]], "quorvel_message")
    expect_identical(conditionMessage(hit[[1]]), paste0(case$message, "\n"), label = label)
    expect_identical(conditionCall(hit[[1]]), case$call, label = label)
  }
})
