#' Quorvel: exact and resampled tests of whether a set's members cluster along the genome
#'
#' Items of a population lie along a line (genes along chromosomes), each with
#' a group, a start and an end; [as_population()] takes them from a data
#' frame, a GRanges or a BED file. [adjacent_pairs()] counts, for a set of
#' items, the neighbouring pairs that share a group and lie closer than a gap
#' limit, and [pair_clusters()] lists the runs they form; [resample_pairs()]
#' gives the null distribution of that count over random sets and
#' [expected_pairs()] its exact mean; [pair_test()] compares the set with
#' its null.
#'
#' The compiled library behind them exports five entry points for `.C`:
#' `distribution`, `distribution1`, `ran3`, `ran1` and `sort_function`; the
#' file DEVELOPMENT.md of the package sources shows how to call them
#' directly. The rest of the compiled code, the engine behind the scan and
#' the exact distributions, is a second
#' shared object, `QuorvelEngine`, whose routines are registered for `.Call`
#' and exported under no name but its initialisation.
#'
#' @useDynLib Quorvel
#' @useDynLib QuorvelEngine, .registration = TRUE, .fixes = "C_"
#' @keywords internal
"_PACKAGE"
