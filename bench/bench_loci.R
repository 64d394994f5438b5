# scan_loci() on the GO biological-process scan at 50 kb: how many loci
# pass their own cluster p-value and which rank first, and the time of the
# loci, of the scan's print with its loci line and of as.data.frame().
# Rscript bench/bench_loci.R (with Quorvel, org.Hs.eg.db and GO.db installed)
library(Quorvel)
source("bench/common.R")
g <- bench_population()
go <- bench_go_sets(g)
scan <- suppressMessages(pair_scan(go, g, 50000, progress = FALSE))
members <- attr(scan, "cluster_members")
cat(sprintf("scan: %d sets, %d significant; cluster members kept: %d rows, %s; largest_null %s\n",
            nrow(scan), sum(scan$p_adjusted < 0.05, na.rm = TRUE), nrow(members),
            format(object.size(members), units = "Mb"),
            format(object.size(attr(scan, "largest_null")), units = "Kb")))
time_of <- function(f, times = 10) {
  f()
  median(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))
}
loci_time <- time_of(function() scan_loci(scan))
print_time <- time_of(function() utils::capture.output(print(scan)))
flat_time <- time_of(function() as.data.frame(scan))
everything <- scan_loci(scan, all = TRUE)
loci <- scan_loci(scan)
cat(sprintf(paste0("scan_loci(): %.3f s (target under 0.5 s); %d loci called, %d with ",
                   "adjusted cluster p below 0.05; median items %g (all) and %g (kept)\n"),
            loci_time, nrow(everything), nrow(loci), stats::median(everything$items),
            stats::median(loci$items)))
cat(sprintf("print(scan): %.3f s; as.data.frame(scan): %.3f s\n", print_time, flat_time))
# The cluster p-values the scan's own largest_p gave, and those run after it.
ns <- asNamespace("Quorvel")
row <- match(everything$set, scan$set)
reused <- scan$largest[row] == everything$largest
cat(sprintf("loci whose cluster is its set's largest (p from largest_p): %d of %d\n",
            sum(reused), nrow(everything)))
first <- loci[seq_len(min(30L, nrow(loci))), ]
cat("\nThe first 30:\n")
print(data.frame(locus = first$locus,
                 place = sprintf("%s:%.2f Mb", first$chromosome, first$start / 1e6),
                 items = first$items, genes = vapply(first$genes, function(x) {
                   paste(c(utils::head(x, 3), if (length(x) > 3) "..."), collapse = ",")
                 }, ""), largest = first$largest, set_size = first$set_size,
                 p_value = ns$format_log10_p(first$p_value),
                 p_adjusted = ns$format_log10_p(first$p_adjusted), n_sets = first$n_sets,
                 description = substr(first$description, 1, 40)), row.names = FALSE)
