# The compiled scan null against R: its seeding against set.seed(), its
# streams and substreams against package parallel, its frequency tables and
# whole scan rows against 0.2.0's vectorised-R engine (helper-scan-model.R),
# a scratch it can't have as a classed error, and the same scans on any
# number of the engine's threads, with the option that sets it.

test_that("the engine seeds as set.seed() and jumps as nextRNGStream/SubStream", {
  # The session's state back, and its kind, which set.seed(kind = ) changes
  # and a restored .Random.seed alone does not change back until next used.
  withr::local_preserve_seed()
  kinds <- RNGkind()
  withr::defer(suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3])))
  set.seed(40)
  seeds <- c(1L, -1L, 2L, 7L, 42L, -5L, 1000000L, 2147483647L, -2147483647L, 65536L,
             -65536L, 69069L, sample(c(-1L, 1L), 150, replace = TRUE) *
               sample.int(.Machine$integer.max, 150))
  for (seed in seeds) {
    set.seed(seed, kind = "L'Ecuyer-CMRG")
    expect_identical(.Call(Quorvel:::C_lecuyer_state, seed, 0, 0), .Random.seed[-1L],
                     label = paste("seed", seed))
  }
  # Streams and substreams of a few seeds, as the scan takes them: stream r
  # for replicate r, substream g of it for group g.
  jumps <- data.frame(seed = c(3L, -77L, 2147483647L, 9L, 9L),
                      streams = c(1, 2, 5, 0, 40), substreams = c(0, 1, 3, 24, 7))
  for (i in seq_len(nrow(jumps))) {
    set.seed(jumps$seed[i], kind = "L'Ecuyer-CMRG")
    state <- .Random.seed
    for (r in seq_len(jumps$streams[i])) state <- parallel::nextRNGStream(state)
    for (g in seq_len(jumps$substreams[i])) state <- parallel::nextRNGSubStream(state)
    expect_identical(.Call(Quorvel:::C_lecuyer_state, jumps$seed[i], jumps$streams[i],
                           jumps$substreams[i]), state[-1L],
                     label = paste("jump case", i))
  }
})

# The same null's tables from the engine and from the model, profile by
# profile, for (profile, stratum, size) rows.
engine_and_model <- function(population, gap_limit, null, pairs, replicates, seed) {
  profiles <- max(pairs$profile)
  plan <- Quorvel:::scan_plan(population, gap_limit, null, pairs, profiles)
  model_plan <- scan_model$scan_plan(population, gap_limit, null, pairs, profiles)
  list(engine = Quorvel:::run_scan_null(plan, replicates, seed),
       model = scan_model$run_scan_null(model_plan, replicates, seed))
}

test_that("the engine's frequency tables are the model's, for both nulls", {
  tiny <- tiny_population()
  genes_population <- as_population(genes)
  chr <- genes_population$group_size
  cases <- list(
    list(name = "tiny, every size up to all nine", population = tiny, gap_limit = 10,
         null = "population", seed = 5L, replicates = 300,
         pairs = data.frame(profile = 1:8, stratum = 1L, size = 2:9)),
    list(name = "tiny, groups whole and in part", population = tiny, gap_limit = 10,
         null = "group", seed = -6L, replicates = 300,
         pairs = data.frame(profile = c(1L, 2L, 2L, 3L, 3L, 4L),
                            stratum = c(1L, 1L, 2L, 1L, 2L, 2L),
                            size = c(2L, 5L, 2L, 3L, 3L, 4L))),
    list(name = "genes, sizes 2 to 300", population = genes_population, gap_limit = 50000,
         null = "population", seed = 2147483647L, replicates = 700,
         pairs = data.frame(profile = 1:6, stratum = 1L,
                            size = c(2L, 5L, 6L, 40L, 150L, 300L))),
    list(name = "genes, many groups and shared sizes", population = genes_population,
         gap_limit = 50000, null = "group", seed = 33L, replicates = 700,
         pairs = data.frame(profile = c(1L, 1L, 1L, 2L, 2L, 3L, 4L, 4L),
                            stratum = c(1L, 2L, length(chr), 2L, 3L, 3L, 1L, 3L),
                            size = c(4L, 9L, 2L, 9L, 30L, 30L, chr[1], 2L)))
  )
  for (case in cases) {
    got <- engine_and_model(case$population, case$gap_limit, case$null, case$pairs,
                            case$replicates, case$seed)
    expect_identical(got$engine, got$model, label = case$name)
  }
})

test_that("whole scan rows are the model's, alone and inside a larger scan", {
  population <- as_population(genes)
  set.seed(11)
  sets <- list(clustered = clustered_genes, small = sample(3000, 6),
               medium = sample(3000, 30), large = sample(3000, 150),
               dense_chr1 = which(genes$group == "chr1")[1:60])
  more <- c(sets, lapply(stats::setNames(nm = paste0("extra", 1:20)),
                         function(i) sample(3000, sample(5:120, 1))))
  scan <- function(sets, null) {
    pair_scan(sets, population, gap_limit = 50000, method = "resample", replicates = 400, null = null,
              seed = -31, progress = FALSE)
  }
  # The model counts pairs only: its rows have no largest-cluster p-value
  # (test-largest-cluster.R checks the engine's against the exact one).
  pairs_only <- function(x) x[setdiff(names(x), c("largest_p", "largest_p_adjusted"))]
  for (null in c("population", "group")) {
    engine <- scan(sets, null)
    engine_larger <- scan(more, null)
    expect_false(anyNA(engine$largest_p), label = null)
    local({
      local_model_engine()
      model <- scan(sets, null)
      expect_identical(pairs_only(engine), pairs_only(model), label = paste(null, "whole scan"))
      model_alone <- scan(sets["medium"], null)
      row <- function(x) {
        # Without p_adjusted, which depends on the other sets, a plain data frame.
        x <- pairs_only(x)
        x <- x[x$set == "medium", setdiff(names(x), "p_adjusted")]
        row.names(x) <- NULL
        x
      }
      expect_identical(row(engine_larger), row(model_alone),
                       label = paste(null, "larger"))
    })
  }
})

test_that("a scratch the engine can't have is a classed error saying how much and why", {
  population <- as_population(genes)
  withr::local_options(quorvel.engine_max_bytes = 1000)
  expect_error(pair_scan(list(a = clustered_genes), population, gap_limit = 50000,
                         method = "resample", replicates = 99, seed = 1, progress = FALSE),
               paste0("^Can't allocate [0-9.]+ KiB of scratch for the scan's null: ",
                      "a reach per item of the population \\(3000\\), a rank per ",
                      "item of the largest stratum \\(3000\\), a draw of [0-9]+ items ",
                      "and four entries per null profile \\(1 profile\\)\\.$"),
               class = "quorvel_error_memory")
  withr::local_options(quorvel.engine_max_bytes = Inf)
  expect_silent(pair_scan(list(a = clustered_genes), population, gap_limit = 50000,
                          method = "resample", replicates = 99, seed = 1, progress = FALSE))
})

test_that("rows are the same, without warnings, under a sequential plan and two workers", {
  local_two_workers()
  population <- as_population(genes)
  set.seed(12)
  sets <- lapply(stats::setNames(1:30, paste0("s", 1:30)),
                 function(i) sample(3000, 4 * i + 3))
  replicates <- 20000
  for (null in c("population", "group")) {
    # Enough replicates that the two workers get a job each: a replicate
    # draws the largest set, or on each group the most any set has there.
    groups <- length(population$groups)
    per_group <- vapply(sets, function(s) {
      tabulate(population$group[population$position[s]], groups)
    }, integer(groups))
    most <- apply(per_group, 1, max)
    drawn <- if (null == "population") max(lengths(sets)) else sum(most[most >= 2])
    block <- Quorvel:::block_replicates(drawn, replicates)
    expect_gte(nrow(Quorvel:::job_ranges(replicates, block, 2)), 2, label = null)
    scan <- function() {
      pair_scan(sets, population, gap_limit = 50000, method = "resample", replicates = replicates, null = null,
                seed = 77, progress = FALSE)
    }
    future::plan(future::multisession, workers = 2)
    expect_no_warning(parallel <- scan())
    future::plan(future::sequential)
    expect_no_warning(sequential <- scan())
    expect_identical(parallel, sequential, label = null)
  }
})

test_that("progress is reported between blocks, and an error in it ends the job cleanly", {
  population <- as_population(genes)
  pairs <- data.frame(profile = 1:2, stratum = 1L, size = c(5L, 40L))
  plan <- Quorvel:::scan_plan(population, 50000, "population", pairs, 2L)
  plan$block <- 64L
  job <- list(first = 1, count = 300)
  for (threads in 1:2) {
    plan$threads <- threads
    label <- paste(threads, "threads")
    amounts <- numeric(0)
    counted <- Quorvel:::scan_job(job, plan, 3L, function(amount) amounts <<- c(amounts, amount))
    # One thread reports each block; two report what both finished.
    if (threads == 1L) expect_identical(amounts, c(64, 64, 64, 64, 44))
    expect_identical(sum(amounts), 300, label = label)
    expect_identical(Quorvel:::scan_job(job, plan, 3L), counted, label = label)
    calls <- 0L
    expect_error(Quorvel:::scan_job(job, plan, 3L, function(amount) {
      calls <<- calls + 1L
      if (calls == 2L) stop("the progress handler failed")
    }), "the progress handler failed", fixed = TRUE)
    expect_identical(calls, 2L, label = label)
    expect_identical(Quorvel:::scan_job(job, plan, 3L), counted, label = label)
  }
})

test_that("scans are identical on 1, 2 and 4 of the engine's threads, for both nulls", {
  population <- as_population(genes)
  set.seed(21)
  sets <- c(list(clustered = clustered_genes),
            lapply(stats::setNames(1:25, paste0("s", 1:25)),
                   function(i) sample(3000, 5 * i + 2)))
  for (null in c("population", "group")) {
    scans <- lapply(c(1L, 2L, 4L), function(threads) {
      withr::local_options(quorvel.threads = threads)
      # Blocks of some 300 replicates: several for each thread.
      pair_scan(sets, population, gap_limit = 50000, replicates = 6000, null = null,
                method = "resample", seed = 8, progress = FALSE)
    })
    expect_false(anyNA(scans[[1]]$largest_p), label = null)
    expect_identical(scans[[2]], scans[[1]], label = paste(null, "null, 2 threads"))
    expect_identical(scans[[3]], scans[[1]], label = paste(null, "null, 4 threads"))
  }
})

test_that("a bad quorvel.threads is a classed error naming the option", {
  population <- as_population(genes)
  scan <- function() {
    pair_scan(list(a = clustered_genes), population, gap_limit = 50000, method = "resample",
              replicates = 99, seed = 1, progress = FALSE)
  }
  bad <- list(list(0, "0"), list(-2L, "-2"), list(NA, "NA"), list(NA_integer_, "NA"),
              list(2.5, "2.5"), list(Inf, "Inf"), list("two", "\"two\""),
              list(TRUE, "a logical vector of length 1"),
              list(c(1, 2), "a double vector of length 2"), list(list(2), "a list"))
  for (case in bad) {
    withr::local_options(quorvel.threads = case[[1]])
    expect_error(scan(), paste0("^option `quorvel.threads` must be a whole number of at ",
                                "least 1, not ", case[[2]], "\\.$"),
                 class = "quorvel_error_argument", label = case[[2]])
    err <- tryCatch(scan(), error = identity)
    expect_identical(err$call[[1]], as.name("pair_scan"), label = case[[2]])
  }
  # Whole numbers of either type are taken, more than the cores as asked.
  for (good in list(1L, 2, 64L)) {
    withr::local_options(quorvel.threads = good)
    expect_identical(Quorvel:::engine_threads(), as.integer(good))
  }
  withr::local_options(quorvel.threads = 2)
  expect_silent(scan())
})

test_that("by default the engine takes half the cores R allows, at least one", {
  withr::local_options(quorvel.threads = NULL, mc.cores = NULL)
  withr::local_envvar(OMP_THREAD_LIMIT = NA, "_R_CHECK_LIMIT_CORES_" = NA)
  cores <- Quorvel:::available_cores()
  expected <- if (requireNamespace("parallelly", quietly = TRUE)) {
    parallelly::availableCores()
  } else {
    parallel::detectCores()
  }
  expect_identical(cores, as.integer(expected))
  expect_identical(Quorvel:::engine_threads(), max(1L, cores %/% 2L))
  expect_identical(Quorvel:::engine_threads(worker = TRUE), cores)
  # Each limit alone; a limit above the machine's cores leaves the cores.
  limits <- list(
    list(name = "mc.cores", set = function() withr::local_options(mc.cores = 3L, .local_envir = parent.frame()),
         threads = 1L, worker = min(3L, cores)),
    list(name = "OMP_THREAD_LIMIT",
         set = function() withr::local_envvar(OMP_THREAD_LIMIT = "1", .local_envir = parent.frame()),
         threads = 1L, worker = 1L),
    list(name = "R CMD check's limit",
         set = function() withr::local_envvar("_R_CHECK_LIMIT_CORES_" = "TRUE",
                                              .local_envir = parent.frame()),
         threads = 1L, worker = min(2L, cores)))
  for (limit in limits) {
    local({
      limit$set()
      expect_identical(Quorvel:::engine_threads(), limit$threads, label = limit$name)
      expect_identical(Quorvel:::engine_threads(worker = TRUE), limit$worker,
                       label = paste(limit$name, "on a worker"))
    })
  }
})

test_that("a future's worker takes the cores it has, one unless its plan says more", {
  local_two_workers()
  withr::local_options(quorvel.threads = NULL)
  on_worker <- future::value(future::future(Quorvel:::engine_threads(worker = TRUE)))
  expect_identical(on_worker, 1L)
})
