# Results taken elsewhere: a scan or its loci as flat tables (for CSV), and
# clusters and loci as GRanges and BED files, with names a genome browser
# shows cleanly.

# The list columns of a table, each made one string per row: its values
# joined by `sep` ("" for none).
flatten_lists <- function(frame, sep) {
  for (name in names(frame)) {
    if (is.list(frame[[name]])) frame[[name]] <- joined_rows(frame[[name]], sep)
  }
  frame
}

# A classed data frame as a plain one: its columns only, no attributes.
plain_frame <- function(x) {
  out <- x
  attributes(out) <- attributes(x)[c("names", "row.names")]
  class(out) <- "data.frame"
  out
}

#' Scans and loci as plain data frames
#'
#' A scan keeps the genes of each set as a list column, and loci their
#' genes and sets. `write.csv(scan, file)` and `write.table()` write such a
#' column as one string per row, its values joined by `"/"` (as
#' over-representation tools join the genes of a term). `as.data.frame()`
#' gives the rows with atomic columns only: each list column becomes one
#' string per row, its values joined by `sep` (`"/"` by default), for code
#' that wants a plain data frame. The scan itself keeps its list columns,
#' whose rows are character vectors (`scan$genes[[1]]`).
#'
#' @param x A [pair_scan()] or [scan_loci()] result.
#' @param row.names,optional Unused, for the generic.
#' @param list_columns Keep the list columns as lists (`TRUE`) or join each
#'   into one string per row (`FALSE`, the default)?
#' @param sep The separator of a joined list column's values.
#' @param ... Unused.
#' @return A plain data frame: the same rows and columns, without the class
#'   and the attributes of the scan or the loci.
#' @name as.data.frame.pair_scan
#' @export
#' @examples
#' population <- as_population(genes)
#' scan <- pair_scan(list(clustered = clustered_genes, part = clustered_genes[1:12]),
#'                   population, gap_limit = 50000)
#' flat <- as.data.frame(scan)
#' flat$genes
#' file <- tempfile(fileext = ".csv")
#' write.csv(scan, file, row.names = FALSE)
#' read.csv(file)$genes
#' # The genes as lists again, by row.
#' str(as.data.frame(scan, list_columns = TRUE)$genes)
as.data.frame.pair_scan <- function(x, row.names = NULL, optional = FALSE, ...,
                                    list_columns = FALSE, sep = "/") {
  call <- generic_call(sys.call(), "as.data.frame")
  list_columns <- check_flag(list_columns, "list_columns", call = call)
  sep <- check_separator(sep, call = call)
  out <- plain_frame(x)
  if (!list_columns) out <- flatten_lists(out, sep)
  out
}

#' @rdname as.data.frame.pair_scan
#' @export
as.data.frame.scan_loci <- as.data.frame.pair_scan

check_separator <- function(sep, call) {
  if (!is.character(sep) || length(sep) != 1L || is.na(sep)) {
    abort("`sep` must be a single string, not ", describe(sep), ".", call = call)
  }
  sep
}

#' Clusters and loci as GRanges, and as BED files
#'
#' `as_granges()` turns the clusters of a test ([pair_test()]'s `clusters`,
#' or the test itself) or the loci of a scan ([scan_loci()]) into a
#' `GRanges` (GenomicRanges), one range per cluster or locus, with the
#' population's chromosome names, lengths and genome build as its
#' `seqinfo()`. Every other column becomes a metadata column (list columns
#' such as the loci's `genes` and `sets` a `CharacterList`), and a column
#' `name` names each range for genome browsers: a cluster by its items'
#' labels (else ids) joined by `"/"`, a locus by its first genes joined by
#' `"/"`, with `"/+12"` for twelve more.
#'
#' `write_bed()` writes the same ranges to a BED file, one line per range:
#' chromosome, 0-based start, end and that name (no spaces, so browsers show
#' it whole); for loci a fifth column, the score, is the number of
#' significant sets that call the locus (at most 1000). A name holding a
#' tab, newline or carriage return (from a label) would break its line, so
#' each of those becomes a space, with one message (class
#' `quorvel_message_bed_names`) saying how many names changed; the file
#' reads back with [as_population()]. A file that can't be opened for
#' writing is a classed error of kind `"file"` naming it. It needs no
#' Bioconductor package.
#'
#' @param x A [pair_test()] result, its `clusters` data frame, or a
#'   [scan_loci()] result.
#' @param population For a bare `clusters` data frame, the population it was
#'   found in, for the seqinfo (optional); a test or loci carry theirs.
#' @param ... Unused.
#' @return `as_granges()`: a `GRanges`. It needs GenomicRanges installed (a
#'   classed error of kind `"dependency"` says so otherwise).
#' @seealso [as_population()], which reads BED files; [scan_loci()].
#' @export
#' @examples
#' test <- pair_test(clustered_genes, genes, gap_limit = 50000)
#' if (requireNamespace("GenomicRanges", quietly = TRUE)) {
#'   as_granges(test)
#' }
#' file <- tempfile(fileext = ".bed")
#' write_bed(test, file)
#' readLines(file, 3)
as_granges <- function(x, ...) UseMethod("as_granges")

#' @rdname as_granges
#' @export
as_granges.default <- function(x, ...) {
  call <- generic_call(sys.call(), "as_granges")
  abort("`x` must be a test, its clusters or the loci of a scan, not ", describe(x), ".",
        call = call)
}

#' @rdname as_granges
#' @export
as_granges.pair_scan <- function(x, ...) {
  call <- generic_call(sys.call(), "as_granges")
  abort("`x` must be a test, its clusters or the loci of a scan, not a scan; ",
        "take its loci first: `as_granges(scan_loci(x))`.", call = call)
}

#' @rdname as_granges
#' @export
as_granges.pair_test <- function(x, ...) {
  call <- generic_call(sys.call(), "as_granges")
  ranges_of(test_ranges(x, call = call), call = call)
}

#' @rdname as_granges
#' @export
as_granges.data.frame <- function(x, population = NULL, ...) {
  call <- generic_call(sys.call(), "as_granges")
  info <- if (!is.null(population)) population_seqinfo(population_arg(population, call = call))
  ranges_of(cluster_ranges(x, info, call = call), call = call)
}

#' @rdname as_granges
#' @export
as_granges.scan_loci <- function(x, ...) {
  call <- generic_call(sys.call(), "as_granges")
  ranges_of(loci_ranges(x), call = call)
}

# A test's clusters, their seqinfo from its population.
test_ranges <- function(x, call) {
  cluster_ranges(x$clusters, population_seqinfo(x$population), call = call)
}

# What a GRanges or a BED file is made from: chromosome, start, end (1-based,
# inclusive), name, the other columns, an optional score and the seqinfo.
cluster_ranges <- function(x, info, call) {
  missing <- setdiff(c("group", "start", "end"), names(x))
  if (length(missing)) {
    abort("`x` must have the columns of a test's clusters (`group`, `start`, `end`); ",
          "it lacks ", backticked(missing), ".", call = call)
  }
  named <- if (!is.null(x$labels)) x$labels else x$ids
  name <- if (is.null(named)) sprintf("cluster_%d", seq_len(nrow(x))) else
    gsub(",\\s*", "/", named)
  columns <- plain_frame(x)[setdiff(names(x), c("group", "start", "end"))]
  list(chromosome = as.character(x$group), start = x$start, end = x$end, name = name,
       columns = columns, score = NULL,
       info = info %||% list(groups = levels(factor(x$group)),
                             seqlengths = NULL, genome = NA_character_))
}

loci_ranges <- function(x) {
  genes <- x$genes
  name <- vapply(genes, function(g) {
    if (length(g) <= 4L) paste(g, collapse = "/")
    else sprintf("%s/+%d", paste(g[seq_len(3L)], collapse = "/"), length(g) - 3L)
  }, "")
  name <- gsub("\\s+", "_", name)
  columns <- plain_frame(x)[setdiff(names(x), c("chromosome", "start", "end"))]
  info <- attr(x, "seqinfo") %||% list(groups = levels(factor(x$chromosome)),
                                       seqlengths = NULL, genome = NA_character_)
  list(chromosome = as.character(x$chromosome), start = x$start, end = x$end,
       name = name, columns = columns, score = pmin(x$n_sets, 1000L), info = info)
}

# The GRanges of prepared ranges.
ranges_of <- function(ranges, call) {
  need_package("GenomicRanges", "r-bioc-genomicranges", "`as_granges()`", call = call)
  need_package("IRanges", "r-bioc-iranges", "`as_granges()`", call = call)
  need_package("GenomeInfoDb", "r-bioc-genomeinfodb", "`as_granges()`", call = call)
  need_package("S4Vectors", "r-bioc-s4vectors", "`as_granges()`", call = call)
  info <- ranges$info
  lengths <- info$seqlengths
  if (is.null(lengths)) lengths <- rep(NA_integer_, length(info$groups))
  lengths <- ifelse(is.na(lengths), NA_integer_, as.integer(pmin(lengths, int_max)))
  genome <- info$genome %||% NA_character_
  if (length(genome) != 1L) genome <- NA_character_
  seqinfo <- GenomeInfoDb::Seqinfo(seqnames = info$groups, seqlengths = lengths,
                                   genome = rep(genome, length(info$groups)))
  granges <- GenomicRanges::GRanges(
    seqnames = factor(ranges$chromosome, levels = info$groups),
    ranges = IRanges::IRanges(start = ranges$start, end = ranges$end),
    seqinfo = seqinfo
  )
  columns <- ranges$columns
  columns$name <- ranges$name
  meta <- lapply(columns, function(column) {
    if (is.list(column)) IRanges::CharacterList(lapply(column, as.character)) else column
  })
  GenomicRanges::mcols(granges) <- S4Vectors::DataFrame(meta, check.names = FALSE)
  granges
}

#' @rdname as_granges
#' @param file The path of the BED file to write.
#' @export
write_bed <- function(x, file, population = NULL) {
  call <- sys.call()
  ranges <- if (inherits(x, "scan_loci")) loci_ranges(x) else
    if (inherits(x, "pair_test")) test_ranges(x, call = call) else
    if (is.data.frame(x)) {
      cluster_ranges(x, if (!is.null(population)) population_seqinfo(population_arg(population,
                                                                                    call = call)),
                     call = call)
    } else {
      abort("`x` must be a test, its clusters or the loci of a scan, not ", describe(x), ".",
            call = call)
    }
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    abort("`file` must be the path of a file to write, not ", describe(file), ".", call = call)
  }
  bed <- data.frame(ranges$chromosome, format(ranges$start - 1, scientific = FALSE, trim = TRUE),
                    format(ranges$end, scientific = FALSE, trim = TRUE),
                    bed_names(ranges$name, call = call), stringsAsFactors = FALSE)
  if (!is.null(ranges$score)) bed$score <- ranges$score
  con <- open_file(base::file, file, "w", "Can't write `file`", call = call)
  on.exit(close(con))
  utils::write.table(bed, con, sep = "\t", quote = FALSE, row.names = FALSE,
                     col.names = FALSE)
  invisible(file)
}

# Names as one BED field each: a tab would start a field and a newline or
# carriage return a line, so each becomes a space, with one message saying
# how many names changed.
bed_names <- function(name, call) {
  broken <- grepl("[\t\n\r]", name)
  if (any(broken)) {
    name[broken] <- gsub("[\t\n\r]", " ", name[broken])
    changed <- sum(broken)
    inform("Replaced tabs, newlines and carriage returns with spaces in ", changed,
           if (changed == 1L) " name" else " names", ", so that each range is one BED line.",
           kind = "bed_names", call = call)
  }
  name
}
