# Reading a GTF or GFF3 file, plain or gzip-compressed, into the data frame
# of genes that as_population() takes: one row per gene (or per feature of
# the type asked for), its chromosome, 1-based start and end, id, label,
# biotype and Entrez id, with the build and chromosome lengths of the
# file's header and region rows. Every refusal names the file and its line
# (counting every line, comments included).
#
# The lines are read whole (readLines() takes LF, CR LF and CR alike), each
# checked against one regular expression for the nine columns, and only the
# chosen rows are split into fields and their attributes parsed, so that a
# file of three million lines is read in a few seconds.

# Nine tab-separated columns with whole-number start and end.
gff_line_pattern <- paste0("^[^\t]+\t[^\t]*\t[^\t]+\t[0-9]+\t[0-9]+\t[^\t]*\t[^\t]*\t",
                           "[^\t]*\t[^\t]*$")
# The same with the feature type captured.
gff_line_typed <- paste0("^[^\t]+\t[^\t]*\t([^\t]+)\t[0-9]+\t[0-9]+\t[^\t]*\t[^\t]*\t",
                         "[^\t]*\t[^\t]*$")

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
  lines <- gff_read_lines(path, call = call)
  where <- function(i) sprintf("line %d of %s", i, encodeString(path, quote = "\""))
  fasta <- which(startsWith(lines, "##FASTA") | startsWith(lines, ">"))
  if (length(fasta)) lines <- lines[seq_len(fasta[1] - 1L)]
  comment <- startsWith(lines, "#")
  directives <- gff_directives(lines[comment])
  format <- gff_format(path, directives$version, lines[!comment])

  # One match per line both checks the columns and finds the feature type.
  hit <- regexpr(gff_line_typed, lines, perl = TRUE)
  fits <- hit != -1L
  odd <- which(!fits & !comment)
  if (length(odd)) {
    blank <- grepl("^[ \t]*$", lines[odd], perl = TRUE)
    if (!all(blank)) gff_line_fault(lines, odd[!blank][1], format, where, call = call)
  }
  data <- which(fits & !comment)
  if (length(data) == 0L) {
    abort("`x` must be a ", gff_name(format), " file with at least one feature line; ",
          encodeString(path, quote = "\""), " holds none.", kind = "population", call = call)
  }
  from <- attr(hit, "capture.start")[data]
  types <- substring(lines[data], from, from + attr(hit, "capture.length")[data] - 1L)
  rm(hit)
  regions <- gff_regions(lines, data[types == "region"], format, where, call = call)

  collapse <- FALSE
  if (is.null(feature)) {
    chosen <- types %in% gff_gene_types
    collapse <- !any(chosen)
  } else {
    chosen <- types %in% feature
    if (!any(chosen)) {
      kinds <- unique(types)
      abort("`feature` must be a feature type of ", encodeString(path, quote = "\""),
            " (", first_few(kinds, 6L), "), not ", first_few(feature), ".", call = call)
    }
  }
  if (collapse) {
    genes <- gff_collapse(lines, data, format, where, path, call = call)
    rows <- genes$rows
  } else {
    rows <- data[chosen]
  }
  fields <- gff_fields(lines[rows])
  pairs <- if (format == "gtf") {
    gtf_attributes(fields[, 9L], function(i) where(rows[i]), call = call)
  } else {
    gff3_attributes(fields[, 9L], function(i) where(rows[i]), call = call)
  }
  n <- length(rows)
  start <- as.numeric(fields[, 4L])
  end <- as.numeric(fields[, 5L])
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

  seqid <- fields[, 1L]
  if (format == "gff3") seqid <- percent_decode(seqid)
  id_tags <- if (format == "gtf") {
    c(if (!is.null(feature) && !feature[1] %in% gff_gene_types) paste0(feature[1], "_id"),
      "gene_id")
  } else c("ID", "gene_id")
  id <- attribute_value(pairs, id_tags, n)
  if (collapse) id <- genes$id
  id <- sub("^gene[:-]", "", id)
  label <- attribute_value(pairs, if (format == "gtf") c("gene_name", "gene") else
    c("Name", "gene_name", "gene"), n)
  kind <- attribute_value(pairs, c("gene_biotype", "gene_type", "biotype"), n)
  entrez <- entrez_ids(pairs, n)
  version <- attribute_value(pairs, c("gene_version", "version"), n)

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

# The file's lines. A path that can't be read is a file error and a
# population error both; a gzip file that is truncated or corrupt is
# refused with the last line read.
gff_read_lines <- function(path, call) {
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
  lines <- withCallingHandlers(
    tryCatch({
      con <- gzfile(path, "rt")
      on.exit(close(con))
      readLines(con, warn = FALSE, encoding = "UTF-8")
    }, error = function(e) {
      seen$problem <- conditionMessage(e)
      character(0)
    }),
    warning = function(w) {
      seen$problem <- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  problem <- seen$problem
  if (is.null(problem) && is_gzip(path)) problem <- gzip_problem(path)
  if (!is.null(problem)) {
    last <- length(lines)
    at <- if (last == 0L) "no line could be read." else
      sprintf("it ends after line %d, %s.", last, encodeString(lines[last], quote = "\""))
    abort("`x` can't be read: ", encodeString(path, quote = "\""), " is a truncated or ",
          "corrupt ", if (is_gzip(path)) "gzip file" else "file", " (", problem, "); ", at,
          kind = "population", call = call)
  }
  if (length(lines) && startsWith(lines[1], "\ufeff")) lines[1] <- substring(lines[1], 2L)
  lines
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
# says nothing) the first feature line's attributes, GTF's `key "value"`
# or GFF3's `tag=value`.
gff_format <- function(path, version, lines) {
  if (!is.na(version) && startsWith(version, "3")) return("gff3")
  extension <- gff_extension_format(path)
  if (extension %in% c("gtf", "gff3")) return(extension)
  first <- lines[grepl(gff_line_pattern, lines, perl = TRUE)][1]
  attributes <- sub("^([^\t]*\t){8}", "", first, perl = TRUE)
  if (!is.na(first) && grepl("^[ \t]*[^ \t=;]+[ \t]+\"", attributes, perl = TRUE)) "gtf"
  else if (!is.na(version)) "gtf" else "gff3"
}

# Refuses the line that does not fit the nine columns, saying which rule it
# breaks and what it holds.
gff_line_fault <- function(lines, i, format, where, call) {
  text <- lines[i]
  fields <- strsplit(paste0(text, "\tx"), "\t", fixed = TRUE)[[1]]
  fields <- fields[-length(fields)]
  name <- gff_name(format)
  shown <- encodeString(text, quote = "\"")
  if (length(fields) != 9L) {
    abort("`x` must be a ", name, " file with 9 tab-separated columns on each feature line; ",
          where(i), " has ", length(fields), ": ", shown, ".", kind = "population", call = call)
  }
  for (column in c(start = 4L, end = 5L)) {
    if (!grepl("^[0-9]+$", fields[column])) {
      abort("`x` must be a ", name, " file with whole-number ", names(which(c(start = 4L,
            end = 5L) == column)), "s in column ", column, "; ", where(i), " holds ",
            encodeString(fields[column], quote = "\""), ".", kind = "population", call = call)
    }
  }
  abort("`x` must be a ", name, " file with a sequence name and a feature type on each ",
        "feature line; ", where(i), " has an empty one: ", shown, ".", kind = "population",
        call = call)
}

# The nine fields of lines that fit the pattern, as a character matrix.
gff_fields <- function(lines) {
  # strsplit() drops a last empty field; the extra field keeps it.
  parts <- strsplit(paste0(lines, "\tx"), "\t", fixed = TRUE)
  matrix(unlist(parts, use.names = FALSE), ncol = 10L, byrow = TRUE)[, seq_len(9L), drop = FALSE]
}

# The `region` rows: seqid, start, end and the attributes that name the
# sequence (`chromosome`, `Name`, `genome`).
gff_regions <- function(lines, rows, format, where, call) {
  lines <- lines[rows]
  if (length(lines) == 0L) {
    return(list(seqid = character(0), start = numeric(0), end = numeric(0),
                chromosome = character(0), name = character(0), genome = NULL))
  }
  fields <- gff_fields(lines)
  parse <- if (format == "gtf") gtf_attributes else gff3_attributes
  pairs <- parse(fields[, 9L], function(i) where(rows[i]), call = call)
  n <- length(lines)
  seqid <- fields[, 1L]
  if (format == "gff3") seqid <- percent_decode(seqid)
  list(seqid = seqid, start = as.numeric(fields[, 4L]), end = as.numeric(fields[, 5L]),
       chromosome = attribute_value(pairs, "chromosome", n),
       name = attribute_value(pairs, "Name", n),
       genome = attribute_value(pairs, "genome", n))
}

# A file without gene rows (a GTF of transcripts and exons) as one span per
# gene_id: the first line of each gene (whose attributes give its name and
# biotype) and the smallest start and largest end of its lines. A gene on
# two sequences is refused.
gff_collapse <- function(lines, data, format, where, path, call) {
  pattern <- if (format == "gtf") "(?:^|;)[ \t]*gene_id[ \t]+\"?([^\";]*)\"?[ \t]*(?:;|$)" else
    "(?:^|;)gene_id=([^;]*)"
  text <- lines[data]
  attributes <- sub("^([^\t]*\t){8}", "", text, perl = TRUE)
  found <- regmatches(attributes, regexec(pattern, attributes, perl = TRUE))
  has <- lengths(found) > 0L
  if (!any(has)) {
    abort("`x` must have gene rows, or a `gene_id` attribute on its features to collapse ",
          "them by; ", encodeString(path, quote = "\""), " has neither.",
          kind = "population", call = call)
  }
  gene <- rep(NA_character_, length(text))
  gene[has] <- vapply(found[has], `[`, "", 2L)
  keep <- which(has)
  gene <- gene[keep]
  seqid <- sub("\t.*$", "", text[keep])
  start <- as.numeric(sub("^([^\t]*\t){3}([0-9]+)\t.*$", "\\2", text[keep], perl = TRUE))
  end <- as.numeric(sub("^([^\t]*\t){4}([0-9]+)\t.*$", "\\2", text[keep], perl = TRUE))
  ids <- unique(gene)
  code <- match(gene, ids)
  first <- which(!duplicated(code))
  apart <- which(seqid != seqid[first][code])
  if (length(apart)) {
    abort("`x` must have each gene on one sequence; gene ", encodeString(gene[apart[1]],
          quote = "\""), " is on ", seqid[first][code[apart[1]]], " and on ",
          seqid[apart[1]], " (", where(data[keep[apart[1]]]), ").", kind = "population",
          call = call)
  }
  inform(encodeString(path, quote = "\""), " has no gene rows; its ", length(keep),
         " feature rows are collapsed to one span per `gene_id`, ", length(ids), " genes.",
         kind = "annotation", call = call)
  list(rows = data[keep[first]], id = ids,
       start = vapply(split(start, code), min, 0, USE.NAMES = FALSE),
       end = vapply(split(end, code), max, 0, USE.NAMES = FALSE))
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
