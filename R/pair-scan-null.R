# The nested null behind pair_scan(): the plan of a scan's null, made once
# from its profiles, and its replicates run in the compiled engine, one
# call per job. One sequential draw per replicate serves every set size,
# because the first j items of a draw without replacement are a uniform
# j-sample; replicate r draws from its own L'Ecuyer-CMRG stream (group g
# from that stream's g-th substream), so no count depends on the block, the
# worker or the other sets of the scan. The engine's sources are
# src/engine/ (lecuyer, draws, prefix_counts, profile_tables, scan_job, and
# scan_job_r.cpp, the R side).

# The plan of a scan's null, from the sets' null profiles. `pairs` has one
# row per profile and stratum the profile draws at least two items from:
# `profile`, `stratum` (1 for the whole population, or the group code) and
# `size`. A profile's null counts run from 0 to the sum of its sizes minus
# one each. Fields:
# - `width`: per profile, the number of counts its table holds;
# - `offset`: per profile, where its table starts (0-based) in the one
#   frequency vector of all tables, which has `bins` entries;
# - `drawn`: the items a replicate draws, over all strata;
# - `engine`: what the engine reads (integer vectors, 0-based where they
#   index): `population` (N) and `last` (each position's last close
#   successor less one, close_successor() - 1); per stratum, `stratum_size`,
#   `stratum_first` (its first position less one), `stratum_substream` (0:
#   the replicate's stream, g: its g-th substream) and `stratum_draws` (the
#   largest size a profile takes from it); the sizes each stratum's counts
#   are read at, `used_size[size_start[s] + 1:...]` up to
#   `size_start[s + 1]`, and for each such size the profiles that take it,
#   `profile_of[profile_start[u] + 1:...]` up to `profile_start[u + 1]`;
#   `profiles`, `offset` and `bins` as above; `longest_runs`: 1 when each
#   profile's longest runs of close neighbours are tabulated too, 0 when
#   not (count_longest_runs() sets it).
scan_plan <- function(population, gap_limit, null_type, pairs, profiles) {
  pairs[] <- lapply(pairs, as.integer)
  top <- integer(profiles)
  spread <- rowsum(pairs$size - 1L, pairs$profile, reorder = TRUE)
  top[as.integer(rownames(spread))] <- as.integer(spread)
  width <- top + 1L
  offset <- as.integer(cumsum(c(0L, width))[seq_len(profiles)])
  bins <- sum(width)

  # Strata in code order; within each, sizes ascending, then profiles.
  pairs <- pairs[order(pairs$stratum, pairs$size, pairs$profile, method = "radix"), ]
  codes <- unique(pairs$stratum)
  if (null_type == "population") {
    stratum_size <- rep.int(population$size, length(codes))
    stratum_first <- integer(length(codes))
    substream <- integer(length(codes))
  } else {
    stratum_size <- population$group_size[codes]
    stratum_first <- population$group_first[codes] - 1L
    substream <- codes
  }
  # The largest size of each stratum is its last row; a size is used once
  # per stratum (keys exact: sizes are below 2^31).
  n <- nrow(pairs)
  change <- function(x) x[-1L] != x[-n]
  draws <- pairs$size[if (n) c(change(pairs$stratum), TRUE) else logical(0)]
  used <- if (n) c(TRUE, change(pairs$stratum * 2^31 + pairs$size)) else logical(0)
  used_stratum <- pairs$stratum[used]
  per_size <- tabulate(cumsum(used), sum(used))
  engine <- list(
    population = as.integer(population$size),
    last = engine_index(close_successor(population, gap_limit)),
    strata = length(codes),
    stratum_size = as.integer(stratum_size),
    stratum_first = stratum_first,
    stratum_substream = as.integer(substream),
    stratum_draws = draws,
    profiles = as.integer(profiles),
    size_start = as.integer(c(0L, cumsum(tabulate(match(used_stratum, codes),
                                                  length(codes))))),
    used_size = pairs$size[used],
    profile_start = as.integer(c(0L, cumsum(per_size))),
    profile_of = pairs$profile - 1L,
    offset = offset,
    bins = as.integer(bins),
    longest_runs = 0L
  )
  list(width = width, offset = offset, bins = bins, drawn = sum(draws), engine = engine)
}

# A plan whose null also tabulates each profile's longest run of close
# neighbours, in close pairs, in tables laid out as the counts' and
# following them in the frequencies (null_tables() takes them apart).
count_longest_runs <- function(plan) {
  plan$engine$longest_runs <- 1L
  plan
}

# The count tables and, when the null tabulated them, the longest runs'
# (else NULL) of a null's frequencies. The engine tabulates runs of two
# pairs or more only: a replicate has no close pair in a run exactly when
# its count is 0, and the rest of a profile's replicates have a run of one.
null_tables <- function(frequencies, plan) {
  on <- seq_len(plan$bins)
  counts <- frequencies[on]
  if (length(frequencies) == plan$bins) return(list(counts = counts, longest = NULL))
  longest <- frequencies[plan$bins + on]
  which_profile <- rep.int(seq_along(plan$width), plan$width)
  replicates <- as.vector(rowsum(counts, which_profile, reorder = TRUE))
  longer <- as.vector(rowsum(longest, which_profile, reorder = TRUE))
  zero <- plan$offset + 1L
  longest[zero] <- counts[zero]
  pairs <- plan$width > 1L
  longest[zero[pairs] + 1L] <- (replicates - counts[zero] - longer)[pairs]
  list(counts = counts, longest = longest)
}

# Replicates per block, the engine's unit between progress reports: about
# 10^6 items drawn (some milliseconds), at most 4096 replicates.
block_replicates <- function(drawn, replicates) {
  as.integer(max(1, min(replicates, 4096, 2^20 / max(drawn, 1))))
}

# Replicates 1..replicates cut into `jobs` runs of whole blocks.
job_ranges <- function(replicates, block, jobs) {
  blocks <- ceiling(replicates / block)
  jobs <- max(1L, min(jobs, blocks))
  per_job <- diff(round(seq(0, blocks, length.out = jobs + 1L)))
  last_block <- cumsum(per_job)
  first <- (last_block - per_job) * block + 1
  last <- pmin(last_block * block, replicates)
  data.frame(first = first, count = last - first + 1)
}

# One job: the frequencies of every profile's null counts over replicates
# job$first..job$first + job$count - 1 of `seed`, laid out as in
# `plan$offset`, from one call into the engine, which runs them on
# `threads` threads and calls progress(amount = ) as blocks finish. The
# threads are `plan$threads` when run_scan_null() set it, else what this
# process has (on a future's worker, its cores). The session's generator is
# not used: the engine seeds its streams as set.seed() would.
scan_job <- function(job, plan, seed, progress = NULL,
                     threads = plan$threads %||% engine_threads(worker = TRUE)) {
  limit <- getOption("quorvel.engine_max_bytes", Inf)
  out <- engine_call(C_scan_null_job, plan$engine, seed, job$first, job$count,
                     plan$block, progress, as.double(limit), as.integer(threads))
  if (identical(out$bytes, 0)) return(out$values)
  engine <- plan$engine
  engine_values(out, sprintf(paste(
    "of scratch for the scan's null: a reach per item of the population (%d), a rank per",
    "item of the largest stratum (%d), a draw of %d items and %s entries per null profile",
    "(%d profile%s)"), engine$population, max(0L, engine$stratum_size),
    max(0L, engine$stratum_draws), if (engine$longest_runs != 0L) "four" else "three",
    engine$profiles, if (engine$profiles == 1L) "" else "s"))
}

# Frequencies of every profile's null counts over `replicates` replicates
# from `seed`, one job per worker of the current future plan, with progress
# signalled through `progress` (a progressr progressor, or NULL). A job run
# here takes engine_threads(); jobs on workers take the option's value when
# it is set (options do not travel to workers), else what each worker has.
run_scan_null <- function(plan, replicates, seed, progress = NULL, call) {
  plan$block <- block_replicates(plan$drawn, replicates)
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers)) workers <- ceiling(replicates / plan$block)
  ranges <- job_ranges(replicates, plan$block, workers)
  jobs <- lapply(seq_len(nrow(ranges)), function(j) {
    list(first = ranges$first[j], count = ranges$count[j])
  })
  plan$threads <- if (length(jobs) == 1L) {
    engine_threads(call = call)
  } else if (!is.null(getOption("quorvel.threads"))) {
    engine_threads(call = call)
  }
  parts <- run_jobs(jobs, "scan_job", plan, seed, progress)
  Reduce(`+`, parts)
}
