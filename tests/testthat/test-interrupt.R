# A long run inside one .C call stops at Ctrl-C: control is back in R within
# a second, and the next seeded run is as reproducible as ever. The run is
# made in a separate R process and interrupted from this one, as a user's
# Ctrl-C would be; that process reports when it caught the interrupt.

# Runs a long call of `entry` in a background Rscript, sends it SIGINT once
# it is inside the call, and returns what the child reported: the outcome
# ("interrupted" or "finished"), the seconds from the signal to the
# interrupt caught in R, and the counts of a seeded run made afterwards.
interrupt_run <- function(entry) {
  dir <- tempfile("interrupt-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  files <- file.path(dir, c(script = "child.R", ready = "ready", caught = "caught",
                            result = "result.rds"))
  names(files) <- c("script", "ready", "caught", "result")
  # A million draws per replicate: far longer than the test waits, should
  # the interrupt not stop it.
  writeLines(c(
    "args <- commandArgs(trailingOnly = TRUE)",
    "library(Quorvel, lib.loc = args[[1]])",
    "n <- 2000000L",
    "pad <- as.integer(args[[2]] == 'distribution')",
    "items <- seq_len(n + pad)",
    "outcome <- tryCatch({",
    "  writeLines(as.character(Sys.getpid()), args[[3]])",
    "  .C(args[[2]], seed = -5L, sample_size = 1000000L, population = n,",
    "     replicates = 100000L, counts = integer(100000), group = rep(1L, n + pad),",
    "     start = items, end = items, gap_limit = 3L, PACKAGE = 'Quorvel')",
    "  'finished'",
    "}, interrupt = function(condition) {",
    "  writeLines(format(as.numeric(Sys.time()), digits = 15), args[[4]])",
    "  'interrupted'",
    "})",
    "after <- .C('distribution', seed = -11L, sample_size = 5L, population = 50L,",
    "           replicates = 20L, counts = integer(20), group = rep(1:2, length.out = 51),",
    "           start = 10L * (0:50), end = 10L * (0:50) + 4L, gap_limit = 8L,",
    "           PACKAGE = 'Quorvel')$counts",
    "saveRDS(list(outcome = outcome, after = after), args[[5]])"
  ), files[["script"]])

  rscript <- file.path(R.home("bin"), "Rscript")
  library_dir <- dirname(find.package("Quorvel"))
  system2(rscript, c("--vanilla", shQuote(files[["script"]]), shQuote(library_dir),
                     entry, shQuote(files[["ready"]]), shQuote(files[["caught"]]),
                     shQuote(files[["result"]])),
          stdout = FALSE, stderr = FALSE, wait = FALSE)

  wait_for <- function(file, seconds) {
    deadline <- Sys.time() + seconds
    while (!file.exists(file) || file.size(file) == 0) {
      if (Sys.time() > deadline) return(FALSE)
      Sys.sleep(0.02)
    }
    TRUE
  }
  if (!wait_for(files[["ready"]], 60)) stop("the child R process did not start its run")
  pid <- as.integer(readLines(files[["ready"]]))
  on.exit(tools::pskill(pid, tools::SIGKILL), add = TRUE)
  # The call starts right after the pid is written; let it get going.
  Sys.sleep(0.5)
  sent <- as.numeric(Sys.time())
  tools::pskill(pid, tools::SIGINT)
  caught <- wait_for(files[["caught"]], 10)
  latency <- if (caught) as.numeric(readLines(files[["caught"]])) - sent else Inf
  if (!wait_for(files[["result"]], 30)) stop("the child R process did not finish")
  Sys.sleep(0.1)  # saveRDS may still be writing
  c(readRDS(files[["result"]]), latency = latency)
}

# Skipped on Windows, which has no SIGINT to send, and inside R CMD check
# unless NOT_CRAN is set, as CRAN's machines should not be spawning R
# processes and timing them.
skip_unless_signals <- function() {
  skip_on_os("windows")
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) &&
      !identical(Sys.getenv("NOT_CRAN"), "true")) {
    skip("On CRAN")
  }
}

test_that("an interrupted run returns control within a second, both sources", {
  skip_unless_signals()
  expected_after <- .C("distribution", seed = -11L, sample_size = 5L, population = 50L,
                       replicates = 20L, counts = integer(20),
                       group = rep(1:2, length.out = 51), start = 10L * (0:50),
                       end = 10L * (0:50) + 4L, gap_limit = 8L,
                       PACKAGE = "Quorvel")$counts
  for (entry in c("distribution1", "distribution")) {
    got <- interrupt_run(entry)
    expect_identical(got$outcome, "interrupted", label = entry)
    expect_lt(got$latency, 1, label = paste(entry, "seconds from SIGINT to R"))
    expect_identical(got$after, expected_after, label = paste(entry, "next seeded run"))
  }
})
