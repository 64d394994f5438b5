# The population: items with a group, a start and an end, taken from a data
# frame, a GRanges-like object or a BED file, checked once and kept ordered
# by group and position, with the genome build and chromosome lengths when
# they are known. This file holds the object (new_population(), the one
# place it is made) and as_population(), which builds it from what users
# hold. The columns are found in population-columns.R, the id keys and
# group keys in population-ids.R, the gene rows of GTF and GFF3 annotations
# in population-annotations.R, builds and lengths in population-builds.R, the
# order of groups in population-seqlevels.R, print and as.data.frame() in
# population-methods.R; sets of items are translated to positions in
# items.R, BED files read in population-bed.R.

# A population object from items already in the population's order (by
# group code, start, end, id, then row). Fields:
# - `size`: the number of items N;
# - `group`, `start`, `end`: per position 1..N, the group code (an index
#   into `groups`) and the 1-based inclusive coordinates, integer;
# - `id`, `label`: per position, the ids and labels as text, or NULL;
# - `keys`: the id keys items can be named by (population-ids.R), a named
#   list of character vectors per position, the primary key (`id`) first;
#   NULL without ids;
# - `copies`: how many items share their group, start and end with
#   another (copies.R);
# - `row`: per position, the user's row it came from;
# - `position`: per user's row, its position (a map back from `row`; with
#   copies collapsed several rows share one position);
# - `groups`: the group names in order; `group_size`: items per group;
#   `group_first`: each group's first position (1-based; a group's items
#   are positions group_first[g] .. group_first[g] + group_size[g] - 1);
# - `columns`: the user's group, start and end column names;
# - `genome`: the build, NA when unknown; `seqlengths`: double, named by
#   group, NA where unknown.
new_population <- function(group, start, end, row, groups, id = NULL, label = NULL,
                           position = NULL, columns = NULL, genome = NA_character_,
                           seqlengths = NULL, keys = NULL) {
  if (is.null(position)) {
    position <- integer(length(row))
    position[row] <- seq_along(row)
  }
  group_size <- tabulate(group, length(groups))
  if (is.null(keys) && !is.null(id)) keys <- list(id = id)
  population <- structure(
    list(size = length(group), group = group, start = start, end = end, id = id,
         row = row, position = position, groups = groups, group_size = group_size,
         group_first = as.integer(cumsum(group_size) - group_size + 1L),
         columns = columns, label = label, genome = genome, seqlengths = seqlengths,
         keys = keys, copies = 0L),
    class = "quorvel_population"
  )
  population$copies <- count_copies(population)
  population
}

#' Build a population of items along a line
#'
#' Takes an annotation as it comes and returns a checked population that
#' every function of the package accepts. The items may come in any order:
#' the population keeps them ordered by group and position, and sets of
#' items always refer to the rows (or ids) of `x` as given.
#'
#' `x` may be
#' * a data frame. Its columns are found by their usual names, matched
#'   without regard to case: the group from `group`, `chr`, `chrom`,
#'   `chromosome`, `seqnames` or `seqid` (a `group` column beside one of the
#'   others is an error unless `group` says which to use: a table's own
#'   `group` is seldom its chromosome); the start from `start`,
#'   `chromStart` or `txStart`; the end from `end`, `chromEnd` or `txEnd`;
#'   ids from `id`, `gene_id`, `gene`, `symbol`, `name`, `ENTREZID`,
#'   `entrez_id`, `ENSEMBL`, `ensembl_gene_id` or `gene_name`
#'   (`AnnotationDbi::select()` gives `ENTREZID` and `SYMBOL`), and from the
#'   row names when they are text (not the numbers a subset of rows leaves).
#'   Name a column explicitly with `group`, `start`, `end` or `id`.
#' * a `GRanges` (from GenomicRanges) or any object whose `as.data.frame()`
#'   gives such columns; its `names()` are ids, as text row names are. Its
#'   genome build and chromosome lengths come from its `seqinfo()`. A
#'   `GRangesList`'s elements are sets, not groups: its ranges are the
#'   items, grouped by chromosome.
#' * an annotation read from a GTF or GFF3 file by `rtracklayer::import()`
#'   (a `GRanges` with a `type` column beside `source` or `phase`). When it
#'   holds several feature types, its gene rows (`type` `"gene"`,
#'   `"ncRNA_gene"` or `"pseudogene"`, or an `ID` starting with `"gene:"`)
#'   are the items, and a message of class `quorvel_message_annotation` says
#'   so; row numbers then count those rows. Their ids are `gene_id`, else
#'   `ID` without Ensembl's `"gene:"` prefix, and their labels `gene_name`,
#'   else `Name`, unless `id` or `label` say otherwise. Several feature
#'   types without a gene among them, or gene rows without ids, are an
#'   error saying which columns were looked for.
#' * the path of a GTF or GFF3 file, plain or gzip-compressed (`.gtf`,
#'   `.gff`, `.gff3`, each also `.gz`; the format from the name or the
#'   `##gff-version` line), read by the package itself. Its gene rows (`type`
#'   `"gene"`, `"ncRNA_gene"` or `"pseudogene"`, or those `feature` names)
#'   are the items; a file without gene rows (transcripts and exons only) is
#'   collapsed to one span per `gene_id`, with a message. Ids come from
#'   `gene_id` (GTF) or `ID` (GFF3) without a `"gene:"` or `"gene-"`
#'   prefix, and a versioned id (`ENSG00000105991.9`) also matches without
#'   its version, an unversioned one with its `gene_version`; labels from
#'   `gene_name`, `Name` or `gene`; an Entrez id from `Dbxref=GeneID:` is
#'   the key `entrez_id`; the biotype (`gene_biotype`, `gene_type` or
#'   `biotype`) is kept in the field `biotype`. `#!genome-build` gives the
#'   build and `##sequence-region` the chromosome lengths; NCBI's accessions
#'   (`NC_000007.14`) are named by their `region` rows' `chromosome=` (or
#'   `Name=`), with the accession kept in a column `group = "accession"`
#'   takes. Comments, `###`, a `##FASTA` section, CR LF line ends, quoted
#'   GTF values and GFF3's percent escapes read as the formats define them.
#' * the path of a BED file, plain or gzip-compressed (`.bed.gz`, also
#'   bgzip's): tab-separated, chromosome, 0-based start and end, and
#'   optionally a name (the id) on every line or on none. Header lines
#'   (`track`, `browser`, `#`) are skipped. Coordinates must be written in
#'   decimal digits.
#'
#' @section Ids and keys:
#' Every id column found (or named with `id`) is a key items can be named
#' by: the one named by `id`, else the first of the usual id columns in the
#' order above (else the row names), is the primary key, the ids results
#' show, and must hold unique ids; the other usual id columns are kept as
#' further keys when their ids are unique, and so are text row names.
#' [human_genes] gives two keys, `symbol` (primary) and `entrez_id`. Ids
#' from a numeric column are written as whole numbers (`100000`, never
#' `"1e+05"`); a numeric id column holding numbers that are not whole is an
#' error. How sets are matched against the keys, text against all of them
#' and numbers against those that hold numbers, is told in [rows()].
#'
#' @section Coordinates:
#' Items are 1-based and inclusive: the item from `start` to `end` covers
#' both. A start column named `chromStart` counts from 0, as BED does,
#' wherever it comes from (a BED file or a data frame with BED's column
#' names): it is made 1-based, so the interval `[s, e)` becomes the item from
#' `s + 1` to `e`, and a BED file and the same rows as a data frame give one
#' population. UCSC's tables count from 0 too, and their starts are made
#' 1-based alike: `txStart`, `cdsStart`, `thickStart`, `exonStart(s)`. Other
#' start columns (`start`) are taken as they are.
#'
#' Coordinates must be whole numbers from 0 to 2147483647 with start at most
#' end. In the half-open forms (a `GRanges` or its data frame, where the
#' `width` column is 0, a BED file, a `chromStart` column) an empty range,
#' whose start is its end plus 1 (an insertion site,
#' between bases `end` and `start`), is the single base `start`: its gap to
#' a following item is that item's start minus `start`, and to a preceding
#' one `start` minus that item's end. Overlapping items, and items with
#' identical coordinates, are allowed: their gap is negative, so they count
#' as close. The population counts the items that share their group, start
#' and end exactly (copies of a gene, say) in its field `copies`; a test or
#' scan that counted a close pair of copies says how many in its result
#' (see `copies` in [pair_test()]). Ids must be unique (missing ids are
#' allowed; such items can only be named by row number). Group names must
#' not be empty (`""`).
#'
#' @section Groups, builds and chromosome lengths:
#' The groups are ordered by factor level when the group column is a factor
#' (so a `GRanges` keeps its seqlevels' order), numbers as numbers, and names
#' as GenomeInfoDb's `sortSeqlevels()` orders chromosomes: numbered ones by
#' number (`chr2` before `chr10`; `chr1` and `1` styles alike), then X, Y
#' and the mitochondrial M or MT, then the rest (`chr1_KI270706v1_random`,
#' `chrUn_...`, `HLA-...`, and names that are not chromosomes, such as
#' `contig_7`, in byte order). GenomeInfoDb orders up to 10,000 names when it
#' is installed; more names (the contigs of a fragmented assembly, which
#' would take it tens of seconds), and any names without it, are ordered by
#' the same rule written in plain R.
#'
#' The genome build (`genome`, e.g. `"GRCh38"`) is taken from the argument,
#' else from a `GRanges`'s `genome()`, else from a `"genome"` attribute of a
#' data frame ([human_genes] has `"GRCh38"`); `NA` when unknown. A `GRanges`
#' set given to [pair_test()] or [pair_scan()] must come from the same build
#' when both are known; `"hg38"` and `"GRCh38"` (and `"hg19"` and
#' `"GRCh37"`, and the mouse builds' two names) are the same build.
#'
#' Chromosome lengths come from `seqlengths`, else from a `GRanges`'s
#' `seqlengths()`, else from a `"seqlengths"` attribute of a data frame
#' ([human_genes] has GRCh38's). An item that ends beyond its chromosome's
#' known length is an error.
#'
#' @param x A data frame, a `GRanges`-like object, the path of a GTF, GFF3
#'   or BED file, or
#'   a population (returned as it is).
#' @param group,start,end,id Column names to use instead of the usual ones
#'   (single strings). `id = NA` takes no ids.
#' @param label The name of a column with a second name for each item, to
#'   show beside or instead of the ids (e.g. `label = "symbol"` with Entrez
#'   ids as `id`), or `NULL` for none. Labels need not be unique.
#' @param genome The genome build, a single string such as `"GRCh38"`, or
#'   `NULL` to take it from `x` when it says.
#' @param seqlengths Chromosome lengths, a numeric vector named by group
#'   (names that are not groups of the population are ignored, `NA` for
#'   unknown), or `NULL` to take them from `x` when it has them.
#' @param feature For a GTF or GFF3 file, the feature types to take as the
#'   items (e.g. `"transcript"`), or `NULL` for its genes.
#' @param biotype For a GTF or GFF3 file, the biotypes to keep (e.g.
#'   `"protein_coding"`), or `NULL` for all; a message says how many genes
#'   were kept and dropped.
#' @return An object of class `quorvel_population`: the items ordered by
#'   group, start, end and id, with a map back to the rows of `x`; its
#'   `genome` (a string, `NA` when unknown), `seqlengths` (a double vector
#'   named by group, `NA` where unknown), `label` (the labels in the
#'   population's order, or `NULL`), `keys` (a named list of the id keys in
#'   the population's order, the primary one first, or `NULL`) and `copies`
#'   (the number of items that share their coordinates with another). `as.data.frame()` gives its items in
#'   the order of `x`.
#' @seealso [pair_test()], [pair_scan()] and the other functions that take it.
#' @export
#' @examples
#' population <- as_population(genes)
#' population
#'
#' # BED's column names: chromStart counts from 0, so starts become 1, 101, 501.
#' bed <- data.frame(chrom = c("chr2", "chr1", "chr1"), chromStart = c(500, 100, 0),
#'                   chromEnd = c(900, 300, 50), name = c("c", "b", "a"))
#' as.data.frame(as_population(bed))
#'
#' # Entrez ids as ids, symbols as labels, GRCh38's build and lengths.
#' human <- as_population(human_genes, id = "entrez_id", label = "symbol")
#' human
#' names(human$keys)
#' human$seqlengths[1:3]
as_population <- function(x, group = NULL, start = NULL, end = NULL, id = NULL,
                          label = NULL, genome = NULL, seqlengths = NULL, feature = NULL,
                          biotype = NULL) {
  population_from(x, group, start, end, id, label, genome, seqlengths, feature = feature,
                  biotype = biotype, call = sys.call())
}

# as_population()'s work, raising with the call of the user-facing function
# that was given the population.
population_from <- function(x, group = NULL, start = NULL, end = NULL, id = NULL,
                            label = NULL, genome = NULL, seqlengths = NULL, feature = NULL,
                            biotype = NULL, call) {
  if (inherits(x, "quorvel_population")) return(x)
  check_column_args(group, start, end, id, label, call = call)
  genome <- check_genome(genome, "genome", call = call)
  seqlengths <- check_seqlengths(seqlengths, "seqlengths", call = call)
  is_path <- is.character(x) && length(x) == 1L && !is.na(x) && !is.object(x)
  check_file_choices(feature, biotype, x, is_path, call = call)

  input <- population_input(x, label, feature, biotype, is_path, call = call)
  x <- input$x
  known <- input$known
  chosen <- annotation_columns(x, id, input$label, call = call)
  x <- chosen$x
  if (!is.null(chosen$seqlengths)) known$seqlengths <- c(chosen$seqlengths, known$seqlengths)
  id <- chosen$id
  label <- chosen$label
  where <- row_namer(x)
  columns <- list(group = find_group_column(x, group, call = call),
                  start = find_column(x, start, start_columns, "start", call = call),
                  end = find_column(x, end, end_columns, "end", call = call))
  id_keys <- population_keys(x, id, call = call)
  ids <- id_keys[[1]]
  labels <- if (is.null(label)) NULL else population_labels(x, label, call = call)

  group_values <- check_group_values(x[[columns$group]], columns$group, where, call = call)
  ranges <- population_ranges(x, columns, where, input$half_open, call = call)
  starts <- ranges$starts
  ends <- ranges$ends

  groups <- group_levels(group_values)
  codes <- match(as.character(group_values), groups)
  lengths <- population_seqlengths(groups, if (is.null(seqlengths)) known$seqlengths
                                           else seqlengths)
  check_within_lengths(ends, codes, groups, lengths, columns$end, where, call = call)
  genome <- population_genome(genome, known$genome, call = call)

  keys <- c(list(codes, starts, ends), if (!is.null(ids)) list(ids), list(seq_along(codes)))
  row <- do.call(order, c(keys, method = "radix", na.last = TRUE))
  population <- new_population(
    group = codes[row], start = starts[row], end = ends[row], row = row, groups = groups,
    id = if (is.null(ids)) NULL else ids[row],
    label = if (is.null(labels)) NULL else labels[row],
    columns = unlist(columns), genome = genome, seqlengths = lengths,
    keys = if (is.null(id_keys)) NULL else lapply(id_keys, `[`, row)
  )
  file_fields(population, x, row)
}

# The column-name arguments: each NULL or a single string (`id` NA too: no
# ids).
check_column_args <- function(group, start, end, id, label, call) {
  for (role in c("group", "start", "end", "id", "label")) {
    value <- get(role)
    no_ids <- role == "id" && length(value) == 1L && is.atomic(value) && is.na(value)
    if (!is.null(value) && !no_ids && !(is.character(value) && length(value) == 1L &&
                                        !is.na(value))) {
      abort("`", role, "` must be a column name (a single string), not ",
            describe(value), ".", call = call)
    }
  }
}

# `x` as a data frame of items (read from its file, or the rows of its
# ranges), with what it says of its chromosomes (`known`), whether its
# ranges are half-open, and the label column a file brings.
population_input <- function(x, label, feature, biotype, is_path, call) {
  half_open <- FALSE
  known <- list(genome = NA_character_, seqlengths = NULL)
  if (is_path) {
    x <- read_population_file(x, feature = feature, biotype = biotype, call = call)
    known <- frame_seqinfo(x)
    if (is.null(label) && "gene_name" %in% names(x)) label <- "gene_name"
  } else if (!is.data.frame(x)) {
    # A GRangesList's elements are sets (exons by gene, say), not groups:
    # its ranges are the items, grouped by chromosome.
    if (inherits(x, "GRangesList")) x <- unlist_ranges(x, call = call)
    known <- ranges_seqinfo(x, call = call)
    half_open <- !is.null(known$ranges)
    x <- population_frame(x, call = call)
  } else {
    known <- frame_seqinfo(x)
  }
  if (nrow(x) == 0L) abort("`x` must hold at least one item, not 0.", kind = "population",
                           call = call)
  if (nrow(x) > int_max - 1L) {
    abort("`x` must hold at most ", int_max - 1L, " items, not ", nrow(x), ".",
          kind = "population", call = call)
  }
  list(x = x, known = known, half_open = half_open, label = label)
}

# The group column's values, checked: codes without gaps or empty names.
check_group_values <- function(group_values, column, where, call) {
  if (!is.atomic(group_values) || is.null(group_values) || is.object(group_values) &&
      !is.factor(group_values)) {
    abort("`", column, "` must be a vector of group codes (integer, factor or ",
          "character), not ", describe(group_values), ".", kind = "population", call = call)
  }
  check_no_missing(group_values, column, "row", call = call)
  names <- if (is.factor(group_values)) levels(group_values)[group_values] else
    if (is.character(group_values)) group_values else character(0)
  empty <- which(!nzchar(trimws(names)))
  if (length(empty) > 0L) {
    abort("`", column, "` must hold group names that are not empty; ",
          where(empty[1]), " holds ", describe(as.character(group_values[empty[1]])), ".",
          kind = "population", call = call)
  }
  group_values
}

# The items' starts and ends (integer, 1-based, closed) from the columns
# chosen, checked.
population_ranges <- function(x, columns, where, half_open, call) {
  starts <- check_coordinates(x[[columns$start]], columns$start, where, call = call)
  ends <- check_coordinates(x[[columns$end]], columns$end, where, call = call)
  zero_based <- tolower(columns$start) %in% zero_based_starts
  if (zero_based) {
    starts <- starts + 1
    half_open <- TRUE
    over <- which(starts > int_max)
    if (length(over) > 0L) {
      abort("`", columns$start, "` must be below ", int_max, " (it counts from 0); ",
            where(over[1]), " holds ", int_max, ".", kind = "population", call = call)
    }
  }
  # An empty range (an insertion site) is the single base after the site:
  # in the half-open forms, and on rows of a GRanges's data frame (width 0).
  width <- usual_column(names(x), "width")
  zero_width <- if (!is.na(width) && is.numeric(x[[width]])) x[[width]] %in% 0 else FALSE
  empty_range <- starts == ends + 1 & (half_open | zero_width)
  ends[empty_range] <- starts[empty_range]
  late <- which(starts > ends)
  if (length(late) > 0L) {
    abort("`", columns$start, "` must be at most `", columns$end, "` on every row; ",
          where(late[1]), " starts at ",
          format(starts[late[1]] - zero_based, scientific = FALSE),
          " and ends at ", format(ends[late[1]], scientific = FALSE), ".",
          kind = "population", call = call)
  }
  list(starts = as.integer(starts), ends = as.integer(ends))
}

# Every item's end within its chromosome's length, where that is known.
check_within_lengths <- function(ends, codes, groups, lengths, column, where, call) {
  beyond <- which(!is.na(lengths[codes]) & ends > lengths[codes])
  if (length(beyond) > 0L) {
    i <- beyond[1]
    abort("`", column, "` must be within the length of its chromosome; ", where(i),
          " ends at ", ends[i], " on ", groups[codes[i]], ", which is ",
          format(lengths[[codes[i]]], scientific = FALSE), " long.", kind = "population",
          call = call)
  }
}

# A population from whatever a function was given.
population_arg <- function(x, call) population_from(x, call = call)

# The ranges of a GRangesList, one after the other, without the elements'
# names (which name sets, not items).
unlist_ranges <- function(x, call) {
  need_package("BiocGenerics", "r-bioc-biocgenerics", "Reading a GRangesList", call = call)
  getExportedValue("BiocGenerics", "unlist")(x, use.names = FALSE)
}


# "row 3", or "line 7" for a frame read from a BED file.
row_namer <- function(x) {
  lines <- attr(x, "lines")
  if (is.null(lines)) function(i) paste("row", i) else function(i) paste("line", lines[i])
}

# A data frame from a GRanges or any object with an as.data.frame() method.
population_frame <- function(x, call) {
  if (is.atomic(x) || is.function(x) || !is.object(x) && !is.list(x)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file, not ",
          describe(x), ".", kind = "population", call = call)
  }
  frame <- tryCatch(as.data.frame(x), error = function(e) NULL)
  if (!is.data.frame(frame)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file; ",
          describe(x), " can't be turned into a data frame.", kind = "population", call = call)
  }
  # as.data.frame() called from here drops a GRanges's names; unique ones
  # are ids (text row names), as they are for a data frame.
  ids <- if (isS4(x)) tryCatch(names(x), error = function(e) NULL)
  if (is.character(ids) && length(ids) == nrow(frame) && !anyNA(ids) &&
      all(nzchar(ids)) && !anyDuplicated(ids)) {
    row.names(frame) <- ids
  }
  frame
}
