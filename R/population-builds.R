# Genome builds and chromosome lengths: from the arguments, a GRanges's
# seqinfo() or a data frame's attributes, compared across the builds' two
# names.

# A genome build argument: NULL, NA or a single non-empty string.
check_genome <- function(x, name, call) {
  if (is.null(x) || (length(x) == 1L && is.atomic(x) && is.na(x))) return(NA_character_)
  if (!is.character(x) || length(x) != 1L || !nzchar(x)) {
    abort("`", name, "` must be a genome build (a single string such as \"GRCh38\"), ",
          "not ", describe(x), ".", call = call)
  }
  x
}

# Chromosome lengths: NULL, or whole positive numbers named by group.
check_seqlengths <- function(x, name, call) {
  if (is.null(x)) return(NULL)
  if (!is.numeric(x) || is.null(names(x)) || anyNA(names(x)) || any(!nzchar(names(x)))) {
    abort("`", name, "` must be chromosome lengths, a numeric vector named by group, ",
          "not ", describe(x), ".", call = call)
  }
  bad <- which(!is.na(x) & (x != trunc(x) | x < 1 | x > int_max))
  if (length(bad) > 0L) {
    abort("`", name, "` must hold whole numbers from 1 to ", int_max, " (or NA); ",
          "the length of ", describe(names(x)[bad[1]]), " is ", format(x[[bad[1]]]), ".",
          call = call)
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
population_genome <- function(given, known, call) {
  if (is.na(given)) return(known)
  if (!is.na(known) && !same_build(given, known)) {
    abort("`genome` must be the build of `x`, which says ", describe(known), ", not ",
          describe(given), ".", kind = "build", call = call)
  }
  given
}

# A GRanges's build and lengths over the seqlevels it uses, and the object
# itself under `ranges` when it is one (NULL otherwise).
ranges_seqinfo <- function(x, call) {
  if (!inherits(x, "GenomicRanges") ||
      !requireNamespace("GenomeInfoDb", quietly = TRUE)) {
    return(list(genome = NA_character_, seqlengths = NULL, ranges = NULL))
  }
  used <- GenomeInfoDb::seqlevelsInUse(x)
  lengths <- GenomeInfoDb::seqlengths(x)
  list(genome = ranges_genome(x, "x", call = call), seqlengths = lengths[names(lengths) %in% used],
       ranges = x)
}

# The one build of the seqlevels in use of a GRanges (or a GRangesList),
# NA when none is known.
ranges_genome <- function(ranges, name, call) {
  builds <- GenomeInfoDb::genome(ranges)
  used <- GenomeInfoDb::seqlevelsInUse(ranges)
  builds <- unique(builds[names(builds) %in% used & !is.na(builds)])
  if (length(builds) == 0L) return(NA_character_)
  canonical <- unique(canonical_build(builds))
  if (length(canonical) > 1L) {
    abort("`", name, "` must come from one genome build, not several: ",
          first_few(builds), ".", kind = "build", call = call)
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
check_same_build <- function(gr, population, name = "sets", call = NULL) {
  if (is.na(population$genome) || !requireNamespace("GenomeInfoDb", quietly = TRUE)) {
    return(invisible(TRUE))
  }
  build <- ranges_genome(gr, name, call = call)
  if (!is.na(build) && !same_build(build, population$genome)) {
    abort("`", name, "` must come from the population's genome build, ",
          describe(population$genome), ", not ", describe(build), ".", kind = "build",
          call = call)
  }
  invisible(TRUE)
}
