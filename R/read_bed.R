# Reading a BED file, plain or gzip-compressed, into the data frame that
# as_population() takes. Every refusal names the
# file's line (counting every line, headers included) and the value on it.

# A BED file as a data frame with BED's column names, chrom, chromStart
# (0-based, which as_population() makes 1-based), chromEnd, and name when
# the file has a fourth column; attribute "lines" holds each row's line.
read_bed <- function(path) {
  if (!file.exists(path) || dir.exists(path)) {
    abort("`x` must be a data frame or the path of an existing BED file; ",
          encodeString(path, quote = "\""), " does not exist.", kind = "population")
  }
  # Lines ending in CR LF, as files from Windows come, read as plain ones.
  all_lines <- sub("\r$", "", read_text_lines(path))
  line_number <- which(nzchar(trimws(all_lines)) &
                         !grepl("^(#|track|browser)", all_lines))
  lines <- all_lines[line_number]
  if (length(lines) == 0L) {
    abort("`x` must be a BED file with at least three tab-separated columns ",
          "(chromosome, start, end); it holds no data lines.", kind = "population")
  }
  fields <- strsplit(lines, "\t", fixed = TRUE)
  width <- lengths(fields)
  short <- which(width < 3L)
  if (length(short)) {
    abort("`x` must be a BED file with at least three tab-separated columns ",
          "(chromosome, start, end); line ", line_number[short[1]], " has ",
          width[short[1]], ": ", bed_value(lines[short[1]]), ".", kind = "population")
  }
  named <- width >= 4L
  if (any(named) && !all(named)) {
    first <- which(!named)[1]
    abort("`x` must be a BED file whose lines all have a name (column 4) or none ",
          "does; line ", line_number[first], " has none (", bed_value(lines[first]),
          ") while line ", line_number[which(named)[1]], " has one.", kind = "population")
  }
  column <- function(i) vapply(fields, `[`, "", i)
  coordinate <- function(i, name) {
    text <- column(i)
    bad <- which(!grepl("^-?[0-9]+$", text))
    if (length(bad)) {
      abort("`x` must be a BED file with whole-number ", name, "s in column ", i,
            " (decimal digits); line ", line_number[bad[1]], " holds ",
            bed_value(text[bad[1]]), ".", kind = "population")
    }
    value <- as.numeric(text)
    bad <- which(value < 0 | value > int_max)
    if (length(bad)) {
      abort("`x` must be a BED file with ", name, "s from 0 to ", int_max, " in column ",
            i, "; line ", line_number[bad[1]], " holds ", text[bad[1]], ".",
            kind = "population")
    }
    value
  }
  starts <- coordinate(2L, "start")
  ends <- coordinate(3L, "end")
  frame <- data.frame(chrom = column(1), chromStart = starts, chromEnd = ends,
                      stringsAsFactors = FALSE)
  if (all(named)) frame$name <- column(4)
  attr(frame, "lines") <- line_number
  frame
}

# A value of a BED file, quoted, tabs shown as \t.
bed_value <- function(text) encodeString(text, quote = "\"")

# The lines of a text file, through gzfile() so that a gzip-compressed file
# reads as the plain one would. A compressed file whose stream ends early or
# does not match its own length record is refused, with the last line read.
read_text_lines <- function(path) {
  read <- function() {
    con <- gzfile(path, "rb")
    on.exit(close(con))
    readLines(con, warn = FALSE)
  }
  lines <- tryCatch(read(), warning = identity, error = identity)
  problem <- if (inherits(lines, "condition")) conditionMessage(lines) else
    if (is_gzip(path)) gzip_problem(path)
  if (is.null(problem)) return(lines)
  lines <- suppressWarnings(tryCatch(read(), error = function(e) character(0)))
  last <- length(lines)
  where <- if (last == 0L) "no line could be read." else
    sprintf("it ends after line %d, %s.", last, bed_value(lines[last]))
  kind_of_file <- if (is_gzip(path)) "gzip file" else "file"
  abort("`x` can't be read as a BED file: ", encodeString(path, quote = "\""), " is a ",
        "truncated or corrupt ", kind_of_file, " (", problem, "); ", where,
        kind = "population")
}

is_gzip <- function(path) {
  identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))
}

# NULL when a gzip file's end is sound, else what is wrong with it. A BGZF
# file (bgzip's blocks, as tabix-indexed files come) must end with BGZF's
# empty end-of-file block; any other gzip file is one stream whose last
# four bytes record its uncompressed length modulo 2^32.
gzip_problem <- function(path) {
  size <- file.size(path)
  if (size < 18) return("shorter than a gzip header and trailer")
  head <- readBin(path, "raw", 16L)
  con <- file(path, "rb")
  seek(con, max(size - 28, 0))
  tail <- readBin(con, "raw", 28L)
  close(con)
  bgzf_eof <- as.raw(c(0x1f, 0x8b, 0x08, 0x04, 0, 0, 0, 0, 0, 0xff, 0x06, 0, 0x42, 0x43,
                       0x02, 0, 0x1b, 0, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0))
  is_bgzf <- bitwAnd(as.integer(head[4]), 4L) > 0L &&
    identical(head[13:14], charToRaw("BC"))
  if (is_bgzf) {
    if (identical(tail, bgzf_eof)) return(NULL)
    return("the BGZF end-of-file block is missing")
  }
  recorded <- sum(as.double(as.integer(utils::tail(tail, 4L))) * 256^(0:3))
  con <- gzfile(path, "rb")
  on.exit(close(con))
  total <- 0
  repeat {
    chunk <- length(readBin(con, "raw", 2^22))
    if (chunk == 0L) break
    total <- total + chunk
  }
  if (total %% 2^32 == recorded) return(NULL)
  sprintf("it decompresses to %.0f bytes, but records %.0f", total, recorded)
}
