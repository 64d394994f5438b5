# Results taken elsewhere: scans and loci as flat tables that write.csv()
# writes, clusters and loci as GRanges with the population's seqinfo, and
# BED files with names a browser shows whole.

export_population <- as_population(genes)
export_scan <- pair_scan(list(clustered = clustered_genes, part = clustered_genes[1:12],
                              random = withr::with_seed(2, sample(3000, 40))),
                         export_population, gap_limit = 50000, progress = FALSE)
export_test <- pair_test(clustered_genes, export_population, gap_limit = 50000)

test_that("write.csv() writes a scan and its loci as they are, list columns joined by \"/\"", {
  loci <- scan_loci(export_scan)
  for (x in list(scan = export_scan, loci = loci)) {
    path <- withr::local_tempfile(fileext = ".csv")
    utils::write.csv(x, path, row.names = FALSE)
    back <- utils::read.csv(path, stringsAsFactors = FALSE, na.strings = "")
    expect_identical(names(back), names(x))
    expect_identical(nrow(back), nrow(x))
    expect_identical(back, utils::read.csv(text = paste(utils::capture.output(
      utils::write.csv(as.data.frame(x), row.names = FALSE)), collapse = "\n"),
      stringsAsFactors = FALSE, na.strings = ""))
  }
  # Rows taken, in any order, keep list columns that write; each row is the
  # set's character vector.
  part <- export_scan[rev(seq_len(nrow(export_scan))), ]
  expect_identical(as.character(part$genes),
                   vapply(rev(export_scan$genes), paste, "", collapse = "/"))
  expect_type(part$genes[[1]], "character")
  expect_identical(as.character(loci[2:1, ]$sets),
                   vapply(loci$sets[2:1], paste, "", collapse = "/"))
  expect_output(print(export_scan$genes[1]), export_scan$genes[[1]][1], fixed = TRUE)
})

test_that("as.data.frame() of a scan or its loci has atomic columns that write.csv() writes", {
  loci <- scan_loci(export_scan)
  for (x in list(scan = export_scan, loci = loci)) {
    flat <- as.data.frame(x)
    expect_identical(class(flat), "data.frame")
    expect_true(all(vapply(flat, is.atomic, NA)))
    expect_identical(names(flat), names(x))
    expect_null(attr(flat, "cluster_members"))
    path <- withr::local_tempfile(fileext = ".csv")
    utils::write.csv(flat, path, row.names = FALSE)
    back <- utils::read.csv(path, stringsAsFactors = FALSE)
    expect_identical(dim(back), dim(flat))
    # The genes come back, in order, from the "/"-joined text.
    expect_identical(strsplit(back$genes, "/", fixed = TRUE)[lengths(x$genes) > 0],
                     unclass(x$genes)[lengths(x$genes) > 0])
  }
  expect_identical(as.data.frame(loci)$sets[1], paste(loci$sets[[1]], collapse = "/"))
  # A set with no close pair gives an empty string, another separator on request.
  none <- lengths(export_scan$genes) == 0L
  expect_true(any(none))
  expect_identical(unique(as.data.frame(export_scan)$genes[none]), "")
  expect_identical(as.data.frame(export_scan, sep = ",")$genes[1],
                   paste(export_scan$genes[[1]], collapse = ","))
  # List columns kept on request; the scan itself is untouched.
  kept <- as.data.frame(export_scan, list_columns = TRUE)
  expect_identical(kept$genes, export_scan$genes)
  expect_s3_class(export_scan, "pair_scan")
  expect_type(export_scan$genes, "list")
  expect_error(as.data.frame(export_scan, list_columns = NA), "`list_columns`",
               class = "quorvel_error_argument")
  expect_error(as.data.frame(export_scan, sep = 1), "`sep`", class = "quorvel_error_argument")
})

test_that("a test's clusters become GRanges with the population's seqinfo", {
  skip_if_not_installed("GenomicRanges")
  population <- as_population(human_genes)
  hox <- pair_test(gene_families$HOX, population, gap_limit = 50000)
  ranges <- as_granges(hox)
  clusters <- hox$clusters
  expect_s4_class(ranges, "GRanges")
  expect_identical(as.character(GenomicRanges::seqnames(ranges)), as.character(clusters$group))
  expect_identical(GenomicRanges::start(ranges), clusters$start)
  expect_identical(GenomicRanges::end(ranges), clusters$end)
  info <- GenomeInfoDb::seqinfo(ranges)
  expect_identical(GenomeInfoDb::seqnames(info), population$groups)
  expect_equal(GenomeInfoDb::seqlengths(info)[["chr7"]],
               attr(human_genes, "seqlengths")[["chr7"]])
  expect_identical(unique(GenomeInfoDb::genome(info)), "GRCh38")
  meta <- GenomicRanges::mcols(ranges)
  expect_identical(meta$items, clusters$items)
  expect_identical(meta$name[2], gsub(", ", "/", clusters$labels[2] %||% clusters$ids[2]))
  expect_false(any(grepl("[[:space:],]", meta$name)))
  # The clusters data frame alone, with and without its population.
  alone <- as_granges(clusters, population = population)
  expect_identical(GenomeInfoDb::seqinfo(alone), info)
  bare <- as_granges(clusters)
  expect_true(all(is.na(GenomeInfoDb::seqlengths(bare))))
  expect_identical(GenomicRanges::start(bare), clusters$start)
})

test_that("loci become GRanges with their gene and set lists, ranked", {
  skip_if_not_installed("GenomicRanges")
  loci <- scan_loci(export_scan)
  ranges <- as_granges(loci)
  expect_identical(length(ranges), nrow(loci))
  expect_identical(GenomicRanges::start(ranges), loci$start)
  expect_identical(GenomicRanges::end(ranges), loci$end)
  meta <- GenomicRanges::mcols(ranges)
  expect_s4_class(meta$genes, "CharacterList")
  expect_identical(as.list(meta$sets), unclass(loci$sets))
  expect_identical(meta$n_sets, loci$n_sets)
  expect_false(any(grepl("[[:space:]]", meta$name)))
  expect_identical(unique(GenomeInfoDb::genome(ranges)), NA_character_)
  expect_identical(GenomeInfoDb::seqlevels(ranges), export_population$groups)
})

test_that("BED files hold 0-based starts and names without spaces, and read back", {
  loci <- scan_loci(export_scan)
  cases <- list(test = export_test, clusters = export_test$clusters, loci = loci)
  for (case in names(cases)) {
    path <- withr::local_tempfile(fileext = ".bed")
    expect_invisible(write_bed(cases[[case]], path))
    lines <- readLines(path)
    fields <- strsplit(lines, "\t", fixed = TRUE)
    expect_true(all(lengths(fields) == if (case == "loci") 5L else 4L), label = case)
    expect_false(any(grepl(" ", vapply(fields, `[`, "", 4L))), label = case)
    # as_population() reads BED: the same ranges, 1-based again.
    back <- suppressMessages(as_population(path))
    want <- if (case == "loci") loci else export_test$clusters
    expect_identical(sort(back$start), sort(as.integer(want$start)), label = case)
    expect_identical(sort(back$end), sort(as.integer(want$end)), label = case)
  }
  # A locus of more than four genes is named by its first three and a count.
  many <- loci[1, ]
  many$genes <- list(sprintf("G%d", 1:9))
  path <- withr::local_tempfile(fileext = ".bed")
  write_bed(many, path)
  expect_identical(strsplit(readLines(path), "\t")[[1]][4], "G1/G2/G3/+6")
})

test_that("names with tabs and line breaks become one BED field each, with one message", {
  # Labels as annotations may hold them: a tab, a newline, a Windows line end.
  labels <- c("X\tY", "A\nB", "C\r\nD", "plain/name")
  clusters <- data.frame(group = "chr1", start = c(1, 100, 200, 300), end = c(10, 110, 210, 310),
                         labels = labels)
  frame <- data.frame(group = "a", start = c(1, 20, 40, 100), end = c(10, 30, 50, 110),
                      label = labels)
  test <- pair_test(1:3, as_population(frame, label = "label"), 11)
  cases <- list(
    clusters = list(x = clusters, changed = "3 names",
                    names = c("X Y", "A B", "C  D", "plain/name")),
    # One cluster of the three labelled items: one name.
    test = list(x = test, changed = "1 name", names = "X Y/A B/C  D")
  )
  for (case in names(cases)) {
    path <- withr::local_tempfile(fileext = ".bed")
    said <- character(0)
    withCallingHandlers(write_bed(cases[[case]]$x, path), quorvel_message_bed_names = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    expect_identical(said, paste0("Replaced tabs, newlines and carriage returns with spaces in ",
                                  cases[[case]]$changed, ", so that each range is one BED line.\n"),
                     label = case)
    fields <- strsplit(readLines(path), "\t", fixed = TRUE)
    expect_identical(lengths(fields), rep(4L, length(cases[[case]]$names)), label = case)
    back <- as_population(path)
    expect_identical(back$keys$name, cases[[case]]$names, label = case)
  }
  # Names that need no change say nothing.
  path <- withr::local_tempfile(fileext = ".bed")
  expect_silent(write_bed(clusters[4, ], path))
})

test_that("a file that can't be written or read is a classed error naming it", {
  missing_dir <- file.path(tempdir(), "no-such-dir", "x.bed")
  folder <- withr::local_tempdir()
  cases <- list(
    list(call = quote(write_bed(export_test, missing_dir)), kinds = "file",
         message = paste0("Can't write `file`, \"", missing_dir, "\": No such file or directory.")),
    list(call = quote(write_bed(export_test, folder)), kinds = "file",
         message = paste0("Can't write `file`, \"", folder, "\": Is a directory.")),
    list(call = quote(as_population(missing_dir)), kinds = c("file", "population"),
         message = paste0("`x` must be a data frame or the path of an existing BED file; \"",
                          missing_dir, "\" does not exist.")),
    list(call = quote(as_population(folder)), kinds = c("file", "population"),
         message = paste0("`x` must be a data frame or the path of an existing BED file; \"",
                          folder, "\" is a directory."))
  )
  for (case in cases) {
    label <- deparse1(case$call)
    error <- tryCatch(eval(case$call), error = identity)
    expect_s3_class(error, c(paste0("quorvel_error_", case$kinds), "quorvel_error"))
    expect_identical(conditionMessage(error), case$message, label = label)
    expect_identical(conditionCall(error)[[1]], case$call[[1]], label = label)
  }
  # A file R can't open: the system's reason in place of R's warning.
  path <- withr::local_tempfile(fileext = ".bed")
  writeLines("chr1\t0\t10", path)
  Sys.chmod(path, "000")
  if (file.access(path, 4L) == 0L) {
    refused <- function(path, open) {
      warning("cannot open file '", path, "': Permission denied")
      stop("cannot open the connection")
    }
    error <- tryCatch(Quorvel:::open_file(refused, path, "rb", "Can't read `x`",
                                          kind = c("file", "population"), call = NULL),
                      error = identity)
  } else {
    error <- tryCatch(as_population(path), error = identity)
  }
  expect_s3_class(error, c("quorvel_error_file", "quorvel_error_population"))
  expect_identical(conditionMessage(error),
                   paste0("Can't read `x`, \"", path, "\": Permission denied."))
})

test_that("export of what is not a test, clusters or loci is a classed error", {
  cases <- list(
    list(quote(as_granges(export_scan)), "take its loci first"),
    list(quote(as_granges(42)), "`x` must be a test, its clusters or the loci of a scan, not 42."),
    list(quote(as_granges(data.frame(a = 1))), "lacks `group`, `start`, `end`"),
    list(quote(write_bed(42, tempfile())), "`x` must be a test"),
    list(quote(write_bed(export_test, NA_character_)), "`file` must be the path")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "quorvel_error_argument",
                 label = deparse(case[[1]]))
  }
})

test_that("as_granges() without GenomicRanges is the classed missing-package error", {
  # In a session of its own where GenomicRanges can't be loaded.
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    "library(Quorvel)",
    "found <- base::requireNamespace",
    "unlockBinding('requireNamespace', baseenv())",
    "assign('requireNamespace', function(package, ...) {",
    "  if (identical(package, 'GenomicRanges')) FALSE else found(package, ...)",
    "}, envir = baseenv())",
    "test <- pair_test(clustered_genes, genes, gap_limit = 50000)",
    "e <- tryCatch(as_granges(test), error = function(e) e)",
    "cat(class(e), sep = '\\n'); cat(conditionMessage(e), '\\n')",
    "path <- tempfile(fileext = '.bed'); write_bed(test, path)",
    "cat('bed lines', length(readLines(path)), '\\n')"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), shQuote(script), stdout = TRUE,
                 stderr = TRUE, env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_true("quorvel_error_dependency" %in% out)
  expect_true(any(grepl("`as_granges()` needs the package GenomicRanges; install it",
                        out, fixed = TRUE)))
  # BED files need no Bioconductor package.
  expect_true(any(grepl(sprintf("bed lines %d", nrow(export_test$clusters)), out)))
})
