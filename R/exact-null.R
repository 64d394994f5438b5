# Exact null distributions of the close-pair count, from the engine's
# dynamic programme (src/engine/exact_distribution.cpp): the population
# null of every size a scan needs in one programme, the group null from
# one programme per group and a convolution per set. Also the choice of
# method and the work budget.

# ---- The method of a call ------------------------------------------------------

# "exact" or "resample", for pair_test() and pair_scan(), from their
# arguments: `method` alone decides. `replicates` and `seed` (NULL unless
# given) serve only sets that are resampled; with "exact", attribute
# `unused` names those given, for note_unused().
null_method_of <- function(method, replicates, seed, call) {
  method <- check_choice(method, "method", c("exact", "resample"), call = call)
  if (method == "exact") {
    given <- c(replicates = !is.null(replicates), seed = !is.null(seed))
    attr(method, "unused") <- names(given)[given]
  }
  method
}

# The replicates of a call once the work budget has spoken: when `over`
# sets (`what`, "this set" or "3 sets", whose programmes' estimated work is
# `work`) of an exact call passed it and are resampled instead, the message
# that says so and, with `replicates` NULL, enough replicates for `tested`
# sets (budget_replicates()); an exact call with none over says which of
# `replicates` and `seed` went unused. NULL replicates left are the
# default.
resample_past_budget <- function(method, over, what, work, tested, replicates, call) {
  if (over > 0L) {
    budget_message(over, what, call = call, work = work)
    if (is.null(replicates)) replicates <- budget_replicates(tested)
  } else if (method == "exact") {
    note_unused(method, call = call)
  }
  if (is.null(replicates)) default_replicates else replicates
}

# The message that `replicates` or `seed` went unused by an exact call in
# which no set was resampled.
note_unused <- function(method, call) {
  unused <- attr(method, "unused")
  if (length(unused)) {
    inform(paste0("`", unused, "`", collapse = " and "),
           if (length(unused) == 1L) " was" else " were",
           " not used: every set's null is exact (`replicates` and `seed` serve only sets ",
           "that are resampled, with `method = \"resample\"` or past the work budget).",
           kind = "unused", call = call)
  }
}

# ---- The work budget -------------------------------------------------------------

# The work budget is time: the seconds a set's exact programme may take,
# at the engine's threads, estimated from its work (exact_work(), and
# largest_cluster_work() for the largest-cluster programmes) at a cost per
# unit that bench/bench_budget.R measures against the programmes' times.
# Above it the set is resampled. Option `quorvel.exact_seconds`; the
# option `quorvel.exact_budget`, when set, gives the budget in work units
# instead (as before seconds were estimated).
default_exact_seconds <- 30

# Seconds a unit of work takes on one thread (see exact_work()).
exact_unit_seconds <- 2.4e-10

# How many times faster a programme runs on `threads` threads than on one:
# the layers' wavefront gained 2.4 to 2.6 on four (DEVELOPMENT.md).
thread_speedup <- function(threads) threads / (1 + 0.2 * (threads - 1))

exact_seconds <- function(call = NULL) {
  seconds <- getOption("quorvel.exact_seconds", default_exact_seconds)
  if (!is.numeric(seconds) || length(seconds) != 1L || is.na(seconds) || seconds < 0) {
    abort("The option `quorvel.exact_seconds` must be a single non-negative number of ",
          "seconds, not ", describe(seconds), ".", call = call)
  }
  seconds
}

# The budget in work units: the option `quorvel.exact_budget` when set,
# else the seconds at the engine's threads.
exact_budget <- function(call = NULL) {
  budget <- getOption("quorvel.exact_budget")
  if (is.null(budget)) {
    return(exact_seconds(call = call) * thread_speedup(engine_threads(call = call)) /
             exact_unit_seconds)
  }
  if (!is.numeric(budget) || length(budget) != 1L || is.na(budget) || budget < 0) {
    abort("The option `quorvel.exact_budget` must be a single non-negative number, not ",
          describe(budget), ".", call = call)
  }
  budget
}

# The estimated seconds of `work` units at the engine's threads.
work_seconds <- function(work, call = NULL) {
  work * exact_unit_seconds / thread_speedup(engine_threads(call = call))
}

# Bytes an exact programme's vectors may take, per set; above it the set is
# resampled.
default_exact_memory <- 2^32

exact_memory <- function(call) {
  memory <- getOption("quorvel.exact_memory", default_exact_memory)
  if (!is.numeric(memory) || length(memory) != 1L || is.na(memory) || memory < 0) {
    abort("The option `quorvel.exact_memory` must be a single non-negative number of ",
          "bytes, not ", describe(memory), ".", call = call)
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
# reads. A least-squares fit of the programme's time on one thread over
# random sets of 200 to 2,000 genes at gaps of 10 kb to 1 Mb gave 2.4e-10 s
# a figure and 1.2e-10 s more for each open vector (bench/bench_budget.R).
exact_work <- function(items, k, kept, open = 0) {
  as.double(items) * exact_width(k, kept) * (1 + open / 2)
}

# Bytes of the programme's vectors: the `slots` it keeps whole (see
# open_vectors()) and the result.
exact_bytes <- function(k, kept, slots) {
  (slots + 1) * exact_width(k, kept) * 8
}

# How long items stay open in a programme over the items `on` (positions,
# a run of the population) whose last close successors are `last`: the
# mean number of later items each is close to, the most open at once, and
# the vectors the engine keeps whole on `threads` threads (its slots: those
# that outlive their block of 16 items, held `delay` blocks past their last
# step so that later threads can still read them).
open_vectors <- function(last, on = seq_along(last), threads = engine_threads()) {
  n <- length(on)
  ahead <- last[on] - on
  running <- cumsum(tabulate(on - on[1L] + 1L, n + 1L) -
                    tabulate(last[on] - on[1L] + 2L, n + 1L))
  # The engine's count of slots, in 0-based steps.
  block <- 16L
  b <- seq_len(n) - 1L
  step <- last[on] - on[1L] + 1L
  end <- pmin(b %/% block * block + block, n)
  held <- step >= end + (end == n)
  delay <- if (threads == 1L) 1L else threads + 1L
  blocks <- n %/% block + 1L
  freed <- ifelse(step == n & n %% block == 0L, step %/% block - 1L, step %/% block) + delay
  change <- tabulate(b[held] %/% block + 1L, blocks + delay + 1L) -
    tabulate(freed[held] + 1L, blocks + delay + 1L)
  list(open = mean(ahead), live = max(running[seq_len(n)]),
       slots = max(1, cumsum(change)[seq_len(blocks + delay)]))
}

# ---- One programme ----------------------------------------------------------------

# The exact distributions of the count in uniform j-subsets, j = 1..length(need),
# of items whose last close successors (positions within them, from 1) are
# `last`. Layer j keeps its counts below the largest need at layer j or
# above, and at most j of them; the rest is lumped with its moments.
# `scale` tilts the programme (count c kept 2^(scale c) above its share, see
# tilt_for()) so that deep tails keep their digits; `values` are the
# probabilities themselves, `tilted` as the programme gave them. A tilt the
# bulk of some layer can't bear fails the engine's check, and the programme
# runs again with half the tilt (`retilt`), or gives NULL.
exact_layers <- function(last, need, scale = 0L, retilt = TRUE, call = NULL) {
  layers <- length(need)
  kept <- pmin(rev(cummax(rev(pmax(as.integer(need), 1L)))), seq_len(layers))
  threads <- engine_threads()
  run <- engine_call(C_exact_layers, engine_index(last), as.integer(kept),
                     as.double(scale), threads)
  while (retilt && !is.null(run$failed) && scale > 0L) {
    scale <- scale %/% 2L
    run <- engine_call(C_exact_layers, engine_index(last), as.integer(kept),
                       as.double(scale), threads)
  }
  # Without retilting, a tilt the bulk can't bear gives NULL, for the caller
  # to choose another.
  if (!retilt && !is.null(run$failed) && scale > 0) return(NULL)
  if (!is.null(run$failed)) exact_check_failed(run$failed, length(last), call)
  if (is.null(run$values)) {
    abort("The exact distribution can't be computed: an allocation of ",
          format_bytes(run$bytes), " failed. Use `method = \"resample\"`, or lower the ",
          "option `quorvel.exact_memory` so that large sets resample.", kind = "memory",
          call = call)
  }
  values <- run$values
  if (scale > 0) {
    # Count c of each layer back from 2^(scale c) times its share, the
    # lump's three figures from 2^(scale kept).
    count <- unlist(lapply(kept, function(k) c(seq_len(k) - 1L, rep.int(k, 3L))),
                    use.names = FALSE)
    values <- values * 2^(-scale * count)
  }
  list(values = values, tilted = run$values, scale = scale, kept = kept,
       offset = as.integer(cumsum(c(0, kept + 3L))[seq_len(layers)]))
}

# The tilt for a programme whose largest mean count is `mean`: count c is
# kept 2^(a c) above its share. A null near Poisson(mean) would then peak
# at about mean (2^a - 1) / log(2) bits above 1; real nulls have far longer
# tails (tandem arrays make many pairs at once: the 394 olfactory
# receptors' null, of mean 11, overflows at a = 5), so a keeps that figure
# within 87 bits, which leaves the tails room enough (those receptors'
# p-value, 3.05e-329, needs a >= 1; a = 2 here). 0 when no pair can be
# close.
tilt_for <- function(mean) {
  if (!(mean > 0)) return(0L)
  as.integer(min(8, max(0, floor(log2(1 + 60 / mean)))))
}

# The engine checks every layer it makes: its probabilities must sum to 1
# and its mean must be the closed-form mean count. A layer that fails is an
# error, never a p-value.
exact_check_failed <- function(failed, items, call = NULL) {
  what <- if (failed[["mass"]] == 1) {
    sprintf("its probabilities sum to %.10g, not 1", failed[["found"]])
  } else {
    sprintf("its mean count is %.10g, not %.10g", failed[["found"]], failed[["expected"]])
  }
  abort(sprintf(paste0("The exact distribution of sets of %d among %d items failed its ",
                       "check (%s), so it gives no p-value. Use `method = \"resample\"`."),
                as.integer(failed[["layer"]]), as.integer(items), what),
        kind = "exact", call = call)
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
# With `scale` a > 0 the values are tilted (count c given 2^(a c) above its
# probability, the lump 2^(a kept)): the upper tail is summed at the
# observed count's scale, where it is a normal number however deep it
# lies, and `log10_upper` keeps its digits below the smallest double.
exact_tails <- function(values, base, kept, observed, scale = 0L) {
  sets <- seq_along(observed)
  at <- sequence(observed + 1L, base + 1L)
  down <- if (scale > 0) 2^(-scale * (sequence(observed + 1L) - 1L)) else 1
  lower <- as.vector(rowsum(values[at] * down, rep.int(sets, observed + 1L), reorder = TRUE))
  above <- kept - observed
  # Counts observed .. kept - 1 weighed by 2^(-a (c - observed)), the lump
  # by 2^(-a (kept - observed)).
  at <- c(sequence(above, base + observed + 1L), base + kept + 1L)
  beyond <- c(sequence(above) - 1L, above)
  upper <- as.vector(rowsum(values[at] * 2^(-scale * beyond), c(rep.int(sets, above), sets),
                            reorder = TRUE))
  log2_tilted <- log2(upper)
  log2_upper <- log2_tilted - scale * observed
  # A tail that holds every count the null gives is 1 exactly, not a sum a
  # rounding away from it: the upper one when no count below the observed
  # one has any chance (always at count 0), the lower one when none above.
  at <- sequence(observed + 1L, base + 1L)
  count <- sequence(observed + 1L) - 1L
  below <- as.vector(rowsum(as.numeric(values[at] != 0 & count < rep.int(observed, observed + 1L)),
                            rep.int(sets, observed + 1L), reorder = TRUE))
  whole_upper <- below == 0
  log2_upper[whole_upper] <- 0
  log2_tilted[whole_upper] <- 0
  above_at <- c(sequence(above - 1L, base + observed + 2L), base + kept + 1L)
  above_nonzero <- as.vector(rowsum(as.numeric(values[above_at] != 0),
                                    c(rep.int(sets, above - 1L), sets), reorder = TRUE))
  lower[above_nonzero == 0] <- 1
  list(upper = pmin(1, 2^log2_upper), lower = pmin(1, lower),
       log10_upper = pmin(0, log2_upper * log10(2)), log10_lower = pmin(0, log10(lower)),
       log2_tilted = log2_tilted)
}

# ---- The population null ---------------------------------------------------------------

# Exact tails, mean and sd of sets of sizes `size` with counts `observed`,
# drawn from the whole population, in one programme for all sizes. `kept`
# (per set, at least observed + 1) is how many counts of each set's size to
# give exactly; the distribution of each size comes back too. Upper tails
# deeper than the programme's tilt holds are made again on their own
# (deepen_population_tails()).
exact_population_null <- function(population, last, size, observed,
                                  kept = observed + 1L, call) {
  need <- integer(max(size))
  o <- order(size, kept)
  need[size[o]] <- kept[o]
  largest_mean <- expected_count(population$size, max(size), last - seq_along(last))
  programme <- exact_layers(last, need, tilt_for(largest_mean), call = call)
  layers <- programme$kept[size]
  tails <- exact_tails(programme$tilted, programme$offset[size], layers, observed,
                       programme$scale)
  tails <- deepen_population_tails(tails, last, size, observed, programme, call = call)
  moments <- layer_moments(programme, size)
  list(upper = tails$upper, lower = tails$lower, log10_upper = tails$log10_upper,
       log10_lower = tails$log10_lower, mean = moments$mean,
       sd = sqrt(moments$variance), programme = programme)
}

# ---- Deep tails ------------------------------------------------------------------

# How far below 1 (in bits) a tilted tail may lie and still be trusted: the
# programme holds its figures up to 2^32 times a layer's share and loses
# digits from 2^-1022 down, and the states that feed a tail lie deeper than
# the tail itself.
deep_tail_bits <- -960

# Upper tails whose tilted sum lies below deep_tail_bits (or is 0), made
# again: each such set by a programme of its own whose tilt lifts its tail
# into range, and where no tilt both lifts the tail and keeps the bulk
# below overflow, by the engine's long-double programme for that one tail.
deepen_population_tails <- function(tails, last, size, observed, programme, call) {
  deep <- which(observed > 0L & !(tails$log2_tilted > deep_tail_bits))
  for (s in deep) {
    log2_upper <- deep_population_tail(last, size[s], observed[s], programme, call = call)
    tails$log10_upper[s] <- min(0, log2_upper * log10(2))
    tails$upper[s] <- min(1, 2^log2_upper)
  }
  tails
}

# log2 P(count >= observed) for sets of `size` items, from tilted
# programmes of layers 1..size alone. The least tilt is sought that lifts
# the tail's tilted sum into range (the more tilt, the sooner the bulk
# overflows): from what the run before says of the tail (its value, or
# where its layer's figures ran out), halfway back when the bulk overflows.
# Six runs at most, then the long-double programme.
deep_population_tail <- function(last, size, observed, programme, call) {
  need <- integer(size)
  need[size] <- observed + 1L
  good <- programme$scale
  bad <- Inf
  run <- programme
  for (attempt in seq_len(6L)) {
    estimate <- tail_estimate(run$tilted, run$offset[size], run$kept[size], run$scale, observed)
    scale <- next_tilt(estimate, observed, good, bad)
    if (is.na(scale)) break
    tried <- exact_layers(last, need, scale, retilt = FALSE, call = call)
    if (is.null(tried)) {
      bad <- scale
      next
    }
    run <- tried
    tail <- exact_tails(run$tilted, run$offset[size], run$kept[size], observed, run$scale)
    if (tail$log2_tilted > deep_tail_bits) return(tail$log10_upper / log10(2))
    good <- scale
  }
  exact_long_tail(last, size, observed, call = call)
}

# The largest tilt the engine takes, in bits a count.
exact_max_tilt <- 16

# An estimate of log2 P(count >= observed) from a tilted distribution laid
# out as exact_tails() reads it (`kept` figures from `base`, then the
# lump) whose figures run out before `observed`: the last figures held in
# range, continued by the slope of their last few.
tail_estimate <- function(tilted, base, kept, scale, observed) {
  at <- base + seq_len(min(kept, observed + 1L))
  log2_figures <- log2(tilted[at]) - scale * (seq_along(at) - 1L)
  held <- which(is.finite(log2_figures) & tilted[at] > 2^deep_tail_bits)
  if (!length(held)) return(-Inf)
  top <- max(held)
  if (top == observed + 1L) return(log2_figures[top])
  from <- max(1L, top - 8L)
  slope <- if (top > from) (log2_figures[top] - log2_figures[from]) / (top - from) else -1
  log2_figures[top] + min(slope, -1 / 8) * (observed + 1L - top)
}

# The next tilt to try for a deep tail, between the largest that left it
# too deep (`good`) and the least whose bulk overflowed (`bad`), from the
# tail's estimate: the least that would lift it 20 bits inside the range
# (every bit more brings the bulk nearer overflow: for 1,400 of chr1's
# genes only tilts of 0.98 to 1.12 bits hold both), after an overflow the
# least that lifts it in at all, else halfway. NA when none is left.
next_tilt <- function(estimate, observed, good, bad) {
  inside <- (deep_tail_bits + (if (is.finite(bad)) 4 else 20) - estimate) / observed
  scale <- if (is.finite(inside) && inside > good && inside < bad) inside else (good + bad) / 2
  if (!is.finite(scale)) scale <- good + 1 / 8
  if (scale > exact_max_tilt || bad - good < 1 / 64) NA_real_ else scale
}

# log2 P(count >= observed) by the engine's long-double programme, which
# keeps only the counts that can still reach `observed`.
exact_long_tail <- function(last, size, observed, call) {
  run <- engine_call(C_exact_deep_tail, engine_index(last), as.integer(size),
                     as.integer(observed), as.double(exact_memory(call = call)))
  if (!is.null(run$failed)) exact_check_failed(run$failed, length(last), call)
  if (is.null(run$values)) {
    abort("The exact tail of a set of ", size, " items lies too deep for the double ",
          "programme, and the long-double one would need ", format_bytes(run$bytes),
          " (option `quorvel.exact_memory`). Use `method = \"resample\"`.", kind = "memory",
          call = call)
  }
  if (is.na(run$values)) {
    abort("The exact tail of a set of ", size, " items lies below what this platform's ",
          "`long double` can hold beside its bulk, so it gives no p-value. Use ",
          "`method = \"resample\"`.", kind = "exact", call = call)
  }
  run$values
}

# ---- The group null ------------------------------------------------------------------

# Exact tails, mean and sd of sets under the group null: a programme per
# group with layers up to the largest count any set has there, then each
# set's distribution by convolving its groups'. `runs` from set_runs()
# (pair-scan-profiles.R);
# `kept` per set as for exact_population_null(). Returns the sets'
# distributions as well (`values`, each kept + 1 figures from `base`).
exact_group_null <- function(population, last, runs, observed, kept = observed + 1L,
                             scale = 0L, retilt = TRUE, fixed = FALSE, call) {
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
    programme <- exact_layers(last[items] - first, need, scale, retilt = !fixed, call = call)
    if (is.null(programme)) return(NULL)
    # The parts of a sum must share one tilt.
    if (programme$scale != scale) {
      return(exact_group_null(population, last, runs, observed, kept, programme$scale,
                              retilt = FALSE, call = call))
    }
    k <- runs$size[on]
    part_offset[on] <- pool_base + programme$offset[k]
    part_kept[on] <- programme$kept[k]
    moments <- layer_moments(programme, k)
    part_mean[on] <- moments$mean
    part_variance[on] <- moments$variance
    pool[[length(pool) + 1L]] <- programme$tilted
    pool_base <- pool_base + length(programme$tilted)
  }
  if (pool_base > int_max) {
    abort("The group null's exact distributions need more than 2^31 figures; use ",
          "`method = \"resample\"`.", kind = "memory", call = call)
  }
  start <- as.integer(c(0, cumsum(tabulate(runs$set, sets))))
  run <- engine_call(C_exact_convolve, as.double(unlist(pool)), part_offset, part_kept,
                     start, seq_len(nrow(runs)) - 1L, as.integer(kept), as.double(scale))
  if (is.null(run$values)) {
    abort("The group null can't be convolved: an allocation of ", format_bytes(run$bytes),
          " failed.", kind = "memory", call = call)
  }
  base <- as.integer(cumsum(c(0, kept + 1L))[seq_len(sets)])
  # Each part passed the engine's checks; their sum must still be a whole
  # distribution, untilted: count c of a set back from 2^(scale c).
  count <- sequence(kept + 1L) - 1L
  values <- if (scale > 0L) run$values * 2^(-scale * count) else run$values
  mass <- as.vector(rowsum(values, rep.int(seq_len(sets), kept + 1L), reorder = FALSE))
  off <- which(!(abs(mass - 1) <= 1e-9))
  if (length(off) && fixed) return(NULL)
  if (length(off) && scale > 0L) {
    return(exact_group_null(population, last, runs, observed, kept, scale %/% 2L,
                            retilt = FALSE, call = call))
  }
  if (length(off)) {
    abort(sprintf(paste0("The group null of a set of %d items failed its check (its ",
                         "probabilities sum to %.10g, not 1), so it gives no p-value. Use ",
                         "`method = \"resample\"`."),
                  as.integer(sum(runs$size[runs$set == off[1L]])), mass[off[1L]]),
          kind = "exact", call = call)
  }
  tails <- exact_tails(run$values, base, kept, observed, scale)
  mean <- numeric(sets)
  variance <- numeric(sets)
  if (nrow(runs)) {
    mean[unique(runs$set)] <- as.vector(rowsum(part_mean, runs$set, reorder = FALSE))
    variance[unique(runs$set)] <- as.vector(rowsum(part_variance, runs$set,
                                                    reorder = FALSE))
  }
  # Tails too deep for a double without a tilt: the whole null again,
  # tilted for the largest set's mean.
  deep <- !(tails$upper > 1e-280)
  if (retilt && scale == 0L && any(deep)) {
    tilt <- tilt_for(max(mean))
    if (tilt > 0L) {
      return(exact_group_null(population, last, runs, observed, kept, tilt, retilt = FALSE,
                              call = call))
    }
  }
  if (!fixed) {
    tails <- deepen_group_tails(tails, population, last, runs, observed, run$values, base,
                                kept, scale, call = call)
  }
  list(upper = tails$upper, lower = tails$lower, log10_upper = tails$log10_upper,
       log10_lower = tails$log10_lower, log2_tilted = tails$log2_tilted, mean = mean,
       sd = sqrt(variance), values = values, tilted = run$values, base = base)
}

# Upper tails of the group null whose tilted sum lies below deep_tail_bits,
# made again set by set, as deepen_population_tails() does for the
# population null: tilted programmes of the set's groups alone, then, for
# a set on one group, the long-double programme of that group.
deepen_group_tails <- function(tails, population, last, runs, observed, tilted, base, kept,
                               scale, call) {
  deep <- which(observed > 0L & !(tails$log2_tilted > deep_tail_bits))
  for (s in deep) {
    on <- runs[runs$set == s, , drop = FALSE]
    on$set <- 1L
    log2_upper <- deep_group_tail(population, last, on, observed[s], tilted, base[s],
                                  kept[s], scale, call = call)
    tails$log10_upper[s] <- min(0, log2_upper * log10(2))
    tails$upper[s] <- min(1, 2^log2_upper)
  }
  tails
}

deep_group_tail <- function(population, last, runs, observed, tilted, base, kept, scale,
                            call) {
  good <- scale
  bad <- Inf
  for (attempt in seq_len(6L)) {
    estimate <- tail_estimate(tilted, base, kept, scale, observed)
    scale <- next_tilt(estimate, observed, good, bad)
    if (is.na(scale)) break
    null <- exact_group_null(population, last, runs, observed, scale = scale, fixed = TRUE,
                             call = call)
    if (is.null(null)) {
      bad <- scale
      scale <- good
      next
    }
    if (null$log2_tilted > deep_tail_bits) return(null$log10_upper / log10(2))
    good <- scale
    tilted <- null$tilted
    base <- 0L
    kept <- observed + 1L
  }
  if (nrow(runs) != 1L) {
    abort("The exact tail of a set of ", sum(runs$size), " items on ", nrow(runs), " groups ",
          "lies deeper than the group null's programmes can hold beside their bulk, so it ",
          "gives no p-value. Use `null = \"population\"` or `method = \"resample\"`.",
          kind = "exact", call = call)
  }
  first <- population$group_first[runs$group] - 1L
  items <- first + seq_len(population$group_size[runs$group])
  exact_long_tail(last[items] - first, runs$size, observed, call = call)
}

# ---- Costs -------------------------------------------------------------------

# The cost of each set's own exact programme, keeping `kept` counts, in
# state updates: for the population null the whole population over the
# set's size; for the group null each group over the set's count there.
# A set whose programme would need more memory than the limit costs Inf.
# `open`: open_vectors() of the population, when the caller has it.
exact_set_work <- function(null_type, population, size, runs, kept, last, call,
                           open = if (null_type == "population") open_vectors(last)) {
  if (null_type == "population") {
    work <- exact_work(population$size, size, kept, open$open)
    work[exact_bytes(size, kept, open$slots) > exact_memory(call = call)] <- Inf
    return(work)
  }
  work <- numeric(length(size))
  if (nrow(runs) == 0L) return(work)
  groups <- sort(unique(runs$group))
  first <- population$group_first - 1L
  spread <- vapply(groups, function(g) {
    unlist(open_vectors(last, first[g] + seq_len(population$group_size[g])))
  }, numeric(3))
  at <- match(runs$group, groups)
  per_run <- exact_work(population$group_size[runs$group], runs$size, kept[runs$set],
                        spread[1L, at])
  per_run[exact_bytes(runs$size, kept[runs$set], spread[3L, at]) > exact_memory(call = call)] <- Inf
  summed <- rowsum(per_run, runs$set, reorder = TRUE)
  work[as.integer(rownames(summed))] <- summed
  work
}

# What the work budget sends to resampling ("2 sets", "this set"), in a
# message that gives the estimate (`work`, the units of the costliest of
# them) against the budget.
budget_message <- function(count, what, call, work = NULL) {
  threads <- engine_threads(call = call)
  estimate <- if (length(work) && is.finite(max(work))) {
    seconds <- work_seconds(max(work))
    paste0(if (seconds < 0.01) "" else if (count == 1L) "about " else "up to about ",
           format_seconds(seconds), " on ", threads, if (threads == 1L) " thread" else " threads",
           " (estimated), ")
  } else ""
  budget <- if (is.null(getOption("quorvel.exact_budget"))) {
    paste0(format_seconds(exact_seconds(call = call)), " (option `quorvel.exact_seconds`)")
  } else {
    paste0(format(exact_budget(call = call), big.mark = ",", scientific = TRUE),
           " state updates (option `quorvel.exact_budget`)")
  }
  inform("The exact distribution of ", what, " would take ", estimate, "more than the work ",
         "budget of ", budget, " or more than ", format_bytes(exact_memory(call = call)),
         " of memory (option `quorvel.exact_memory`); resampling ",
         if (count == 1L) "it" else "them", " instead.", kind = "budget", call = call)
}

# "45 s", "2.1 min", "3.2 h"; "under 0.01 s".
format_seconds <- function(seconds) {
  if (seconds < 0.01) return("under 0.01 s")
  if (seconds < 90) return(paste(format(signif(seconds, 2)), "s"))
  if (seconds < 5400) return(paste(format(signif(seconds / 60, 2)), "min"))
  paste(format(signif(seconds / 3600, 2)), "h")
}
