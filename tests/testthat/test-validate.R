# Bad input to the user-facing functions: one clear error per case, naming the
# argument, and the valid variant of each call stays silent.

pop <- data.frame(group = c("a", "a", "b"), start = c(0L, 20L, 40L), end = c(10L, 30L, 50L))
g <- pop$group
s <- pop$start
e <- pop$end

bad_input <- list(
  list(call = quote(adjacent_pairs(1:2, list(1, 2), s, e, 10)),
       message = "`group` must be a vector of group codes (integer, factor or character), not a list of length 2."),
  list(call = quote(adjacent_pairs(1:2, c("a", NA, "b"), s, e, 10)),
       message = "`group` must not contain missing values; found 1, the first at position 2."),
  list(call = quote(adjacent_pairs(1:2, character(0), integer(0), integer(0), 10)),
       message = "`group` must hold at least one item, not 0."),
  list(call = quote(adjacent_pairs(1:2, g, s[-1], e, 10)),
       message = "`start` must have the same length as `group` (3), not 2."),
  list(call = quote(adjacent_pairs(1:2, g, s, c(10, NA, 50), 10)),
       message = "`end` must not contain missing values; found 1, the first at position 2."),
  list(call = quote(adjacent_pairs(1:2, g, c(1.5, 20, 40), e, 10)),
       message = "`start` must hold whole numbers; position 1 holds 1.5."),
  list(call = quote(adjacent_pairs(1:2, g, s, c(10, 30, 3e9), 10)),
       message = "`end` must lie within the 32-bit integer range (-2147483647 to 2147483647); position 3 holds 3e+09."),
  list(call = quote(adjacent_pairs(1:2, g, c("0", "20", "40"), e, 10)),
       message = "`start` must be a numeric vector of coordinates, not a character vector of length 3."),
  list(call = quote(adjacent_pairs(1:2, pop[c("group", "end")], gap_limit = 10)),
       message = "`group` is a data frame without the column `start`."),
  list(call = quote(adjacent_pairs(1:2, pop, s, gap_limit = 10)),
       message = "`start` and `end` must be missing when `group` is a data frame."),
  list(call = quote(adjacent_pairs(1:2, g, gap_limit = 10)),
       message = "`start` and `end` must be given unless `group` is a data frame with those columns."),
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
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = "10")),
       message = "`gap_limit` must be a single whole number, not \"10\"."),
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = c(10, 20))),
       message = "`gap_limit` must be a single whole number, not a numeric vector of length 2."),
  list(call = quote(adjacent_pairs(1:2, pop, gap_limit = 1e10)),
       message = "`gap_limit` must be between -2147483647 and 2147483647, not 1e+10."),
  list(call = quote(resample_pairs(pop, sample_size = 4, replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be between 0 and the population size (3), not 4."),
  list(call = quote(resample_pairs(pop, sample_size = -1, replicates = 5, gap_limit = 10)),
       message = "`sample_size` must be between 0 and the population size (3), not -1."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 1.5, gap_limit = 10)),
       message = "`replicates` must be a single whole number, not 1.5."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = NA, gap_limit = 10)),
       message = "`replicates` must be a single whole number, not NA."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = -3, gap_limit = 10)),
       message = "`replicates` must be at least 0, not -3."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   generator = "mersenne")),
       message = "`generator` must be one of \"subtractive\", \"clock\", not \"mersenne\"."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   seed = 3, generator = "clock")),
       message = "`seed` must be NULL with the clock generator, which seeds itself from the clock, not 3."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   seed = -2.5)),
       message = "`seed` must be a single whole number, not -2.5."),
  list(call = quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                                   progress = NA)),
       message = "`progress` must be TRUE or FALSE, not NA."),
  list(call = quote(pair_test(1:2, pop, gap_limit = 10, replicates = 0)),
       message = "`replicates` must be at least 1, not 0."),
  list(call = quote(pair_test(1:2, pop, gap_limit = 10, replicates = 9,
                              alternative = "bigger")),
       message = "`alternative` must be one of \"greater\", \"less\", \"two.sided\", not \"bigger\".")
)

test_that("each bad argument gives one clear error", {
  for (case in bad_input) {
    label <- deparse1(case$call)
    expect_error(eval(case$call), case$message, fixed = TRUE, label = label)
  }
})

test_that("the valid variants of those calls are silent", {
  valid <- list(
    quote(adjacent_pairs(1:2, g, s, e, 10)),
    quote(adjacent_pairs(c(3, 1), pop, gap_limit = 10)),
    quote(adjacent_pairs(2, pop, gap_limit = -2147483647)),
    quote(adjacent_pairs(1:2, factor(g), as.double(s), as.double(e), 10)),
    quote(resample_pairs(pop, sample_size = 3, replicates = 5, gap_limit = 10, seed = -1)),
    quote(resample_pairs(pop, sample_size = 0, replicates = 0, gap_limit = 10)),
    quote(resample_pairs(pop, sample_size = 2, replicates = 5, gap_limit = 10,
                         generator = "clock")),
    quote(pair_test(1:2, pop, gap_limit = 10, replicates = 9, alternative = "less",
                    progress = FALSE))
  )
  for (call in valid) expect_silent(eval(call))
})
