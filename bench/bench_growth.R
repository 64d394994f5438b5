# How the exact scan's cost grows with the population, the set size and
# max_size, run by `make bench` from the package's folder (needs
# org.Hs.eg.db; R_LIBS pointing at the worktree's build/library):
#   R_LIBS=build/library Rscript bench/bench_growth.R
# The GO biological-process terms (go_sets(), symbols of human_genes, gap
# 50 kb) are scanned exactly against populations of 19,282 (human_genes),
# 60,000, 200,000 and 1,000,000 items under both nulls, on 1 and 4 engine
# threads; then human_genes with max_size 500, 1,000 and 2,000; then one
# random set of 1,000 and one of 2,000 genes through pair_test(). Each call
# is timed once, whole, as a user makes it, with the sets that the work
# budget sent to resampling (the scan's `method` column says "resample")
# and how many exact rows have their largest-cluster p-value (past the
# budget the scan runs the cheapest programmes that fit and leaves the
# rest NA). One core per thread is assumed free; the
# machine is shared with other jobs, so the seconds are as seen in this run.
#
# The larger populations are human_genes with other items interleaved on
# the same chromosomes, so that every gene of a term keeps its chromosome
# and coordinates and the sets and their observed counts stay the same:
# only the population around them grows. Each larger population holds the
# smaller ones (the extra items are drawn once, in a fixed random order,
# and each population takes the first of them):
# - up to 60,000 items, gene-like items, as a full gene annotation (protein
#   coding, non-coding genes and pseudogenes; GENCODE has about 62,000)
#   adds to the 19,282 coding genes: lengths drawn from human_genes' own;
# - beyond, short elements of 150 to 350 bp, as a registry of candidate
#   regulatory elements (about a million of them for the human genome) has.
# Half the extra items lie within some tens of kb of a gene (a gene drawn at
# random, an offset of mean 20 kb up- or downstream of its start, as
# promoters, enhancers and non-coding genes crowd near genes), half
# anywhere on a chromosome drawn by its length (GRCh38's lengths, which
# human_genes carries). So gene-dense chromosomes such as chr19 get more
# items per Mb; the table gives the mean number of items within 50 kb ahead
# of an item, which the exact programme's cost follows.
#
# The million-item case is guarded: its seconds for each null and thread
# count are extrapolated from 60,000 and 200,000 items (a power law, at
# least linear), and a call that would pass 10 minutes is left out with a
# note.
options(width = 200)
suppressPackageStartupMessages(library(Quorvel))
source("bench/common.R")

gap_limit <- 50000
threads <- c(1L, 4L)
sizes <- c(60000L, 200000L, 1000000L)
guard_seconds <- 600
max_sizes <- c(500L, 1000L, 2000L)
test_sizes <- c(1000L, 2000L)

# ---- The populations ----------------------------------------------------------------

genes <- human_genes
chromosome_length <- attr(genes, "seqlengths")[levels(genes$chromosome)]

# The extra items up to `n` in all, in the order they are taken.
extra_items <- function(n, seed = 60001L) {
  set.seed(seed)
  count <- n - nrow(genes)
  gene_like <- min(count, 60000L - nrow(genes))
  width <- c(sample(genes$end - genes$start + 1L, gene_like, replace = TRUE),
             sample(150:350, count - gene_like, replace = TRUE))
  near <- runif(count) < 0.5
  anchor <- sample.int(nrow(genes), count, replace = TRUE)
  chromosome <- ifelse(near, as.integer(genes$chromosome[anchor]),
                       sample.int(length(chromosome_length), count, replace = TRUE,
                                  prob = chromosome_length))
  offset <- round(rexp(count, 1 / 20000)) * sample(c(-1, 1), count, replace = TRUE)
  start <- ifelse(near, genes$start[anchor] + offset,
                  ceiling(runif(count) * chromosome_length[chromosome]))
  # Inside the chromosome, whole.
  start <- pmax(1, pmin(start, chromosome_length[chromosome] - width + 1))
  data.frame(chromosome = factor(levels(genes$chromosome)[chromosome],
                                 levels = levels(genes$chromosome)),
             start = as.integer(start), end = as.integer(start + width - 1),
             id = c(sprintf("gene-like:%05d", seq_len(gene_like)),
                    sprintf("element:%06d", seq_len(count - gene_like))))
}
extra <- extra_items(max(sizes))
grown <- function(n) {
  items <- rbind(data.frame(chromosome = genes$chromosome, start = genes$start,
                            end = genes$end, id = genes$symbol),
                 extra[seq_len(n - nrow(genes)), ])
  as_population(items, genome = "GRCh38", seqlengths = chromosome_length)
}

# ---- Measuring ------------------------------------------------------------------

population <- bench_population()
go <- bench_go_sets(population, max_size = max(max_sizes))

# How the scan's largest-cluster p-values came: of the rows tested
# exactly, how many have one (the rest NA, their programmes past the
# budget), and whether the rows the budget resampled took theirs from the
# replicates.
largest_p_text <- function(scan) {
  resampled <- if (is.null(scan$method)) rep(FALSE, nrow(scan)) else scan$method == "resample"
  exact <- sprintf("exact in %s of %s exact rows",
                   format(sum(!is.na(scan$largest_p[!resampled])), big.mark = ","),
                   format(sum(!resampled), big.mark = ","))
  if (any(resampled)) paste0(exact, "; resampled rows from replicates") else exact
}

# One whole call, timed, with what the budget did to it.
timed_scan <- function(population, null, n_threads, max_size = 500L) {
  scan <- NULL
  time <- with_threads(n_threads, seconds(
    scan <- suppressMessages(pair_scan(go, population, gap_limit, null = null,
                                       max_size = max_size, seed = 2026, progress = FALSE))))
  data.frame(seconds = time, sets = nrow(scan),
             past_budget = if (is.null(scan$method)) 0L else sum(scan$method == "resample"),
             largest_p = largest_p_text(scan))
}
# The mean number of items within the gap limit ahead of an item.
mean_ahead <- function(population) {
  ns <- asNamespace("Quorvel")
  ns$open_vectors(ns$close_successor(population, gap_limit))$open
}

rows <- list()
left_out <- character(0)
populations <- c(nrow(genes), sizes)
ahead <- numeric(length(populations))
for (i in seq_along(populations)) {
  n <- populations[i]
  items <- if (n == nrow(genes)) population else grown(n)
  ahead[i] <- mean_ahead(items)
  for (null in c("population", "group")) {
    for (t in threads) {
      key <- paste(null, t)
      predicted <- NA_real_
      if (n == max(sizes)) {
        before <- vapply(rows, function(r) r$items %in% sizes[1:2] && r$key == key, NA)
        seen <- do.call(rbind, rows[before])
        power <- max(1, log(seen$seconds[2] / seen$seconds[1]) / log(sizes[2] / sizes[1]))
        predicted <- seen$seconds[2] * (n / sizes[2])^power
      }
      if (!is.na(predicted) && predicted > guard_seconds) {
        left_out <- c(left_out, sprintf(
          "Left out: %s items, %s null, %d thread%s: about %.0f s extrapolated, past %d s",
          format(n, big.mark = ","), null, t, if (t == 1L) "" else "s", predicted,
          guard_seconds))
        next
      }
      message(sprintf("%s items, %s null, %d thread(s)", format(n, big.mark = ","), null, t))
      run <- timed_scan(items, null, t)
      rows[[length(rows) + 1L]] <- cbind(items = n, null = null, threads = t, key = key, run,
                                         predicted = predicted)
    }
  }
  rm(items)
  invisible(gc())
}
growth <- do.call(rbind, rows)

limits <- do.call(rbind, lapply(max_sizes, function(m) {
  do.call(rbind, lapply(threads, function(t) {
    cbind(max_size = m, threads = t, timed_scan(population, "population", t, max_size = m))
  }))
}))

tests <- do.call(rbind, lapply(test_sizes, function(k) {
  set.seed(k)
  set <- sample(population$id, k)
  do.call(rbind, lapply(threads, function(t) {
    test <- NULL
    time <- with_threads(t, seconds(
      test <- suppressMessages(pair_test(set, population, gap_limit, null = "population",
                                         seed = 2026, progress = FALSE))))
    data.frame(size = k, threads = t, seconds = time, method = test$null_method,
               observed = as.integer(test$statistic))
  }))
}))

# ---- Report ---------------------------------------------------------------------

cat(sprintf("Quorvel %s from %s\n", utils::packageVersion("Quorvel"),
            dirname(find.package("Quorvel"))))
cat(machine_text(), "\n")
cat(sprintf(paste0("Sets: go_sets(org.Hs.eg.db %s, \"BP\", keytype = \"SYMBOL\") of human_genes, ",
                   "%s terms of 5 to %s genes; gap limit %s; exact method; each call timed once\n\n"),
            utils::packageVersion("org.Hs.eg.db"), format(length(unique(go$set)), big.mark = ","),
            format(max(max_sizes), big.mark = ","), format(gap_limit, big.mark = ",")))

count <- function(x) format(x, big.mark = ",", trim = TRUE, scientific = FALSE)
threads_label <- paste(threads, collapse = " / ")
# The runs of each case (the rows alike in `by`) side by side, one figure
# per thread count ("a / b"), or one for both when they agree and `merge`.
per_case <- function(runs, by) {
  case <- do.call(paste, runs[by])
  cell <- function(values, merge = TRUE) {
    vapply(unique(case), function(c) {
      shown <- vapply(threads, function(t) {
        hit <- values[case == c & runs$threads == t]
        if (length(hit)) hit else "left out"
      }, "")
      if (merge && length(unique(shown)) == 1L) shown[1] else paste(shown, collapse = " / ")
    }, "", USE.NAMES = FALSE)
  }
  list(cases = runs[!duplicated(case), by, drop = FALSE], cell = cell)
}

cat(sprintf(paste0("pair_scan(), exact, %s sets of 5 to 500 genes, as the population grows; ",
                   "%s threads:\n"), count(growth$sets[1]), threads_label))
grid <- per_case(growth, c("items", "null"))
print(data.frame(
  items = count(grid$cases$items),
  "items ahead within 50 kb" = sprintf("%.1f", ahead[match(grid$cases$items, populations)]),
  null = grid$cases$null,
  "whole call (s)" = grid$cell(sprintf("%.1f", growth$seconds), merge = FALSE),
  "extrapolated (s)" = sub("^ / $", "", grid$cell(ifelse(is.na(growth$predicted), "",
                                                         sprintf("%.0f", growth$predicted)),
                                                  merge = FALSE)),
  "sets past the budget" = grid$cell(as.character(growth$past_budget)),
  "largest-cluster p" = grid$cell(growth$largest_p),
  check.names = FALSE), row.names = FALSE, right = FALSE)
if (length(left_out)) cat(left_out, sep = "\n")

cat(sprintf(paste0("\npair_scan(), exact, population null, human_genes, as max_size grows; ",
                   "%s threads:\n"), threads_label))
grid <- per_case(limits, "max_size")
print(data.frame(
  max_size = count(grid$cases$max_size), sets = grid$cell(as.character(limits$sets)),
  "whole call (s)" = grid$cell(sprintf("%.1f", limits$seconds), merge = FALSE),
  "sets past the budget" = grid$cell(as.character(limits$past_budget)),
  "largest-cluster p" = grid$cell(limits$largest_p),
  check.names = FALSE), row.names = FALSE, right = FALSE)

cat(sprintf(paste0("\npair_test(), population null, one random set of human_genes; ",
                   "%s threads:\n"), threads_label))
grid <- per_case(tests, "size")
print(data.frame(
  genes = count(grid$cases$size), "close pairs" = grid$cell(as.character(tests$observed)),
  "whole call (s)" = grid$cell(sprintf("%.2f", tests$seconds), merge = FALSE),
  null = grid$cell(tests$method),
  check.names = FALSE), row.names = FALSE, right = FALSE)
