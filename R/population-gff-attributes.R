# The ninth column of GTF and GFF3 lines, split into tags and values as each
# format writes them: GTF's `key "value";` pairs (values in double quotes
# may hold spaces and semicolons, a backslash escapes a quote) and GFF3's
# `tag=value;` pairs (values percent-encoded, commas between several).
# Either way the result is a long table (line index, tag, value), and a
# line whose text is not covered by well-formed pairs is refused, so that
# a malformed pair can never shift a later one into its place.

# One GTF pair: a key, white space, then a quoted value (escapes allowed)
# or a bare word, then the separator or the line's end.
gtf_pair <- paste0("[ \t]*([^ \t\";]+)[ \t]+(\"(?:[^\"\\\\]|\\\\.)*\"|[^ \t\";]+)",
                   "[ \t]*(?:;|$)")
gtf_pairs_only <- paste0("^(?:", gtf_pair, ")*$")

# The pairs of GTF attribute texts `text` (one per line); `where(i)` names
# the line of text i for a message. Repeated keys (several `tag` or
# `db_xref` attributes) are kept, one row each.
gtf_attributes <- function(text, where, call) {
  text <- sub("[ \t]+$", "", text, perl = TRUE)
  # The pairs tile a good text from its start to its end (each pair's end
  # is fixed by where it starts), so one anchored match tells the good ones.
  good <- grepl(gtf_pairs_only, text, perl = TRUE)
  bad <- which(!good & nzchar(text))
  if (length(bad)) gtf_attribute_fault(text[bad[1]], where(bad[1]), call = call)
  # Neither tab nor newline can be in the ninth column, so each pair is
  # rewritten as "key<TAB>value<NEWLINE>" and split with fixed strings.
  pairs <- strsplit(gsub(gtf_pair, "\\1\t\\2\n", text, perl = TRUE), "\n", fixed = TRUE)
  count <- lengths(pairs)
  pairs <- matrix(unlist(strsplit(unlist(pairs, use.names = FALSE), "\t", fixed = TRUE),
                         use.names = FALSE), nrow = 2L)
  value <- pairs[2L, ]
  quoted <- startsWith(value, "\"")
  value[quoted] <- gsub("\\\\(.)", "\\1", substr(value[quoted], 2L, nchar(value[quoted]) - 1L),
                        perl = TRUE)
  data.frame(line = rep.int(seq_along(text), count), tag = pairs[1L, ], value = value,
             stringsAsFactors = FALSE)
}

# Why a GTF attribute text does not parse: an unterminated quote, or the
# first part that is not a `key "value";` pair.
gtf_attribute_fault <- function(text, where, call) {
  quotes <- gregexpr("(?<!\\\\)\"", text, perl = TRUE)[[1]]
  if (quotes[1] != -1L && length(quotes) %% 2L == 1L) {
    abort("`x` must have GTF attributes whose quotes are closed; ", where,
          " opens a quote at ", substring(text, quotes[length(quotes)], nchar(text)),
          " and never closes it.", kind = "population", call = call)
  }
  rest <- text
  repeat {
    m <- regexpr(paste0("^", gtf_pair), rest, perl = TRUE)
    if (m == -1L) break
    rest <- substring(rest, attr(m, "match.length") + 1L)
  }
  abort("`x` must have GTF attributes written as `key \"value\";` pairs; ", where,
        " holds ", encodeString(sub("^[ \t]+", "", rest), quote = "\""), ", which is not one.",
        kind = "population", call = call)
}

# The pairs of GFF3 attribute texts. Tags and values are percent-decoded
# after splitting, so an escaped ";", "=" or "," stays inside its value; a
# value holding several (Parent=a,b; Dbxref=GeneID:1,HGNC:2) gives a row
# each. A part without "=" is refused.
gff3_attributes <- function(text, where, call) {
  parts <- strsplit(text, ";", fixed = TRUE)
  count <- lengths(parts)
  parts <- unlist(parts, use.names = FALSE)
  line <- rep.int(seq_along(text), count)
  parts <- sub("^[ \t]+", "", sub("[ \t]+$", "", parts))
  empty <- !nzchar(parts)
  parts <- parts[!empty]
  line <- line[!empty]
  equals <- regexpr("=", parts, fixed = TRUE)
  bad <- which(equals < 2L)
  if (length(bad)) {
    abort("`x` must have GFF3 attributes written as `tag=value` pairs; ", where(line[bad[1]]),
          " holds ", encodeString(parts[bad[1]], quote = "\""), ", which is not one.",
          kind = "population", call = call)
  }
  tag <- percent_decode(substr(parts, 1L, equals - 1L))
  value <- substring(parts, equals + 1L)
  values <- strsplit(value, ",", fixed = TRUE)
  values[lengths(values) == 0L] <- list("")
  several <- lengths(values)
  data.frame(line = rep.int(line, several), tag = rep.int(tag, several),
             value = percent_decode(unlist(values, use.names = FALSE)),
             stringsAsFactors = FALSE)
}

# Text with GFF3's %XX escapes replaced by the bytes they stand for; only
# values holding "%" are touched, each distinct one once.
percent_decode <- function(x) {
  escaped <- grepl("%[0-9A-Fa-f]{2}", x, perl = TRUE)
  if (!any(escaped)) return(x)
  distinct <- unique(x[escaped])
  decoded <- vapply(distinct, function(v) {
    at <- gregexpr("%[0-9A-Fa-f]{2}", v, perl = TRUE)[[1]]
    bytes <- charToRaw(v)
    codes <- as.raw(strtoi(substring(v, at + 1L, at + 2L), 16L))
    bytes[at] <- codes
    keep <- rep(TRUE, length(bytes))
    keep[c(at + 1L, at + 2L)] <- FALSE
    out <- rawToChar(bytes[keep])
    Encoding(out) <- "UTF-8"
    out
  }, "", USE.NAMES = FALSE)
  x[escaped] <- decoded[match(x[escaped], distinct)]
  x
}

# The first value of `tag` on each of `n` lines of a long table of pairs,
# NA where a line has none; `tags` in order of preference, the first a line
# has wins.
attribute_value <- function(pairs, tags, n) {
  value <- rep(NA_character_, n)
  for (tag in rev(tags)) {
    rows <- which(pairs$tag == tag)
    rows <- rows[!duplicated(pairs$line[rows])]
    value[pairs$line[rows]] <- pairs$value[rows]
  }
  value
}

# The Entrez Gene id of each line from its cross-references (GFF3's
# Dbxref=GeneID:7157, RefSeq GTF's db_xref "GeneID:7157"), NA where none.
entrez_ids <- function(pairs, n) {
  xref <- pairs[pairs$tag %in% c("Dbxref", "db_xref") &
                  startsWith(pairs$value, "GeneID:"), , drop = FALSE]
  xref <- xref[!duplicated(xref$line), , drop = FALSE]
  value <- rep(NA_character_, n)
  value[xref$line] <- substring(xref$value, 8L)
  value
}
