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

# Lists of draws, each a sequence of distinct positions of the population
# in draw order, laid end to end in `items`; list l holds `lengths[l]`
# items, the lists longest first. `last` is each position's last close
# successor (close_successor()). Returns the count of close neighbouring
# pairs among the first j items of every list, for every j from 1 to its
# length: the count of list l at size j is `counts[start[j] + l]`.
#
# The lists' items are sorted all at once and linked in sorted order; then
# the draws are deleted from the last back to the second, step t deleting
# the t-th draw of every list that long, which leaves the count of every
# shorter prefix. Deleting x from between p and n changes the count by
# close(p, n) - close(p, x) - close(x, n), and close(a, b) is b <= last[a].
# Per-step values sit in the same layout as the counts: the lists at least t
# long are the first `active[t]`, at `start[t]` + 1 onwards.
nested_counts <- function(items, lengths, last) {
  lists <- length(lengths)
  longest <- if (lists) lengths[1L] else 0L
  active <- vapply(seq_len(longest), function(t) sum(lengths >= t), 0L)
  start <- c(0L, cumsum(active))[seq_len(longest)]
  total <- length(items)
  counts <- integer(total)
  if (longest < 2L) return(list(counts = counts, start = start))
  list_of <- rep.int(seq_len(lists), lengths)
  step_of <- sequence(lengths)
  # Keys below lists * N; doubles, as that may pass the integer range.
  key <- (list_of - 1) * length(last) + items
  o <- order(key, method = "radix")
  sorted <- items[o]
  reach <- last[sorted]
  # Index 1 is a sentinel neighbour that nothing is close to, nor from;
  # slot i of the sorted items is index i + 1.
  first_of_list <- c(TRUE, list_of[-1L] != list_of[-total])
  last_of_list <- c(first_of_list[-1L], TRUE)
  previous <- c(1L, seq_len(total))
  previous[1L + which(first_of_list)] <- 1L
  following <- c(1L, seq_len(total) + 2L)
  following[1L + which(last_of_list)] <- 1L
  item_at <- c(int_max, sorted)
  reach_at <- c(0L, reach)
  close_next <- c(sorted[-1L] <= reach[-total], FALSE) & !last_of_list
  count <- tabulate(list_of[close_next], lists)
  counts[start[lengths] + seq_len(lists)] <- count
  # Each draw's slot, item and reach in the per-step layout.
  at <- start[step_of] + list_of
  slot <- integer(total)
  slot[at[o]] <- seq_len(total) + 1L
  item <- integer(total)
  item[at] <- items
  reach_of <- integer(total)
  reach_of[at] <- last[items]
  for (t in longest:2) {
    on <- seq_len(active[t])
    here <- start[t] + on
    x <- slot[here]
    p <- previous[x]
    n <- following[x]
    reach_p <- reach_at[p]
    item_n <- item_at[n]
    count[on] <- count[on] + ((item_n <= reach_p) - (item[here] <= reach_p) -
                                (item_n <= reach_of[here]))
    following[p] <- n
    previous[n] <- p
    counts[start[t - 1L] + on] <- count[on]
  }
  list(counts = counts, start = start)
}

# ---- Blocks and jobs --------------------------------------------------------

# Replicates per block: enough that each draw step is a long vector
# operation, few enough that the linked lists of a block (about 130,000
# items) stay in the processor's caches, and that the matrix
# of null counts (a row per replicate, a column per profile) stays at some
# megabytes, whatever the number of replicates.
block_replicates <- function(drawn, profiles, replicates) {
  by_draws <- 2^17 / max(drawn, 1)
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

# Draws of one block, one column per replicate, the strata's draws one
# below the other (rows `plan$rows[[i]]` for stratum i). Replicate r uses its
# own stream; a stratum with substream index g uses that stream's g-th
# substream (index 0: the stream itself). sample.int(useHash = FALSE) gives
# the same first j items whatever the number drawn, so a stratum's draws do
# not depend on how many are taken.
draw_block <- function(plan, stream, b) {
  draws <- matrix(0L, plan$drawn, b)
  env <- globalenv()
  if (plan$deepest == 0L) {
    size <- plan$strata[[1L]]$size
    k <- plan$strata[[1L]]$draws
    for (i in seq_len(b)) {
      assign(".Random.seed", stream, envir = env)
      draws[, i] <- sample.int(size, k, useHash = FALSE)
      stream <- parallel::nextRNGStream(stream)
    }
    return(list(draws = draws, stream = stream))
  }
  # By substream index: the stratum drawn there (0 for none), its size, the
  # number drawn and the rows they go to.
  stratum_at <- plan$stratum_at
  size_at <- plan$size_at
  draws_at <- plan$draws_at
  rows_at <- plan$rows_at
  for (i in seq_len(b)) {
    sub <- stream
    for (g in seq_len(plan$deepest)) {
      sub <- parallel::nextRNGSubStream(sub)
      if (stratum_at[g] > 0L) {
        assign(".Random.seed", sub, envir = env)
        draws[rows_at[[g]], i] <- sample.int(size_at[g], draws_at[g], useHash = FALSE)
      }
    }
    stream <- parallel::nextRNGStream(stream)
  }
  list(draws = draws, stream = stream)
}

# The nested counts of a block: one list per stratum and replicate, the
# strata with the most draws first, items as positions of the population.
block_counts <- function(draws, plan, b) {
  items <- unlist(lapply(plan$ranked, function(i) {
    as.vector(draws[plan$rows[[i]], , drop = FALSE]) + plan$strata[[i]]$first
  }), use.names = FALSE)
  nested_counts(items, rep(plan$ranked_draws, each = b), plan$last)
}

# Where a stratum's nonzero counts go in the block's matrix of null counts
# (a row per replicate, a column per profile), when profiles draw on
# several strata. `used` holds the stratum's counts at the sizes profiles
# use, a column per size; each nonzero count goes to the cells of the
# profiles at that size. Most counts at small sizes are zero, so this
# touches far fewer cells than adding whole columns.
sparse_targets <- function(used, stratum, b) {
  nonzero <- which(used != 0L)
  column <- (nonzero - 1L) %/% b + 1L
  row <- nonzero - (column - 1L) * b
  times <- stratum$profile_count[column]
  member <- rep.int(stratum$profile_start[column], times) + sequence(times) - 1L
  list(cell = (stratum$profile_list[member] - 1L) * b + rep.int(row, times),
       value = rep.int(used[nonzero], times))
}

# One job: replicates first..first + count - 1, starting from the stream of
# replicate `first`, in blocks. Returns the frequencies of every profile's
# null counts, laid out as in `plan$offset`.
scan_job <- function(job, plan, progress = NULL) {
  with_user_rng({
    frequencies <- numeric(plan$bins)
    stream <- job$stream
    profiles <- length(plan$offset)
    done <- 0L
    while (done < job$count) {
      b <- min(plan$block, job$count - done)
      null <- matrix(rep(plan$offset + 1L, each = b), b, profiles)
      if (length(plan$strata)) {
        block <- draw_block(plan, stream, b)
        stream <- block$stream
        nested <- block_counts(block$draws, plan, b)
        for (i in seq_along(plan$strata)) {
          s <- plan$strata[[i]]
          lists <- (plan$rank[i] - 1L) * b + seq_len(b)
          if (plan$dense) {
            at <- outer(lists, nested$start[s$sizes], `+`)
            null[, s$profiles] <- null[, s$profiles] + nested$counts[at]
          } else {
            to <- sparse_targets(nested$counts[outer(lists, nested$start[s$used], `+`)], s, b)
            null[to$cell] <- null[to$cell] + to$value
          }
        }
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
    # The profiles at each size used, for sparse_targets().
    by_size <- order(pairs$size[on], pairs$profile[on])
    sizes <- pairs$size[on][by_size]
    used <- unique(sizes)
    profile_count <- tabulate(match(sizes, used), length(used))
    list(size = size, first = as.integer(first), substream = as.integer(substream),
         draws = max(pairs$size[on]), profiles = pairs$profile[on], sizes = pairs$size[on], used = used,
         profile_list = pairs$profile[on][by_size], profile_count = profile_count,
         profile_start = as.integer(cumsum(c(1L, profile_count))[seq_along(used)]))
  })
  draws <- vapply(strata, `[[`, 0L, "draws")
  substreams <- vapply(strata, `[[`, 0L, "substream")
  row_end <- cumsum(draws)
  rows <- lapply(seq_along(strata), function(i) row_end[i] - draws[i] + seq_len(draws[i]))
  deepest <- if (length(strata)) max(substreams) else 0L
  at <- match(seq_len(deepest), substreams)
  ranked <- order(-draws, seq_along(draws))
  list(strata = strata, offset = as.integer(offset), width = width, bins = sum(width),
       drawn = sum(draws), rows = rows, last = as.integer(last), ranked = ranked,
       ranked_draws = draws[ranked], rank = order(ranked), dense = null_type == "population",
       deepest = deepest, stratum_at = ifelse(is.na(at), 0L, at),
       size_at = vapply(strata, `[[`, 0L, "size")[at],
       draws_at = draws[at], rows_at = rows[at])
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
