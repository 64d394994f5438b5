# Reading a BED file of a million lines: Quorvel's reader (as
# as_population() uses it) against read.delim() of the same file, side by
# side in one run, on a file generated in tempdir(). Not part of the tests.
#   R_LIBS=build/library Rscript bench/bench_read_bed.R [lines] [rounds]
suppressPackageStartupMessages(library(Quorvel))
args <- commandArgs(trailingOnly = TRUE)
lines <- if (length(args) >= 1L) as.numeric(args[[1]]) else 1e6
rounds <- if (length(args) >= 2L) as.integer(args[[2]]) else 3L

set.seed(1)
starts <- sort(sample.int(2e8, lines))
frame <- data.frame(chrom = paste0("chr", sample(c(1:22, "X", "Y"), lines, TRUE)),
                    start = starts, end = starts + sample.int(50000, lines, TRUE),
                    name = paste0("ENSG", formatC(seq_len(lines), width = 11, flag = "0")))
path <- file.path(tempdir(), "bench.bed")
gz_path <- paste0(path, ".gz")
utils::write.table(frame, path, sep = "\t", quote = FALSE, row.names = FALSE,
                   col.names = FALSE)
gz <- gzfile(gz_path, "w")
writeLines(readLines(path), gz)
close(gz)

seconds <- function(expr) system.time(expr)[["elapsed"]]
timings <- list()
for (round in seq_len(rounds)) {
  timings[[round]] <- c(
    read_delim = seconds(utils::read.delim(path, header = FALSE)),
    read_bed = seconds(Quorvel:::read_bed(path)),
    read_delim_gz = seconds(utils::read.delim(gz_path, header = FALSE)),
    read_bed_gz = seconds(Quorvel:::read_bed(gz_path)),
    as_population = seconds(as_population(path))
  )
}
median_of <- apply(do.call(rbind, timings), 2, stats::median)
cat(sprintf("%s lines (%.1f MB), %d rounds, medians; %d cores\n",
            format(lines, big.mark = ",", scientific = FALSE), file.size(path) / 2^20,
            rounds, parallel::detectCores()))
cat(sprintf("  %-6s read.delim() %6.2f s   read_bed() %6.2f s   ratio %.2f\n",
            c("plain", "gzip"), median_of[c("read_delim", "read_delim_gz")],
            median_of[c("read_bed", "read_bed_gz")],
            median_of[c("read_bed", "read_bed_gz")] / median_of[c("read_delim", "read_delim_gz")]))
cat(sprintf("  as_population() of the plain file: %.2f s\n", median_of[["as_population"]]))
unlink(c(path, gz_path))
