# scan_loci() on the GO biological-process scan at 50 kb, and the cost the
# kept cluster members add to the scan and its print.
# Rscript bench/bench_loci.R (with Quorvel, org.Hs.eg.db and GO.db installed)
library(Quorvel)
source("bench/common.R")
g <- bench_population()
go <- bench_go_sets(g)
scan <- suppressMessages(pair_scan(go, g, 50000, progress = FALSE))
members <- attr(scan, "cluster_members")
cat(sprintf("scan: %d sets, %d significant; cluster members kept: %d rows, %s\n",
            nrow(scan), sum(scan$p_adjusted < 0.05, na.rm = TRUE), nrow(members),
            format(object.size(members), units = "Mb")))
time_of <- function(f, times = 10) {
  f()
  median(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], 0))
}
loci_time <- time_of(function() scan_loci(scan))
print_time <- time_of(function() utils::capture.output(print(scan)))
flat_time <- time_of(function() as.data.frame(scan))
loci <- scan_loci(scan)
cat(sprintf("scan_loci(): %.3f s (target under 0.5 s), %d loci, %d of them lead a set\n",
            loci_time, nrow(loci), sum(loci$n_lead > 0)))
cat(sprintf("print(scan): %.3f s; as.data.frame(scan): %.3f s\n", print_time, flat_time))
