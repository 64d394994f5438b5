# The region null: random sets with the set's count in every region (a
# window of each group, or a range the caller gives), so that a set lying
# in gene-dense stretches is weighed against sets that lie there too. The
# regions of the population's items (region_ids()), then a set's exact null
# of the close-pair count (region_null_distribution(), the engine's
# programme in src/engine/region_null.cpp) and its resampled counts
# (region_null_resample()). Pairs are counted as under the other nulls,
# across region edges too: the regions constrain the draw, not the count.

# Windows of this many bases unless the caller gives `region_size` or
# `regions`.
default_region_size <- 10e6

# ---- Regions -----------------------------------------------------------------

# The region of every position of `population`: windows [w * size, (w + 1)
# * size) of each group, in the population's coordinates (an item in the
# window that holds its start), or the ranges `regions` (a GRanges, a data frame with
# chromosome/seqnames/seqid, start and end columns, or a BED file's path),
# an item in the range that holds its start and the items outside every
# range of a group one region of that group. `region_size` NULL: windows of
# default_region_size, unless `regions` is given. Returns an object of
# class quorvel_regions: `region` (per position, 1..count), `count`,
# `labels` (a data frame: group, start, end of each region, 1-based and
# inclusive, NA for the items outside every range), `size` (the window
# size, NA for ranges) and `empty` (given ranges that hold no item).
region_ids <- function(population, region_size = NULL, regions = NULL, call = NULL) {
  if (!is.null(region_size) && !is.null(regions)) {
    abort("Give either `region_size` or `regions`, not both.", call = call)
  }
  if (is.null(regions)) {
    size <- check_region_size(if (is.null(region_size)) default_region_size else region_size,
                              call = call)
    return(window_regions(population, size))
  }
  range_regions(population, region_ranges(regions, call = call), call = call)
}

# A window size: a single positive finite number of bases.
check_region_size <- function(x, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x <= 0) {
    abort("`region_size` must be a single positive finite number of bases, not ",
          describe(x), ".", call = call)
  }
  as.double(x)
}

# Positions sorted by group and start keep each window's items together,
# so a window's number is a running count of the changes of (group, window).
window_regions <- function(population, size) {
  window <- as.double(population$start) %/% size
  n <- population$size
  new <- c(TRUE, population$group[-1L] != population$group[-n] | window[-1L] != window[-n])
  region <- cumsum(new)
  at <- which(new)
  labels <- data.frame(group = population$groups[population$group[at]],
                       start = window[at] * size, end = (window[at] + 1) * size - 1)
  new_regions(as.integer(region), labels, size = size)
}

# The ranges of `regions` as a data frame (group, start, end; 1-based,
# inclusive), by the population reader, which takes the same three forms.
region_ranges <- function(regions, call) {
  ranges <- tryCatch(
    population_from(regions, call = call),
    quorvel_error = function(e) {
      abort("`regions` must be a GRanges, a data frame of ranges (chromosome, start, end) ",
            "or the path of a BED file: ", sub("\n$", "", conditionMessage(e)), call = call)
    })
  data.frame(group = ranges$groups[ranges$group], start = as.double(ranges$start),
             end = as.double(ranges$end), stringsAsFactors = FALSE)
}

# Items to the range holding their start, the rest of each group one region
# of its own. Ranges may not overlap (an item would lie in two), nor lie on
# groups the population lacks (a build or naming mistake).
range_regions <- function(population, ranges, call) {
  # Chromosome names match across naming styles ("7", "chr7"), as sets' do.
  code <- match_groups(ranges$group, population)
  unknown <- unique(ranges$group[is.na(code)])
  if (length(unknown)) {
    abort("`regions` must lie on the population's groups; ", length(unknown),
          if (length(unknown) == 1L) " group is" else " groups are", " not among them: ",
          first_few(unknown), ".", call = call)
  }
  ranges$group <- population$groups[code]
  o <- order(code, ranges$start, ranges$end)
  ranges <- ranges[o, , drop = FALSE]
  code <- code[o]
  m <- nrow(ranges)
  if (m > 1L) {
    overlap <- which(code[-1L] == code[-m] & ranges$start[-1L] <= ranges$end[-m])
    if (length(overlap)) {
      i <- overlap[1L]
      abort("`regions` must not overlap, but ", range_label(ranges[i, ]), " and ",
            range_label(ranges[i + 1L, ]), " do (", length(overlap),
            if (length(overlap) == 1L) " overlap" else " overlaps", " in all).", call = call)
    }
  }
  # One line of coordinates: group g's base b at g * 2^32 + b, exact in a
  # double, so one findInterval() places every item.
  line <- function(group, base) group * 2^32 + base
  at <- findInterval(line(population$group, population$start), line(code, ranges$start))
  inside <- at > 0L
  inside[inside] <- code[at[inside]] == population$group[inside] &
    population$start[inside] <= ranges$end[at[inside]]
  # Ranges numbered first, then each group's outside region.
  raw <- ifelse(inside, at, m + population$group)
  used <- sort(unique(raw))
  region <- match(raw, used)
  outside <- used > m
  labels <- data.frame(group = character(length(used)), start = NA_real_, end = NA_real_,
                       stringsAsFactors = FALSE)
  labels$group[!outside] <- ranges$group[used[!outside]]
  labels$start[!outside] <- ranges$start[used[!outside]]
  labels$end[!outside] <- ranges$end[used[!outside]]
  labels$group[outside] <- population$groups[used[outside] - m]
  empty <- ranges[setdiff(seq_len(m), used), , drop = FALSE]
  new_regions(as.integer(region), labels, size = NA_real_, empty = empty)
}

range_label <- function(range) {
  paste0(range$group, ":", format(range$start, scientific = FALSE, trim = TRUE), "-",
         format(range$end, scientific = FALSE, trim = TRUE))
}

new_regions <- function(region, labels, size, empty = NULL) {
  structure(list(region = region, count = nrow(labels), labels = labels, size = size,
                 empty = empty),
            class = "quorvel_regions")
}

# What a set should know of its regions before its null is made: given
# ranges that hold no item of the population (they constrain nothing, and
# are most often another build's or another naming's), a set with no item
# in any given range, and windows so small beside the gap limit that they
# cut through the clusters the test looks for.
region_notes <- function(regions, positions, gap_limit, call) {
  if (NROW(regions$empty)) {
    inform(nrow(regions$empty), if (nrow(regions$empty) == 1L) " range" else " ranges",
           " of `regions` ", if (nrow(regions$empty) == 1L) "holds" else "hold",
           " no item of the population: ",
           first_few(range_label(regions$empty)), ".", kind = "regions", call = call)
  }
  if (is.na(regions$size) && all(is.na(regions$labels$start[regions$region[positions]]))) {
    inform("No item of the set lies in a range of `regions`: the region null keeps only ",
           "its count outside them on each group.", kind = "regions", call = call)
  }
  if (!is.na(regions$size) && regions$size < 10 * gap_limit) {
    inform("Windows of ", format_number(regions$size), " bases are shorter than ten gap ",
           "limits (", format_number(gap_limit), "): windows that small hold the clusters ",
           "sought within them, and the region null then keeps them.", kind = "regions",
           call = call)
  }
}

# ---- The set's layout ---------------------------------------------------------------

# The engine's view of a set under the region null: close successors
# (0-based), regions (0-based) and the set's count in each region.
region_layout <- function(positions, last, regions) {
  list(last = engine_index(last), region = engine_index(regions$region),
       target = tabulate(regions$region[positions], regions$count))
}

# ---- Exact --------------------------------------------------------------------------

# The exact programme's work for a set keeping `kept` counts, in state
# updates (exact_work()'s unit).
region_null_work <- function(layout, kept) {
  engine_call(C_region_exact_work, layout$last, layout$region, layout$target,
              as.integer(kept))
}

# One run of the programme: the `kept` figures and the lump, tilted by
# `scale`; NULL when the tilt overflows the bulk (a larger mass found than
# 1), for the caller to choose another.
region_exact_run <- function(layout, kept, scale, call) {
  run <- engine_call(C_region_exact, layout$last, layout$region, layout$target,
                     as.integer(kept), as.double(scale))
  if (!is.null(run$failed) && scale > 0) return(NULL)
  if (!is.null(run$failed)) {
    abort(sprintf(paste0("The region null's exact distribution failed its check (its ",
                         "probabilities sum to %.10g, not 1), so it gives no p-value. Use ",
                         "`method = \"resample\"`."), run$failed[["mass"]]),
          kind = "exact", call = call)
  }
  values <- engine_values(run, "for the region null's exact distribution", call = call)
  count <- c(seq_len(kept) - 1L, rep.int(kept, 3L))
  list(tilted = values, values = values * 2^(-scale * count), scale = scale, kept = kept)
}

# The exact null of a set given as ascending `positions` under the region
# null of `regions` (region_ids()), `last` each item's last close successor
# (close_successor()) and `observed` its count: what exact_test_null()
# gives for the other nulls, upper and lower tails (with their log10s, at
# any depth), the exact mean and sd, the distribution as a data frame of
# count and probability (its last row lumping "that count or more" when
# attr(, "lumped") is TRUE), and the programme's `work`. `kept` counts are
# given exactly: NULL for all of them when that is cheap, else the counts up
# to past the observed one and the null's bulk.
region_null_distribution <- function(positions, population, last, regions, observed,
                                     kept = NULL, call = NULL) {
  layout <- region_layout(positions, last, regions)
  k <- length(positions)
  top <- max(k - 1L, 0L)
  if (is.null(kept)) kept <- region_kept(layout, observed, top, call = call)
  kept <- as.integer(max(1L, min(kept, top + 1L)))
  run <- region_exact_run(layout, kept, 0, call = call)
  moments <- region_moments(run)
  tails <- exact_tails(run$tilted, 0L, kept, observed, 0L)
  if (observed > 0L && !(tails$log2_tilted > deep_tail_bits)) {
    tails <- region_deep_tail(layout, observed, kept, run, moments$mean, call = call)
  }
  lumped <- kept <= top
  figures <- run$values[seq_len(kept + lumped)]
  distribution <- data.frame(count = seq_along(figures) - 1L, probability = figures)
  attr(distribution, "lumped") <- lumped
  list(upper = tails$upper, lower = tails$lower, log10_upper = tails$log10_upper,
       log10_lower = tails$log10_lower, mean = moments$mean, sd = sqrt(moments$variance),
       distribution = distribution, work = region_null_work(layout, kept))
}

# All counts when the programme keeping them is cheap (as exact_test_kept()
# decides for the other nulls); else those up to past the observed count and
# the bulk, the mean plus twelve sd, from a run that keeps the lump alone
# (its moments are exact at a fraction of the work).
region_kept <- function(layout, observed, top, call) {
  full <- top + 1L
  if (region_null_work(layout, full) <= 1e8) return(full)
  moments <- region_moments(region_exact_run(layout, 1L, 0, call = call))
  as.integer(min(full, max(observed + 1, ceiling(moments$mean + 12 * sqrt(moments$variance) +
                                                   10))))
}

# Mean and variance from a run's exact figures and its lump's moments.
region_moments <- function(run) {
  c <- seq_len(run$kept) - 1
  p <- run$values[seq_len(run$kept)]
  lump <- run$values[run$kept + seq_len(3L)]
  mean <- sum(c * p) + lump[2L]
  list(mean = mean, variance = max(0, sum(c^2 * p) + lump[3L] - mean^2))
}

# An upper tail too deep for the untilted programme: tilted runs, the
# first at tilt_for()'s tilt, the next from the tail's estimate and the
# tilts that held or overflowed (next_tilt()), six at most, as the
# population null's deep tails are sought. The lower tail is the untilted
# run's. A tail no tilt lifts into range while the bulk holds is an error:
# this null has no long-double programme.
region_deep_tail <- function(layout, observed, kept, run, mean, call) {
  lower <- exact_tails(run$tilted, 0L, kept, observed, 0L)
  keep_lower <- function(tails) {
    tails$lower <- lower$lower
    tails$log10_lower <- lower$log10_lower
    tails
  }
  good <- 0
  bad <- Inf
  # A large mean gives no tilt of its own: the tail's estimate then sets it.
  scale <- tilt_for(mean)
  if (scale <= 0) scale <- next_tilt(tail_estimate(run$tilted, 0L, kept, 0, observed),
                                     observed, good, bad)
  for (attempt in seq_len(6L)) {
    if (is.na(scale) || scale <= good) break
    tried <- region_exact_run(layout, kept, scale, call = call)
    if (is.null(tried)) {
      bad <- scale
    } else {
      run <- tried
      tails <- exact_tails(run$tilted, 0L, kept, observed, run$scale)
      if (tails$log2_tilted > deep_tail_bits) return(keep_lower(tails))
      good <- scale
    }
    scale <- next_tilt(tail_estimate(run$tilted, 0L, kept, run$scale, observed), observed,
                       good, bad)
  }
  abort("The exact tail of a set of ", sum(layout$target), " items under the region null ",
        "lies deeper than its programme can hold beside the bulk, so it gives no p-value. ",
        "Use `method = \"resample\"`.", kind = "exact", call = call)
}

# ---- Resampled -------------------------------------------------------------------------

# Each replicate's count of a set drawn under the region null: replicate r
# from the r-th L'Ecuyer-CMRG stream of `seed` (NULL: one from R's
# generator), region g's draw from that stream's g-th substream, by the
# engine's draw rule, on the engine's threads (the figures are the same at
# any count). Returns what run_lecuyer() returns: the counts, the seed, and
# with `longest` TRUE each replicate's longest run of close neighbours, in
# close pairs.
region_null_resample <- function(positions, population, last, regions, replicates,
                                 seed = NULL, longest = FALSE, call = NULL) {
  if (is.null(seed)) seed <- seed_from_r()
  layout <- region_layout(positions, last, regions)
  out <- engine_call(C_region_resample, layout$last, layout$region, layout$target,
                     as.integer(seed), 1, as.double(replicates), isTRUE(longest),
                     engine_threads(call = call))
  out <- engine_values(out, paste("for the region null's", replicates, "replicates"),
                       call = call)
  list(counts = out$counts, seed = seed, longest = if (longest) out$longest)
}

# ---- Many sets ------------------------------------------------------------------------

# The sets' counts in each region (`position_lists`, one vector of
# positions a set): an integer matrix, one row a region and one column a
# set, as the engine's many-set routines take it.
region_targets <- function(position_lists, regions) {
  sets <- length(position_lists)
  set <- rep.int(seq_len(sets), lengths(position_lists))
  region <- regions$region[unlist(position_lists, use.names = FALSE)]
  counts <- tabulate(region + (set - 1L) * regions$count, regions$count * sets)
  matrix(as.integer(counts), regions$count, sets)
}

# The work of each set's programme in state updates: the count's, keeping
# `kept` counts, or with `runs` the largest cluster's for a run of that many
# items (0: the count's).
region_work <- function(targets, last, regions, kept = rep(1L, ncol(targets)),
                        runs = rep(0L, ncol(targets))) {
  engine_call(C_region_work_many, engine_index(last), engine_index(regions$region),
              targets, as.integer(kept), as.integer(runs))
}

# The exact null of many sets given as ascending positions (`position_lists`)
# under one region assignment (`regions`, region_ids()), their counts
# `observed`: what region_null_distribution() gives each with `kept` one past
# its observed count, but all in one engine call on `threads` threads (NULL:
# engine_threads()), each set's programme on one thread, so the rows are the
# same at any thread count. Upper tails too deep for the untilted run are
# sought set by set at larger tilts (region_deep_tail()). Returns a data
# frame: upper, lower, log10_upper, log10_lower, mean, sd and the work of
# each set's programme.
region_null_scan <- function(position_lists, population, last, regions, observed,
                             threads = NULL, call = NULL) {
  sets <- length(position_lists)
  observed <- as.integer(observed)
  size <- lengths(position_lists)
  kept <- as.integer(pmax(1L, pmin(observed + 1L, pmax(size - 1L, 0L) + 1L)))
  if (is.null(threads)) threads <- engine_threads(call = call)
  targets <- region_targets(position_lists, regions)
  out <- engine_call(C_region_exact_many, engine_index(last),
                     engine_index(regions$region), targets, kept, numeric(sets),
                     as.integer(threads))
  if (!is.null(out$failed)) {
    bad <- which(!is.na(out$failed))[1L]
    abort(sprintf(paste0("The region null's exact distribution of set %d failed its check ",
                         "(its probabilities sum to %.10g, not 1), so it gives no p-value. ",
                         "Use `method = \"resample\"`."), bad, out$failed[[bad]]),
          kind = "exact", call = call)
  }
  values <- engine_values(out, "for the region null's exact distributions", call = call)
  width <- kept + 3L
  base <- as.integer(c(0, cumsum(width))[seq_len(sets)])
  tails <- exact_tails(values, base, kept, observed, 0L)
  block <- function(s) values[base[s] + seq_len(width[s])]
  moments <- lapply(seq_len(sets), function(s) {
    region_moments(list(values = block(s), kept = kept[s]))
  })
  mean <- vapply(moments, `[[`, 0, "mean")
  sd <- sqrt(vapply(moments, `[[`, 0, "variance"))
  rows <- data.frame(upper = tails$upper, lower = tails$lower,
                     log10_upper = tails$log10_upper, log10_lower = tails$log10_lower,
                     mean = mean, sd = sd, work = region_work(targets, last, regions, kept))
  for (s in which(observed > 0L & !(tails$log2_tilted > deep_tail_bits))) {
    layout <- list(last = engine_index(last), region = engine_index(regions$region),
                   target = targets[, s])
    run <- list(tilted = block(s), values = block(s), scale = 0, kept = kept[s])
    deep <- region_deep_tail(layout, observed[s], kept[s], run, mean[s], call = call)
    rows[s, c("upper", "lower", "log10_upper", "log10_lower")] <-
      deep[c("upper", "lower", "log10_upper", "log10_lower")]
  }
  rows
}

# ---- The largest cluster ---------------------------------------------------------------

# Per set (ascending `position_lists`, largest clusters `largest` in items),
# P(a random set with its count in every region holds a cluster of at least
# `largest` items) as `upper`, and P(its largest cluster holds at most
# `largest`) as `lower` (1 where `lower = FALSE`, which saves the programmes
# of largest + 1), exact under the region null of `regions`: what
# largest_cluster_null() gives for the other nulls. A cluster is a run of
# close neighbours, as largest_cluster() counts it. One programme per set
# and tail, all in one engine call on `threads` threads (NULL:
# engine_threads()), the same at any thread count; each tail is summed on
# its own side, none is 1 minus the other.
region_largest_cluster_null <- function(position_lists, population, last, regions, largest,
                                        lower = TRUE, threads = NULL, call = NULL) {
  want_lower <- lower
  sets <- length(position_lists)
  size <- lengths(position_lists)
  largest <- as.integer(largest)
  upper <- rep(1, sets)
  lower <- rep(1, sets)
  if (!sets) return(list(upper = upper, lower = lower))
  asks <- rbind(data.frame(set = seq_len(sets), run = largest, tail = "upper"),
                data.frame(set = seq_len(sets), run = largest + 1L, tail = "lower"))
  asks <- asks[needs_programme(asks$run, size[asks$set]) &
                 (want_lower | asks$tail == "upper"), , drop = FALSE]
  lower[largest >= size] <- 1
  upper[largest > size] <- 0
  if (!nrow(asks)) return(list(upper = upper, lower = lower))
  if (is.null(threads)) threads <- engine_threads(call = call)
  targets <- region_targets(position_lists, regions)[, asks$set, drop = FALSE]
  out <- engine_call(C_region_largest_many, engine_index(last),
                     engine_index(regions$region), targets, as.integer(asks$run),
                     as.integer(threads))
  if (!is.null(out$failed)) {
    bad <- which(!is.na(out$failed))[1L]
    abort(sprintf(paste0("The exact largest-cluster distribution of a set of %d items under ",
                         "the region null failed its check (its probabilities sum to %.10g, ",
                         "not 1), so it gives no p-value. Use `method = \"resample\"`."),
                  as.integer(size[asks$set[bad]]), out$failed[[bad]]),
          kind = "exact", call = call)
  }
  values <- matrix(engine_values(out, "for the region null's largest-cluster distributions",
                                 call = call), nrow = 2L)
  up <- asks$tail == "upper"
  upper[asks$set[up]] <- values[1L, up]
  lower[asks$set[!up]] <- values[2L, !up]
  list(upper = pmin(1, upper), lower = pmin(1, lower))
}

# The work of each set's largest-cluster programme for a cluster of
# `largest` items (0 where none is run), for the work budget.
region_largest_work <- function(position_lists, last, regions, largest) {
  runs <- as.integer(largest)
  runs[!needs_programme(runs, lengths(position_lists))] <- 0L
  work <- region_work(region_targets(position_lists, regions), last, regions, runs = runs)
  work[runs == 0L] <- 0
  work
}
