# The population: items with a group, a start and an end, taken from a data
# frame, a GRanges-like object or a BED file, checked once and kept ordered
# by group and position, with the genome build and chromosome lengths when
# they are known. Sets of items refer to the user's rows or ids and are
# translated to positions in that order in items.R. The order of groups is
# in seqlevels.R, the reading of BED files in read_bed.R.

group_columns <- c("group", "chr", "chrom", "chromosome", "seqnames", "seqid")
start_columns <- c("start", "chromStart", "txStart")
end_columns <- c("end", "chromEnd", "txEnd")
# AnnotationDbi::select() names its key columns ENTREZID, SYMBOL, ENSEMBL.
id_columns <- c("id", "gene_id", "gene", "symbol", "name", "entrezid", "entrez_id",
                "ensembl", "ensembl_gene_id", "gene_name")
# Start columns that count from 0, as BED and UCSC's tables do.
zero_based_starts <- c("chromstart")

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
#'   `chromosome`, `seqnames` or `seqid`; the start from `start`,
#'   `chromStart` or `txStart`; the end from `end`, `chromEnd` or `txEnd`;
#'   ids from `id`, `gene_id`, `gene`, `symbol`, `name`, `ENTREZID`,
#'   `entrez_id`, `ENSEMBL`, `ensembl_gene_id` or `gene_name` (the first
#'   present; `AnnotationDbi::select()` gives `ENTREZID` and `SYMBOL`), or
#'   else from the row names when they are text (not the numbers a subset of
#'   rows leaves: see [rows()] for why). Name a column explicitly with
#'   `group`, `start`, `end` or `id`.
#' * a `GRanges` (from GenomicRanges) or any object whose `as.data.frame()`
#'   gives such columns. Its genome build and chromosome lengths come from
#'   its `seqinfo()`.
#' * the path of a BED file, plain or gzip-compressed (`.bed.gz`, also
#'   bgzip's): tab-separated, chromosome, 0-based start and end, and
#'   optionally a name (the id) on every line or on none. Header lines
#'   (`track`, `browser`, `#`) are skipped. Coordinates must be written in
#'   decimal digits.
#'
#' @section Coordinates:
#' Items are 1-based and inclusive: the item from `start` to `end` covers
#' both. A start column named `chromStart` counts from 0, as BED does,
#' wherever it comes from (a BED file or a data frame with BED's column
#' names): it is made 1-based, so the interval `[s, e)` becomes the item from
#' `s + 1` to `e`, and a BED file and the same rows as a data frame give one
#' population. Other start columns (`start`, `txStart`) are taken as they
#' are.
#'
#' Coordinates must be whole numbers from 0 to 2147483647 with start at most
#' end. In the half-open forms (a `GRanges` or its data frame, where the
#' `width` column is 0, a BED file, a `chromStart` column) an empty range,
#' whose start is its end plus 1 (an insertion site,
#' between bases `end` and `start`), is the single base `start`: its gap to
#' a following item is that item's start minus `start`, and to a preceding
#' one `start` minus that item's end. Overlapping items, and items with
#' identical coordinates, are allowed: their gap is negative, so they count
#' as close. When some items share their group, start and end exactly
#' (copies of a gene, say), a message of class `quorvel_message` says how
#' many and names the first few; `suppressMessages()` silences it. Ids must
#' be unique (missing ids are allowed; such items can only be named by row
#' number). Group names must not be empty (`""`).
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
#' @param x A data frame, a `GRanges`-like object, the path of a BED file, or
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
#' @return An object of class `quorvel_population`: the items ordered by
#'   group, start, end and id, with a map back to the rows of `x`; its
#'   `genome` (a string, `NA` when unknown), `seqlengths` (a double vector
#'   named by group, `NA` where unknown) and `label` (the labels in the
#'   population's order, or `NULL`). `as.data.frame()` gives its items in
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
#' human <- suppressMessages(as_population(human_genes, id = "entrez_id",
#'                                         label = "symbol"))
#' human
#' human$seqlengths[1:3]
as_population <- function(x, group = NULL, start = NULL, end = NULL, id = NULL,
                          label = NULL, genome = NULL, seqlengths = NULL) {
  if (inherits(x, "quorvel_population")) return(x)
  # Validate arguments
  for (role in c("group", "start", "end", "id", "label")) {
    value <- get(role)
    no_ids <- role == "id" && length(value) == 1L && is.atomic(value) && is.na(value)
    if (!is.null(value) && !no_ids && !(is.character(value) && length(value) == 1L &&
                                        !is.na(value))) {
      abort("`", role, "` must be a column name (a single string), not ",
            describe(value), ".")
    }
  }
  genome <- check_genome(genome, "genome")
  seqlengths <- check_seqlengths(seqlengths, "seqlengths")

  half_open <- FALSE
  known <- list(genome = NA_character_, seqlengths = NULL)
  if (is.character(x) && length(x) == 1L && !is.na(x) && !is.object(x)) {
    x <- read_bed(x)
  } else if (!is.data.frame(x)) {
    known <- ranges_seqinfo(x)
    half_open <- !is.null(known$ranges)
    x <- population_frame(x)
  } else {
    known <- frame_seqinfo(x)
  }
  if (nrow(x) == 0L) abort("`x` must hold at least one item, not 0.", kind = "population")
  if (nrow(x) > int_max - 1L) {
    abort("`x` must hold at most ", int_max - 1L, " items, not ", nrow(x), ".",
          kind = "population")
  }
  where <- row_namer(x)
  columns <- list(group = find_column(x, group, group_columns, "group"),
                  start = find_column(x, start, start_columns, "start"),
                  end = find_column(x, end, end_columns, "end"))
  ids <- population_ids(x, id)
  labels <- if (is.null(label)) NULL else population_labels(x, label)

  group_values <- x[[columns$group]]
  if (!is.atomic(group_values) || is.null(group_values) || is.object(group_values) &&
      !is.factor(group_values)) {
    abort("`", columns$group, "` must be a vector of group codes (integer, factor or ",
          "character), not ", describe(group_values), ".", kind = "population")
  }
  check_no_missing(group_values, columns$group, "row")
  names <- if (is.factor(group_values)) levels(group_values)[group_values] else
    if (is.character(group_values)) group_values else character(0)
  empty <- which(!nzchar(trimws(names)))
  if (length(empty) > 0L) {
    abort("`", columns$group, "` must hold group names that are not empty; ",
          where(empty[1]), " holds ", describe(as.character(group_values[empty[1]])), ".",
          kind = "population")
  }
  starts <- check_coordinates(x[[columns$start]], columns$start, where)
  ends <- check_coordinates(x[[columns$end]], columns$end, where)
  zero_based <- tolower(columns$start) %in% zero_based_starts
  if (zero_based) {
    starts <- starts + 1
    half_open <- TRUE
    over <- which(starts > int_max)
    if (length(over) > 0L) {
      abort("`", columns$start, "` must be below ", int_max, " (it counts from 0); ",
            where(over[1]), " holds ", int_max, ".", kind = "population")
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
          kind = "population")
  }
  starts <- as.integer(starts)
  ends <- as.integer(ends)

  groups <- group_levels(group_values)
  codes <- match(as.character(group_values), groups)
  lengths <- population_seqlengths(groups, if (is.null(seqlengths)) known$seqlengths
                                           else seqlengths)
  beyond <- which(!is.na(lengths[codes]) & ends > lengths[codes])
  if (length(beyond) > 0L) {
    i <- beyond[1]
    abort("`", columns$end, "` must be within the length of its chromosome; ", where(i),
          " ends at ", ends[i], " on ", groups[codes[i]], ", which is ",
          format(lengths[[codes[i]]], scientific = FALSE), " long.", kind = "population")
  }
  genome <- population_genome(genome, known$genome)

  keys <- c(list(codes, starts, ends), if (!is.null(ids)) list(ids), list(seq_along(codes)))
  row <- do.call(order, c(keys, method = "radix", na.last = TRUE))
  position <- integer(length(row))
  position[row] <- seq_along(row)
  population <- structure(
    list(size = length(row), group = codes[row], start = starts[row], end = ends[row],
         id = if (is.null(ids)) NULL else ids[row], row = row, position = position,
         groups = groups, group_size = tabulate(codes, length(groups)),
         columns = unlist(columns), label = if (is.null(labels)) NULL else labels[row],
         genome = genome, seqlengths = lengths),
    class = "quorvel_population"
  )
  report_copies(population)
  population
}

# "row 3", or "line 7" for a frame read from a BED file.
row_namer <- function(x) {
  lines <- attr(x, "lines")
  if (is.null(lines)) function(i) paste("row", i) else function(i) paste("line", lines[i])
}

# Labels as character, from the named column.
population_labels <- function(x, chosen) {
  column <- find_column(x, chosen, character(0), "label")
  values <- x[[column]]
  if (!is.atomic(values) || is.object(values) && !is.factor(values)) {
    abort("`", column, "` must be a vector of labels, not ", describe(values), ".",
          kind = "population")
  }
  as.character(values)
}

# Each position's first item with the same group, start and end: itself for
# an item without copies. Copies are neighbours in the population's order.
copy_groups <- function(population) {
  n <- population$size
  same <- population$group[-1L] == population$group[-n] &
    population$start[-1L] == population$start[-n] &
    population$end[-1L] == population$end[-n]
  first <- seq_len(n)
  new_run <- c(TRUE, !same)
  first[] <- which(new_run)[cumsum(new_run)]
  first
}

# A population from whatever a function was given. Converting a data frame
# again at every call would repeat the copies message of as_population()
# each time, so it is kept for the user's own as_population() calls.
population_arg <- function(x) {
  if (inherits(x, "quorvel_population")) return(x)
  withCallingHandlers(as_population(x), quorvel_message_copies = function(m) {
    invokeRestart("muffleMessage")
  })
}

# One message naming the items that share their coordinates with another.
report_copies <- function(population) {
  first <- copy_groups(population)
  copied <- which(tabulate(first, population$size)[first] > 1L)
  if (length(copied) == 0L) return(invisible())
  names <- item_names(copied, population)
  shown <- paste(encodeString(utils::head(names, 5L), quote = "\""), collapse = ", ")
  more <- length(names) - 5L
  inform(length(copied), " items share their group, start and end exactly with another ",
         "item (", length(unique(first[copied])), " sets of copies): ", shown,
         if (more > 0L) sprintf(" and %d more", more), ". Copies are close to each ",
         "other, so each pair of them in a set counts as a close pair.", kind = "copies")
}

# The group codes of chromosome names (NA where the population has no such
# group): exact names first, then across naming styles, so that "1", "chr1"
# and "CHR1" are one chromosome and "MT", "chrM" another.
match_groups <- function(names, population) {
  names <- as.character(names)
  codes <- match(names, population$groups)
  style_free <- function(x) sub("^mt$", "m", sub("^chr", "", tolower(x)))
  loose <- style_free(population$groups)
  unique_loose <- !(duplicated(loose) | duplicated(loose, fromLast = TRUE))
  missing <- is.na(codes)
  hit <- match(style_free(names[missing]), loose)
  hit[!is.na(hit) & !unique_loose[hit]] <- NA_integer_
  codes[missing] <- hit
  codes
}

# A genome build argument: NULL, NA or a single non-empty string.
check_genome <- function(x, name) {
  if (is.null(x) || (length(x) == 1L && is.atomic(x) && is.na(x))) return(NA_character_)
  if (!is.character(x) || length(x) != 1L || !nzchar(x)) {
    abort("`", name, "` must be a genome build (a single string such as \"GRCh38\"), ",
          "not ", describe(x), ".")
  }
  x
}

# Chromosome lengths: NULL, or whole positive numbers named by group.
check_seqlengths <- function(x, name) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || is.null(names(x)) || anyNA(names(x)) || any(!nzchar(names(x)))) {
    abort("`", name, "` must be chromosome lengths, a numeric vector named by group, ",
          "not ", describe(x), ".")
  }
  bad <- which(!is.na(x) & (x != trunc(x) | x < 1 | x > int_max))
  if (length(bad) > 0L) {
    abort("`", name, "` must hold whole numbers from 1 to ", int_max, " (or NA); ",
          "the length of ", describe(names(x)[bad[1]]), " is ", format(x[[bad[1]]]), ".")
  }
  x
}

# The lengths of the population's groups, named by group, NA where unknown.
population_seqlengths <- function(groups, known) {
  lengths <- rep(NA_real_, length(groups))
  names(lengths) <- groups
  if (!is.null(known)) {
    hit <- match(groups, names(known))
    lengths[!is.na(hit)] <- as.double(known[hit[!is.na(hit)]])
  }
  lengths
}

# The build: the argument, else the data's; both known and different builds
# is an error.
population_genome <- function(given, known) {
  if (is.na(given)) return(known)
  if (!is.na(known) && !same_build(given, known)) {
    abort("`genome` must be the build of `x`, which says ", describe(known), ", not ",
          describe(given), ".", kind = "build")
  }
  given
}

# A GRanges's build and lengths over the seqlevels it uses, and the object
# itself under `ranges` when it is one (NULL otherwise).
ranges_seqinfo <- function(x) {
  if (!inherits(x, "GenomicRanges") ||
      !requireNamespace("GenomeInfoDb", quietly = TRUE)) {
    return(list(genome = NA_character_, seqlengths = NULL, ranges = NULL))
  }
  used <- GenomeInfoDb::seqlevelsInUse(x)
  lengths <- GenomeInfoDb::seqlengths(x)
  list(genome = ranges_genome(x, "x"), seqlengths = lengths[names(lengths) %in% used],
       ranges = x)
}

# The one build of the seqlevels in use of a GRanges (or a GRangesList),
# NA when none is known.
ranges_genome <- function(ranges, name) {
  builds <- GenomeInfoDb::genome(ranges)
  used <- GenomeInfoDb::seqlevelsInUse(ranges)
  builds <- unique(builds[names(builds) %in% used & !is.na(builds)])
  if (length(builds) == 0L) return(NA_character_)
  canonical <- unique(canonical_build(builds))
  if (length(canonical) > 1L) {
    abort("`", name, "` must come from one genome build, not several: ",
          first_few(builds), ".", kind = "build")
  }
  builds[1]
}

# A data frame's build and lengths, from its "genome" and "seqlengths"
# attributes (as human_genes carries them).
frame_seqinfo <- function(x) {
  genome <- attr(x, "genome", exact = TRUE)
  genome <- if (is.character(genome) && length(genome) == 1L) genome else NA_character_
  lengths <- attr(x, "seqlengths", exact = TRUE)
  if (!is.numeric(lengths) || is.null(names(lengths))) lengths <- NULL
  list(genome = genome, seqlengths = lengths)
}

# Builds known under two names, as UCSC and the Genome Reference Consortium
# call them; patch releases (GRCh38.p14) are the same build.
build_synonyms <- c(hg38 = "GRCh38", hg19 = "GRCh37", hg18 = "NCBI36", mm39 = "GRCm39",
                    mm10 = "GRCm38", mm9 = "NCBIM37")

# A build's canonical name, compared without regard to case.
canonical_build <- function(x) {
  x <- tolower(sub("\\.p[0-9]+$", "", x, ignore.case = TRUE))
  hit <- match(x, tolower(names(build_synonyms)))
  x[!is.na(hit)] <- tolower(build_synonyms[hit[!is.na(hit)]])
  x
}

same_build <- function(a, b) canonical_build(a) == canonical_build(b)

# Stops when a GRanges (a set of items given by position) comes from another
# build than the population, both known; otherwise returns TRUE invisibly.
check_same_build <- function(gr, population, name = "sets", call = user_call()) {
  if (is.na(population$genome) || !requireNamespace("GenomeInfoDb", quietly = TRUE)) {
    return(invisible(TRUE))
  }
  build <- ranges_genome(gr, name)
  if (!is.na(build) && !same_build(build, population$genome)) {
    abort("`", name, "` must come from the population's genome build, ",
          describe(population$genome), ", not ", describe(build), ".", kind = "build",
          call = call)
  }
  invisible(TRUE)
}

# Whole, non-negative coordinates within the 32-bit range, as double (so
# that a 0-based start can be moved by one). `where` names a row.
check_coordinates <- function(x, name, where = function(i) paste("row", i)) {
  if (!is.numeric(x) || is.factor(x)) {
    abort("`", name, "` must be a numeric vector of coordinates, not ", describe(x), ".",
          kind = "population")
  }
  check_no_missing(x, name, "row")
  if (is.double(x)) {
    bad <- which(x != trunc(x) | !is.finite(x))
    if (length(bad) > 0L) {
      abort("`", name, "` must hold whole numbers; ", where(bad[1]), " holds ",
            format(x[bad[1]]), ".", kind = "population")
    }
    bad <- which(x > int_max)
    if (length(bad) > 0L) {
      abort("`", name, "` must be at most ", int_max, "; ", where(bad[1]), " holds ",
            format(x[bad[1]]), ".", kind = "population")
    }
  }
  negative <- which(x < 0)
  if (length(negative) > 0L) {
    abort("`", name, "` must not be negative; ", where(negative[1]), " holds ",
          format(x[negative[1]]), " (strand-signed locations, as some annotations ",
          "give them, need abs()).", kind = "population")
  }
  as.double(x)
}

# The first of the usual names among `present`, ignoring case; NA if none.
usual_column <- function(present, usual) {
  hit <- match(tolower(usual), tolower(present))
  hit <- hit[!is.na(hit)]
  if (length(hit)) present[hit[1]] else NA_character_
}

# The column playing `role`: the one named by the user, or the first of the
# usual names present (ignoring case).
find_column <- function(x, chosen, usual, role) {
  present <- names(x)
  if (!is.null(chosen)) {
    if (!(chosen %in% present)) {
      abort("`", role, "` names the column `", chosen, "`, which `x` does not have; ",
            "its columns are ", backticked(present), ".", kind = "population")
    }
    return(chosen)
  }
  column <- usual_column(present, usual)
  if (is.na(column)) {
    abort("`x` must have a ", role, " column (one of ", backticked(usual), ", or name ",
          "it with `", role, "`); its columns are ",
          if (length(present)) backticked(present) else "none", ".", kind = "population")
  }
  column
}

# Ids as character, from the chosen or usual column or non-automatic row
# names; NULL when there are none.
population_ids <- function(x, chosen) {
  if (length(chosen) == 1L && is.na(chosen)) return(NULL)
  column <- if (!is.null(chosen)) find_column(x, chosen, character(0), "id") else {
    usual <- usual_column(names(x), id_columns)
    if (is.na(usual)) NULL else usual
  }
  # Whole-number row names, as a subset of rows leaves them, are not ids.
  text_names <- .row_names_info(x) > 0L && is.character(.row_names_info(x, 0L))
  ids <- if (!is.null(column)) x[[column]] else if (text_names) {
    row.names(x)
  } else {
    return(NULL)
  }
  name <- if (is.null(column)) "row names" else column
  if (!is.atomic(ids) || is.object(ids) && !is.factor(ids)) {
    abort("`", name, "` must be a vector of ids, not ", describe(ids), ".",
          kind = "population")
  }
  ids <- as.character(ids)
  repeated <- which(duplicated(ids, incomparables = NA))
  if (length(repeated) > 0L) {
    first <- which(ids == ids[repeated[1]])
    abort("`", name, "` must hold unique ids; ", encodeString(ids[repeated[1]], quote = "\""),
          " is on rows ", first[1], " and ", first[2], " (choose another column with `id`, ",
          "or `id = NA` for none).", kind = "population")
  }
  ids
}

# A data frame from a GRanges or any object with an as.data.frame() method.
population_frame <- function(x) {
  if (is.atomic(x) || is.function(x) || !is.object(x) && !is.list(x)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file, not ",
          describe(x), ".", kind = "population")
  }
  frame <- tryCatch(as.data.frame(x), error = function(e) NULL)
  if (!is.data.frame(frame)) {
    abort("`x` must be a data frame, a GRanges or the path of a BED file; ",
          describe(x), " can't be turned into a data frame.", kind = "population")
  }
  frame
}

#' @export
print.quorvel_population <- function(x, ...) {
  groups <- x$groups
  shown <- if (length(groups) > 6L) c(utils::head(groups, 5L), "...") else groups
  names <- c(if (!is.null(x$id)) "ids", if (!is.null(x$label)) "labels")
  genome <- if (is.null(x$genome) || is.na(x$genome)) "genome build unknown" else
    paste("genome", x$genome)
  cat(sprintf("A population of %d item%s in %d group%s (%s)%s; %s\n", x$size,
              if (x$size == 1L) "" else "s", length(groups),
              if (length(groups) == 1L) "" else "s", paste(shown, collapse = ", "),
              if (length(names)) paste0(", with ", paste(names, collapse = " and "))
              else ", without ids", genome))
  invisible(x)
}

#' @export
as.data.frame.quorvel_population <- function(x, row.names = NULL, optional = FALSE, ...) {
  rows <- x$position
  frame <- data.frame(group = factor(x$groups[x$group[rows]], levels = x$groups),
                      start = x$start[rows], end = x$end[rows])
  if (!is.null(x$id)) frame$id <- x$id[rows]
  if (!is.null(x$label)) frame$label <- x$label[rows]
  frame
}
