# Setting up a scan's sets: reading a long table of GO terms and matching
# its members to the population, as 0.2 did it (match, then duplicated() on
# set-position keys, then a sort for the scan) against the current code
# (match, one integer sort that finds the repeats and gives the scan its
# order). Needs org.Hs.eg.db; run with R_LIBS pointing at an installed
# Quorvel: `R_LIBS=build/library Rscript bench/bench_sets.R`.
library(Quorvel)
if (!requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
  stop("bench_sets.R needs org.Hs.eg.db (Debian: r-bioc-org.hs.eg.db)")
}
ns <- asNamespace("Quorvel")
genome <- as_population(human_genes, id = "entrez_id")

# 0.2's matching, kept here as the baseline.
old_match <- function(ids, id_set, sets, population) {
  n <- population$size
  position <- match(ids, population$id, incomparables = NA)
  unknown <- is.na(position)
  repeated <- !unknown & duplicated((id_set - 1) * as.double(n) + position)
  drop <- unknown | repeated
  set <- id_set[!drop]
  position <- position[!drop]
  o <- order(set, position, method = "radix")
  list(set = set[o], position = position[o], dropped = tabulate(id_set[drop], sets))
}

table <- ns$go_table(get("org.Hs.eg.db", envir = asNamespace("org.Hs.eg.db")), "BP",
                     "ENTREZID")
# Every annotation (one row per evidence code), and each term's genes once.
inputs <- list(all_evidence = table,
               unique = ns$go_sets_from_table(table, NULL, 5, 500, "ENTREZID"))
time <- function(f, times = 5) {
  median(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))
}
for (name in names(inputs)) {
  long <- inputs[[name]]
  given <- ns$read_sets(long, genome, call = NULL)
  old <- time(function() old_match(given$ids, given$id_set, length(given$names), genome))
  new <- time(function() ns$match_members(given, genome, call = NULL))
  a <- old_match(given$ids, given$id_set, length(given$names), genome)
  b <- ns$match_members(given, genome, call = NULL)
  stopifnot(identical(a$set, b$set), identical(a$position, b$position),
            identical(a$dropped, b$dropped))
  cat(sprintf("%-13s %9d members, %5d sets: 0.2 %.3f s, now %.3f s, ratio %.1f\n", name,
              length(given$ids), length(given$names), old, new, old / new))
}
