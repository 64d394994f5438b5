# Reading BED files: the round trip, plain or gzipped; text as written
# (byte-order marks, spaces around names, line ends, NUL bytes, bytes that
# are not ASCII); gzip files of several members; lines read in blocks; and
# every refusal naming the line and the value as written.

# Writes `bytes` (raw, or text joined by newlines) to a new file; gzipped
# when `gzip` is TRUE. The file goes when the calling test ends.
local_bed <- function(bytes, gzip = FALSE, env = parent.frame()) {
  path <- tempfile(fileext = if (gzip) ".bed.gz" else ".bed")
  withr::defer(unlink(path), envir = env)
  if (is.character(bytes)) bytes <- charToRaw(paste0(paste(bytes, collapse = "\n"), "\n"))
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeBin(bytes, con)
  close(con)
  path
}

gzip_bytes <- function(lines) readBin(local_bed(lines, gzip = TRUE), "raw", 1e6)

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

test_that("a byte-order mark, spaces around names and any line end read as plain text", {
  plain <- c("chr1\t0\t10\tg1", "chr1\t20\t30\tg2", "chr2\t0\t10\tg3")
  reference <- read_bed(local_bed(plain))
  bom <- as.raw(c(0xef, 0xbb, 0xbf))
  forms <- list(
    mark = c(bom, charToRaw(paste0(paste(plain, collapse = "\n"), "\n"))),
    mark_and_header = c(bom, charToRaw(paste0("track name=x\n", paste(plain, collapse = "\n")))),
    spaces = charToRaw("chr1 \t0\t10\tg1 \n  chr1\t20\t30\t g2\nchr2  \t0\t10\tg3\n"),
    crlf = charToRaw(paste0(paste(plain, collapse = "\r\n"), "\r\n")),
    cr = charToRaw(paste(plain, collapse = "\r")),
    no_final_newline = charToRaw(paste(plain, collapse = "\n"))
  )
  for (locale in c("C", "")) {
    withr::local_locale(c(LC_CTYPE = if (nzchar(locale)) Sys.getlocale("LC_CTYPE") else "C"))
    for (form in names(forms)) {
      got <- read_bed(local_bed(forms[[form]]))
      label <- paste(form, Sys.getlocale("LC_CTYPE"))
      for (field in c("chrom", "chromStart", "chromEnd", "name")) {
        expect_identical(got[[field]], reference[[field]], label = paste(label, field))
      }
      expect_identical(attr(got, "lines"), attr(reference, "lines") + (form == "mark_and_header"),
                       label = label)
    }
  }
  # "chr1 " is chr1: the pair across the two spellings is counted.
  spaced <- local_bed(forms$spaces)
  expect_identical(as_population(spaced)$groups, c("chr1", "chr2"))
  expect_identical(adjacent_pairs(c("g1", "g2"), spaced, 20), 1L)
  # Blank lines of spaces and tabs are skipped but counted.
  got <- read_bed(local_bed(c("chr1\t0\t10", "  \t ", "", "chr1\t5\t9")))
  expect_identical(attr(got, "lines"), c(1L, 4L))
})

test_that("bytes that are not ASCII are kept, and fields are cut by bytes", {
  lines <- c("chr\u00e9\t0\t10\tg\u00e8ne", "chr\u00e9\t20\t30\t\u00df")
  got <- read_bed(local_bed(charToRaw(enc2utf8(paste0(paste(lines, collapse = "\n"), "\n")))))
  expect_identical(charToRaw(got$chrom[1]), charToRaw(enc2utf8("chr\u00e9")))
  expect_identical(lapply(got$name, charToRaw),
                   lapply(enc2utf8(c("g\u00e8ne", "\u00df")), charToRaw))
  expect_identical(got$chromEnd, c(10, 30))
})

test_that("a NUL byte is refused, naming its line", {
  bytes <- c(charToRaw("chr1\t0\t10\nchr1\t2000"), as.raw(0), charToRaw("5\t3000\nchr1\t1\t2\n"))
  for (gzip in c(FALSE, TRUE)) {
    expect_error(as_population(local_bed(bytes, gzip = gzip)),
                 "`x` must be a BED file of text, without NUL bytes; line 2 holds one: \"chr1\\t2000\\05\\t3000\".",
                 fixed = TRUE, class = "quorvel_error_population")
  }
})

test_that("a gzip file of several members reads whole; one cut short is refused", {
  first <- gzip_bytes(c("chr1\t0\t10\tg1", "chr1\t20\t30\tg2"))
  second <- gzip_bytes("chr1\t40\t50\tg3")
  # A third member whose compressed data holds gzip's magic bytes.
  many <- sprintf("chr2\t%d\t%d\tm%d", 1:3000 * 10, 1:3000 * 10 + 5, 1:3000)
  third <- gzip_bytes(many)
  whole <- c(first, second, third)
  path <- local_bed(whole)
  if (nzchar(Sys.which("gzip"))) expect_identical(system2("gzip", c("-t", path)), 0L)
  got <- read_bed(path)
  expect_identical(got$name, c("g1", "g2", "g3", sprintf("m%d", 1:3000)))
  expect_identical(attr(got, "lines"), 1:3003)
  broken <- list(
    last_cut = utils::head(whole, -100),
    trailer_cut = utils::head(whole, -3),
    first_cut = c(utils::head(first, -10), second),
    junk_after = c(first, second, charToRaw("junk"))
  )
  for (name in names(broken)) {
    expect_error(read_bed(local_bed(broken[[name]])),
                 "is a truncated or corrupt gzip file (", fixed = TRUE,
                 class = "quorvel_error_population", label = name)
  }
})

test_that("a file read in small blocks gives the same rows and names the same lines", {
  set.seed(2)
  lines <- c("browser position chr1", "# made up",
             sprintf("chr%d \t%d\t%d\tg%d", sample(3, 300, TRUE), 1:300 * 7, 1:300 * 7 + 3, 1:300))
  lines <- append(lines, c("", "track name=more"), after = 150)
  bytes <- c(as.raw(c(0xef, 0xbb, 0xbf)), charToRaw(paste(lines, collapse = "\r\n")))
  path <- local_bed(bytes)
  whole <- read_bed(path)
  expect_identical(nrow(whole), 300L)
  expect_identical(attr(whole, "lines"), c(3:150, 153:304))
  for (block in c(1, 7, 64, 1000)) {
    expect_identical(read_bed(path, block = block), whole, label = paste("block", block))
  }
  # The first fault in the file, whichever block holds it.
  faulty <- lines
  faulty[200] <- "chr1\t0x20\t40\tbad"
  faulty[250] <- "chr1\t-"
  path <- local_bed(faulty)
  for (block in c(16, 2^26)) {
    expect_error(read_bed(path, block = block), "(chromosome, start, end); line 250 has 2: \"chr1\\t-\".",
                 fixed = TRUE, class = "quorvel_error_population")
  }
  faulty[250] <- lines[250]
  path <- local_bed(faulty)
  for (block in c(16, 2^26)) {
    expect_error(read_bed(path, block = block), "decimal digits); line 200 holds \"0x20\".",
                 fixed = TRUE, class = "quorvel_error_population")
  }
})

test_that("coordinates are whole decimal numbers as written, in range", {
  cases <- list(
    list(field = "+5", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"+5\"."),
    list(field = " 5", message = "whole-number starts in column 2 (decimal digits); line 1 holds \" 5\"."),
    list(field = "5 ", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"5 \"."),
    list(field = "1.0", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"1.0\"."),
    list(field = "", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"\"."),
    list(field = "-", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"-\"."),
    list(field = "5-", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"5-\"."),
    list(field = "Inf", message = "whole-number starts in column 2 (decimal digits); line 1 holds \"Inf\"."),
    list(field = "2147483648", message = "starts from 0 to 2147483647 in column 2; line 1 holds 2147483648."),
    list(field = "99999999999999999999", message = "starts from 0 to 2147483647 in column 2; line 1 holds 99999999999999999999."),
    list(field = "-00000000000000000001", message = "starts from 0 to 2147483647 in column 2; line 1 holds -00000000000000000001."),
    list(field = "00000000000000000007", value = 7),
    list(field = "2147483647", value = 2147483647),
    list(field = "-0", value = 0)
  )
  for (case in cases) {
    path <- local_bed(c(paste0("chr1\t", case$field, "\t2147483647"), "chr1\t1\t2"))
    if (is.null(case$value)) {
      expect_error(read_bed(path), case$message, fixed = TRUE,
                   class = "quorvel_error_population", label = case$field)
    } else {
      expect_identical(read_bed(path)$chromStart, c(case$value, 1), label = case$field)
    }
  }
  # A chromosome of spaces is empty, shown as written.
  expect_error(as_population(local_bed(c("chr1\t0\t10", "  \t20\t30"))),
               "`chrom` must hold group names that are not empty; line 2 holds \"  \".",
               fixed = TRUE, class = "quorvel_error_population")
})
