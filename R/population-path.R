# What a path given as the population is: a GTF or GFF3 file (by its name,
# `.gtf`, `.gff`, `.gff3`, each also `.gz`, or by its first lines) or a BED
# file, read by population-gff.R or population-bed.R.

# The data frame of a population file. A name that says neither GTF, GFF3
# nor BED is tried as GTF or GFF3 when its first data line has their nine
# columns, else as BED; a file that is none of them is refused with what
# the BED reader found, naming the file.
read_population_file <- function(path, feature = NULL, biotype = NULL, call = NULL) {
  if (!is.na(gff_extension_format(path)) || looks_like_gff(path)) {
    return(read_gff(path, feature = feature, biotype = biotype, call = call))
  }
  for (argument in c("feature", "biotype")) {
    if (!is.null(get(argument))) {
      abort("`", argument, "` is for GTF and GFF3 files; ", encodeString(path, quote = "\""),
            " is read as a BED file.", call = call)
    }
  }
  named_bed <- grepl("\\.bed(\\.b?gz)?$", path, ignore.case = TRUE)
  tryCatch(read_bed(path, call = call), quorvel_error_population = function(e) {
    if (named_bed || inherits(e, "quorvel_error_file")) stop(e)
    abort("`x` must be a GTF, GFF3 or BED file; ", encodeString(path, quote = "\""),
          " is none of them: as a BED file, ", sub("^`x` ", "", conditionMessage(e)),
          kind = "population", call = call)
  })
}

# Whether a file's first lines are GTF or GFF3: a `##gff-version` line, or
# a first data line of nine tab-separated columns with numbers in the 4th
# and 5th.
looks_like_gff <- function(path) {
  if (!file.exists(path) || dir.exists(path)) return(FALSE)
  head <- tryCatch(suppressWarnings({
    con <- gzfile(path, "rt")
    on.exit(close(con))
    readLines(con, n = 200L, warn = FALSE)
  }), error = function(e) character(0))
  if (any(startsWith(head, "##gff-version"))) return(TRUE)
  data <- head[!startsWith(head, "#") & nzchar(head)]
  length(data) > 0L && gff_line_fits(data[1])
}

# `feature` and `biotype` choose among a GTF's or GFF3's rows: NULL, or
# character vectors of types, given with a path only.
check_file_choices <- function(feature, biotype, x, is_path, call) {
  for (argument in c("feature", "biotype")) {
    value <- get(argument)
    if (is.null(value)) next
    if (!is.character(value) || length(value) == 0L || anyNA(value)) {
      abort("`", argument, "` must be a character vector of ",
            if (argument == "feature") "feature types" else "biotypes", ", not ",
            describe(value), ".", call = call)
    }
    if (!is_path) {
      abort("`", argument, "` is for the path of a GTF or GFF3 file; `x` is ", describe(x),
            ".", call = call)
    }
  }
  invisible(TRUE)
}

# A population built from a GTF or GFF3 file gets the file's further keys
# (ids with and without their version) after the ones its columns gave,
# and the genes' biotypes as its field `biotype`, both in its order.
file_fields <- function(population, frame, row) {
  extra <- attr(frame, "keys", exact = TRUE)
  if (length(extra) && identical(names(population$keys)[1], "id")) {
    extra <- extra[setdiff(names(extra), names(population$keys))]
    population$keys <- c(population$keys, lapply(extra, `[`, row))
  }
  if (is.character(frame$biotype) && !is.null(attr(frame, "format", exact = TRUE))) {
    population$biotype <- frame$biotype[row]
  }
  population
}
