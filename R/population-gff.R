# Reading a GTF or GFF3 file, plain or gzip-compressed, into the data frame
# of genes that as_population() takes: one row per gene (or per feature of
# the type asked for), its chromosome, 1-based start and end, id, label,
# biotype and Entrez id, with the build and chromosome lengths of the
# file's header and region rows. Every refusal names the file and its line
# (counting every line, comments included).
#
# The file's bytes are read in one piece (decompressed by R) and the engine
# (src/engine/gff_lines.h) splits them into lines as readLines() would (LF,
# CR LF and CR alike), checks each against the nine columns and numbers
# its feature type; only the chosen rows are then split into fields and
# their attributes parsed (population-gff-attributes.R), so that a file of three
# million lines is read in a second or two.

# Feature types that are genes: GTF's and GFF3's "gene", Ensembl GFF3's
# "ncRNA_gene" and "pseudogene" (also RefSeq's pseudogenes' type).
gff_gene_types <- c("gene", "ncRNA_gene", "pseudogene")

# The format a path's name says: "gtf", "gff3", "gff" (either: the
# `##gff-version` line decides) or NA; ".gz" is looked through.
gff_extension_format <- function(path) {
  name <- tolower(sub("\\.(gz|bgz)$", "", basename(path), ignore.case = TRUE))
  extension <- regmatches(name, regexpr("[.][a-z0-9]+$", name))
  extension <- substring(extension, 2L)
  if (length(extension) == 1L && extension %in% c("gtf", "gff3", "gff")) extension
  else NA_character_
}

# A GTF or GFF3 file as a data frame with columns chrom, start, end, id and,
# when the file has them, gene_name (the labels), entrez_id, biotype and
# accession (the sequence's name in the file, where chrom is the name its
# region row gives). Attributes: "lines" (each row's line), "genome",
# "seqlengths", "format" and "keys" (further keys, named lists of ids per
# row: the ids with and without their version).
read_gff <- function(path, feature = NULL, biotype = NULL, call = NULL) {
  file <- gff_read_file(path, call = call)
  bytes <- file$bytes
  scan <- file$scan
  rm(file)
  where <- function(i) sprintf("line %d of %s", i, encodeString(path, quote = "\""))
  directives <- gff_directives(scan$comments)
  format <- gff_format(path, directives$version, scan$first_attributes)
  if (!is.null(scan$fault)) gff_line_fault(scan$fault, scan$fault_text, format, where, call = call)
  data <- which(scan$type > 0L)
  if (length(data) == 0L) {
    abort("`x` must be a ", gff_name(format), " file with at least one feature line; ",
          encodeString(path, quote = "\""), " holds none.", kind = "population", call = call)
  }
  types <- scan$types
  code <- scan$type[data]
  starts <- scan$start
  rm(scan)
  region_rows <- data[code == match("region", types, nomatch = 0L)]
  regions <- gff_regions(bytes, starts[region_rows], region_rows, format, where, call = call)

  collapse <- FALSE
  if (is.null(feature)) {
    chosen <- code %in% match(gff_gene_types, types)
    collapse <- !any(chosen)
  } else {
    chosen <- code %in% match(feature, types)
    if (!any(chosen)) {
      abort("`feature` must be a feature type of ", encodeString(path, quote = "\""),
            " (", first_few(types, 6L), "), not ", first_few(feature), ".", call = call)
    }
  }
  if (collapse) {
    genes <- gff_collapse(bytes, starts[data], data, format, where, path, call = call)
    rows <- genes$rows
  } else {
    rows <- data[chosen]
  }
  groups <- list(
    id = if (format == "gtf") {
      c(if (!is.null(feature) && !feature[1] %in% gff_gene_types) paste0(feature[1], "_id"),
        "gene_id")
    } else c("ID", "gene_id"),
    label = if (format == "gtf") c("gene_name", "gene") else c("Name", "gene_name", "gene"),
    kind = c("gene_biotype", "gene_type", "biotype"),
    version = c("gene_version", "version"))
  fields <- gff_rows(bytes, starts[rows], rows, format, groups, where, call = call)
  rm(bytes, starts)
  start <- fields$start
  end <- fields$end
  if (collapse) {
    start <- genes$start
    end <- genes$end
  }
  for (column in list(list(start, "start", 4L), list(end, "end", 5L))) {
    big <- which(column[[1]] > int_max)
    if (length(big)) {
      abort("`x` must have ", column[[2]], "s of at most ", int_max, " in column ",
            column[[3]], "; ", where(rows[big[1]]), " holds ",
            format_number(column[[1]][big[1]]), ".", kind = "population", call = call)
    }
  }
  late <- which(start > end)
  if (length(late)) {
    abort("`x` must have each feature's start at most its end; ", where(rows[late[1]]),
          " starts at ", format_number(start[late[1]]), " and ends at ",
          format_number(end[late[1]]), ".", kind = "population", call = call)
  }

  seqid <- fields$seqid
  id <- fields$values$id
  if (collapse) id <- genes$id
  id <- sub("^gene[:-]", "", id)
  label <- fields$values$label
  kind <- fields$values$kind
  entrez <- fields$entrez
  version <- fields$values$version

  map <- region_names(regions$seqid, regions$start, regions$chromosome, regions$name,
                      regions$genome)
  chrom <- rename_seqids(seqid, map)
  lengths <- c(directives$seqlengths, stats::setNames(regions$end, regions$seqid)[
    regions$start %in% 1])
  # Lengths under both names, so that `group = "accession"` keeps them.
  lengths <- lengths[!duplicated(names(lengths))]
  lengths <- c(rename_seqlengths(lengths, map), lengths)
  lengths <- lengths[!duplicated(names(lengths))]

  frame <- data.frame(chrom = chrom, start = start, end = end, id = id,
                      stringsAsFactors = FALSE)
  if (any(!is.na(label))) frame$gene_name <- label
  if (any(!is.na(entrez))) frame$entrez_id <- entrez
  if (any(!is.na(kind))) frame$biotype <- kind
  if (any(chrom != seqid)) frame$accession <- seqid
  keys <- version_keys(id, version)
  line <- rows
  if (!is.null(biotype)) {
    if (is.null(frame$biotype)) {
      abort("`biotype` can't be applied: ", encodeString(path, quote = "\""), " gives no ",
            "biotype (looked for the attributes `gene_biotype`, `gene_type` and `biotype`).",
            call = call)
    }
    kept <- frame$biotype %in% biotype
    if (!any(kept)) {
      abort("`biotype` must be a biotype of ", encodeString(path, quote = "\""), " (",
            first_few(sort(unique(frame$biotype)), 6L), "), not ", first_few(biotype), ".",
            call = call)
    }
    inform("`biotype` keeps ", sum(kept), " of ", length(kept), " genes (", first_few(biotype),
           "); ", sum(!kept), " dropped.", kind = "annotation", call = call)
    frame <- frame[kept, , drop = FALSE]
    row.names(frame) <- NULL
    keys <- lapply(keys, `[`, kept)
    line <- line[kept]
  }
  attr(frame, "lines") <- line
  attr(frame, "genome") <- directives$genome
  attr(frame, "seqlengths") <- lengths
  attr(frame, "format") <- format
  attr(frame, "keys") <- keys
  frame
}

gff_name <- function(format) switch(format, gtf = "GTF", "GFF3")

# The engine's scan of the lines of `bytes` (a raw vector of a file's
# text): each line's offset and kind, the feature types, the comments and
# the first line that is no feature line (gff_scan_lines() in
# src/engine/gff_lines_r.cpp).
gff_scan <- function(bytes, call = NULL) gff_engine(C_gff_scan_lines, bytes, call = call)

# Whether one line of text is a GTF or GFF3 feature line (nine
# tab-separated columns, whole-number start and end).
gff_line_fits <- function(line) {
  scan <- gff_scan(charToRaw(enc2utf8(line)))
  isTRUE(scan$type[1] > 0L)
}

# The file's bytes, read in one piece, and the engine's scan of its lines.
# A path that can't be read is a file error and a population error both; a
# file with a NUL byte on a line (which readLines() would silently cut
# there), or a gzip file that is truncated or corrupt, is refused with the
# last line read.
gff_read_file <- function(path, call) {
  kind <- c("file", "population")
  if (!file.exists(path) || dir.exists(path)) {
    abort("`x` must be a data frame or the path of an existing file; ",
          encodeString(path, quote = "\""),
          if (dir.exists(path)) " is a directory." else " does not exist.",
          kind = kind, call = call)
  }
  close(open_file(base::file, path, "rb", "Can't read `x`", kind = kind, call = call))
  # The handlers note what went wrong here.
  seen <- new.env(parent = emptyenv())
  bytes <- withCallingHandlers(
    tryCatch(file_bytes(path), error = function(e) {
      seen$problem <- conditionMessage(e)
      raw(0)
    }),
    warning = function(w) {
      seen$problem <- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  problem <- seen$problem
  scan <- if (is.null(problem)) gff_scan(bytes, call = call)
  if (!is.null(scan$nul)) problem <- sprintf("line %.0f holds a NUL byte", scan$nul)
  if (is.null(problem) && is_gzip(path)) problem <- gzip_problem(path, length(bytes))
  if (!is.null(problem)) {
    lines <- text_lines(bytes)
    last <- length(lines)
    at <- if (last == 0L) "no line could be read." else
      sprintf("it ends after line %d, %s.", last, encodeString(lines[last], quote = "\""))
    abort("`x` can't be read: ", encodeString(path, quote = "\""), " is a truncated or ",
          "corrupt ", if (is_gzip(path)) "gzip file" else "file", " (", problem, "); ", at,
          kind = "population", call = call)
  }
  list(bytes = bytes, scan = scan)
}

# Every byte a file holds, decompressed when it is gzip, bzip2 or xz (by
# gzfile(), which reads a plain file too, but at a third of file()'s
# speed). The first read asks for exactly as many bytes as the file says
# it holds (a gzip member records its length modulo 2^32): one read then
# usually does, and readBin() need not copy a vector it made too long.
file_bytes <- function(path) {
  head <- readBin(path, "raw", 6L)
  compressed <- identical(head[c(1L, 2L)], as.raw(c(0x1f, 0x8b))) ||
    identical(head[seq_len(3L)], charToRaw("BZh")) ||
    identical(head, as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))
  size <- file.size(path)
  if (compressed && is_gzip(path) && size >= 18) {
    con <- file(path, "rb")
    seek(con, size - 4)
    # Deflate packs at most 1032 bytes into one: a corrupt trailer asks no more.
    size <- min(recorded_length(readBin(con, "raw", 4L)), size * 1032)
    close(con)
  }
  con <- if (compressed) gzfile(path, "rb") else file(path, "rb")
  on.exit(close(con))
  chunks <- list(readBin(con, "raw", min(max(size, 2^16), 2^31 - 1)))
  repeat {
    more <- readBin(con, "raw", 2^26)
    if (length(more) == 0L) break
    chunks[[length(chunks) + 1L]] <- more
  }
  if (length(chunks) == 1L) chunks[[1L]] else unlist(chunks, use.names = FALSE)
}

# The lines readLines() reads from `bytes` (each cut at a NUL), for the
# message of a file that can't be read.
text_lines <- function(bytes) {
  con <- rawConnection(bytes)
  on.exit(close(con))
  suppressWarnings(readLines(con, warn = FALSE, encoding = "UTF-8"))
}

# What the header says: the GFF version, the build (Ensembl's
# `#!genome-build GRCh38.p14`, GFF3's `##genome-build source name`) and the
# lengths of `##sequence-region seqid start end`, named by seqid.
gff_directives <- function(comments) {
  value <- function(pattern) {
    hit <- regmatches(comments, regexec(pattern, comments, perl = TRUE))
    hit[lengths(hit) > 0L]
  }
  version <- value("^##gff-version[ \t]+([0-9.]+)")
  build <- c(value("^#!genome-build[ \t]+([^ \t]+)"),
             value("^##genome-build[ \t]+[^ \t]+[ \t]+([^ \t]+)"))
  regions <- value("^##sequence-region[ \t]+([^ \t]+)[ \t]+([0-9]+)[ \t]+([0-9]+)")
  lengths <- vapply(regions, function(r) as.numeric(r[4]), 0)
  names(lengths) <- percent_decode(vapply(regions, `[`, "", 2L))
  list(version = if (length(version)) version[[1]][2] else NA_character_,
       genome = if (length(build)) build[[1]][2] else NA_character_,
       seqlengths = if (length(lengths)) lengths)
}

# "gtf" or "gff3": a `##gff-version 3` line makes GFF3 whatever the name;
# else the extension; else (a .gff file without the line, or a name that
# says nothing) the first feature line's attributes (`attributes`, NA when
# there is none), GTF's `key "value"` or GFF3's `tag=value`.
gff_format <- function(path, version, attributes) {
  if (!is.na(version) && startsWith(version, "3")) return("gff3")
  extension <- gff_extension_format(path)
  if (extension %in% c("gtf", "gff3")) return(extension)
  if (!is.na(attributes) && grepl("^[ \t]*[^ \t=;]+[ \t]+\"", attributes, perl = TRUE)) "gtf"
  else if (!is.na(version)) "gtf" else "gff3"
}

# Refuses the line that does not fit the nine columns (`fault`: its line,
# the rule it breaks, 1 to 4 as ColumnFault in src/engine/gff_lines.h, and
# its number of fields), saying which rule and what it holds.
gff_line_fault <- function(fault, text, format, where, call) {
  i <- fault[1]
  name <- gff_name(format)
  shown <- encodeString(text, quote = "\"")
  if (fault[2] == 1L) {
    abort("`x` must be a ", name, " file with 9 tab-separated columns on each feature line; ",
          where(i), " has ", fault[3], ": ", shown, ".", kind = "population", call = call)
  }
  if (fault[2] %in% 2:3) {
    column <- fault[2] + 2L
    field <- strsplit(text, "\t", fixed = TRUE)[[1]][column]
    abort("`x` must be a ", name, " file with whole-number ", c("start", "end")[fault[2] - 1L],
          "s in column ", column, "; ", where(i), " holds ",
          encodeString(if (is.na(field)) "" else field, quote = "\""), ".",
          kind = "population", call = call)
  }
  abort("`x` must be a ", name, " file with a sequence name and a feature type on each ",
        "feature line; ", where(i), " has an empty one: ", shown, ".", kind = "population",
        call = call)
}

# The `region` rows (lines `lines`, starting at offsets `starts`): seqid,
# start, end and the attributes that name the sequence (`chromosome`,
# `Name`, `genome`).
gff_regions <- function(bytes, starts, lines, format, where, call) {
  if (length(lines) == 0L) {
    return(list(seqid = character(0), start = numeric(0), end = numeric(0),
                chromosome = character(0), name = character(0), genome = NULL))
  }
  rows <- gff_rows(bytes, starts, lines, format,
                   list(chromosome = "chromosome", name = "Name", genome = "genome"),
                   where, call = call)
  list(seqid = rows$seqid, start = rows$start, end = rows$end,
       chromosome = rows$values$chromosome, name = rows$values$name,
       genome = rows$values$genome)
}

# A file without gene rows (a GTF of transcripts and exons) as one span per
# gene_id (lines `lines` of the file, starting at offsets `starts`): the
# first line of each gene (whose attributes give its name and biotype) and
# the smallest start and largest end of its lines. A gene on two sequences
# is refused.
gff_collapse <- function(bytes, starts, lines, format, where, path, call) {
  genes <- gff_engine(C_gff_collapse_genes, bytes, as.double(starts),
                      if (format == "gtf") 0L else 1L, call = call)
  if (genes$kept == 0L) {
    abort("`x` must have gene rows, or a `gene_id` attribute on its features to collapse ",
          "them by; ", encodeString(path, quote = "\""), " has neither.",
          kind = "population", call = call)
  }
  apart <- genes$apart
  if (!is.null(apart)) {
    abort("`x` must have each gene on one sequence; gene ", encodeString(apart$id,
          quote = "\""), " is on ", apart$sequence, " and on ", apart$other, " (",
          where(lines[apart$row]), ").", kind = "population", call = call)
  }
  inform(encodeString(path, quote = "\""), " has no gene rows; its ", genes$kept,
         " feature rows are collapsed to one span per `gene_id`, ", length(genes$id),
         " genes.", kind = "annotation", call = call)
  list(rows = lines[genes$first], id = genes$id, start = genes$start, end = genes$end)
}

# Further keys for versioned ids: GENCODE's ENSG00000105991.9 is also
# matched as ENSG00000105991, and Ensembl's ENSG00000105991 with its
# `gene_version` 9 also as ENSG00000105991.9. A key is kept only when its
# ids are unique.
version_keys <- function(id, version) {
  stem <- "^([A-Za-z][A-Za-z0-9_]*[0-9])\\.[0-9]+$"
  versioned <- grepl(stem, id, perl = TRUE)
  keys <- list()
  if (any(versioned)) {
    without <- ifelse(versioned, sub(stem, "\\1", id, perl = TRUE), NA_character_)
    keys[["id without version"]] <- without
  }
  if (any(!versioned & !is.na(version) & !is.na(id))) {
    with <- ifelse(!versioned & !is.na(version) & !is.na(id), paste0(id, ".", version),
                   NA_character_)
    keys[["id with version"]] <- with
  }
  Filter(function(key) !anyDuplicated(key[!is.na(key)]), keys)
}
