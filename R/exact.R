# Exact null distributions of the close-pair count, from the engine's
# dynamic programme (src/engine/exact_distribution.cpp): the population
# null of every size a scan needs in one programme, the group null from
# one programme per group and a convolution per set. Also the choice of
# method and the work budget.

# ---- The method of a call ------------------------------------------------------

# "exact" or "resample", for pair_test() and pair_scan(), called from their
# frames: `method` alone decides. `replicates` and `seed` (NULL unless
# given) serve only sets that are resampled; with "exact", attribute
# `unused` names those given, for note_unused().
null_method_of <- function(method, env = parent.frame()) {
  method <- check_choice(method, "method", c("exact", "resample"))
  if (method == "exact") {
    given <- vapply(c("replicates", "seed"), function(name) !is.null(get(name, envir = env)),
                    logical(1))
    attr(method, "unused") <- names(given)[given]
  }
  method
}

# The message that `replicates` or `seed` went unused by an exact call in
# which no set was resampled.
note_unused <- function(method) {
  unused <- attr(method, "unused")
  if (length(unused)) {
    inform(paste0("`", unused, "`", collapse = " and "),
           if (length(unused) == 1L) " was" else " were",
           " not used: every set's null is exact (`replicates` and `seed` serve only sets ",
           "that are resampled, with `method = \"resample\"` or past the work budget).",
           kind = "unused")
  }
}

# ---- The work budget -------------------------------------------------------------

# State updates an exact programme may take, per set; above it the set is
# resampled. 1e10 is some seconds of one core (about 1.5 ns a unit).
default_exact_budget <- 1e10

# Bytes an exact programme's vectors may take, per set; above it the set is
# resampled.
default_exact_memory <- 2^31

exact_budget <- function() {
  budget <- getOption("quorvel.exact_budget", default_exact_budget)
  if (!is.numeric(budget) || length(budget) != 1L || is.na(budget) || budget < 0) {
    abort("The option `quorvel.exact_budget` must be a single non-negative number, not ",
          describe(budget), ".")
  }
  budget
}

exact_memory <- function() {
  memory <- getOption("quorvel.exact_memory", default_exact_memory)
  if (!is.numeric(memory) || length(memory) != 1L || is.na(memory) || memory < 0) {
    abort("The option `quorvel.exact_memory` must be a single non-negative number of ",
          "bytes, not ", describe(memory), ".")
  }
  memory
}

# Figures of one vector of a programme whose layers 1..k keep min(j, kept)
# counts and a lump.
exact_width <- function(k, kept) {
  kept <- pmin(kept, k)
  kept * (kept + 1) / 2 + (k - kept) * kept + 3 * k
}

# State updates of a programme over `items` items, sets of size k keeping
# `kept` counts: items times the figures of a vector, each weighted by the
# vectors still open at an item (`open` on average), which every step also
# reads. Measured at 1.0 to 2.0 ns a unit from a 50 kb gap to a
# whole-chromosome one (bench/bench_exact.R).
exact_work <- function(items, k, kept, open = 0) {
  as.double(items) * exact_width(k, kept) * (1 + open / 4)
}

# Bytes of the programme's vectors: one per vector live at once (`live`
# at most), and a block's worth more.
exact_bytes <- function(k, kept, live) {
  (live + 17) * exact_width(k, kept) * 8
}

# How long items stay open in a programme over the items `on` (positions,
# a run of the population) whose last close successors are `last`: the
# mean number of later items each is close to, and the most open at once.
open_vectors <- function(last, on = seq_along(last)) {
  ahead <- last[on] - on
  running <- cumsum(tabulate(on - on[1L] + 1L, length(on) + 1L) -
                    tabulate(last[on] - on[1L] + 2L, length(on) + 1L))
  list(open = mean(ahead), live = max(running[seq_along(on)]))
}

# ---- One programme ----------------------------------------------------------------

# The exact distributions of the count in uniform j-subsets, j = 1..length(need),
# of items whose last close successors (positions within them, from 1) are
# `last`. Layer j keeps its counts below the largest need at layer j or
# above, and at most j of them; the rest is lumped with its moments.
exact_layers <- function(last, need) {
  layers <- length(need)
  kept <- pmin(rev(cummax(rev(pmax(as.integer(need), 1L)))), seq_len(layers))
  run <- engine_call(C_exact_layers, as.integer(last - 1L), as.integer(kept))
  if (!is.null(run$failed)) exact_check_failed(run$failed, length(last))
  if (is.null(run$values)) {
    abort("The exact distribution can't be computed: an allocation of ",
          format_bytes(run$bytes), " failed. Use `method = \"resample\"`, or lower the ",
          "option `quorvel.exact_memory` so that large sets resample.", kind = "memory")
  }
  list(values = run$values, kept = kept,
       offset = as.integer(cumsum(c(0, kept + 3L))[seq_len(layers)]))
}

# The engine checks every layer it makes: its probabilities must sum to 1
# and its mean must be the closed-form mean count. A layer that fails is an
# error, never a p-value.
exact_check_failed <- function(failed, items) {
  what <- if (failed[["mass"]] == 1) {
    sprintf("its probabilities sum to %.10g, not 1", failed[["found"]])
  } else {
    sprintf("its mean count is %.10g, not %.10g", failed[["found"]], failed[["expected"]])
  }
  abort(sprintf(paste0("The exact distribution of sets of %d among %d items failed its ",
                       "check (%s), so it gives no p-value. Use `method = \"resample\"`."),
                as.integer(failed[["layer"]]), as.integer(items), what),
        kind = "exact")
}

# Mean and variance of the count at `layer`s of a programme, from the
# exact probabilities and the lump's moments.
layer_moments <- function(programme, layer) {
  kept <- programme$kept[layer]
  base <- programme$offset[layer]
  at <- sequence(kept, base + 1L)
  of <- rep.int(seq_along(layer), kept)
  c <- sequence(kept) - 1
  p <- programme$values[at]
  mean <- as.vector(rowsum(c * p, of, reorder = TRUE)) +
    programme$values[base + kept + 2L]
  second <- as.vector(rowsum(c^2 * p, of, reorder = TRUE)) +
    programme$values[base + kept + 3L]
  list(mean = mean, variance = pmax(0, second - mean^2))
}

# P(count >= observed) and P(count <= observed) from distributions laid end
# to end, each `kept` probabilities then the lump, starting after `base`,
# with observed < kept. Sums of the terms themselves, none subtracted.
exact_tails <- function(values, base, kept, observed) {
  sets <- seq_along(observed)
  lower <- rowsum(values[sequence(observed + 1L, base + 1L)],
                  rep.int(sets, observed + 1L), reorder = TRUE)
  above <- kept - observed
  upper <- rowsum(values[c(sequence(above, base + observed + 1L), base + kept + 1L)],
                  c(rep.int(sets, above), sets), reorder = TRUE)
  list(upper = pmin(1, as.vector(upper)), lower = pmin(1, as.vector(lower)))
}

# ---- The population null ---------------------------------------------------------------

# Exact tails, mean and sd of sets of sizes `size` with counts `observed`,
# drawn from the whole population, in one programme for all sizes. `kept`
# (per set, at least observed + 1) is how many counts of each set's size to
# give exactly; the distribution of each size comes back too.
exact_population_null <- function(population, last, size, observed,
                                  kept = observed + 1L) {
  need <- integer(max(size))
  o <- order(size, kept)
  need[size[o]] <- kept[o]
  programme <- exact_layers(last, need)
  layers <- programme$kept[size]
  tails <- exact_tails(programme$values, programme$offset[size], layers, observed)
  moments <- layer_moments(programme, size)
  list(upper = tails$upper, lower = tails$lower, mean = moments$mean,
       sd = sqrt(moments$variance), programme = programme)
}

# ---- The group null ------------------------------------------------------------------

# Exact tails, mean and sd of sets under the group null: a programme per
# group with layers up to the largest count any set has there, then each
# set's distribution by convolving its groups'. `runs` from set_runs()
# (pair-scan-profiles.R);
# `kept` per set as for exact_population_null(). Returns the sets'
# distributions as well (`values`, each kept + 1 figures from `base`).
exact_group_null <- function(population, last, runs, observed, kept = observed + 1L) {
  sets <- length(observed)
  pool <- list()
  pool_base <- 0L
  part_offset <- integer(nrow(runs))
  part_kept <- integer(nrow(runs))
  part_mean <- numeric(nrow(runs))
  part_variance <- numeric(nrow(runs))
  for (g in sort(unique(runs$group))) {
    on <- which(runs$group == g)
    first <- population$group_first[g] - 1L
    need <- integer(max(runs$size[on]))
    o <- order(runs$size[on], kept[runs$set[on]])
    need[runs$size[on][o]] <- kept[runs$set[on]][o]
    items <- first + seq_len(population$group_size[g])
    programme <- exact_layers(last[items] - first, need)
    k <- runs$size[on]
    part_offset[on] <- pool_base + programme$offset[k]
    part_kept[on] <- programme$kept[k]
    moments <- layer_moments(programme, k)
    part_mean[on] <- moments$mean
    part_variance[on] <- moments$variance
    pool[[length(pool) + 1L]] <- programme$values
    pool_base <- pool_base + length(programme$values)
  }
  if (pool_base > int_max) {
    abort("The group null's exact distributions need more than 2^31 figures; use ",
          "`method = \"resample\"`.", kind = "memory")
  }
  start <- as.integer(c(0, cumsum(tabulate(runs$set, sets))))
  run <- engine_call(C_exact_convolve, as.double(unlist(pool)), part_offset, part_kept,
                     start, seq_len(nrow(runs)) - 1L, as.integer(kept))
  if (is.null(run$values)) {
    abort("The group null can't be convolved: an allocation of ", format_bytes(run$bytes),
          " failed.", kind = "memory")
  }
  base <- as.integer(cumsum(c(0, kept + 1L))[seq_len(sets)])
  # Each part passed the engine's checks; their sum must still be a whole
  # distribution.
  mass <- as.vector(rowsum(run$values, rep.int(seq_len(sets), kept + 1L), reorder = FALSE))
  off <- which(!(abs(mass - 1) <= 1e-9))
  if (length(off)) {
    abort(sprintf(paste0("The group null of a set of %d items failed its check (its ",
                         "probabilities sum to %.10g, not 1), so it gives no p-value. Use ",
                         "`method = \"resample\"`."),
                  as.integer(sum(runs$size[runs$set == off[1L]])), mass[off[1L]]),
          kind = "exact")
  }
  tails <- exact_tails(run$values, base, kept, observed)
  mean <- numeric(sets)
  variance <- numeric(sets)
  if (nrow(runs)) {
    mean[unique(runs$set)] <- as.vector(rowsum(part_mean, runs$set, reorder = FALSE))
    variance[unique(runs$set)] <- as.vector(rowsum(part_variance, runs$set,
                                                    reorder = FALSE))
  }
  list(upper = tails$upper, lower = tails$lower, mean = mean, sd = sqrt(variance),
       values = run$values, base = base)
}

# ---- Costs -------------------------------------------------------------------

# The cost of each set's own exact programme, keeping `kept` counts, in
# state updates: for the population null the whole population over the
# set's size; for the group null each group over the set's count there.
# A set whose programme would need more memory than the limit costs Inf.
exact_set_work <- function(null_type, population, size, runs, kept, last) {
  if (null_type == "population") {
    open <- open_vectors(last)
    work <- exact_work(population$size, size, kept, open$open)
    work[exact_bytes(size, kept, open$live) > exact_memory()] <- Inf
    return(work)
  }
  work <- numeric(length(size))
  if (nrow(runs) == 0L) return(work)
  groups <- sort(unique(runs$group))
  first <- population$group_first - 1L
  spread <- vapply(groups, function(g) {
    unlist(open_vectors(last, first[g] + seq_len(population$group_size[g])))
  }, numeric(2))
  at <- match(runs$group, groups)
  per_run <- exact_work(population$group_size[runs$group], runs$size, kept[runs$set],
                        spread[1L, at])
  per_run[exact_bytes(runs$size, kept[runs$set], spread[2L, at]) > exact_memory()] <- Inf
  summed <- rowsum(per_run, runs$set, reorder = TRUE)
  work[as.integer(rownames(summed))] <- summed
  work
}

# "2 sets" / "1 set": what the work budget sends to resampling, in a message.
budget_message <- function(count, what) {
  inform("The exact distribution of ", what, " would take more than the work budget ",
         "of ", format(exact_budget(), big.mark = ",", scientific = TRUE),
         " state updates (option `quorvel.exact_budget`) or more than ",
         format_bytes(exact_memory()), " of memory (option `quorvel.exact_memory`); ",
         "resampling ", if (count == 1L) "it" else "them", " instead.", kind = "budget")
}
