# Building a population from BED files: round trips and bad files.

test_that("a BED file round-trips, with 0-based starts made 1-based, plain or gzipped", {
  frame <- transform(shuffled_population(), start = start + 1L, end = end + 1L)
  reference <- as_population(frame)
  bed <- data.frame(frame$chr, frame$start - 1L, frame$end, frame$gene)
  path <- tempfile(fileext = ".bed")
  gz_path <- tempfile(fileext = ".bed.gz")
  on.exit(unlink(c(path, gz_path)))
  writeLines(c("track name=test", "# a comment"), path)
  utils::write.table(bed, path, sep = "\t", quote = FALSE, row.names = FALSE,
                     col.names = FALSE, append = TRUE)
  gz <- gzfile(gz_path, "w")
  writeLines(readLines(path), gz)
  close(gz)
  # The same rows as a data frame with BED's column names.
  as_frame <- stats::setNames(bed, c("chrom", "chromStart", "chromEnd", "name"))
  for (form in list(file = path, gzip = gz_path, frame = as_frame)) {
    got <- as_population(form)
    for (field in c("group", "start", "end", "id", "row")) {
      expect_identical(got[[field]], reference[[field]], label = field)
    }
    expect_identical(adjacent_pairs(c("g1", "g2"), form, 11), 1L)
  }

  # A BED file with three columns has no ids; an empty interval is one base;
  # CR LF line ends read alike.
  writeLines(c("chr1\t0\t10\r", "chr1\t20\t20\r"), path)
  population <- as_population(path)
  expect_null(population$id)
  expect_identical(c(population$start, population$end), c(1L, 21L, 10L, 21L))
})

test_that("a bad BED file is refused with the line and the value as written", {
  path <- tempfile(fileext = ".bed")
  on.exit(unlink(path))
  write_gz <- function(lines, bytes = NULL) {
    gz <- gzfile(path, "w")
    writeLines(lines, gz)
    close(gz)
    if (!is.null(bytes)) {
      raw <- readBin(path, "raw", file.size(path))
      writeBin(bytes(raw), path)
    }
  }
  many <- sprintf("chr1\t%d\t%d\tg%d", seq(0, by = 10, length.out = 3000),
                  seq(5, by = 10, length.out = 3000), sample.int(1e6, 3000))
  cases <- list(
    list(lines = c("chr1\t0\t10", "chr1\t5"),
         message = "(chromosome, start, end); line 2 has 2: \"chr1\\t5\"."),
    list(lines = "chr1\tzero\t10",
         message = "whole-number starts in column 2 (decimal digits); line 1 holds \"zero\"."),
    list(lines = c("track name=x", "chr1\t0x10\t40"),
         message = "whole-number starts in column 2 (decimal digits); line 2 holds \"0x10\"."),
    list(lines = c("chr1\t0\t10", "chr1\t12\t1e3"),
         message = "whole-number ends in column 3 (decimal digits); line 2 holds \"1e3\"."),
    list(lines = c("chr1\t0\t10", "# note", "chr1\t-5\t10"),
         message = "starts from 0 to 2147483647 in column 2; line 3 holds -5."),
    list(lines = c("chr1\t0\t10\ta", "chr1\t20\t30", "chr1\t40\t50\tc"),
         message = "all have a name (column 4) or none does; line 2 has none (\"chr1\\t20\\t30\") while line 1 has one."),
    list(lines = c("chr1\t0\t10", "\t20\t30"),
         message = "`chrom` must hold group names that are not empty; line 2 holds \"\"."),
    list(lines = c("chr1\t0\t10", "chr1\t30\t20"),
         message = "`chromStart` must be at most `chromEnd` on every row; line 2 starts at 30 and ends at 20."),
    list(lines = character(0), message = "it holds no data lines."),
    list(lines = many, gzip = function(raw) raw[seq_len(length(raw) %/% 2)],
         message = "is a truncated or corrupt gzip file ("),
    list(lines = many[1:5], gzip = function(raw) c(raw, charToRaw("junk")),
         message = "is a truncated or corrupt gzip file (it decompresses to "),
    list(lines = many[1:5], gzip = function(raw) raw[-(length(raw) - 0:5)],
         message = "is a truncated or corrupt gzip file (")
  )
  for (case in cases) {
    if (is.null(case$gzip)) writeLines(case$lines, path) else write_gz(case$lines, case$gzip)
    label <- paste(utils::head(case$lines, 2), collapse = " | ")
    error <- tryCatch(as_population(path), error = identity)
    expect_s3_class(error, "quorvel_error_population")
    expect_true(grepl(case$message, conditionMessage(error), fixed = TRUE),
                label = paste(label, "->", conditionMessage(error)))
    expect_identical(conditionCall(error)[[1]], quote(as_population), label = label)
  }
  # A truncated file says where it stopped.
  write_gz(many, function(raw) raw[seq_len(length(raw) %/% 2)])
  expect_error(as_population(path), "; it ends after line [0-9]+, \"chr1", 
               class = "quorvel_error_population")
  # A sound gzip file of the same lines reads.
  write_gz(many)
  expect_identical(as_population(path)$size, 3000L)
  # BGZF, as bgzip writes it: members whose header carries a "BC" field, then
  # an empty end-of-file member; without that last member it is truncated.
  bgzf_eof <- as.raw(c(0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                       0x02, 0, 0x1b, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0))
  write_gz(many[1:4], function(raw) {
    stopifnot(raw[4] == as.raw(0))
    header <- c(raw[1:3], as.raw(4), raw[5:10], as.raw(c(6, 0, 0x42, 0x43, 2, 0, 0, 0)))
    c(header, raw[-(1:10)], bgzf_eof)
  })
  expect_identical(as_population(path)$id, sub(".*\t", "", many[1:4]))
  writeBin(utils::head(readBin(path, "raw", file.size(path)), -28L), path)
  expect_error(as_population(path), "(the BGZF end-of-file block is missing); it ends after line 4",
               fixed = TRUE, class = "quorvel_error_population")
  expect_error(as_population(file.path(tempdir(), "no-such.bed")), "does not exist.",
               fixed = TRUE, class = "quorvel_error_population")
})
