# pair_scan: the nested null against a replicate-by-replicate model drawn
# from R's runif() one value at a time and the exact distribution,
# rows that do not depend on the other sets, the block or the plan, the
# session's generator left alone, matching and leaving out, the two input
# forms, the methods and bad input.

# ---- Models and fixtures -----------------------------------------------------

# The draw rule one value at a time in plain R, from R's own runif(): from
# the generator state `stream` (a .Random.seed), every u = runif() stands
# for the integer z = u * (m1 + 1); z is used only when it is at most
# floor(m1 / n) * n, as item ((z - 1) %% n) + 1, and the draw is the first k
# distinct items.
model_draw <- function(stream, n, k) {
  withr::local_preserve_seed()
  assign(".Random.seed", stream, envir = globalenv())
  m1 <- 4294967087
  limit <- floor(m1 / n) * n
  drawn <- numeric(0)
  while (length(drawn) < k) {
    z <- round(runif(1) / 2.328306549295727688e-10)
    if (z <= limit) {
      item <- (z - 1) %% n + 1
      if (!(item %in% drawn)) drawn <- c(drawn, item)
    }
  }
  drawn
}

# The scan's null counts of one set, one replicate at a time in plain R:
# replicate r draws from the r-th L'Ecuyer-CMRG stream after set.seed(seed),
# just the set's size (or, for the group null, its size on group g from the
# stream's g-th substream), by model_draw(), and the draw is sorted and
# counted.
model_null <- function(positions, population, gap_limit, replicates, seed, null) {
  withr::local_preserve_seed()
  set.seed(seed, kind = "L'Ecuyer-CMRG")
  stream <- get(".Random.seed", envir = globalenv())
  per_group <- tabulate(population$group[positions], length(population$groups))
  before <- cumsum(population$group_size) - population$group_size
  counts <- integer(replicates)
  for (r in seq_len(replicates)) {
    stream <- parallel::nextRNGStream(stream)
    if (null == "population") {
      drawn <- model_draw(stream, population$size, length(positions))
    } else {
      drawn <- integer(0)
      sub <- stream
      for (g in seq_along(per_group)) {
        sub <- parallel::nextRNGSubStream(sub)
        if (per_group[g] > 0L) {
          drawn <- c(drawn, before[g] + model_draw(sub, population$group_size[g], per_group[g]))
        }
      }
    }
    counts[r] <- Quorvel:::count_adjacent(as.integer(sort(drawn)), population, gap_limit)
  }
  counts
}

# Every k-subset of `items` (positions of the population), counted: the
# exact null distribution, entry v + 1 the probability of count v.
exact_distribution <- function(items, k, population, gap_limit) {
  counts <- apply(utils::combn(items, k), 2, function(s) {
    Quorvel:::count_adjacent(sort(s), population, gap_limit)
  })
  tabulate(counts + 1L, k) / length(counts)
}

convolve_distributions <- function(p, q) {
  out <- numeric(length(p) + length(q) - 1L)
  for (i in seq_along(p)) out[i + seq_along(q) - 1L] <- out[i + seq_along(q) - 1L] + p[i] * q
  out
}

# The nested null's frequencies for profiles given as (profile, stratum,
# size) rows, through the scan's own plan and jobs.
nested_frequencies <- function(population, gap_limit, null, pairs, replicates, seed) {
  plan <- Quorvel:::scan_plan(population, gap_limit, null, pairs, max(pairs$profile))
  frequencies <- Quorvel:::run_scan_null(plan, replicates, seed)
  split(frequencies, rep(seq_along(plan$width), plan$width))
}

# Sets of several sizes from `genes`, fixed.
genes_population <- as_population(genes)
scan_sets <- local({
  set.seed(11)
  list(clustered = clustered_genes, small = sample(3000, 6), medium = sample(3000, 30),
       large = sample(3000, 150), dense_chr1 = which(genes$group == "chr1")[1:60])
})
columns <- c("set", "size", "dropped", "observed", "expected", "null_mean", "null_sd",
             "ratio", "z", "p_value")
row_of <- function(scan, name) {
  row <- as.data.frame(unclass(scan)[columns])[scan$set == name, ]
  row.names(row) <- NULL
  row
}

# ---- The draws ---------------------------------------------------------------

# ---- The null's distribution ---------------------------------------------------

test_that("each row is the model's null, replicate by replicate, for every alternative", {
  for (null in c("population", "group")) {
    for (alternative in c("greater", "less", "two.sided")) {
      scan <- pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 150,
                        alternative = alternative, null = null, seed = 21, progress = FALSE)
      for (name in c("clustered", "medium", "dense_chr1")) {
        positions <- genes_population$position[scan_sets[[name]]]
        counts <- model_null(positions, genes_population, 50000, 150, 21, null)
        row <- scan[scan$set == name, ]
        label <- paste(null, alternative, name)
        upper <- (1 + sum(counts >= row$observed)) / 151
        lower <- (1 + sum(counts <= row$observed)) / 151
        p <- switch(alternative, greater = upper, less = lower,
                    two.sided = min(1, 2 * min(upper, lower)))
        expect_equal(row$null_mean, mean(counts), label = label)
        expect_equal(row$null_sd, sd(counts), label = label)
        expect_equal(row$p_value, p, label = label)
        expect_equal(row$z, (row$observed - mean(counts)) / sd(counts), label = label)
      }
    }
  }
})

test_that("the nested null has the exact distribution of every size, for both nulls", {
  population <- tiny_population()
  check <- function(frequencies, exact, label) {
    expect_identical(sum(frequencies), 20000, label = label)
    # Counts the exact distribution never gives must never be drawn.
    expect_true(all(frequencies[exact == 0] == 0), label = label)
    on <- exact > 0
    statistic <- sum((frequencies[on] - 20000 * exact[on])^2 / (20000 * exact[on]))
    expect_gt(stats::pchisq(statistic, sum(on) - 1, lower.tail = FALSE), 1e-4,
              label = label)
  }
  sizes <- 2:7
  got <- nested_frequencies(population, 10, "population",
                            data.frame(profile = seq_along(sizes), stratum = 1L, size = sizes),
                            20000, seed = 5)
  for (i in seq_along(sizes)) {
    exact <- exact_distribution(1:9, sizes[i], population, 10)
    check(got[[i]], exact, sprintf("population null, size %d", sizes[i]))
  }
  # Group a holds positions 1-5, group b 6-9; a profile draws on one or both.
  profiles <- list(c(a = 2), c(a = 4, b = 2), c(a = 3, b = 3), c(b = 4))
  pairs <- do.call(rbind, lapply(seq_along(profiles), function(i) {
    data.frame(profile = i, stratum = match(names(profiles[[i]]), c("a", "b")),
               size = unname(profiles[[i]]))
  }))
  got <- nested_frequencies(population, 10, "group", pairs, 20000, seed = 6)
  for (i in seq_along(profiles)) {
    sizes <- profiles[[i]]
    exact <- 1
    if ("a" %in% names(sizes)) exact <- exact_distribution(1:5, sizes[["a"]], population, 10)
    if ("b" %in% names(sizes)) {
      exact <- convolve_distributions(exact, exact_distribution(6:9, sizes[["b"]],
                                                                population, 10))
    }
    check(got[[i]], exact, paste("group null,", paste(names(sizes), sizes, collapse = " ")))
  }
})

test_that("expected counts are expected_pairs() and the null means match them", {
  for (null in c("population", "group")) {
    scan <- pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 3000,
                      null = null, seed = 2, progress = FALSE)
    for (name in names(scan_sets)) {
      row <- scan[scan$set == name, ]
      groups <- genes$group[scan_sets[[name]]]
      sizes <- if (null == "population") length(groups) else table(as.character(groups))
      expect_equal(row$expected, expected_pairs(genes, sizes, 50000), tolerance = 1e-12,
                   label = paste(null, name))
      expect_lt(abs(row$null_mean - row$expected), 4 * row$null_sd / sqrt(3000) + 1e-12,
                label = paste(null, name))
    }
  }
})

# ---- Rows that do not depend on anything else -------------------------------------

test_that("a set's row is the same alone, in a subset and in the whole scan", {
  for (null in c("population", "group")) {
    scan <- function(sets) {
      pair_scan(sets, genes_population, gap_limit = 50000, method = "resample", replicates = 300, null = null,
                seed = -77, min_size = 2, progress = FALSE)
    }
    whole <- scan(scan_sets)
    for (name in c("small", "medium", "dense_chr1")) {
      expect_identical(row_of(scan(scan_sets[name]), name), row_of(whole, name),
                       label = paste(null, name, "alone"))
    }
    part <- scan(scan_sets[c("clustered", "small")])
    expect_identical(row_of(part, "clustered"), row_of(whole, "clustered"),
                     label = paste(null, "subset"))
  }
})

test_that("blocks of any size and any cut into jobs give the same frequencies", {
  for (null in c("population", "group")) {
    pairs <- if (null == "population") {
      data.frame(profile = 1:3, stratum = 1L, size = c(5L, 40L, 150L))
    } else {
      data.frame(profile = c(1L, 1L, 2L), stratum = c(1L, 4L, 4L), size = c(7L, 3L, 12L))
    }
    plan <- Quorvel:::scan_plan(genes_population, 50000, null, pairs, max(pairs$profile))
    run <- function(block, jobs) {
      plan$block <- block
      ranges <- Quorvel:::job_ranges(230L, block, jobs)
      parts <- lapply(seq_len(nrow(ranges)), function(j) {
        Quorvel:::scan_job(list(first = ranges$first[j], count = ranges$count[j]), plan, 9L)
      })
      Reduce(`+`, parts)
    }
    reference <- run(230L, 1L)
    expect_identical(sum(reference), 230 * length(plan$width))
    expect_identical(run(7L, 1L), reference, label = null)
    expect_identical(run(16L, 3L), reference, label = null)
  }
})

# ---- The session's generator ---------------------------------------------------------

test_that("a scan with a seed leaves the generator, its kind and its state alone", {
  env <- globalenv()
  withr::local_preserve_seed()
  withr::defer(RNGkind("default", "default", "default"))
  for (kind in c("Mersenne-Twister", "Knuth-TAOCP-2002")) {
    RNGkind(kind, "Box-Muller", "Rejection")
    set.seed(1)
    before <- get(".Random.seed", envir = env)
    pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 50, seed = 3,
              null = "group", progress = FALSE)
    expect_identical(get(".Random.seed", envir = env), before, label = kind)
    expect_identical(RNGkind(), c(kind, "Box-Muller", "Rejection"), label = kind)
  }
  # No state before, none after, and the kind still the session's.
  RNGkind("Mersenne-Twister", "Inversion", "Rejection")
  rm(".Random.seed", envir = env)
  pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 50, seed = 3,
            progress = FALSE)
  expect_false(exists(".Random.seed", envir = env, inherits = FALSE))
  expect_identical(RNGkind(), c("Mersenne-Twister", "Inversion", "Rejection"))
})

test_that("without a seed the scan takes one draw of the session's generator", {
  set.seed(5)
  first <- pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 100,
                     progress = FALSE)
  after_scan <- runif(1)
  set.seed(5)
  seed <- -sample.int(.Machine$integer.max, 1L)
  expect_identical(runif(1), after_scan)
  expect_identical(attr(first, "seed"), seed)
  set.seed(5)
  expect_identical(pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 100,
                             progress = FALSE), first)
  expect_identical(pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 100,
                             seed = seed, progress = FALSE), first)
})

test_that("an interrupted scan leaves the session as it was and the next one agrees", {
  old <- options(progressr.enable = TRUE, progressr.handlers = list(progressr::handler_void))
  on.exit(options(old))
  set.seed(12)
  before <- .Random.seed
  updates <- 0L
  outcome <- tryCatch(
    withCallingHandlers(
      pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 30000,
                seed = 8, progress = TRUE),
      progression = function(p) {
        updates <<- updates + 1L
        if (updates == 2L) tools::pskill(Sys.getpid(), tools::SIGINT)
      }),
    interrupt = function(e) "interrupted")
  expect_identical(outcome, "interrupted")
  expect_identical(.Random.seed, before)
  expect_identical(RNGkind()[1], "Mersenne-Twister")
  small <- function() {
    pair_scan(scan_sets, genes_population, gap_limit = 50000, method = "resample", replicates = 200, seed = 8,
              progress = FALSE)
  }
  again <- small()
  expect_identical(small(), again)
  expect_identical(nrow(again), length(scan_sets))
})

# ---- Members and sets ------------------------------------------------------------

# Twenty items with ids on two groups, given in scrambled row order.
id_population <- function() {
  frame <- data.frame(chr = rep(c("b", "a"), each = 10), start = rep(seq(0, 900, 100), 2),
                      id = paste0("g", 1:20))
  frame$end <- frame$start + 50 + (seq_len(20) %% 3) * 40
  frame[c(20:11, 1:10), ]
}

messy_sets <- list(
  full = paste0("g", 1:6),
  messy = c("g1", "g2", "g2", "zz", NA, "g3", "g4", "g5"),
  by_row = rows(c(1, 2, 2, NA, 3, 4, 5, 6)),
  small = c("g1", "g2", "zz"),
  none = c("x", "y"),
  empty = character(0),
  big = paste0("g", 1:20)
)

test_that("unknown, repeated and out-of-range members are dropped and counted", {
  frame <- id_population()
  expect_message(
    scan <- pair_scan(messy_sets, frame, gap_limit = 60, method = "resample", replicates = 99, max_size = 12,
                      seed = 1, progress = FALSE),
    "Left out 4 of 7 sets: 3 with fewer than 5 items (2 matching no item of the population), 1 with more than 12.",
    fixed = TRUE, class = "quorvel_message_left_out")
  got <- as.data.frame(unclass(scan)[c("set", "size", "dropped")])[order(scan$set), ]
  row.names(got) <- NULL
  expect_identical(got, data.frame(set = c("by_row", "full", "messy"), size = c(6L, 6L, 5L),
                                   dropped = c(2L, 0L, 3L)))
  expect_identical(attr(scan, "left_out"), c(too_small = 3L, unmatched = 2L, too_large = 1L))
  expect_identical(attr(scan, "sets"), 7L)
  # Rows 1-6 of the scrambled frame are g20..g15: the same test as by id.
  by_id <- pair_scan(list(by_row = paste0("g", 20:15)), frame, gap_limit = 60,
                     method = "resample", replicates = 99, seed = 1, progress = FALSE)
  expect_identical(row_of(by_id, "by_row")[-3], row_of(scan, "by_row")[-3])
  expect_identical(scan$observed[scan$set == "by_row"],
                   adjacent_pairs(rows(1:6), frame, gap_limit = 60))
})

test_that("a long data frame gives the scan of the list it stands for", {
  frame <- id_population()
  sets <- messy_sets[c("full", "messy", "small", "big")]
  list_scan <- suppressMessages(pair_scan(sets, frame, gap_limit = 60, method = "resample", replicates = 99,
                                          max_size = 12, seed = 2, null = "group",
                                          progress = FALSE))
  long <- data.frame(gene_id = unlist(sets, use.names = FALSE),
                     go_id = rep(names(sets), lengths(sets)), Evidence = "IEA")
  shapes <- list(go_table = long,
                 term_gene = data.frame(term = long$go_id, Symbol = factor(long$gene_id)),
                 two_unnamed = data.frame(a = long$go_id, b = long$gene_id),
                 one_named = data.frame(pathway = long$go_id, x = long$gene_id))
  for (shape in names(shapes)) {
    got <- suppressMessages(pair_scan(shapes[[shape]], frame, gap_limit = 60, method = "resample", replicates = 99,
                                      max_size = 12, seed = 2, null = "group",
                                      progress = FALSE))
    expect_identical(got, list_scan, label = shape)
  }
})

test_that("adjusted p-values are p.adjust of the p-values", {
  set.seed(30)
  sets <- c(scan_sets, lapply(stats::setNames(nm = paste0("random", 1:6)),
                              function(i) sample(3000, 12)))
  for (adjust in c("BH", "bonferroni", "holm", "BY", "none")) {
    scan <- pair_scan(sets, genes_population, gap_limit = 50000, method = "resample", replicates = 199,
                      seed = 3, adjust = adjust, progress = FALSE)
    expect_equal(scan$p_adjusted, stats::p.adjust(scan$p_value, method = adjust),
                 label = adjust)
    expect_false(is.unsorted(scan$p_value))
  }
  partial <- pair_scan(sets, genes_population, gap_limit = 50000, method = "resample", replicates = 199,
                       seed = 3, adjust = "bonf", progress = FALSE)
  expect_identical(attr(partial, "adjust"), "bonferroni")
})

# ---- Methods ---------------------------------------------------------------------

test_that("print gives the header and the top rows, plot draws to a device", {
  scan <- suppressMessages(pair_scan(c(scan_sets, list(tiny = 1:3)), genes_population,
                                     gap_limit = 50000, method = "resample", replicates = 199, seed = -3,
                                     progress = FALSE))
  printed <- capture.output(print(scan, n = 2))
  expect_match(printed[1], "^Scan of 5 sets for close neighbouring pairs, gap limit 50,000$")
  expect_match(printed, "199 replicates (seed -3), alternative: greater", fixed = TRUE,
               all = FALSE)
  expect_match(printed, "left out: 1 with fewer than 5 items", fixed = TRUE, all = FALSE)
  expect_match(printed, sprintf("  %d with adjusted p-value below 0.05 (BH)",
                                sum(scan$p_adjusted < 0.05)), fixed = TRUE, all = FALSE)
  expect_match(printed, "... and 3 more", fixed = TRUE, all = FALSE)
  expect_match(printed, "clustered", fixed = TRUE, all = FALSE)
  # A subset of rows prints as a data frame.
  expect_match(capture.output(print(scan[2:3, ])), "p_adjusted", all = FALSE)

  path <- tempfile(fileext = ".png")
  grDevices::png(path)
  plot(scan)
  plot(scan, level = 1e-9, main = "none significant")
  grDevices::dev.off()
  expect_gt(file.size(path), 0)
  unlink(path)
})

# ---- Bad input -------------------------------------------------------------------

test_that("bad input ends in a classed error that names the problem", {
  frame <- id_population()
  scan <- function(sets = list(s = paste0("g", 1:6)), population = frame, ...) {
    pair_scan(sets, population, gap_limit = 60, method = "resample", replicates = 9, seed = 1, progress = FALSE, ...)
  }
  cases <- list(
    list(name = "sets a vector", call = quote(scan(sets = c("g1", "g2"))),
         message = "`sets` must be a named list of sets or a data frame with one row per member, not a character vector of length 2."),
    list(name = "sets a function", call = quote(scan(sets = mean)),
         message = "`sets` must be a named list of sets or a data frame with one row per member, not a function."),
    list(name = "unnamed sets", call = quote(scan(sets = list(paste0("g", 1:6)))),
         message = "`sets` must have a name for every set; set 1 has none."),
    list(name = "one set unnamed", call = quote(scan(sets = list(a = "g1", paste0("g", 1:6)))),
         message = "`sets` must have a name for every set; set 2 has none."),
    list(name = "names twice", call = quote(scan(sets = list(a = "g1", a = "g2"))),
         message = "`sets` must have unique names; \"a\" is used twice."),
    list(name = "a set that is a list", call = quote(scan(sets = list(a = list("g1")))),
         message = "`sets` must hold vectors of ids or row numbers; set \"a\" is a list of length 1."),
    list(name = "fractional rows", call = quote(scan(sets = list(a = c(1, 2.5)))),
         message = "`sets` must hold whole row numbers; set \"a\" holds 2.5."),
    list(name = "unrecognised columns",
         call = quote(scan(sets = data.frame(x = "s", y = "g1", z = 1))),
         message = "`sets` must be a data frame with a set column (one of `set`, `go_id`, `goall`, `go`, `term_id`, `pathway_id`, `term`, `pathway`, `family`, `gene_set`, `geneset`, `category`) and a member column (one of `id`, `gene`, `gene_id`, `entrezid`, `entrez`, `entrez_id`, `symbol`, `gene_symbol`, `member`, `item`, `ensembl_id`, `ensembl`); its columns are `x`, `y`, `z`."),
    list(name = "missing set name",
         call = quote(scan(sets = data.frame(set = c("a", NA), gene = "g1"))),
         message = "`set` must not contain missing values; found 1, the first at row 2."),
    list(name = "ids without population ids",
         call = quote(scan(population = as_population(frame, id = NA_character_))),
         message = "`sets` name items by id, but the population has none; give `as_population()` its `id` column, or use row numbers."),
    list(name = "min_size above max_size", call = quote(scan(min_size = 8, max_size = 6)),
         message = "`min_size` must be at most `max_size` (6), not 8."),
    list(name = "min_size below 2", call = quote(scan(min_size = 1)),
         message = "`min_size` must be at least 2, not 1."),
    list(name = "unknown adjust", call = quote(scan(adjust = "fisher")),
         message = "`adjust` must be one of \"holm\", \"hochberg\", \"hommel\", \"bonferroni\", \"BH\", \"BY\", \"fdr\", \"none\", not \"fisher\"."),
    list(name = "unknown null", call = quote(scan(null = "chromosome")),
         message = "`null` must be one of \"population\", \"group\", \"region\", not \"chromosome\"."),
    list(name = "no set left",
         call = quote(scan(sets = list(a = c("g1", "g2"), b = "zz", c = paste0("g", 1:20)),
                           max_size = 12)),
         message = "`sets` leave no set with 5 to 12 items of the population to test: 2 with fewer than 5 items (1 matching no item of the population), 1 with more than 12."),
    list(name = "empty list", call = quote(scan(sets = list())),
         message = "`sets` must hold at least one set, not an empty list.")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$message, fixed = TRUE, class = "quorvel_error",
                 label = case$name)
  }
  error <- tryCatch(scan(adjust = "fisher"), error = identity)
  expect_identical(error$call[[1]], as.name("pair_scan"))
  # The valid call beside them stays silent.
  expect_silent(scan())
})

test_that("rows resampled past the work budget get replicates that can pass the correction", {
  # The +1 rule's bound, 1 / (1 + r), lies strictly below the threshold at
  # the fewest replicates that reach it, and not one replicate earlier.
  fewest <- data.frame(threshold = c(0.05, 0.05 / 3, 0.05 / 600, 1e-4, 0.3, 0.25),
                       replicates = c(20, 60, 12000, 10000, 3, 4))
  for (i in seq_len(nrow(fewest))) {
    r <- Quorvel:::replicates_below(fewest$threshold[i])
    expect_identical(r, fewest$replicates[i], label = fewest$threshold[i])
    expect_lt(Quorvel:::smallest_resampled_p(r), fewest$threshold[i])
  }
  withr::local_options(quorvel.exact_budget = 0)
  population <- as_population(genes)
  set.seed(3)
  sets <- c(list(clustered = clustered_genes),
            stats::setNames(lapply(1:599, function(i) sample(3000, 5)), paste0("r", 1:599)))
  expect_message(scan <- pair_scan(sets, population, 50000, seed = 4, progress = FALSE),
                 class = "quorvel_message_budget")
  # 600 sets: 12,000 replicates, so that the bound times 600 is below 0.05.
  expect_identical(attr(scan, "replicates"), 12000L)
  expect_true(all(scan$method == "resample"))
  expect_lt(Quorvel:::smallest_resampled_p(12000) * nrow(scan), 0.05)
  clustered <- scan[scan$set == "clustered", ]
  expect_lt(clustered$p_adjusted, 0.05)
  expect_match(capture.output(print(scan)), "p-values from 8.3e-05", fixed = TRUE, all = FALSE)
  # Replicates given are used as given; a few sets keep the default.
  given <- suppressMessages(pair_scan(sets, population, 50000, seed = 4, replicates = 999,
                                      progress = FALSE))
  expect_identical(attr(given, "replicates"), 999L)
  few <- suppressMessages(pair_scan(sets[1:3], population, 50000, seed = 4,
                                    progress = FALSE))
  expect_identical(attr(few, "replicates"), 9999L)
})
