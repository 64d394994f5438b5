# A long run stops at Ctrl-C: inside one .C call of the library, inside the
# engine's exact programme and scan null, and under a multisession or
# multicore plan whether the Ctrl-C reaches only the main process or, as a terminal sends
# it, the whole process group. Control is back in R within a second, and the next run gives the
# same answer as ever, without hanging or waiting for abandoned work. Each
# run is made in a separate R process, in a session and process group of
# its own, and interrupted from this one; that process reports when it
# caught the interrupt and what it computed next.
#
# The children load the package from the library this session uses, which
# under covr is the instrumented one: they write their coverage traces to a
# folder of their own (COVERAGE_DIR), which is thrown away, and are left to
# end on their own rather than killed, so no half-written trace, of theirs
# or of their workers, reaches covr's merge.

# Skipped on Windows, which has no SIGINT to send, and inside R CMD check
# unless NOT_CRAN is set, as CRAN's machines should not be spawning R
# processes and timing them.
skip_unless_signals <- function() {
  skip_on_os("windows")
  if (nzchar(Sys.getenv("_R_CHECK_PACKAGE_NAME_")) &&
      !identical(Sys.getenv("NOT_CRAN"), "true")) {
    skip("On CRAN")
  }
  if (!nzchar(Sys.which("setsid"))) skip("no setsid to start a process group")
}

process_alive <- function(pid) isTRUE(tools::pskill(pid, 0L))

# tools::pskill() takes no process group; kill(1) does.
signal_group <- function(pid, signal) {
  system2("kill", c("-s", signal, "--", paste0("-", pid)), stdout = FALSE, stderr = FALSE)
}

wait_for <- function(ready, seconds) {
  deadline <- Sys.time() + seconds
  while (!ready()) {
    if (Sys.time() > deadline) return(FALSE)
    Sys.sleep(0.02)
  }
  TRUE
}

# Runs `body` (lines of R) in a background Rscript. Before `body`, the
# child has `lib` (this session's library of the package) and the
# functions ready() (call it right before the long run) and caught() (call
# it when the interrupt is caught); `body` ends by calling
# report(<a list>). Once the child is ready, waits `delay` seconds and
# sends SIGINT to `target`: "group" (the child and its workers, as a
# terminal's Ctrl-C) or "main" (the child alone). Returns what the child
# reported, with `latency`, the seconds from the signal to the interrupt
# caught in R.
interrupt_child <- function(body, target = "group", delay = 0.5) {
  dir <- tempfile("interrupt-")
  dir.create(dir)
  dir.create(file.path(dir, "coverage"))
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  files <- file.path(dir, c("child.R", "ready", "caught", "result.rds", "result.tmp"))
  names(files) <- c("script", "ready", "caught", "result", "partial")
  writeLines(c(
    "args <- commandArgs(trailingOnly = TRUE)",
    "lib <- args[[1]]",
    ".libPaths(c(lib, .libPaths()))",
    "suppressPackageStartupMessages(library(Quorvel, lib.loc = lib))",
    "options(quorvel.threads = 2L)",
    "ready <- function() writeLines(as.character(Sys.getpid()), args[[2]])",
    "caught <- function() {",
    "  writeLines(format(as.numeric(Sys.time()), digits = 15), args[[3]])",
    "}",
    "report <- function(x) { saveRDS(x, args[[5]]); file.rename(args[[5]], args[[4]]) }",
    body
  ), files[["script"]])

  rscript <- file.path(R.home("bin"), "Rscript")
  library_dir <- dirname(find.package("Quorvel"))
  system2("setsid", c(shQuote(rscript), "--vanilla", shQuote(files[["script"]]),
                      shQuote(library_dir), shQuote(files[["ready"]]),
                      shQuote(files[["caught"]]), shQuote(files[["result"]]),
                      shQuote(files[["partial"]])),
          env = paste0("COVERAGE_DIR=", shQuote(file.path(dir, "coverage"))),
          stdout = FALSE, stderr = file.path(dir, "child.log"), wait = FALSE)

  has_content <- function(file) function() file.exists(file) && file.size(file) > 0
  if (!wait_for(has_content(files[["ready"]]), 60)) {
    stop("the child R process did not start: ",
         paste(readLines(file.path(dir, "child.log")), collapse = "\n"))
  }
  pid <- as.integer(readLines(files[["ready"]]))
  # Should the child not end by itself, its whole group goes.
  on.exit(if (process_alive(pid)) signal_group(pid, "KILL"), add = TRUE, after = FALSE)
  Sys.sleep(delay)
  sent <- as.numeric(Sys.time())
  if (target == "group") signal_group(pid, "INT") else tools::pskill(pid, tools::SIGINT)
  caught <- wait_for(has_content(files[["caught"]]), 10)
  latency <- if (caught) as.numeric(readLines(files[["caught"]])) - sent else Inf
  if (!wait_for(function() file.exists(files[["result"]]), 60)) {
    stop("the child R process did not report: ",
         paste(readLines(file.path(dir, "child.log")), collapse = "\n"))
  }
  wait_for(function() !process_alive(pid), 30)
  c(readRDS(files[["result"]]), latency = latency)
}

test_that("an interrupted .C run returns control within a second, both sources", {
  skip_unless_signals()
  after <- quote(.C("distribution", seed = -11L, sample_size = 5L, population = 50L,
                    replicates = 20L, counts = integer(20),
                    group = rep(1:2, length.out = 51), start = 10L * (0:50),
                    end = 10L * (0:50) + 4L, gap_limit = 8L, PACKAGE = "Quorvel")$counts)
  for (entry in c("distribution1", "distribution")) {
    # A million draws per replicate: far longer than the test waits, should
    # the interrupt not stop it.
    got <- interrupt_child(c(
      "n <- 2000000L",
      sprintf("pad <- %d", as.integer(entry == "distribution")),
      "items <- seq_len(n + pad)",
      "ready()",
      "outcome <- tryCatch({",
      sprintf("  .C('%s', seed = -5L, sample_size = 1000000L, population = n,", entry),
      "     replicates = 100000L, counts = integer(100000), group = rep(1L, n + pad),",
      "     start = items, end = items, gap_limit = 3L, PACKAGE = 'Quorvel')",
      "  'finished'",
      "}, interrupt = function(condition) { caught(); 'interrupted' })",
      paste("report(list(outcome = outcome, after =", deparse1(after), "))")
    ))
    expect_identical(got$outcome, "interrupted", label = entry)
    expect_lt(got$latency, 1, label = paste(entry, "seconds from SIGINT to R"))
    expect_identical(got$after, eval(after), label = paste(entry, "next seeded run"))
  }
})

test_that("an exact programme stops within a second of Ctrl-C; the next call agrees", {
  skip_unless_signals()
  # 200,000 items four apart in reach and a set of 2,000 of them in one
  # run: minutes of work, had the interrupt no effect.
  small <- c("frame <- data.frame(group = 1, start = 10 * seq_len(40))",
             "frame$end <- frame$start + 1",
             "after <- pair_test(c(1, 2, 5, 9), frame, gap_limit = 25, progress = FALSE)")
  got <- interrupt_child(c(
    "options(quorvel.exact_budget = Inf)",
    "large <- data.frame(group = 1, start = 10 * seq_len(2e5))",
    "large$end <- large$start + 1",
    "ready()",
    "outcome <- tryCatch({",
    "  pair_test(1:2000, large, gap_limit = 50, progress = FALSE)",
    "  'finished'",
    "}, interrupt = function(condition) { caught(); 'interrupted' })",
    small,
    "report(list(outcome = outcome, p = after$p.value,",
    "            distribution = after$null_distribution))"
  ), target = "main", delay = 1.5)
  expect_identical(got$outcome, "interrupted")
  expect_lt(got$latency, 1, label = "seconds from SIGINT to R")
  eval(parse(text = small))
  expect_identical(got$p, after$p.value)
  expect_identical(got$distribution, after$null_distribution)
})

# A scan far longer than the test waits, then a small one; the small one's
# rows are compared with this session's.
scan_lines <- function(plan) {
  c(plan,
    "population <- as_population(genes)",
    "set.seed(3)",
    "sets <- lapply(setNames(1:40, paste0('s', 1:40)),",
    "               function(i) sample(3000, 5 + 7 * i))",
    "small <- function() {",
    "  pair_scan(sets, population, gap_limit = 50000, method = 'resample',",
    "            replicates = 5000, null = 'group', seed = 5, progress = FALSE)",
    "}",
    "first_seconds <- system.time(first <- small())[['elapsed']]",
    "ready()",
    "outcome <- tryCatch({",
    "  pair_scan(sets, population, gap_limit = 50000, method = 'resample',",
    "            replicates = 1e8, seed = 1, progress = FALSE)",
    "  'finished'",
    "}, interrupt = function(condition) { caught(); 'interrupted' })",
    "# Processes forked from this one carry its name, unlike the shell that",
    "# runs pgrep.",
    "forks <- if (nzchar(Sys.which('pgrep')) && nzchar(Sys.which('ps'))) {",
    "  me <- system2('ps', c('-o', 'comm=', '-p', Sys.getpid()), stdout = TRUE)",
    "  as.character(suppressWarnings(system2('pgrep', c('-x', shQuote(trimws(me)), '-P',",
    "                                                  Sys.getpid()), stdout = TRUE)))",
    "}",
    "seconds <- system.time(after <- small())[['elapsed']]",
    "report(list(outcome = outcome, first = first, after = after, seconds = seconds,",
    "            first_seconds = first_seconds, forks = forks))")
}

test_that("an interrupted scan returns at once, and the next neither hangs nor waits", {
  skip_unless_signals()
  population <- as_population(genes)
  set.seed(3)
  sets <- lapply(setNames(1:40, paste0("s", 1:40)),
                 function(i) sample(3000, 5 + 7 * i))
  want <- pair_scan(sets, population, gap_limit = 50000, method = "resample",
                    replicates = 5000, null = "group", seed = 5, progress = FALSE)
  cases <- list(
    list(name = "sequential", plan = "future::plan(future::sequential)",
         target = "group", forks = FALSE),
    list(name = "multisession, Ctrl-C to the group",
         plan = "future::plan(future::multisession, workers = 2)", target = "group",
         forks = FALSE),
    list(name = "multisession, Ctrl-C to the main process",
         plan = "future::plan(future::multisession, workers = 2)", target = "main",
         forks = FALSE),
    # Forked workers are the child's own processes: none may be left.
    list(name = "multicore, Ctrl-C to the group",
         plan = "future::plan(future::multicore, workers = 2)", target = "group",
         forks = TRUE),
    list(name = "multicore, Ctrl-C to the main process",
         plan = "future::plan(future::multicore, workers = 2)", target = "main",
         forks = TRUE))
  for (case in cases) {
    got <- interrupt_child(scan_lines(case$plan), target = case$target, delay = 1)
    expect_identical(got$outcome, "interrupted", label = case$name)
    expect_lt(got$latency, 1, label = paste(case$name, "seconds from SIGINT to R"))
    expect_identical(got$first, want, label = paste(case$name, "before"))
    expect_identical(got$after, want, label = paste(case$name, "after"))
    # Fresh workers start in about a second; waiting for the abandoned jobs
    # would take minutes, and a lost worker for ever.
    # The first scan starts the workers too, so it is the yardstick: on an
    # instrumented (coverage) build both take seconds.
    expect_lt(got$seconds, got$first_seconds + 5,
              label = paste(case$name, "seconds of the next scan"))
    if (case$forks && !is.null(got$forks)) {
      # No forked worker outlives the interrupt, busy with its abandoned job.
      expect_identical(got$forks, character(0), label = paste(case$name, "processes left"))
    }
  }
})

test_that("after an interrupt the plan's own workers are replaced, a user's cluster kept", {
  skip_on_os("windows")
  local_two_workers()
  worker_pids <- function() {
    unique(unlist(future.apply::future_lapply(1:2, function(i) {
      Sys.sleep(0.2)
      Sys.getpid()
    })))
  }
  before <- worker_pids()
  Quorvel:::reset_workers()
  expect_true(wait_for(function() !any(vapply(before, process_alive, NA)), 10))
  expect_length(intersect(worker_pids(), before), 0)

  cluster <- parallel::makePSOCKcluster(1)
  on.exit(parallel::stopCluster(cluster), add = TRUE, after = FALSE)
  future::plan(future::cluster, workers = cluster)
  mine <- future::value(future::future(Sys.getpid()))
  Quorvel:::reset_workers()
  expect_identical(future::value(future::future(Sys.getpid())), mine)
})

test_that("after an interrupt under multicore the call's forks end, earlier futures run on", {
  skip_on_os("windows")
  if (!future::supportsMulticore()) skip("no forked processes here")
  old_plan <- future::plan(future::multicore, workers = 3)
  on.exit(future::plan(old_plan), add = TRUE)
  theirs <- future::future({ Sys.sleep(1); Sys.getpid() })
  their_pid <- theirs$job$pid
  earlier <- Quorvel:::forked_futures()
  abandoned <- list(future::future({ Sys.sleep(60); 1 }), future::future({ Sys.sleep(60); 2 }))
  pids <- vapply(abandoned, function(f) f$job$pid, 0L)
  expect_true(all(vapply(pids, process_alive, NA)))
  Quorvel:::reset_workers(earlier)
  # Reaped forks can linger as zombies a moment until R's child handler
  # clears them, longer on a loaded machine of few cores.
  expect_true(wait_for(function() !any(vapply(pids, process_alive, NA)), 5))
  # The plan no longer counts them among its running futures, which would
  # hold back the next call; the earlier future runs on and answers.
  running <- Quorvel:::forked_futures()
  expect_length(running, 1L)
  expect_identical(running[[1]], theirs)
  expect_identical(future::value(theirs), their_pid)
})
