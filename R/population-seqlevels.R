# The order of chromosomes and other groups: numbered chromosomes first, by
# number, then the sex chromosomes, then mitochondria, then the rest
# (unlocalised and unplaced contigs, alleles, decoys). GenomeInfoDb's
# sortSeqlevels() gives it when installed; sort_seqlevels_fallback() applies
# the same rule without it.

# Group names in order: factor levels that occur (the user's order), numbers
# as numbers, and names as chromosomes are ordered.
group_levels <- function(values) {
  if (is.factor(values)) return(levels(droplevels(values)))
  if (is.numeric(values)) return(as.character(sort(unique(values))))
  sort_seqlevels(unique(as.character(values)))
}

# Unique names in chromosome order. GenomeInfoDb takes about 40 us a name
# (42 s for a million scaffolds), the same rule in plain R about 7 times
# less, and much less again when most names are plain contig names; so
# GenomeInfoDb orders up to `max_names` names and the fallback any more.
sort_seqlevels <- function(names, max_names = 10000L) {
  if (length(names) <= max_names && requireNamespace("GenomeInfoDb", quietly = TRUE)) {
    return(GenomeInfoDb::sortSeqlevels(names))
  }
  sort_seqlevels_fallback(names)
}

# The rule, in plain R. Names fall into blocks by prefix, in the order
# "CHR", "chr", "CH", "ch", then none; within a block the part after the
# prefix ranks as: Roman numerals; numbers (at most six digits, no leading
# zero), each optionally followed by one of A, a, B, b, L, R; W; Z; X; Y;
# U; M; MT; a number followed by anything else (by the number, then the
# rest); names starting with W, Z, X, Y, U, M or MT (in that order); and
# everything else. Ties within a rank go by byte order. X counts as a sex
# chromosome unless the block has no Y and no numbered names, in which case
# it is the Roman ten.
sort_seqlevels_fallback <- function(names) {
  rank <- rep(NA_real_, length(names))
  tie <- character(length(names))
  block_base <- 0
  # Blocks are far apart: a block's ranks lie below 19 * 2^40.
  for (prefix in c("CHR", "chr", "CH", "ch", "")) {
    in_block <- which(is.na(rank) & startsWith(names, prefix))
    if (length(in_block) == 0L) next
    suffix <- if (nzchar(prefix)) substring(names[in_block], nchar(prefix) + 1L) else
      names[in_block]
    keys <- seqlevel_keys(suffix)
    rank[in_block] <- block_base + keys$rank
    tie[in_block] <- keys$tie
    block_base <- block_base + 2^45
  }
  names[order(rank, tie, method = "radix")]
}

# Rank and tie-break of each name's part after its prefix, as
# sort_seqlevels_fallback() describes: the class of the first rule that
# fits, times 2^40, plus the name's number within its class (at most
# 7 * 999999 + 6, far below 2^40).
seqlevel_keys <- function(suffix) {
  # Only names that start with a digit or one of the letters the rules name
  # can rank before the rest; the others (most contigs of a fragmented
  # assembly) skip the rules.
  special <- substr(suffix, 1L, 1L) %in% c(0:9, "I", "V", "X", "L", "C", "D", "M", "W",
                                            "Z", "Y", "U")
  if (!all(special)) {
    keys <- list(rank = rep(18 * 2^40, length(suffix)), tie = suffix)
    if (any(special)) {
      some <- seqlevel_keys(suffix[special])
      keys$rank[special] <- some$rank
      keys$tie[special] <- some$tie
    }
    return(keys)
  }
  leading <- regmatches(suffix, regexpr("^[0-9]*", suffix))
  short <- grepl("^[1-9]", suffix) & nchar(leading) <= 6L
  number <- ifelse(short, suppressWarnings(as.numeric(leading)), 0)
  after <- substring(suffix, nchar(leading) + 1L)
  letter <- match(after, c("", "A", "a", "B", "b", "L", "R"))
  is_number <- short & !is.na(letter)
  is_number_rest <- short & is.na(letter)
  x_is_sex <- any(suffix == "Y") || any(short) || !any(suffix == "X")
  roman_like <- grepl("^[IVXLCDM]+$", suffix) & !(suffix == "X" & x_is_sex)
  roman <- rep(NA_integer_, length(suffix))
  roman[roman_like] <- suppressWarnings(as.integer(utils::as.roman(suffix[roman_like])))
  is_roman <- !is.na(roman)
  prefixed <- function(p) startsWith(suffix, p) & suffix != p & !is_roman

  # Rules in order of precedence (the first that fits), each with its class.
  rules <- list(
    list(suffix == "M", 8), list(suffix == "MT", 9),
    list(is_roman, 1), list(is_number, 2),
    list(suffix == "W", 3), list(suffix == "Z", 4), list(suffix == "X", 5),
    list(suffix == "Y", 6), list(suffix == "U", 7),
    list(is_number_rest, 10),
    list(prefixed("W"), 11), list(prefixed("Z"), 12), list(prefixed("X"), 13),
    list(prefixed("Y"), 14), list(prefixed("U"), 15), list(prefixed("MT"), 17),
    list(prefixed("M"), 16),
    list(rep(TRUE, length(suffix)), 18)
  )
  class <- rep(NA_real_, length(suffix))
  for (rule in rules) class[is.na(class) & rule[[1]]] <- rule[[2]]
  value <- ifelse(class == 1, roman, 0)
  value[class == 2] <- 7 * number[class == 2] + letter[class == 2] - 1
  value[class == 10] <- number[class == 10]
  tie <- ifelse(class == 10, after, suffix)
  list(rank = class * 2^40 + value, tie = tie)
}
