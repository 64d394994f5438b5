# Group keys: chromosome names matched across naming styles.

test_that("chromosome names match across naming styles", {
  population <- as_population(data.frame(chr = c("chr1", "chr2", "chrM", "chrX", "scaf"),
                                         start = 1, end = 2))
  cases <- list(
    list(names = c("chr1", "1", "CHR2", "Chr2", "X", "x"), codes = c(1L, 1L, 2L, 2L, 3L, 3L)),
    list(names = c("MT", "M", "chrMT", "chrM"), codes = c(4L, 4L, 4L, 4L)),
    list(names = c("3", "chr3", "scaf", "chrscaf", "", NA), codes = c(NA, NA, 5L, 5L, NA, NA))
  )
  for (case in cases) {
    expect_identical(Quorvel:::match_groups(case$names, population), case$codes,
                     label = toString(case$names))
  }
  # Names that two groups share across styles match only exactly.
  both <- as_population(data.frame(chr = c("1", "chr1"), start = 1, end = 2))
  expect_identical(both$groups, c("chr1", "1"))
  expect_identical(Quorvel:::match_groups(c("1", "chr1", "CHR1"), both), c(2L, 1L, NA))
})
