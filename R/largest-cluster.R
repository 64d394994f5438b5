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

# Programmes over stretches of the items whose last close successors
# (positions among them, from 1) are `last`: programme i over `items[i]`
# items from `first[i]` (a stretch no close successor leaves: the whole
# population, or a group), with `layers[i]` layers for a run of `runs[i]`,
# all in one engine call, one programme per engine thread at a time (see
# engine_threads()). For each, j = 1..layers[i], P(largest >= run) in
# `upper` and P(largest < run) in `below`, each summed on its own side. The
# engine checks each layer's total against choose(n, j); a layer that fails
# is an error, never a p-value.
largest_cluster_many <- function(last, layers, runs, first = rep(1L, length(layers)),
                                 items = rep(length(last), length(layers)), call = NULL) {
  out <- engine_call(C_largest_cluster_many, engine_index(last), as.integer(first - 1L),
                     as.integer(items), as.integer(layers), as.integer(runs),
                     as.integer(engine_threads()))
  check_largest_run(out, items, call)
  ends <- cumsum(2L * as.integer(layers))
  lapply(seq_along(layers), function(i) {
    figures <- matrix(out$values[seq_len(2L * layers[i]) + ends[i] - 2L * layers[i]],
                      nrow = 2L)
    list(upper = figures[1L, ], below = figures[2L, ])
  })
}

# The engine's answer for programmes over `items` items each, raised as the
# classed error it calls for: a layer that failed its check, or an
# allocation that failed.
check_largest_run <- function(out, items, call = NULL) {
  if (!is.null(out$failed)) {
    abort(sprintf(paste0("The exact largest-cluster distribution of sets of %d among %d ",
                         "items failed its check (its subsets number %.10g times ",
                         "choose(n, k)), so it gives no p-value. Use `method = \"resample\"`."),
                  as.integer(out$failed[["layer"]]), as.integer(items[out$failed[["job"]]]),
                  out$failed[["found"]]),
          kind = "exact", call = call)
  }
  if (is.null(out$values)) {
    abort("The exact largest-cluster distribution can't be computed: an allocation of ",
          format_bytes(out$bytes), " failed. Use `method = \"resample\"`.", kind = "memory",
          call = call)
  }
  invisible(out)
}

# State updates of one programme over `items` items for sets of up to k
# items and a cluster of m: every item makes k layers of m figures and
# reads them from each vector still open (`open` on average, see
# open_vectors()).
largest_cluster_work <- function(items, k, m, open = 0) {
  as.double(items) * k * m * (1 + open)
}

# Whether a cluster of m items in a set of `size` needs a programme: one of
# one item is in every set, one larger than the set in none.
needs_programme <- function(m, size) m >= 2L & m <= size

# Per set (sizes `size`, largest clusters `largest`), P(a random set of its
# size holds a cluster of at least `largest` items) as `upper` and P(its
# largest cluster holds at most `largest`) as `lower` (1 where `lower =
# FALSE`, which saves the programmes of m + 1 not otherwise run), exact under
# `null_type`. `last` from close_successor(). For the group null `runs`
# gives each set's count on each group where it has two or more items
# (set_runs(), pair-scan-profiles.R: columns set, group, size); a set's
# groups are independent, so P(largest < m) is the product of its groups'.
# One programme per distinct m (and m + 1, for the lower tail), per group
# where some set has m items or more under the group null, with as many
# layers as the largest set asks, all in one engine call.
largest_cluster_null <- function(population, last, size, largest, null_type,
                                 runs = NULL, lower = TRUE, call = NULL) {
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
  asks <- asks[needs_programme(asks$run, size[asks$set]) &
                 (want_lower | asks$tail == "upper"), , drop = FALSE]
  lower[largest >= size] <- 1
  upper[largest > size] <- 0
  if (!nrow(asks)) return(list(upper = upper, lower = lower))
  if (null_type == "population") {
    runs_asked <- sort(unique(asks$run))
    layers <- vapply(runs_asked, function(m) max(size[asks$set[asks$run == m]]), 0L)
    all_tails <- largest_cluster_many(last, layers, runs_asked, call = call)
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
  if (is.null(runs)) {
    abort("The group null needs the sets' counts per group (`runs`).", call = call)
  }
  # Each ask on each group where its set has m items or more (fewer can't
  # hold a cluster of m), in group order within an ask.
  by_set <- order(runs$set, method = "radix")
  per_set <- tabulate(runs$set, sets)
  ask <- rep(seq_len(nrow(asks)), per_set[asks$set])
  row <- by_set[sequence(per_set[asks$set], from = cumsum(c(1L, per_set))[asks$set])]
  k <- runs$size[row]
  m <- asks$run[ask]
  group <- runs$group[row]
  keep <- k >= m
  ask <- ask[keep]
  k <- k[keep]
  m <- m[keep]
  group <- group[keep]
  o <- order(ask, group)
  ask <- ask[o]
  k <- k[o]
  m <- m[o]
  group <- group[o]
  # One programme per group and m, with the layers of the largest count.
  job_key <- group * (max(m) + 1) + m
  keys <- sort(unique(job_key))
  job <- match(job_key, keys)
  job_group <- keys %/% (max(m) + 1)
  job_run <- as.integer(keys %% (max(m) + 1))
  job_layers <- as.vector(tapply(k, job, max))
  tails <- largest_cluster_many(last, job_layers, job_run,
                                first = population$group_first[job_group],
                                items = population$group_size[job_group], call = call)
  at <- cumsum(c(0L, job_layers))[job] + k
  u <- unlist(lapply(tails, `[[`, "upper"), use.names = FALSE)[at]
  b <- unlist(lapply(tails, `[[`, "below"), use.names = FALSE)[at]
  # log(1 - u) from u itself where u is small, so that a tiny tail keeps
  # its digits through the product; summed over an ask's groups in order.
  small <- u < 0.5
  terms <- log(b)
  terms[small] <- log1p(-u[small])
  log_below <- numeric(nrow(asks))
  if (length(terms)) {
    summed <- rowsum(terms, ask, reorder = TRUE)
    log_below[as.integer(rownames(summed))] <- summed[, 1L]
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
                             runs = NULL, call = NULL) {
  sizes <- sort(unique(as.integer(cluster_size)))
  if (!length(sizes)) return(numeric(0))
  per_size <- rep(seq_along(sizes), each = if (is.null(runs)) 0L else nrow(runs))
  set_runs <- if (!is.null(runs)) {
    data.frame(set = per_size, group = rep(runs$group, length(sizes)),
               size = rep(runs$size, length(sizes)))
  }
  tails <- largest_cluster_null(population, last, rep(as.integer(size), length(sizes)),
                                sizes, null_type, set_runs, lower = FALSE, call = call)
  tails$upper[match(as.integer(cluster_size), sizes)]
}

# ---- In tests and scans -------------------------------------------------------------

# The programmes a call would run for sets of sizes `size` with largest
# clusters `largest`: one per distinct m (`m`), with the layers of the
# largest set that asks for it, over the population or over each group,
# and the work of each (`work`).
largest_cluster_programmes <- function(population, last, size, largest, null_type) {
  asks <- needs_programme(largest, size)
  if (!any(asks)) return(data.frame(m = integer(0), work = numeric(0)))
  layers <- tapply(size[asks], largest[asks], max)
  m <- as.integer(names(layers))
  open <- if (null_type == "population") open_vectors(last)$open else 1
  data.frame(m = m, work = largest_cluster_work(population$size, as.vector(layers), m, open))
}

# Which of a scan's sets have their largest-cluster programme within the
# work budget: the programmes are taken cheapest first (ties by m) while
# their work summed stays within it, so that past the budget the many
# sets of small clusters keep their exact p-values and only the costliest
# programmes' sets go without. A set that asks for no programme (a
# largest cluster of one item) is always within.
largest_within_budget <- function(population, last, size, largest, null_type, budget) {
  programmes <- largest_cluster_programmes(population, last, size, largest, null_type)
  programmes <- programmes[order(programmes$work, programmes$m), , drop = FALSE]
  run <- programmes$m[cumsum(programmes$work) <= budget]
  !needs_programme(largest, size) | largest %in% run
}

# Cluster sizes for a message: "9", "9 and 11", "2, 5 and 31", or beyond
# four of them "12 sizes from 2 to 31".
sizes_text <- function(sizes) {
  sizes <- sort(unique(as.integer(sizes)))
  n <- length(sizes)
  if (n > 4L) return(paste0(n, " sizes from ", sizes[1L], " to ", sizes[n]))
  if (n == 1L) return(as.character(sizes))
  paste0(paste(sizes[-n], collapse = ", "), " and ", sizes[n])
}

# A test's largest-cluster p-value and each of its clusters' ("a cluster at
# least this large"), exact under the test's null; NA when the test is
# resampled (`exact` FALSE: the resampling engine does not count largest
# runs), and, with a message, for the cluster sizes whose programmes
# largest_within_budget() leaves out. `last` from close_successor(). The
# largest cluster is one of the clusters, so its p-value is theirs; a set
# with none has a largest cluster of 1, which every set holds.
largest_cluster_test <- function(positions, population, last, null_type, clusters,
                                 exact = TRUE, call) {
  k <- length(positions)
  largest <- if (nrow(clusters)) max(clusters$items) else 1L
  clusters$p_value <- rep(NA_real_, nrow(clusters))
  if (!exact) return(list(largest = largest, p = NA_real_, clusters = clusters))
  if (!nrow(clusters)) return(list(largest = largest, p = 1, clusters = clusters))
  sizes <- sort(unique(clusters$items))
  within <- largest_within_budget(population, last, rep(k, length(sizes)), sizes, null_type,
                                  exact_budget(call = call))
  if (!all(within)) {
    inform("The exact largest-cluster distribution of this set for clusters of ",
           sizes_text(sizes[!within]),
           " items would take more than the work budget (option `quorvel.exact_budget`); ",
           "their p-values are NA.", kind = "budget", call = call)
  }
  if (any(within)) {
    runs <- if (null_type == "group") set_runs(rep(1L, k), positions, population)
    on <- clusters$items %in% sizes[within]
    clusters$p_value[on] <- cluster_p_values(population, last, k, clusters$items[on],
                                             null_type, runs, call = call)
  }
  list(largest = largest, p = clusters$p_value[match(largest, clusters$items)],
       clusters = clusters)
}

# A scan's largest clusters (`set`, `position` sorted by set then
# position, `close` whether each member is close to the next of its set)
# and their exact p-values under the scan's null; NA for a resampled scan
# (`exact` FALSE), and, with a message, for the sets whose programmes
# largest_within_budget() leaves out. `last` from close_successor().
scan_largest_clusters <- function(set, position, close, size, population, last,
                                  null_type, runs, exact = TRUE, call) {
  sets <- length(size)
  largest <- rep(1L, sets)
  if (any(close)) {
    # Runs of close neighbours within a set: a run of r pairs is r + 1 items.
    of_set <- set[-length(set)]
    of_set[!close] <- 0L
    runs_of <- rle(of_set)
    on <- runs_of$values > 0L
    longest <- tapply(runs_of$lengths[on] + 1L, runs_of$values[on], max)
    largest[as.integer(names(longest))] <- as.integer(longest)
  }
  p <- rep(NA_real_, sets)
  if (!exact) return(list(largest = largest, p = p))
  within <- largest_within_budget(population, last, size, largest, null_type,
                                  exact_budget(call = call))
  if (!all(within)) {
    inform("The exact largest-cluster distributions of ", sum(!within), " of ", sets,
           " sets (largest clusters of ", sizes_text(largest[!within]),
           " items) would take more than the work budget (option `quorvel.exact_budget`); ",
           "their `largest_p` is NA where tested exactly.", kind = "budget", call = call)
  }
  if (any(within)) {
    kept_runs <- if (!is.null(runs)) runs_of_sets(runs, which(within))
    p[within] <- largest_cluster_null(population, last, size[within], largest[within],
                                      null_type, kept_runs, lower = FALSE, call = call)$upper
  }
  list(largest = largest, p = p)
}
