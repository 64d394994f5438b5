# The tests' model of the scan's nested null, and the benchmark's baseline:
# the vectorised-R engine of Quorvel 0.2.0, kept as it was (its own header
# comment follows), in an environment of its own so that its names do not
# mix with the package's. scan_model$scan_plan() and
# scan_model$run_scan_null() take and give what the package's functions of
# those names did in 0.2.0; local_model_engine() makes pair_scan() run on
# them for the rest of the calling test.
scan_model <- local({

  # The nested null behind pair_scan(): one sequential draw per replicate
  # serves every set size, because the first j items of a draw without
  # replacement are a uniform j-sample. A replicate's counts for all sizes
  # come from the intervals of draw sizes over which each close pair of its
  # sorted items is counted. Replicates run in blocks; every replicate has its
  # own L'Ecuyer-CMRG stream (and, group by group, its own substreams), run
  # for all streams of a block at once in vectorised R, so no count depends
  # on the block, the worker or the other sets of the scan.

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

  # The L'Ecuyer-CMRG state a scan's seed starts from; replicate r draws from
  # the r-th stream after it, by the rule of draw_streams().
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

  # ---- Prefix counts ----------------------------------------------------------

  # Lists of draws, each a sequence of distinct positions of the population
  # in draw order, laid end to end in `items`; list l holds `lengths[l]`
  # items. `last` is each position's last close successor
  # (close_successor()); `o`, when given, is the order that sorts the items
  # by list, then position. Returns the count of close neighbouring pairs among
  # the first j items of every list, for every j from 1 to its length: the
  # count of list l at size j is `counts[base[l] + j]`.
  #
  # Two drawn items a < b of a list, close by the gap rule, are a counted
  # pair among its first j draws exactly while both have been drawn and none
  # of the items between them: for j from the later of their draw times up
  # to (not including) the earliest draw time of an item between them. So
  # each list's items are sorted once, each close pair of sorted items d
  # apart (d = 1, 2, ...) gives one such interval of sizes, and a cumulative
  # sum over the intervals' ends gives every prefix count. Pairs d + 1 apart
  # can be close only where the pair d apart is, so the candidates shrink at
  # every step and the steps stop at the widest run of drawn close items.
  nested_counts <- function(items, lengths, last, o = NULL) {
    lists <- length(lengths)
    total <- length(items)
    base <- as.integer(c(0, cumsum(lengths))[seq_len(lists)])
    if (total < 2L) return(list(counts = integer(total), base = base))
    list_of <- rep.int(seq_len(lists), lengths)
    if (is.null(o)) {
      # Keys below lists * N; doubles, as that may pass the integer range.
      o <- order((list_of - 1) * length(last) + items, method = "radix")
    }
    sorted <- items[o]
    when <- sequence(lengths)[o]
    # The lists stay in place when sorted, so list_of also holds for sorted.
    # Keys that put each list past the positions of the one before it make
    # a pair across lists never close, and a last key past every reach ends
    # the last list, so one comparison tests a pair.
    shift <- (list_of - 1) * (length(last) + 1)
    key <- c(shift + sorted, Inf)
    reach <- shift + last[sorted]
    rm(shift)
    at_all <- base[list_of]
    opens <- list()
    closes <- list()
    # Pairs 1 apart: every neighbour in sorted order.
    close <- key[-1L] <= reach
    candidate <- which(close)
    other <- candidate + 1L
    opens[[1L]] <- at_all[candidate] + pmax(when[candidate], when[other])
    d <- 2L
    while (length(candidate) > 0L) {
      other <- candidate + d
      between <- when[other - 1L]
      earliest_between <- if (d == 2L) between else pmin(earliest_between, between)
      close <- key[other] <= reach[candidate]
      candidate <- candidate[close]
      other <- other[close]
      earliest_between <- earliest_between[close]
      from <- pmax(when[candidate], when[other])
      counted <- from < earliest_between
      at <- at_all[candidate[counted]]
      opens[[d]] <- at + from[counted]
      closes[[d]] <- at + earliest_between[counted]
      d <- d + 1L
    }
    change <- tabulate(c(0L, unlist(opens)), total) - tabulate(c(0L, unlist(closes)), total)
    running <- cumsum(change)
    before <- c(0L, running)[base + 1L]
    list(counts = running - rep.int(before, lengths), base = base)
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

  # Draws of one block as lists laid end to end, one per stratum and
  # replicate, the strata with the most draws first, as positions of the
  # population (see block_counts()). Replicate r uses its own stream; a
  # stratum with substream index g uses that stream's g-th substream (index
  # 0: the stream itself). The draws follow the rule of draw_streams(), which
  # gives the same first j items whatever the number drawn, so a stratum's
  # draws do not depend on how many are taken.
  draw_block <- function(plan, stream, b) {
    streams <- matrix(0L, 6L, b)
    for (i in seq_len(b)) {
      streams[, i] <- stream[-1L]
      stream <- parallel::nextRNGStream(stream)
    }
    state <- unsigned_state(streams)
    if (plan$deepest == 0L) {
      drawn <- draw_streams(state, rep.int(plan$strata[[1L]]$size, b),
                            rep.int(plan$strata[[1L]]$draws, b))
      return(list(items = drawn$items, order = drawn$order, stream = stream))
    }
    # Group by group: the substreams of the block's replicates by jumps over
    # all replicates and groups at once, then the draws of every stratum and
    # replicate.
    ranked <- plan$ranked
    states <- substream_states(state, vapply(plan$strata[ranked], `[[`, 0L, "substream"))
    sizes <- vapply(plan$strata[ranked], `[[`, 0L, "size")
    firsts <- vapply(plan$strata[ranked], `[[`, 0L, "first")
    counts <- rep(plan$ranked_draws, each = b)
    drawn <- draw_streams(states, rep(sizes, each = b), counts)
    list(items = drawn$items + rep.int(rep(firsts, each = b), counts), order = drawn$order,
         stream = stream)
  }

  # ---- Drawing from many streams at once ----------------------------------------

  # Runs R's L'Ecuyer-CMRG generator (MRG32k3a) on many streams at once, as
  # R steps it: `state` holds one unsigned state per column
  # (unsigned_state()), and stream i is stepped `steps[i]` times. Step t of a
  # stream gives the integer z in 1..m1 behind its t-th runif(), which
  # returns z / (m1 + 1). Returns the z's stream by stream, in step order,
  # and the states after the steps.
  #
  # All arithmetic is exact in doubles: the combinations of the words lie
  # within (-1370589 m, 1403580 m) for m the modulus, below 2^53; their
  # quotient by m, rounded, cannot reach the next whole number, as it stays
  # below 2^53 / m1, so x - floor(x / m) * m is the remainder in [0, m)
  # (three operations, yet quicker than R's %%). The differences p1 - p2
  # are stored as they come and moved into 1..m1 once, after all steps.
  lecuyer_steps <- function(state, steps) {
    n <- length(steps)
    z <- numeric(sum(steps))
    total <- if (n) max(steps) else 0L
    if (total == 0L) return(list(z = z, state = state))
    # The streams taken in order of steps, most first, so that the streams
    # still stepping are always the first ones; each writes to its own place.
    o <- order(-steps, method = "radix")
    at <- as.integer(cumsum(c(0, steps))[seq_len(n)])[o]
    active <- rev(cumsum(rev(tabulate(steps, total))))
    ordered <- state[, o, drop = FALSE]
    s0 <- ordered[1L, ]; s1 <- ordered[2L, ]; s2 <- ordered[3L, ]
    s3 <- ordered[4L, ]; s4 <- ordered[5L, ]; s5 <- ordered[6L, ]
    width <- n
    for (t in seq_len(total)) {
      if (active[t] < width) {
        # Streams active[t] + 1..width are done: keep their states.
        done <- (active[t] + 1L):width
        ordered[, done] <- rbind(s0[done], s1[done], s2[done], s3[done], s4[done], s5[done])
        width <- active[t]
        keep <- seq_len(width)
        s0 <- s0[keep]; s1 <- s1[keep]; s2 <- s2[keep]
        s3 <- s3[keep]; s4 <- s4[keep]; s5 <- s5[keep]
        at <- at[keep]
      }
      p1 <- 1403580 * s1 - 810728 * s0
      p1 <- p1 - floor(p1 / lecuyer_m1) * lecuyer_m1
      s0 <- s1; s1 <- s2; s2 <- p1
      p2 <- 527612 * s5 - 1370589 * s3
      p2 <- p2 - floor(p2 / lecuyer_m2) * lecuyer_m2
      s3 <- s4; s4 <- s5; s5 <- p2
      at <- at + 1L
      z[at] <- p1 - p2
    }
    ordered[, seq_len(width)] <- rbind(s0, s1, s2, s3, s4, s5)
    state[, o] <- ordered
    # p1 - p2 in (-m2, m1), moved into 1..m1, for all steps at once.
    list(z = z - floor((z - 1) / lecuyer_m1) * lecuyer_m1, state = state)
  }

  # Draws without replacement from many streams (columns of `state`): stream
  # i draws `counts[i]` distinct items of 1..sizes[i]. Its successive z's
  # (lecuyer_steps()) give candidates: z is used only when
  # z <= floor(m1 / N) * N (N = sizes[i]), as item ((z - 1) %% N) + 1, each
  # value equally likely; the draw is the first counts[i] distinct items in
  # that order, repeats skipped. So its first j items are a uniform j-sample
  # without replacement, whatever counts[i] is. Returns the draws laid end to
  # end, stream by stream, in draw order (`items`), and the order that sorts
  # them by stream, then item (`order`).
  #
  # The streams are stepped in rounds, each stream still short as often as
  # it is expected to need to fill up, with some to spare (with `ahead`;
  # without, just as often as it lacks items), so that nearly all are full
  # after one round; candidates past the last item a stream needs are
  # dropped, which leaves the draws as the rule has them. In a later round a
  # stream's new candidates follow the items it holds.
  draw_streams <- function(state, sizes, counts, ahead = TRUE) {
    n <- length(counts)
    if (any(counts > sizes)) stop("a stream cannot draw more distinct items than it has")
    sizes <- as.double(sizes)
    limit <- floor(lecuyer_m1 / sizes) * sizes
    # Keys base[i] + item increase with the stream, then the item (0 for an
    # unused z); integers when they fit, which sort faster.
    base <- cumsum(c(0, sizes + 1))[seq_len(n)]
    if (sum(sizes + 1) <= .Machine$integer.max) base <- as.integer(base)
    items <- integer(0)
    have <- integer(n)
    rounds <- 0L
    todo <- which(counts > 0L)
    while (length(todo)) {
      lack <- counts[todo] - have[todo]
      steps <- if (ahead) steps_to_fill(sizes[todo], limit[todo], have[todo], lack) else lack
      run <- lecuyer_steps(state[, todo, drop = FALSE], steps)
      state[, todo] <- run$state
      z <- run$z
      one_size <- all(sizes[todo] == sizes[todo[1L]])
      size <- if (one_size) sizes[todo[1L]] else rep.int(sizes[todo], steps)
      item <- as.integer(z - floor((z - 1) / size) * size)
      unused <- which(z > if (one_size) limit[todo[1L]] else rep.int(limit[todo], steps))
      if (length(unused)) item[unused] <- 0L
      held <- have[todo]
      length_of <- held + steps
      if (rounds > 0L) {
        # Each stream's held items, then its new candidates.
        from <- cumsum(length_of) - length_of
        both <- integer(sum(length_of))
        both[sequence(held, from + 1L)] <- items[sequence(held, (cumsum(have) - have)[todo] + 1L)]
        both[sequence(steps, from + held + 1L)] <- item
        item <- both
      }
      taken <- first_distinct(item, length_of, base[todo], counts[todo])
      rounds <- rounds + 1L
      if (rounds == 1L) {
        items <- item[taken$kept]
        have[todo] <- taken$count
      } else {
        now <- have
        now[todo] <- taken$count
        merged <- integer(sum(now))
        at <- cumsum(now) - now
        rest <- which(have > 0L & now == have)
        rest <- rest[!(rest %in% todo)]
        merged[sequence(have[rest], at[rest] + 1L)] <-
          items[sequence(have[rest], (cumsum(have) - have)[rest] + 1L)]
        merged[sequence(now[todo], at[todo] + 1L)] <- item[taken$kept]
        items <- merged
        have <- now
      }
      todo <- which(have < counts)
    }
    if (rounds == 1L) {
      # The sort of the one round, restricted to the items kept.
      index <- integer(length(item))
      index[taken$kept] <- seq_along(taken$kept)
      order <- index[taken$order]
      order <- order[order > 0L]
    } else {
      order <- order(rep.int(base, have) + items, method = "radix")
    }
    list(items = items, order = order)
  }

  # Of lists of items laid end to end (list i of length length_of[i], 0 for
  # no item), the positions of the first need[i] distinct items of each list
  # (or all it has), in order (`kept`), their number per list (`count`), and
  # the order that sorts the keys base[i] + item (`order`). The sort is
  # stable, so of equal keys the first comes first; all others are repeats,
  # and there are few of them, so the positions kept are worked out from
  # those few.
  first_distinct <- function(item, length_of, base, need) {
    lists <- length(length_of)
    from <- cumsum(length_of) - length_of
    key <- rep.int(base, length_of) + item
    o <- order(key, method = "radix")
    sorted <- key[o]
    m <- length(key)
    out <- o[which(sorted[-1L] == sorted[-m]) + 1L]
    out <- sort(unique(c(which(item == 0), out)))
    # The j-th position left out of a list, at place r in it, comes before
    # its need-th item if fewer than need items come before it: r - j < need.
    list_of <- findInterval(out, from, left.open = TRUE)
    place <- out - from[list_of]
    j <- sequence(tabulate(list_of, lists))
    early <- place - j < need[list_of]
    skipped <- tabulate(list_of[early], lists)
    cutoff <- pmin(length_of, need + skipped)
    kept <- sequence(cutoff, from + 1L)
    if (any(early)) {
      kept <- kept[-((cumsum(cutoff) - cutoff)[list_of[early]] + place[early])]
    }
    list(kept = kept, count = as.integer(cutoff - skipped), order = o)
  }

  # About how many steps a stream of `sizes` items that holds `have` distinct
  # ones needs to draw `lack` more, with some to spare: while it holds h, each
  # step gives a new item with probability p = (limit / m1) (N - h) / N, so
  # the steps for the next one have mean 1 / p and variance (1 - p) / p^2;
  # summed over h, with four standard deviations to spare.
  steps_to_fill <- function(sizes, limit, have, lack) {
    if (!length(sizes)) return(integer(0))
    left <- sizes - have
    used <- limit / lecuyer_m1
    # Sums of 1 / j and 1 / j^2 over j = left - lack + 1..left.
    harmonic <- digamma(left + 1) - digamma(left - lack + 1)
    squares <- trigamma(left - lack + 1) - trigamma(left + 1)
    mean <- sizes * harmonic / used
    variance <- pmax(0, (sizes / used)^2 * squares - mean)
    as.integer(pmax(lack, ceiling(mean + 4 * sqrt(variance) + 1)))
  }

  # ---- Substreams of many streams at once -------------------------------------

  lecuyer_m1 <- 4294967087
  lecuyer_m2 <- 4294944443

  # The six state words of .Random.seed (after its kind), one column per
  # stream, as the unsigned numbers the generator works with.
  unsigned_state <- function(words) {
    words <- matrix(as.double(words), 6L)
    words + (words < 0) * 4294967296
  }

  # The same as .Random.seed holds them, signed 32-bit integers.
  signed_state <- function(state) {
    words <- state - (state >= 2147483648) * 4294967296
    storage.mode(words) <- "integer"
    words
  }

  # a * b mod m for whole numbers below 2^32, exact in doubles: a is given
  # in 16-bit halves, a = high * 65536 + low, so that no product reaches
  # 2^53. b may be shorter than the halves and is then recycled.
  mul_mod <- function(high, low, b, m) {
    rem_mod(rem_mod(high * b, m) * 65536 + low * b, m)
  }

  # x mod m for whole x in [0, 2^52) and m near 2^32, as x - floor(x / m) * m:
  # the quotient, below 2^20, is rounded by less than 2^-33, closer than any
  # quotient of whole numbers comes to the next whole number, so its floor is
  # exact, and so is the rest. It gives what x %% m gives, and is quicker.
  rem_mod <- function(x, m) x - floor(x / m) * m

  # The matrices that advance a state to the start of its g-th substream
  # (g 2^76 steps on), one pair (a matrix per component) for each g up to
  # `deepest`, read off parallel's jumps applied to unit states: the jumps
  # are linear in each component. Kept for the session, grown as needed.
  substream_matrices <- local({
    matrices <- list()
    units <- lapply(1:3, function(i) {
      state <- c(0L, 0L, 0L)
      state[i] <- 1L
      c(10407L, state, state)
    })
    function(deepest) {
      while (length(matrices) < deepest) {
        units <<- lapply(units, parallel::nextRNGSubStream)
        columns <- vapply(units, function(u) unsigned_state(u[-1L]), numeric(6))
        matrices[[length(matrices) + 1L]] <<- list(columns[1:3, ], columns[4:6, ])
      }
      matrices[seq_len(deepest)]
    }
  })

  # The substreams g[1], g[2], ... of every stream (columns of unsigned
  # states), as parallel::nextRNGSubStream() applied g times computes them
  # one at a time: a column per stream for g[1], then for g[2], and so on.
  substream_states <- function(state, g) {
    b <- ncol(state)
    jumps <- substream_matrices(max(g, 0L))[g]
    out <- matrix(0, 6L, b * length(g))
    for (component in 1:2) {
      rows <- (component - 1L) * 3L + 1:3
      m <- if (component == 1L) lecuyer_m1 else lecuyer_m2
      # Each word of a stream, recycled over the substreams, times the
      # jump's entries, a run of b per substream.
      words <- state[rows, , drop = FALSE]
      for (i in 1:3) {
        term <- function(k) {
          a <- vapply(jumps, function(j) j[[component]][i, k], 0)
          high <- floor(a / 65536)
          mul_mod(rep(high, each = b), rep(a - high * 65536, each = b), words[k, ], m)
        }
        out[rows[i], ] <- rem_mod(term(1L) + term(2L) + term(3L), m)
      }
    }
    out
  }

  # The nested counts of a block's lists of draws (draw_block()), one list
  # per stratum and replicate, the strata with the most draws first.
  block_counts <- function(block, plan, b) {
    nested_counts(block$items, rep(plan$ranked_draws, each = b), plan$last, block$order)
  }

  # Where a stratum's nonzero counts go in the block's matrix of null counts
  # (a row per replicate, a column per profile), when profiles draw on
  # several strata. `used` holds the stratum's counts at the sizes profiles
  # use, a column per size; each nonzero count goes to the cells of the
  # profiles at that size. Most counts at small sizes are zero, so this
  # touches far fewer cells than adding whole columns.
  sparse_targets <- function(used, stratum, b, cells = (stratum$profile_list - 1L) * b) {
    nonzero <- which(used != 0L)
    column <- (nonzero - 1L) %/% b + 1L
    row <- nonzero - (column - 1L) * b
    times <- stratum$profile_count[column]
    member <- sequence(times, stratum$profile_start[column])
    list(cell = cells[member] + rep.int(row, times), value = rep.int(used[nonzero], times))
  }

  # What block_frequencies() needs for blocks of b replicates, made once per
  # job (and once more for a shorter last block): the matrix of null counts
  # before any count is added (each profile's offset, plus one), and for
  # each stratum where the first row of each of its profiles' columns lies
  # (less one), for sparse_targets().
  block_layout <- function(plan, b) {
    list(b = b, null = matrix(rep(plan$offset + 1L, each = b), b, length(plan$offset)),
         cells = if (!plan$dense) lapply(plan$strata, function(s) (s$profile_list - 1L) * b))
  }

  # How often each count occurs in each profile's null in one block, laid
  # out as in `plan$offset`: each profile's count is the sum of its strata's
  # counts at its sizes there, in a matrix with a row per replicate and a
  # column per profile, tabulated at once.
  block_frequencies <- function(nested, plan, b, layout = block_layout(plan, b)) {
    null <- layout$null
    for (i in seq_along(plan$strata)) {
      s <- plan$strata[[i]]
      base <- nested$base[(plan$rank[i] - 1L) * b + seq_len(b)]
      if (plan$dense) {
        at <- outer(base, s$sizes, `+`)
        null[, s$profiles] <- null[, s$profiles] + nested$counts[at]
      } else {
        to <- sparse_targets(nested$counts[outer(base, s$used, `+`)], s, b, layout$cells[[i]])
        null[to$cell] <- null[to$cell] + to$value
      }
    }
    tabulate(null, plan$bins)
  }

  # One job: replicates first..first + count - 1, starting from the stream of
  # replicate `first`, in blocks. Returns the frequencies of every profile's
  # null counts, laid out as in `plan$offset`.
  scan_job <- function(job, plan, progress = NULL) {
    with_user_rng({
      frequencies <- numeric(plan$bins)
      stream <- job$stream
      done <- 0L
      layout <- NULL
      while (done < job$count) {
        b <- min(plan$block, job$count - done)
        if (is.null(layout) || layout$b != b) layout <- block_layout(plan, b)
        if (length(plan$strata)) {
          block <- draw_block(plan, stream, b)
          stream <- block$stream
          nested <- block_counts(block, plan, b)
        } else {
          nested <- NULL
        }
        frequencies <- frequencies + block_frequencies(nested, plan, b, layout)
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
    ranked <- order(-draws, seq_along(draws))
    deepest <- if (length(strata)) max(substreams) else 0L
    list(strata = strata, offset = as.integer(offset), width = width, bins = sum(width),
         drawn = sum(draws), last = as.integer(last), ranked = ranked,
         ranked_draws = draws[ranked], rank = order(ranked),
         dense = null_type == "population", deepest = deepest)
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

  environment()
})

# Makes pair_scan() use the model engine until `env` ends, by swapping the
# namespace's scan_plan() and run_scan_null() for the model's.
local_model_engine <- function(env = parent.frame()) {
  ns <- asNamespace("Quorvel")
  saved <- mget(c("scan_plan", "run_scan_null"), envir = ns)
  swap <- function(values) {
    for (name in names(values)) {
      unlockBinding(name, ns)
      assign(name, values[[name]], envir = ns)
      lockBinding(name, ns)
    }
  }
  # The package passes the user's call down for its conditions; the model
  # raises none.
  model_run <- function(plan, replicates, seed, progress = NULL, call = NULL) {
    scan_model$run_scan_null(plan, replicates, seed, progress)
  }
  swap(list(scan_plan = scan_model$scan_plan, run_scan_null = model_run))
  withr::defer(swap(saved), envir = env)
  invisible()
}
