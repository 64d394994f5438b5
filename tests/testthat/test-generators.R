# The two exported generators: the subtractive generator's stream and
# reseeding rules, and the modulo draw from rand().

draw_stream <- function(seed, n, upper) {
  out <- numeric(n)
  seeds <- integer(n)
  for (i in seq_len(n)) {
    call <- raw_ran3(seed, upper)
    seed <- call$seed
    out[i] <- call$result
    seeds[i] <- seed
  }
  list(values = out, seeds = seeds)
}

test_that("the worked example holds from a negative seed", {
  stream <- draw_stream(-1L, 12, 100L)
  expect_equal(stream$values, c(30, 72, 4, 88, 54, 64, 90, 26, 94, 28, 72, 49))
  expect_equal(stream$seeds, rep(1L, 12))
})

test_that("the stream matches the plain R model for a table of seeds", {
  seeds <- list(
    "-1" = -1L, "-12345" = -12345L,
    "base magnitude" = -161803398L,
    "twice the base magnitude" = -323606796L,
    "largest magnitude" = -2147483647L,
    "most negative 32-bit value" = NA_integer_
  )
  for (case in names(seeds)) {
    seed <- seeds[[case]]
    exact_seed <- if (is.na(seed)) -2^31 else seed
    for (upper in c(1L, 100L, 1000003L, 2097152L)) {
      expect_equal(draw_stream(seed, 70, upper)$values,
                   model_ran3_stream(exact_seed, 70, upper),
                   label = sprintf("seed %s, upper %d", case, upper))
    }
  }
})

test_that("a seed whose reduced value is zero still gives a varied stream", {
  values <- draw_stream(-161803398L, 200, 1000L)$values
  expect_gt(length(unique(values)), 150)
})

test_that("a non-negative seed continues the stream and is left unchanged", {
  whole <- draw_stream(-77L, 10, 1000L)$values
  first <- draw_stream(-77L, 4, 1000L)$values
  rest <- numeric(6)
  for (i in 1:6) {
    call <- raw_ran3(12L, 1000L)
    expect_identical(call$seed, 12L)
    rest[i] <- call$result
  }
  expect_equal(c(first, rest), whole)
})

test_that("seeds s and -s fill the same table", {
  # Only a negative seed reseeds once the generator is seeded, so s is
  # reached through the other seed with the same distance from the base.
  expect_equal(draw_stream(-5L, 60, 1000L)$values, model_ran3_stream(5, 60, 1000L))
  # So resample_pairs() promises the same counts for s and -s.
  for (seed in c(5, 123456, 2147483647)) {
    expect_identical(resample_pairs(genes, 40, 50, 50000, seed = seed,
                                    generator = "subtractive"),
                     resample_pairs(genes, 40, 50, 50000, seed = -seed,
                                    generator = "subtractive"), label = seed)
  }
})

test_that("the first call after loading seeds whatever the sign of the seed", {
  rscript <- file.path(R.home("bin"), "Rscript")
  code <- paste(
    "library(Quorvel)",
    "r <- .C('ran3', seed = 0L, result = 0L, upper = 1000L, PACKAGE = 'Quorvel')",
    "q <- .C('ran3', seed = 7L, result = 0L, upper = 1000L, PACKAGE = 'Quorvel')",
    "cat(r$seed, r$result, q$seed, q$result)",
    sep = "; "
  )
  out <- system2(rscript, c("--vanilla", "-e", shQuote(code)), stdout = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  fields <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  # A seed of 0 seeds from the base value itself and is set to 1; the next
  # call, seed 7, only continues the stream.
  expect_equal(fields, c(1, model_ran3_stream(0, 1, 1000L), 7,
                         model_ran3_stream(0, 2, 1000L)[2]))
})

test_that("ran3 with upper 1 always yields 1 and stays in range otherwise", {
  expect_equal(unique(draw_stream(-3L, 50, 1L)$values), 1)
  values <- draw_stream(-3L, 2000, 7L)$values
  expect_setequal(unique(values), 1:7)
})

test_that("ran1 draws in 0..upper - 1", {
  expect_equal(unique(vapply(1:50, function(i) raw_ran1(1L), 0L)), 0L)
  values <- vapply(1:3000, function(i) raw_ran1(5L), 0L)
  expect_setequal(unique(values), 0:4)
})
