# Reading a BED file, plain or gzip-compressed, into the data frame that
# as_population() takes. Every refusal names the
# file's line (counting every line, headers included) and the value on it.
#
# The file is read as bytes, in blocks of whole lines, and split into lines
# and fields by the positions of its newlines and tabs, so that a million
# lines read in about the time read.delim() takes, with every field checked
# as written.

# A BED file as a data frame with BED's column names, chrom, chromStart
# (0-based, which as_population() makes 1-based), chromEnd, and name when
# the file has a fourth column; attribute "lines" holds each row's line.
# A UTF-8 byte-order mark before the first line is skipped; spaces around
# a chromosome name or a name are not part of it.
read_bed <- function(path, block = 2^26, call = NULL) {
  # A path that can't be read is a file error and a population error both.
  kind <- c("file", "population")
  if (!file.exists(path) || dir.exists(path)) {
    abort("`x` must be a data frame or the path of an existing BED file; ",
          encodeString(path, quote = "\""),
          if (dir.exists(path)) " is a directory." else " does not exist.",
          kind = kind, call = call)
  }
  close(open_file(base::file, path, "rb", "Can't read `x`", kind = kind, call = call))
  blocks <- read_bed_blocks(path, block, call = call)
  if (sum(vapply(blocks, function(b) length(b$line), 0L)) == 0L) {
    abort("`x` must be a BED file with at least three tab-separated columns ",
          "(chromosome, start, end); it holds no data lines.", kind = "population", call = call)
  }
  # The first fault of each kind, in the order the checks are made.
  first_fault <- function(kind) {
    for (b in blocks) if (!is.null(b$faults[[kind]])) return(b$faults[[kind]])
    NULL
  }
  fault <- first_fault("short")
  if (!is.null(fault)) {
    abort("`x` must be a BED file with at least three tab-separated columns ",
          "(chromosome, start, end); line ", fault$line, " has ", fault$width, ": ",
          bed_value(fault$text), ".", kind = "population", call = call)
  }
  named <- unlist(lapply(blocks, `[[`, "named"))
  if (any(named) && !all(named)) {
    unnamed <- first_fault("unnamed")
    first_named <- unlist(lapply(blocks, function(b) b$line[b$named]))[1L]
    abort("`x` must be a BED file whose lines all have a name (column 4) or none ",
          "does; line ", unnamed$line, " has none (", bed_value(unnamed$text),
          ") while line ", first_named, " has one.", kind = "population", call = call)
  }
  columns <- c(start = 2L, end = 3L)
  for (name in names(columns)) {
    fault <- first_fault(paste0(name, "_digits"))
    if (!is.null(fault)) {
      abort("`x` must be a BED file with whole-number ", name, "s in column ",
            columns[[name]], " (decimal digits); line ", fault$line, " holds ",
            bed_value(fault$text), ".", kind = "population", call = call)
    }
    fault <- first_fault(paste0(name, "_range"))
    if (!is.null(fault)) {
      abort("`x` must be a BED file with ", name, "s from 0 to ", int_max, " in column ",
            columns[[name]], "; line ", fault$line, " holds ", fault$text, ".",
            kind = "population", call = call)
    }
  }
  fault <- first_fault("empty_chrom")
  if (!is.null(fault)) {
    abort("`chrom` must hold group names that are not empty; line ", fault$line,
          " holds ", bed_value(fault$text), ".", kind = "population", call = call)
  }
  gather <- function(field) unlist(lapply(blocks, `[[`, field), use.names = FALSE)
  frame <- data.frame(chrom = gather("chrom"), chromStart = gather("start"),
                      chromEnd = gather("end"), stringsAsFactors = FALSE)
  if (all(named)) frame$name <- gather("name")
  attr(frame, "lines") <- gather("line")
  frame
}

# A value of a BED file, quoted, tabs shown as \t.
bed_value <- function(text) encodeString(text, quote = "\"")

# The file's bytes in blocks of about `block` bytes that end at a line's
# end, each parsed by parse_bed_block(). A compressed file whose stream ends
# early or does not match its own length record is refused, with the last
# line read.
read_bed_blocks <- function(path, block, call) {
  read <- function() {
    con <- gzfile(path, "rb")
    on.exit(close(con))
    blocks <- list()
    carry <- raw(0)
    lines_before <- 0L
    marked <- NA
    total <- 0
    repeat {
      bytes <- readBin(con, "raw", block)
      total <- total + length(bytes)
      at_end <- length(bytes) == 0L
      bytes <- c(carry, bytes)
      if (is.na(marked)) {
        if (length(bytes) < 3L && !at_end) {
          carry <- bytes
          next
        }
        marked <- length(bytes) >= 3L &&
          identical(bytes[seq_len(3L)], as.raw(c(0xef, 0xbb, 0xbf)))
        if (marked) bytes <- bytes[-seq_len(3L)]
      }
      if (at_end) {
        if (length(bytes) == 0L) break
        if (bytes[length(bytes)] != as.raw(10L)) bytes <- c(bytes, as.raw(10L))
        carry <- raw(0)
      } else {
        # A block ends after its last newline; the rest goes with the next.
        last <- utils::tail(grepRaw(as.raw(10L), bytes, fixed = TRUE, all = TRUE), 1L)
        if (length(last) == 0L) {
          carry <- bytes
          next
        }
        carry <- bytes[-seq_len(last)]
        bytes <- bytes[seq_len(last)]
      }
      parsed <- parse_bed_block(bytes, lines_before, call = call)
      lines_before <- lines_before + parsed$lines
      parsed$lines <- NULL
      blocks[[length(blocks) + 1L]] <- parsed
      if (at_end) break
    }
    attr(blocks, "total") <- total
    blocks
  }
  blocks <- tryCatch(read(), warning = identity, error = identity)
  if (inherits(blocks, "quorvel_error")) stop(blocks)
  problem <- if (inherits(blocks, "condition")) conditionMessage(blocks) else
    if (is_gzip(path)) gzip_problem(path, attr(blocks, "total"))
  if (is.null(problem)) return(blocks)
  lines <- suppressWarnings(tryCatch({
    con <- gzfile(path, "rb")
    on.exit(close(con))
    readLines(con, warn = FALSE, skipNul = TRUE)
  }, error = function(e) character(0)))
  last <- length(lines)
  where <- if (last == 0L) "no line could be read." else
    sprintf("it ends after line %d, %s.", last, bed_value(lines[last]))
  kind_of_file <- if (is_gzip(path)) "gzip file" else "file"
  abort("`x` can't be read as a BED file: ", encodeString(path, quote = "\""), " is a ",
        "truncated or corrupt ", kind_of_file, " (", problem, "); ", where,
        kind = "population", call = call)
}

# The data lines of a block of whole lines (ending in a newline) that
# follows `lines_before` lines of the file: their line numbers, fields and
# coordinates, and the first line at fault for each check, with its value
# as written. Lines end in LF, CR LF or CR, as readLines() takes them.
parse_bed_block <- function(bytes, lines_before, call) {
  bytes <- lf_line_ends(bytes)
  newline <- grepRaw(as.raw(10L), bytes, fixed = TRUE, all = TRUE)
  n <- length(newline)
  line_start <- c(1L, newline[-n] + 1L)
  check_bed_nul(bytes, newline, line_start, lines_before, call = call)
  fields <- bed_fields(bytes, newline, line_start)
  tabs <- fields$tabs
  starts <- fields$starts
  ends <- fields$ends

  cut <- bed_cutter(bytes)
  spaces <- grepRaw(as.raw(32L), bytes, fixed = TRUE, all = TRUE)
  blank <- tabs + tabulate(findInterval(spaces, newline) + 1L, n) ==
    newline - line_start
  first <- cut(line_start, ends[[1]])
  header <- startsWith(first, "#") | startsWith(first, "track") |
    startsWith(first, "browser")
  data <- which(!blank & !header)
  line <- lines_before + data
  width <- tabs[data] + 1L
  named <- width >= 4L
  line_text <- function(i) cut(line_start[data[i]], newline[data[i]] - 1L)
  faults <- bed_width_faults(width, named, line, line_text)
  if (any(width < 3L)) {
    return(list(line = line, named = named, faults = faults, lines = n))
  }
  start <- bed_coordinate(bytes, starts[[2]][data], ends[[2]][data], line, "start", cut)
  end <- bed_coordinate(bytes, starts[[3]][data], ends[[3]][data], line, "end", cut)
  faults <- c(faults, start$faults, end$faults)
  start <- start$value
  end <- end$value
  chrom <- trim_spaces(first[data])
  empty <- which(!nzchar(chrom))
  if (length(empty)) {
    faults$empty_chrom <- list(line = line[empty[1]], text = first[data[empty[1]]])
  }
  name <- if (any(named)) {
    trim_spaces(cut(starts[[4]][data], ends[[4]][data]))
  }
  list(line = line, named = named, faults = faults, lines = n, chrom = chrom,
       start = start, end = end, name = name)
}

# Bytes whose lines end in LF alone: CR LF loses its CR, a lone CR becomes LF.
lf_line_ends <- function(bytes) {
  cr <- grepRaw(as.raw(13L), bytes, fixed = TRUE, all = TRUE)
  if (length(cr)) {
    before_lf <- bytes[cr + 1L] == as.raw(10L)
    bytes[cr[!before_lf]] <- as.raw(10L)
    if (any(before_lf)) bytes <- bytes[-cr[before_lf]]
  }
  bytes
}

# The classed error for the first line that holds a NUL byte, if any.
check_bed_nul <- function(bytes, newline, line_start, lines_before, call) {
  nul <- grepRaw(as.raw(0L), bytes, fixed = TRUE)
  if (length(nul)) {
    i <- findInterval(nul, newline) + 1L
    text <- bytes[line_start[i]:(newline[i] - 1L)]
    abort("`x` must be a BED file of text, without NUL bytes; line ", lines_before + i,
          " holds one: ", bed_value_nul(text), ".", kind = "population", call = call)
  }
}

# Where each line's fields lie: its tabs, and the first and last byte of
# fields 1 to 4 (a field a line lacks ends at the line's end).
bed_fields <- function(bytes, newline, line_start) {
  n <- length(newline)
  tab <- grepRaw(as.raw(9L), bytes, fixed = TRUE, all = TRUE)
  line_of_tab <- findInterval(tab, newline) + 1L
  tabs <- tabulate(line_of_tab, n)
  first_tab <- cumsum(c(0L, tabs))[seq_len(n)] + 1L
  field_end <- function(f) {
    end <- newline - 1L
    has <- tabs >= f
    end[has] <- tab[first_tab[has] + f - 1L] - 1L
    end
  }
  ends <- lapply(seq_len(4L), field_end)
  starts <- list(line_start, ends[[1]] + 2L, ends[[2]] + 2L, ends[[3]] + 2L)
  list(tabs = tabs, starts = starts, ends = ends)
}

# A function giving the text of bytes[from..to] for each from, to. Fields
# of text with other bytes than ASCII are cut by bytes, not characters.
bed_cutter <- function(bytes) {
  ascii <- !any(bytes > as.raw(127L))
  text <- rawToChar(bytes)
  if (!ascii) Encoding(text) <- "bytes"
  function(from, to) {
    value <- substring(text, from, to)
    if (!ascii) Encoding(value) <- "unknown"
    value
  }
}

# The first data line with fewer than three fields, and the first without
# a name (fewer than four), as faults; `line_text(i)` gives data line i.
bed_width_faults <- function(width, named, line, line_text) {
  faults <- list()
  short <- which(width < 3L)
  if (length(short)) {
    faults$short <- list(line = line[short[1]], width = width[short[1]],
                         text = line_text(short[1]))
  }
  if (!all(named)) {
    unnamed <- which(!named)[1]
    faults$unnamed <- list(line = line[unnamed], text = line_text(unnamed))
  }
  faults
}

# A coordinate field of the data lines (bytes[from..to], on lines `line`),
# and its first faults: one that is not a whole number (`<name>_digits`),
# and one outside 0 to int_max (`<name>_range`).
bed_coordinate <- function(bytes, from, to, line, name, cut) {
  value <- parse_whole_numbers(bytes, from, to)
  found <- list()
  bad <- which(is.na(value))
  if (length(bad)) {
    found[[paste0(name, "_digits")]] <-
      list(line = line[bad[1]], text = cut(from[bad[1]], to[bad[1]]))
  }
  bad <- which(value < 0 | value > int_max)
  if (length(bad)) {
    found[[paste0(name, "_range")]] <-
      list(line = line[bad[1]], text = cut(from[bad[1]], to[bad[1]]))
  }
  list(value = value, faults = found)
}

# Names without the spaces around them; most have none, and are left as
# they are.
trim_spaces <- function(x) {
  padded <- which(startsWith(x, " ") | endsWith(x, " "))
  x[padded] <- trimws(x[padded], whitespace = " ")
  x
}

# The numbers written in bytes[from[i]..to[i]] in decimal digits, with an
# optional leading minus, as doubles; NA where a field is empty or holds
# anything else. Fields longer than 15 bytes (leading zeros, or numbers too
# large for any coordinate) are read from their text.
parse_whole_numbers <- function(bytes, from, to) {
  length_of <- to - from + 1L
  value <- rep(NA_real_, length(from))
  long <- length_of > 15L
  minus <- length_of > 1L & !long
  minus[minus] <- bytes[from[minus]] == as.raw(45L)
  from[minus] <- from[minus] + 1L
  length_of[minus] <- length_of[minus] - 1L
  short <- which(length_of >= 1L & !long)
  number <- numeric(length(short))
  ok <- rep(TRUE, length(short))
  for (d in seq_len(max(c(0L, length_of[short]))) - 1L) {
    i <- which(length_of[short] > d)
    digit <- as.integer(bytes[from[short[i]] + d]) - 48L
    ok[i] <- ok[i] & digit >= 0L & digit <= 9L
    number[i] <- number[i] * 10 + digit
  }
  number[!ok] <- NA_real_
  value[short] <- ifelse(minus[short], -number, number)
  for (i in which(long)) {
    text <- rawToChar(bytes[from[i]:to[i]])
    if (grepl("^-?[0-9]+$", text)) value[i] <- as.numeric(text)
  }
  value
}

# A line holding NUL bytes, quoted as bed_value() does, each NUL shown as \0.
bed_value_nul <- function(bytes) {
  nul <- c(0L, which(bytes == as.raw(0L)), length(bytes) + 1L)
  parts <- vapply(seq_len(length(nul) - 1L), function(k) {
    piece <- bytes[seq_len(nul[k + 1L] - nul[k] - 1L) + nul[k]]
    encodeString(rawToChar(piece))
  }, "")
  paste0("\"", paste(parts, collapse = "\\0"), "\"")
}

is_gzip <- function(path) {
  identical(readBin(path, "raw", 2L), as.raw(c(0x1f, 0x8b)))
}

# NULL when a gzip file's end is sound, else what is wrong with it. A BGZF
# file (bgzip's blocks, as tabix-indexed files come) must end with BGZF's
# empty end-of-file block; any other gzip file is one stream, or several
# written one after the other (as `cat a.gz b.gz` makes), each of whose
# last four bytes record its uncompressed length modulo 2^32. `total` is
# the number of bytes the file decompresses to, when already counted.
gzip_problem <- function(path, total = NULL) {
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
  recorded <- recorded_length(tail)
  if (is.null(total)) total <- decompressed_length(gzfile(path, "rb"))
  if (total %% 2^32 == recorded) return(NULL)
  if (isTRUE(gzip_members_total(path) == total)) return(NULL)
  sprintf("it decompresses to %.0f bytes, but records %.0f", total, recorded)
}

# The length a gzip member's last four bytes record.
recorded_length <- function(bytes) {
  sum(as.double(as.integer(utils::tail(bytes, 4L))) * 256^(0:3))
}

# The bytes a connection delivers before its end; the connection is closed.
decompressed_length <- function(con) {
  on.exit(close(con))
  total <- 0
  repeat {
    chunk <- length(readBin(con, "raw", 2^22))
    if (chunk == 0L) break
    total <- total + chunk
  }
  total
}

# The uncompressed length of a gzip file of several members, each of which
# must end where the next begins and decompress, on its own, to the length
# its trailer records; NA when the file is not such a sequence. A member's
# end is found by trying, in order, each later place that starts like a
# gzip header (its magic, deflate and no reserved flags), since those bytes
# can occur inside compressed data as well.
gzip_members_total <- function(path) {
  bytes <- readBin(path, "raw", file.size(path))
  size <- length(bytes)
  begins <- grepRaw(as.raw(c(0x1f, 0x8b, 0x08)), bytes, fixed = TRUE, all = TRUE)
  begins <- begins[begins + 3L <= size]
  begins <- begins[bitwAnd(as.integer(bytes[begins + 3L]), 0xe0) == 0L]
  if (length(begins) == 0L || begins[1] != 1L) return(NA_real_)
  ends <- c(begins[-1] - 1L, size)
  member_length <- function(from, to) {
    if (to - from < 17L) return(NA_real_)
    member <- bytes[from:to]
    # gzcon() reads one member, and reports a mismatched checksum on stderr.
    out <- NA_real_
    complaint <- suppressWarnings(utils::capture.output(
      out <- tryCatch(decompressed_length(gzcon(rawConnection(member))),
                      error = function(e) NA_real_),
      type = "message"))
    if (is.na(out) || length(complaint) > 0L) return(NA_real_)
    if (out %% 2^32 != recorded_length(member)) return(NA_real_)
    out
  }
  total <- 0
  from <- 1L
  k <- 1L
  while (from <= size) {
    found <- FALSE
    while (k <= length(ends)) {
      to <- ends[k]
      k <- k + 1L
      if (to < from) next
      got <- member_length(from, to)
      if (!is.na(got)) {
        total <- total + got
        from <- to + 1L
        found <- TRUE
        break
      }
    }
    if (!found) return(NA_real_)
  }
  total
}
