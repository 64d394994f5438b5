# The exact programme's figures to the bit, across a change of its code:
#   R_LIBS=<old library> Rscript bench/exact_bits.R save FILE
#   R_LIBS=<new library> Rscript bench/exact_bits.R compare FILE
# runs the engine's routines themselves (every layer, lumps and all, and
# the outcome of a failed check) on a table of cases: the human genes and
# one chromosome's run of them at several gap limits, subset sizes, kept
# counts and tilts, on 1, 2 and 4 threads; then group-null convolutions of
# those layers. `compare` says, case by case, whether the figures are
# identical() to the saved ones. The loops' plain and AVX2 copies are
# compared by bench/bench_exact_kernels.R (R's path takes AVX2 when the
# processor has it).
suppressPackageStartupMessages(library(Quorvel))
ns <- asNamespace("Quorvel")
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L, args[[1]] %in% c("save", "compare"))

population <- as_population(human_genes)
kept_for <- function(layers, cap, lump_from = 1L) {
  j <- seq_len(layers)
  as.integer(ifelse(j >= lump_from, pmin(j, cap), j))
}
chromosome <- function(last, g) {
  first <- population$group_first[g] - 1L
  items <- first + seq_len(population$group_size[g])
  last[items] - first
}
cases <- list()
for (gap in c(10000, 50000, 200000)) {
  last <- ns$close_successor(population, gap)
  lines <- list(genome = last, chr1 = chromosome(last, 1L),
                first3000 = pmin(last[1:3000], 3000L))
  for (line in names(lines)) {
    for (shape in list(c(layers = 60, cap = 60, from = 1),
                       c(layers = 300, cap = 40, from = 20),
                       c(layers = 500, cap = 12, from = 1),
                       c(layers = 1200, cap = 30, from = 400))) {
      for (scale in c(0L, 3L, 16L)) {
        cases[[length(cases) + 1L]] <- list(
          name = sprintf("%s gap %d, %d layers kept %d from %d, scale %d", line, gap,
                         shape[["layers"]], shape[["cap"]], shape[["from"]], scale),
          last = lines[[line]], kept = kept_for(shape[["layers"]], shape[["cap"]], shape[["from"]]),
          scale = scale)
      }
    }
  }
}

layers_of <- function(case, threads) {
  ns$engine_call(ns$C_exact_layers, as.integer(case$last - 1L), case$kept, case$scale,
                 as.integer(threads))
}
figures <- list()
for (case in cases) {
  for (threads in c(1L, 2L, 4L)) {
    figures[[sprintf("%s, %d threads", case$name, threads)]] <- layers_of(case, threads)
  }
}
# Sums of layers of the untilted and the tilted first chromosome's run,
# as a group null makes them: parts of sizes 2..40 in threes.
for (key in grep("^chr1 gap 50000, 300 layers.*scale [03], 1 threads", names(figures),
                 value = TRUE)) {
  case <- cases[[which(vapply(cases, function(x) startsWith(key, x$name), TRUE))]]
  pool <- figures[[key]]$values
  offset <- as.integer(cumsum(c(0, case$kept + 3L))[seq_along(case$kept)])
  size <- rep(2:40, each = 3)
  sums <- length(size) / 3
  kept <- rep(c(5L, 20L, 41L), length.out = sums)
  part_kept <- case$kept[size]
  figures[[paste("convolution of", key)]] <- ns$engine_call(
    ns$C_exact_convolve, pool, offset[size], part_kept, as.integer(3L * (0:sums)),
    seq_along(size) - 1L, kept, case$scale)
}

if (args[[1]] == "save") {
  saveRDS(figures, args[[2]])
  cat(sprintf("saved %d runs to %s\n", length(figures), args[[2]]))
} else {
  saved <- readRDS(args[[2]])
  stopifnot(identical(names(saved), names(figures)))
  same <- mapply(identical, saved, figures)
  failed <- vapply(figures, function(x) !is.null(x$failed), TRUE)
  cat(sprintf(paste0("%d runs (%d of them a failed check, compared as such), ",
                     "identical(): %d, differ: %d\n"),
              length(same), sum(failed), sum(same), sum(!same)))
  if (any(!same)) {
    cat("differ:\n", paste0("  ", names(same)[!same], "\n"), sep = "")
    quit(status = 1)
  }
}
