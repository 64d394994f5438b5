# The largest-cluster test: P(a random set of k items holds a cluster of at
# least m items), m the set's largest cluster (its longest run of close
# neighbours, counted in items), exact under both nulls, from the engine's
# programme (src/engine/largest_cluster.cpp). Clusters of one size share
# one p-value, that of "a cluster at least this large".

# The largest cluster of a set of positions (ascending), in items: 0 for no
# item, 1 when no two neighbours are close.
largest_cluster <- function(positions, population, gap_limit) {
  if (!length(positions)) return(0L)
  close <- close_neighbours(positions, population, gap_limit)
  if (!length(close) || !any(close)) return(1L)
  runs <- rle(close)
  as.integer(max(runs$lengths[runs$values]) + 1L)
}

# One programme over items whose last close successors (positions within
# them, from 1) are `last`: for j = 1..layers, P(largest >= run) in `upper`
# and P(largest < run) in `below`, each summed on its own side. The engine
# checks each layer's total against choose(n, j); a layer that fails is an
# error, never a p-value.
largest_cluster_layers <- function(last, layers, run) {
  out <- engine_call(C_largest_cluster_layers, as.integer(last - 1L), as.integer(layers),
                     as.integer(run))
  check_largest_run(out, length(last))
  values <- matrix(out$values, nrow = 2L)
  list(upper = values[1L, ], below = values[2L, ])
}

# The engine's answer for programmes over `items` items, raised as the
# classed error it calls for: a layer that failed its check, or an
# allocation that failed.
check_largest_run <- function(out, items) {
  if (!is.null(out$failed)) {
    abort(sprintf(paste0("The exact largest-cluster distribution of sets of %d among %d ",
                         "items failed its check (its subsets number %.10g times ",
                         "choose(n, k)), so it gives no p-value. Use `method = \"resample\"`."),
                  as.integer(out$failed[["layer"]]), items, out$failed[["found"]]),
          kind = "exact")
  }
  if (is.null(out$values)) {
    abort("The exact largest-cluster distribution can't be computed: an allocation of ",
          format_bytes(out$bytes), " failed. Use `method = \"resample\"`.", kind = "memory")
  }
  invisible(out)
}

# Several programmes over the same items (`layers[i]` layers for a run of
# `runs[i]`), one per engine thread at a time (see engine_threads()): a
# list of what largest_cluster_layers() gives for each.
largest_cluster_many <- function(last, layers, runs) {
  out <- engine_call(C_largest_cluster_many, as.integer(last - 1L), as.integer(layers),
                     as.integer(runs), as.integer(engine_threads()))
  check_largest_run(out, length(last))
  ends <- cumsum(2L * as.integer(layers))
  lapply(seq_along(layers), function(i) {
    figures <- matrix(out$values[seq_len(2L * layers[i]) + ends[i] - 2L * layers[i]],
                      nrow = 2L)
    list(upper = figures[1L, ], below = figures[2L, ])
  })
}

# State updates of one programme over `items` items for sets of up to k
# items and a cluster of m: every item makes k layers of m figures and
# reads them from each vector still open (`open` on average, see
# open_vectors()).
largest_cluster_work <- function(items, k, m, open = 0) {
  as.double(items) * k * m * (1 + open)
}

# Per set (sizes `size`, largest clusters `largest`), P(a random set of its
# size holds a cluster of at least `largest` items) as `upper` and P(its
# largest cluster holds at most `largest`) as `lower` (1 where `lower =
# FALSE`, which saves the programmes of m + 1 not otherwise run), exact under
# `null_type`. `last` from close_successor(). For the group null `runs`
# gives each set's count on each group where it has two or more items
# (set_runs(), pair-scan-profiles.R: columns set, group, size); a set's
# groups are independent, so P(largest < m) is the product of its groups'.
# One programme per distinct m (and m + 1, for the lower tail), per group
# under the group null, with as many layers as the largest set asks.
largest_cluster_null <- function(population, last, size, largest, null_type,
                                 runs = NULL, lower = TRUE) {
  want_lower <- lower
  sets <- length(size)
  size <- as.integer(size)
  largest <- as.integer(largest)
  upper <- rep(1, sets)
  lower <- rep(1, sets)
  if (!sets) return(list(upper = upper, lower = lower))
  # P(largest >= m) for m = largest, and P(largest < m) for m = largest + 1.
  asks <- rbind(data.frame(set = seq_len(sets), run = largest, tail = "upper"),
                data.frame(set = seq_len(sets), run = largest + 1L, tail = "lower"))
  # A cluster of one item is in every set; one larger than the set in none.
  asks <- asks[asks$run >= 2L & asks$run <= size[asks$set] &
                 (want_lower | asks$tail == "upper"), , drop = FALSE]
  lower[largest >= size] <- 1
  upper[largest > size] <- 0
  if (!nrow(asks)) return(list(upper = upper, lower = lower))
  if (null_type == "population") {
    runs_asked <- sort(unique(asks$run))
    layers <- vapply(runs_asked, function(m) max(size[asks$set[asks$run == m]]), 0L)
    all_tails <- largest_cluster_many(last, layers, runs_asked)
    for (i in seq_along(runs_asked)) {
      on <- asks$run == runs_asked[i]
      tails <- all_tails[[i]]
      up <- on & asks$tail == "upper"
      low <- on & asks$tail == "lower"
      upper[asks$set[up]] <- tails$upper[size[asks$set[up]]]
      lower[asks$set[low]] <- tails$below[size[asks$set[low]]]
    }
    return(list(upper = upper, lower = lower))
  }
  if (is.null(runs)) abort("The group null needs the sets' counts per group (`runs`).")
  # log P(largest < m) of each ask, summed over its set's groups.
  log_below <- numeric(nrow(asks))
  for (g in sort(unique(runs$group))) {
    here <- runs[runs$group == g, , drop = FALSE]
    first <- population$group_first[g] - 1L
    items <- first + seq_len(population$group_size[g])
    on_group <- match(asks$set, here$set)
    for (m in sort(unique(asks$run[!is.na(on_group)]))) {
      on <- which(!is.na(on_group) & asks$run == m)
      k <- here$size[on_group[on]]
      reach <- k >= m
      if (!any(reach)) next
      tails <- largest_cluster_layers(last[items] - first, max(k), m)
      # log(1 - u) from u itself where u is small, so that a tiny tail
      # keeps its digits through the product.
      u <- tails$upper[k[reach]]
      b <- tails$below[k[reach]]
      log_below[on[reach]] <- log_below[on[reach]] +
        ifelse(u < 0.5, log1p(-u), log(b))
    }
  }
  up <- asks$tail == "upper"
  upper[asks$set[up]] <- -expm1(log_below[up])
  lower[asks$set[!up]] <- exp(log_below[!up])
  list(upper = pmin(1, upper), lower = pmin(1, lower))
}

# Each cluster's p-value of "a cluster at least this large" in a set of
# `size` items (its clusters of `cluster_size` items), exact under
# `null_type`: the upper tail of the largest cluster at that size, computed
# once per distinct size. `runs` are the set's own runs on groups (columns
# group and size, as set_runs() gives them) for the group null.
cluster_p_values <- function(population, last, size, cluster_size, null_type,
                             runs = NULL) {
  sizes <- sort(unique(as.integer(cluster_size)))
  if (!length(sizes)) return(numeric(0))
  per_size <- rep(seq_along(sizes), each = if (is.null(runs)) 0L else nrow(runs))
  set_runs <- if (!is.null(runs)) {
    data.frame(set = per_size, group = rep(runs$group, length(sizes)),
               size = rep(runs$size, length(sizes)))
  }
  tails <- largest_cluster_null(population, last, rep(as.integer(size), length(sizes)),
                                sizes, null_type, set_runs, lower = FALSE)
  tails$upper[match(as.integer(cluster_size), sizes)]
}

# ---- In tests and scans -------------------------------------------------------------

# The work of the programmes a call would run for sets of sizes `size` with
# largest clusters `largest`: one per distinct m, with the layers of the
# largest set that asks for it, over the population or over each group.
largest_cluster_call_work <- function(population, last, size, largest, null_type) {
  asks <- largest >= 2L & largest <= size
  if (!any(asks)) return(0)
  layers <- tapply(size[asks], largest[asks], max)
  m <- as.integer(names(layers))
  if (null_type == "population") {
    open <- open_vectors(last)$open
    return(sum(largest_cluster_work(population$size, as.vector(layers), m, open)))
  }
  sum(largest_cluster_work(population$size, as.vector(layers), m, 1))
}

# A test's largest-cluster p-value and each of its clusters' ("a cluster at
# least this large"), exact under the test's null; NA when the test is
# resampled (`exact` FALSE: the resampling engine does not count largest
# runs) or the programmes would pass the work budget.
largest_cluster_test <- function(positions, population, gap_limit, null_type, clusters,
                                 exact = TRUE) {
  k <- length(positions)
  largest <- if (nrow(clusters)) max(clusters$items) else 1L
  last <- close_successor(population, gap_limit)
  sizes <- unique(c(largest, clusters$items))
  work <- largest_cluster_call_work(population, last, rep(k, length(sizes)), sizes,
                                    null_type)
  if (exact && work > exact_budget()) {
    inform("The exact largest-cluster distribution of this set would take more than the ",
           "work budget (option `quorvel.exact_budget`); its p-values are NA.",
           kind = "budget")
  }
  if (!exact || work > exact_budget()) {
    clusters$p_value <- rep(NA_real_, nrow(clusters))
    return(list(largest = largest, p = NA_real_, clusters = clusters))
  }
  runs <- if (null_type == "group") set_runs(rep(1L, k), positions, population)
  p <- largest_cluster_null(population, last, k, largest, null_type, runs,
                            lower = FALSE)$upper
  clusters$p_value <- cluster_p_values(population, last, k, clusters$items, null_type, runs)
  list(largest = largest, p = p, clusters = clusters)
}

# A scan's largest clusters (`set`, `position` sorted by set then
# position, `close` whether each member is close to the next of its set)
# and their exact p-values under the scan's null; NA for a resampled scan
# (`exact` FALSE), and NA with a message when the programmes would pass the
# work budget.
scan_largest_clusters <- function(set, position, close, size, population, gap_limit,
                                  null_type, runs, exact = TRUE) {
  sets <- length(size)
  largest <- rep(1L, sets)
  if (any(close)) {
    # Runs of close neighbours within a set: a run of r pairs is r + 1 items.
    runs_of <- rle(ifelse(close, set[-length(set)], 0L))
    on <- runs_of$values > 0L
    longest <- tapply(runs_of$lengths[on] + 1L, runs_of$values[on], max)
    largest[as.integer(names(longest))] <- as.integer(longest)
  }
  if (!exact) return(list(largest = largest, p = rep(NA_real_, sets)))
  last <- close_successor(population, gap_limit)
  work <- largest_cluster_call_work(population, last, size, largest, null_type)
  if (work > exact_budget()) {
    inform("The exact largest-cluster distributions would take more than the work budget ",
           "(option `quorvel.exact_budget`); `largest_p` is NA.", kind = "budget")
    return(list(largest = largest, p = rep(NA_real_, sets)))
  }
  p <- largest_cluster_null(population, last, size, largest, null_type, runs,
                            lower = FALSE)$upper
  list(largest = largest, p = p)
}
