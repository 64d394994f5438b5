# The nested null behind pair_scan(): one sequential draw per replicate
# serves every set size, because the first j items of a draw without
# replacement are a uniform j-sample. A replicate's counts for all sizes
# come from deleting its items from a sorted linked list in reverse draw
# order. Replicates run in blocks, each draw step vectorised over the block;
# every replicate has its own L'Ecuyer-CMRG stream (and, group by group, its
# own substreams), so no count depends on the block, the worker or the
# other sets of the scan.

# ---- The generator --------------------------------------------------------

# Runs `code` and leaves the user's generator as it found it: the same kind
# and the same .Random.seed, or none when there was none. Without a
# .Random.seed the kind lives only in R's internals, so it is set back
# (which seeds a state) and that state is removed again.
with_user_rng <- function(code) {
  env <- globalenv()
  had_seed <- exists(".Random.seed", envir = env, inherits = FALSE)
  saved <- if (had_seed) get(".Random.seed", envir = env, inherits = FALSE)
  kinds <- if (!had_seed) RNGkind()
  on.exit({
    if (had_seed) {
      assign(".Random.seed", saved, envir = env)
    } else {
      suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3]))
      if (exists(".Random.seed", envir = env, inherits = FALSE)) {
        rm(".Random.seed", envir = env)
      }
    }
  })
  force(code)
}

# The L'Ecuyer-CMRG state a scan's seed starts from (with rejection
# sampling, so that sample.int() draws uniformly); replicate r draws from
# the r-th stream after it.
scan_stream_origin <- function(seed) {
  with_user_rng({
    set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion",
             sample.kind = "Rejection")
    get(".Random.seed", envir = globalenv(), inherits = FALSE)
  })
}

# The streams of the first replicate of each job: walking the streams
# once, keeping only those, so that memory does not grow with replicates.
job_streams <- function(origin, firsts) {
  streams <- vector("list", length(firsts))
  state <- origin
  r <- 0L
  for (j in seq_along(firsts)) {
    while (r < firsts[j]) {
      state <- parallel::nextRNGStream(state)
      r <- r + 1L
    }
    streams[[j]] <- state
  }
  streams
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# ---- Prefix counts ----------------------------------------------------------

# `draws` holds one replicate per column, its items (1..n of a stratum) in
# draw order; `last` is each item's last close successor in the stratum
# (close_successor()). Returns a matrix with one row per replicate whose
# column j + 1 is the count of close neighbouring pairs among its first j
# draws. The replicates' items are sorted all at once and linked in sorted
# order; deleting the draws from the last back to the second, each a step
# over the whole block, leaves the count of every shorter prefix. Deleting
# x from between p and n changes the count by
# close(p, n) - close(p, x) - close(x, n), and close(a, b) is b <= last[a].
prefix_counts <- function(draws, last) {
  k <- nrow(draws)
  b <- ncol(draws)
  counts <- matrix(0L, b, k + 1L)
  if (k < 2L || b == 0L) return(counts)
  bk <- k * b
  items <- as.vector(draws)
  # Keys below b * n; doubles, as b * n may pass the integer range.
  key <- (rep(seq_len(b), each = k) - 1) * length(last) + items
  o <- order(key, method = "radix")
  sorted <- items[o]
  reach <- last[sorted]
  at <- rep.int(seq_len(k), b)
  # Index 1 is a sentinel neighbour: nothing is close to it or from it.
  # Slot i of the sorted items sits at index i + 1.
  item_at <- c(int_max, sorted)
  reach_at <- c(0L, reach)
  previous <- c(1L, seq_len(bk))
  previous[1L + which(at == 1L)] <- 1L
  following <- c(1L, seq_len(bk) + 2L)
  following[1L + which(at == k)] <- 1L
  slot <- integer(bk)
  slot[o] <- seq_len(bk) + 1L

  close_next <- c(sorted[-1L] <= reach[-bk], FALSE) & at < k
  count <- as.integer(.colSums(close_next, k, b))
  counts[, k + 1L] <- count
  # Per draw step t, the block's slots, items and reaches as columns.
  slot <- matrix(slot, b, k, byrow = TRUE)
  item <- t(draws)
  reach_of <- matrix(last[item], b, k)
  for (t in k:2) {
    x <- slot[, t]
    p <- previous[x]
    n <- following[x]
    reach_p <- reach_at[p]
    item_n <- item_at[n]
    count <- count + ((item_n <= reach_p) - (item[, t] <= reach_p) -
                        (item_n <= reach_of[, t]))
    following[p] <- n
    previous[n] <- p
    counts[, t] <- count
  }
  counts
}

# ---- Blocks and jobs --------------------------------------------------------

# Replicates per block: enough that each draw step is a long vector
# operation, few enough that the block's matrices (about ten integers per
# drawn item, and one per replicate and null profile) stay at some tens of
# megabytes whatever the number of replicates.
block_replicates <- function(drawn, profiles, replicates) {
  by_draws <- 2^20 / max(drawn, 1)
  by_profiles <- 2^22 / max(profiles, 1)
  as.integer(max(1, min(replicates, 4096, by_draws, by_profiles)))
}

# Replicates 1..replicates cut into `jobs` runs of whole blocks.
job_ranges <- function(replicates, block, jobs) {
  blocks <- ceiling(replicates / block)
  jobs <- max(1L, min(jobs, blocks))
  per_job <- diff(round(seq(0, blocks, length.out = jobs + 1L)))
  last_block <- cumsum(per_job)
  first <- (last_block - per_job) * block + 1L
  last <- pmin(last_block * block, replicates)
  data.frame(first = as.integer(first), count = as.integer(last - first + 1L))
}

# Draws of one block: for each stratum a matrix with a column per
# replicate. Replicate r uses its own stream; a stratum with substream
# index g uses that stream's g-th substream (index 0: the stream itself).
# sample.int(useHash = FALSE) gives the same first j items whatever the
# number drawn, so a stratum's draws do not depend on how many are taken.
draw_block <- function(strata, stream, b) {
  draws <- lapply(strata, function(s) matrix(0L, s$draws, b))
  deepest <- max(vapply(strata, `[[`, 0L, "substream"))
  env <- globalenv()
  for (i in seq_len(b)) {
    if (deepest == 0L) {
      assign(".Random.seed", stream, envir = env)
      draws[[1L]][, i] <- sample.int(strata[[1L]]$size, strata[[1L]]$draws, useHash = FALSE)
    } else {
      sub <- stream
      next_stratum <- 1L
      for (g in seq_len(deepest)) {
        sub <- parallel::nextRNGSubStream(sub)
        if (next_stratum <= length(strata) && strata[[next_stratum]]$substream == g) {
          s <- strata[[next_stratum]]
          assign(".Random.seed", sub, envir = env)
          draws[[next_stratum]][, i] <- sample.int(s$size, s$draws, useHash = FALSE)
          next_stratum <- next_stratum + 1L
        }
      }
    }
    stream <- parallel::nextRNGStream(stream)
  }
  list(draws = draws, stream = stream)
}

# One job: replicates first..first + count - 1, starting from the stream of
# replicate `first`, in blocks. Returns the frequencies of every profile's
# null counts, laid out as in `plan$offset`.
scan_job <- function(job, plan, progress = NULL) {
  with_user_rng({
    frequencies <- numeric(plan$bins)
    stream <- job$stream
    done <- 0L
    while (done < job$count) {
      b <- min(plan$block, job$count - done)
      block <- if (length(plan$strata)) draw_block(plan$strata, stream, b)
      stream <- block$stream %||% stream
      null <- matrix(rep(plan$offset + 1L, each = b), b, length(plan$offset))
      for (i in seq_along(plan$strata)) {
        s <- plan$strata[[i]]
        counts <- prefix_counts(block$draws[[i]], s$last)
        null[, s$profiles] <- null[, s$profiles] + counts[, s$sizes + 1L]
      }
      frequencies <- frequencies + tabulate(null, plan$bins)
      done <- done + b
      if (!is.null(progress)) progress(amount = b)
    }
    frequencies
  })
}

# ---- The plan of a scan -------------------------------------------------------

# What the jobs need, from the sets' null profiles. `pairs` has one row per
# profile and stratum the profile draws at least two items from: `profile`,
# `stratum` (1 for the whole population, or the group code) and `size`.
# Each profile's null counts run from 0 to the sum of its sizes minus one
# each; `offset` places them in one frequency vector.
scan_plan <- function(population, gap_limit, null_type, pairs, profiles) {
  pairs[] <- lapply(pairs, as.integer)
  last <- close_successor(population, gap_limit)
  top <- integer(profiles)
  spread <- rowsum(pairs$size - 1L, pairs$profile, reorder = TRUE)
  top[as.integer(rownames(spread))] <- as.integer(spread)
  width <- top + 1L
  offset <- cumsum(c(0L, width))[seq_len(profiles)]
  ends <- cumsum(population$group_size)
  strata <- lapply(sort(unique(pairs$stratum)), function(code) {
    on <- pairs$stratum == code
    if (null_type == "population") {
      first <- 0L
      size <- population$size
      substream <- 0L
    } else {
      size <- population$group_size[code]
      first <- ends[code] - size
      substream <- code
    }
    list(size = size, substream = as.integer(substream), draws = max(pairs$size[on]),
         last = as.integer(last[first + seq_len(size)] - first),
         profiles = pairs$profile[on], sizes = pairs$size[on])
  })
  drawn <- sum(vapply(strata, `[[`, 0L, "draws"))
  list(strata = strata, offset = as.integer(offset), width = width,
       bins = sum(width), drawn = drawn)
}

# Frequencies of every profile's null counts over `replicates` replicates
# from `seed`, in blocks through future.apply, with progress signalled
# through `progress` (a progressr progressor, or NULL).
run_scan_null <- function(plan, replicates, seed, progress = NULL) {
  plan$block <- block_replicates(plan$drawn, length(plan$offset), replicates)
  workers <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(workers)) workers <- ceiling(replicates / plan$block)
  ranges <- job_ranges(replicates, plan$block, workers)
  streams <- job_streams(scan_stream_origin(seed), ranges$first)
  jobs <- lapply(seq_len(nrow(ranges)), function(j) {
    list(first = ranges$first[j], count = ranges$count[j], stream = streams[[j]])
  })
  parts <- future.apply::future_lapply(jobs, scan_job, plan = plan, progress = progress,
                                       future.seed = FALSE, future.scheduling = 1)
  Reduce(`+`, parts)
}

# ---- From frequencies to summaries ------------------------------------------

# Mean, sd and the tail frequencies at each set's observed count, from the
# profiles' frequencies; `profile` and `observed` have one entry per set.
# All sums are of whole numbers, exact in doubles, so a set's figures do not
# depend on the other profiles in the vector.
null_summaries <- function(frequencies, plan, replicates, profile, observed) {
  width <- plan$width
  offset <- plan$offset
  which_profile <- rep.int(seq_along(width), width)
  value <- sequence(width) - 1
  mean <- as.vector(rowsum(value * frequencies, which_profile, reorder = TRUE)) / replicates
  deviation <- value - mean[which_profile]
  spread <- as.vector(rowsum(frequencies * deviation^2, which_profile, reorder = TRUE))
  sd <- if (replicates < 2) rep(NA_real_, length(width)) else sqrt(spread / (replicates - 1))
  below <- c(0, cumsum(frequencies))
  start <- offset[profile]
  # at_most[i]: replicates with a count <= observed; at_least: >= observed.
  at_most <- below[start + observed + 2L] - below[start + 1L]
  at_least <- replicates - (below[start + observed + 1L] - below[start + 1L])
  list(mean = mean[profile], sd = sd[profile], at_most = at_most, at_least = at_least)
}
