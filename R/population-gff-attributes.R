# The chosen lines of a GTF or GFF3 file, read by the engine
# (src/engine/gff_lines_r.cpp): their sequence names, coordinates and the
# attribute values asked for, each format's ninth column parsed as it
# writes it (src/engine/gff_attributes.h: GTF's `key "value";` pairs,
# which must cover the whole text, so that a malformed pair can never
# shift a later one into its place; GFF3's `tag=value` parts, percent-
# decoded after the splits), and the classed errors of a column that does
# not parse.

# The engine's values of one of the reader's routines, or the classed
# error of memory it could not get.
gff_engine <- function(routine, ..., call) {
  engine_values(engine_call(routine, ...), "for the lines of a GTF or GFF3 file", call = call)
}

# Text with GFF3's %XX escapes replaced by the bytes they stand for.
percent_decode <- function(x) engine_call(C_gff_percent_decode, as.character(x))

# The lines of `bytes` that start at offsets `starts` (lines `lines` of
# the file, for the messages): list(seqid, start, end, values, entrez),
# seqid percent-decoded in a GFF3, start and end as numbers, `values` for
# each element of `groups` (a named list of tags, in order of preference)
# the value of the first of them each line has, NA where none, and
# `entrez` the Entrez Gene id of each line's Dbxref or db_xref, NA where
# none. Repeated tags count by their first value.
gff_rows <- function(bytes, starts, lines, format, groups, where, call) {
  rows <- gff_engine(C_gff_read_rows, bytes, as.double(starts),
                     if (format == "gtf") 0L else 1L, unname(groups), call = call)
  if (!is.null(rows$fault)) {
    gff_attribute_fault(rows$fault, format, where(lines[rows$fault$row]), call = call)
  }
  names(rows$values) <- names(groups)
  rows
}

# Refuses the attribute column of a line (`where` names it) that does not
# parse: in a GTF, an unterminated quote, or else the first part that is
# not a `key "value";` pair; in a GFF3, the part without a tag and "=".
gff_attribute_fault <- function(fault, format, where, call) {
  if (format == "gff3") {
    abort("`x` must have GFF3 attributes written as `tag=value` pairs; ", where, " holds ",
          encodeString(fault$text, quote = "\""), ", which is not one.",
          kind = "population", call = call)
  }
  text <- sub("[ \t]+$", "", fault$column, perl = TRUE)
  quotes <- gregexpr("(?<!\\\\)\"", text, perl = TRUE)[[1]]
  if (quotes[1] != -1L && length(quotes) %% 2L == 1L) {
    abort("`x` must have GTF attributes whose quotes are closed; ", where,
          " opens a quote at ", substring(text, quotes[length(quotes)], nchar(text)),
          " and never closes it.", kind = "population", call = call)
  }
  abort("`x` must have GTF attributes written as `key \"value\";` pairs; ", where,
        " holds ", encodeString(fault$text, quote = "\""), ", which is not one.",
        kind = "population", call = call)
}
