# The loci behind a scan: the clusters of its significant sets merged where
# they overlap on the genome, one row per locus, with the sets that call it,
# ranked by the cluster p-value of its largest cluster.

#' The loci behind a scan's significant sets
#'
#' Many significant sets of a scan owe their significance to the same few
#' places of the genome: the Gene Ontology terms of smell, of chemical
#' stimulus and of olfactory receptor activity all rest on the olfactory
#' receptor clusters. `scan_loci()` takes the clusters (runs of close
#' neighbours, as [pair_clusters()] finds them) of every significant set,
#' merges those that overlap on the genome into loci, and gives each locus
#' a p-value of its own: how rare its largest cluster is.
#'
#' Two clusters belong to one locus when their spans, from the first item's
#' start to the largest end, overlap or touch (share a base); a locus is the
#' union of every cluster chained to it so. Each significant set calls a
#' locus at most once, however many of its clusters lie there.
#'
#' A locus's cluster p-value is that of its largest cluster, the most items
#' one significant set has there in one run of close neighbours: the
#' probability that a random set of that set's size holds a cluster at
#' least that large, under the scan's null, as `largest_p` of [pair_scan()]
#' gives it for a set's largest cluster. When several sets have a cluster
#' that large there, the locus takes the smallest of their p-values (then
#' the first set in the scan's order). It is exact, from the same largest-cluster programmes:
#' the scan's `largest_p` where the cluster is that set's largest and was
#' computed exactly, and otherwise a programme run for the cluster's size.
#' Programmes that would pass the work budget (option
#' `quorvel.exact_budget`) are not run, with a message, and their loci's
#' p-values are `NA`. The cluster p-values are adjusted across the loci by
#' Benjamini and Hochberg's method, and the loci are ranked by the adjusted
#' value, then the p-value, then the number of items (more first), then
#' along the genome. So a locus ranks by its own evidence, not by how many
#' sets of a hierarchy such as the Gene Ontology repeat it.
#'
#' A large set has a few close pairs almost anywhere, so calling a locus is
#' not the same as resting on it: a set's lead locus is the one that holds
#' most of its close pairs (a cluster of s items holds s - 1; the first
#' along the genome on ties), and each significant set has exactly one.
#'
#' @param scan A [pair_scan()] result (or a subset of its rows that keeps
#'   the scan's attributes).
#' @param p_adjusted The level, a number above 0 and at most 1: sets whose
#'   adjusted p-value lies below it are significant, and their loci whose
#'   adjusted cluster p-value lies below it are returned.
#' @param all Return every locus of the significant sets, those at or above
#'   the level too (ranked after them)?
#' @return A data frame of class `c("scan_loci", "data.frame")`, one row per
#'   locus, in rank order.
#'
#'   Its columns are `locus` (the rank), `chromosome` (a factor with the
#'   population's groups as levels), `start` and `end` (1-based,
#'   inclusive), `items` (the number of distinct items in the clusters) and
#'   `genes` (a list column of their labels along the line, as the scan
#'   names them). Then come `largest` (the items of the locus's largest
#'   cluster), `set` (the set it belongs to), `description` (that set's,
#'   when the scan has descriptions) and `set_size` (its items), followed
#'   by `p_value` (the cluster p-value) and `p_adjusted` (adjusted across
#'   the loci). Last come `n_sets` (the significant sets that call the
#'   locus), `n_lead` (those whose lead locus it is) and `sets` (a list
#'   column of the calling sets' names, in the scan's order).
#'
#'   Its attributes are `p_adjusted` (the level), `all`, `called` (how many
#'   loci the significant sets call), `below` (how many of them have an
#'   adjusted cluster p-value below the level), `significant` (the number
#'   of significant sets), `without_cluster` (how many of those have no
#'   cluster), `gap_limit` and `seqinfo` (the population's groups, lengths
#'   and build, for [as_granges()]).
#'
#'   A scan with no significant set gives no rows, with a message of class
#'   `quorvel_message_no_loci`. The result has `print` and `plot` methods,
#'   and [as_granges()] and [write_bed()] export it.
#' @seealso [pair_scan()], whose print says how many loci lie behind its
#'   significant sets; [pair_test()] for the largest-cluster test of one
#'   set; [as_granges()] to take loci to Bioconductor.
#' @export
#' @examples
#' population <- as_population(genes)
#' set.seed(1)
#' sets <- list(clustered = clustered_genes,
#'              part = clustered_genes[1:12],
#'              random = sample(3000, 40))
#' scan <- pair_scan(sets, population, gap_limit = 50000)
#' loci <- scan_loci(scan)
#' loci
#' loci$sets[[1]]
#' # Every locus of the significant sets, below the level or not.
#' scan_loci(scan, all = TRUE)
#' plot(loci)
scan_loci <- function(scan, p_adjusted = 0.05, all = FALSE) {
  call <- sys.call()
  # Validate arguments
  check_loci_scan(scan, call = call)
  members <- attr(scan, "cluster_members")
  record <- attr(scan, "largest_null")
  threshold <- check_level(p_adjusted, "p_adjusted", call = call)
  all <- check_flag(all, "all", call = call)

  # The significant sets, in the scan's order of evidence.
  rows <- scan_row_order(scan)
  significant <- rows[!is.na(scan$p_adjusted[rows]) & scan$p_adjusted[rows] < threshold]
  rank <- match(members$set, scan$set[significant])
  on <- members[!is.na(rank), , drop = FALSE]
  on$rank <- rank[!is.na(rank)]
  seqinfo <- attr(scan, "seqinfo")
  groups <- seqinfo$groups %||% unique(members$group)
  described <- "description" %in% names(scan)
  settings <- list(p_adjusted = threshold, all = all, called = 0L, below = 0L,
                   significant = length(significant),
                   without_cluster = length(significant) - length(unique(on$rank)),
                   gap_limit = attr(scan, "gap_limit"), seqinfo = seqinfo)
  if (length(significant) == 0L) {
    inform("No set of the scan has an adjusted p-value below ", format(threshold),
           ", so no locus lies behind one.", kind = "no_loci", call = call)
  }
  if (nrow(on) == 0L) return(new_loci(empty_loci(groups, described), settings))

  chained <- chain_loci(on, groups)
  loci <- loci_table(chained$on, chained$spans, scan, significant, record, groups,
                     described, call = call)
  loci <- loci[order(loci$p_adjusted, loci$p_value, -loci$items, as.integer(loci$chromosome),
                     loci$start, method = "radix", na.last = TRUE), , drop = FALSE]
  below <- !is.na(loci$p_adjusted) & loci$p_adjusted < threshold
  settings$called <- max(chained$spans$locus)
  settings$below <- sum(below)
  if (!all) loci <- loci[below, , drop = FALSE]
  new_loci(cbind(locus = seq_len(nrow(loci)), loci[loci_columns(described)[-1]]), settings)
}

# `scan` a pair_scan() result that still holds where its clusters lie and
# their null.
check_loci_scan <- function(scan, call) {
  if (!is.data.frame(scan) || !all(c("set", "size", "p_value", "p_adjusted") %in% names(scan))) {
    abort("`scan` must be a result of `pair_scan()`, not ", describe(scan), ".", call = call)
  }
  if (is.null(attr(scan, "cluster_members")) || is.null(attr(scan, "largest_null"))) {
    abort("`scan` must keep where its clusters lie and their null (the attributes ",
          "`cluster_members` and `largest_null` of a `pair_scan()` result); rerun the ",
          "scan, or keep the attributes when taking its rows.", call = call)
  }
}

# Clusters of the significant sets' members `on` (with their sets' `rank`):
# their spans, the best rank among their sets, and the locus each opens or
# joins (`spans$locus`, `on$locus`), with its items (`spans$items`).
chain_loci <- function(on, groups) {
  cluster <- on$cluster
  first <- !duplicated(cluster)
  spans <- data.frame(cluster = cluster[first], group = on$group[first],
                      rank = on$rank[first],
                      start = as.double(on$start[first]),
                      end = cluster_ends(on$end, cluster)[first])
  # Chained overlaps: along each group, a cluster opens a new locus when it
  # starts after every cluster before it has ended. Groups lie far apart on
  # one line, so one running maximum serves them all.
  code <- match(spans$group, groups)
  offset <- (code - 1) * 2^32
  order_along <- order(code, spans$start, spans$end, method = "radix")
  spans <- spans[order_along, , drop = FALSE]
  offset <- offset[order_along]
  ends <- cummax(spans$end + offset)
  opens <- c(TRUE, spans$start[-1] + offset[-1] > ends[-nrow(spans)])
  spans$locus <- cumsum(opens)
  on$locus <- spans$locus[match(on$cluster, spans$cluster)]
  spans$items <- tabulate(match(on$cluster, spans$cluster), nrow(spans))
  list(on = on, spans = spans)
}

# Loci: extent, items along the line, calling sets in the scan's order, in
# locus order.
loci_table <- function(on, spans, scan, significant, record, groups, described, call) {
  n <- max(spans$locus)
  items <- on[!duplicated(on$position), c("locus", "position", "label"), drop = FALSE]
  items <- items[order(items$position, method = "radix"), , drop = FALSE]
  calls <- on[!duplicated(on$locus * (length(significant) + 1) + on$rank),
              c("locus", "rank"), drop = FALSE]
  calls <- calls[order(calls$locus, calls$rank, method = "radix"), , drop = FALSE]
  lead <- lead_loci(spans, length(significant))
  best <- locus_clusters(spans, scan, significant, record, call = call)
  locus_first <- !duplicated(spans$locus)
  loci <- data.frame(
    chromosome = factor(spans$group[locus_first], levels = groups),
    start = as.integer(spans$start[locus_first]),
    end = as.integer(vapply(split(spans$end, spans$locus), max, 0)),
    items = tabulate(items$locus, n),
    largest = best$largest,
    set = scan$set[best$row],
    set_size = as.integer(scan$size[best$row]),
    p_value = best$p,
    p_adjusted = stats::p.adjust(best$p, method = "BH"),
    n_sets = tabulate(calls$locus, n),
    n_lead = tabulate(lead$locus, n),
    stringsAsFactors = FALSE
  )
  loci$genes <- text_list(split(items$label, factor(items$locus, levels = seq_len(n))))
  if (described) loci$description <- scan$description[best$row]
  loci$sets <- text_list(split(scan$set[significant[calls$rank]],
                               factor(calls$locus, levels = seq_len(n))))
  loci
}

# Each set's lead locus: the one holding most of its close pairs (a
# cluster of s items holds s - 1), the first along the genome on ties; one
# row per rank among the `significant` sets.
lead_loci <- function(spans, significant) {
  held <- rowsum(spans$items - 1L,
                 spans$locus * (significant + 1) + spans$rank, reorder = FALSE)
  spans_first <- !duplicated(spans$locus * (significant + 1) + spans$rank)
  lead <- data.frame(locus = spans$locus[spans_first], rank = spans$rank[spans_first],
                     pairs = held[, 1])
  lead <- lead[order(lead$rank, -lead$pairs, lead$locus, method = "radix"), , drop = FALSE]
  lead[!duplicated(lead$rank), , drop = FALSE]
}

# Each locus's largest cluster (`largest`, in items), the scan row of the
# set it belongs to (`row`) and its cluster p-value (`p`), from the spans of
# the significant sets' clusters (columns locus, rank among `significant`,
# items). Of several sets with a cluster that large at a locus, the one of
# smallest p-value, then the first in the scan's order.
locus_clusters <- function(spans, scan, significant, record, call) {
  spans <- spans[order(spans$locus, -spans$items, spans$rank, method = "radix"), , drop = FALSE]
  largest <- spans$items[!duplicated(spans$locus)]
  top <- spans[spans$items == largest[spans$locus], , drop = FALSE]
  top <- top[!duplicated(top$locus * (length(significant) + 1) + top$rank), , drop = FALSE]
  row <- significant[top$rank]
  p <- rep(NA_real_, nrow(top))
  # The scan's own largest_p serves where the cluster is its set's largest
  # and the row's value is exact (a resampled row's may be the replicates').
  exact_row <- if (!is.null(scan$method)) scan$method[row] == "exact" else
    identical(attr(scan, "method"), "exact")
  if (!is.null(scan$largest) && !is.null(scan$largest_p)) {
    reuse <- exact_row & scan$largest[row] == top$items & !is.na(scan$largest_p[row])
    p[reuse] <- scan$largest_p[row[reuse]]
  } else {
    reuse <- rep(FALSE, nrow(top))
  }
  need <- which(!reuse)
  if (length(need)) {
    p[need] <- cluster_tails(record, scan$set[row[need]], scan$size[row[need]],
                             top$items[need], call = call)
  }
  pick <- order(top$locus, p, top$rank, method = "radix", na.last = TRUE)
  pick <- pick[!duplicated(top$locus[pick])]
  list(largest = largest, row = row[pick], p = p[pick])
}

# P(a random set holds a cluster of at least `m` items), for sets named
# `sets` of `size` items, exact under the scan's null (`record`, from
# loci_null_record()); NA, with a message, where the programmes would pass
# the work budget. Never a bare 0: a cluster no larger than its set has a
# positive probability, so a tail below the smallest double is held at it.
cluster_tails <- function(record, sets, size, m, call) {
  stub <- list(size = length(record$last), group_first = record$group_first,
               group_size = record$group_size)
  size <- as.integer(size)
  m <- as.integer(m)
  p <- rep(NA_real_, length(m))
  within <- if (record$null == "region") {
    region_largest_within(unname(record$positions[sets]), record$last, record$regions, m,
                          call = call)
  } else {
    largest_within_budget(stub, record$last, size, m, record$null, exact_budget(call = call))
  }
  if (!all(within)) {
    inform("The exact largest-cluster distributions of ", sum(!within), " loci's clusters ",
           "(clusters of ", sizes_text(m[!within]), " items) would take more than the work ",
           "budget (option `quorvel.exact_budget`); their p-values are NA.",
           kind = "budget", call = call)
  }
  on <- which(within)
  if (!length(on)) return(p)
  if (record$null == "region") {
    upper <- region_largest_cluster_null(unname(record$positions[sets[on]]), stub, record$last,
                                         record$regions, m[on], lower = FALSE,
                                         call = call)$upper
    p[on] <- pmax(upper, .Machine$double.xmin)
    return(p)
  }
  runs <- NULL
  if (record$null == "group") {
    of_set <- split(seq_len(nrow(record$runs)), record$runs$set)[sets[on]]
    at <- unlist(of_set, use.names = FALSE)
    runs <- data.frame(set = rep(seq_along(on), lengths(of_set)),
                       group = record$runs$group[at], size = record$runs$size[at])
  }
  upper <- largest_cluster_null(stub, record$last, size[on], m[on], record$null, runs,
                                lower = FALSE, call = call)$upper
  p[on] <- pmax(upper, .Machine$double.xmin)
  p
}

# What scan_loci() needs of a scan's null to run largest-cluster programmes
# after the scan, kept as its attribute `largest_null`: the null, each
# item's last close successor (`last`, positions from 1, close_successor()),
# the groups' first items and sizes, and under the group null the counts per
# group (set_runs()'s rows) of the sets that have a cluster (`clustered`),
# by set name (`names`, the tested sets').
loci_null_record <- function(population, last, null_type, runs, names, clustered,
                             regions = NULL, lists = NULL) {
  kept <- if (null_type == "group") {
    on <- runs[clustered[runs$set], , drop = FALSE]
    data.frame(set = names[on$set], group = as.integer(on$group), size = as.integer(on$size),
               stringsAsFactors = FALSE)
  }
  record <- list(null = null_type, last = as.integer(last),
                 group_first = as.integer(population$group_first),
                 group_size = as.integer(population$group_size), runs = kept)
  # Under the region null the programmes need the regions and each
  # clustered set's items.
  if (null_type == "region") {
    record$regions <- regions
    record$positions <- stats::setNames(lists[clustered], names[clustered])
  }
  record
}

# Per member, the largest end of its cluster (members of a cluster are
# consecutive).
cluster_ends <- function(end, cluster) {
  run <- cumsum(c(TRUE, cluster[-1] != cluster[-length(cluster)]))
  as.double(rep(vapply(split(end, run), max, 0), tabulate(run)))
}

# The order of a scan's rows by evidence: p-value, then z (larger first),
# then set name, as pair_scan() sorts them (a subset may be in any order).
scan_row_order <- function(scan) {
  z <- if (is.null(scan$z)) rep(0, nrow(scan)) else scan$z
  order(scan$p_value, -z, scan$set, method = "radix", na.last = TRUE)
}

# A single number above 0 and at most 1.
check_level <- function(x, name, call) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x <= 0 || x > 1) {
    abort("`", name, "` must be a single number above 0 and at most 1, not ",
          describe(x), ".", call = call)
  }
  as.double(x)
}

loci_columns <- function(described) {
  c("locus", "chromosome", "start", "end", "items", "genes", "largest", "set",
    if (described) "description", "set_size", "p_value", "p_adjusted", "n_sets", "n_lead",
    "sets")
}

empty_loci <- function(groups, described) {
  loci <- data.frame(locus = integer(0), chromosome = factor(character(0), levels = groups),
                     start = integer(0), end = integer(0), items = integer(0))
  loci$genes <- text_list(list())
  loci$largest <- integer(0)
  loci$set <- character(0)
  if (described) loci$description <- character(0)
  loci$set_size <- integer(0)
  loci$p_value <- numeric(0)
  loci$p_adjusted <- numeric(0)
  loci$n_sets <- integer(0)
  loci$n_lead <- integer(0)
  loci$sets <- text_list(list())
  loci
}

new_loci <- function(loci, settings) {
  row.names(loci) <- NULL
  for (name in names(settings)) attr(loci, name) <- settings[[name]]
  attr(loci, "loci") <- nrow(loci)
  class(loci) <- c("scan_loci", "data.frame")
  loci
}

# The columns a table of loci needs to print as one; a subset without them
# is a plain data frame.
locus_columns <- c("locus", "chromosome", "start", "end", "genes", "p_value", "p_adjusted",
                   "n_sets", "n_lead")

#' @export
`[.scan_loci` <- function(x, ...) {
  out <- NextMethod()
  subset_keeping_class(x, out, locus_columns)
}

# "  behind them: 21 loci with adjusted cluster p-value below 0.05, ...": the
# line a whole scan's print gives, or NULL for a subset of its rows, a scan
# with no significant set or one that does not keep its clusters.
loci_line <- function(scan, call) {
  totals <- attr(scan, "totals")
  if (is.null(attr(scan, "cluster_members")) || is.null(attr(scan, "largest_null")) ||
      (!is.null(totals) && nrow(scan) != totals[["sets"]])) {
    return(NULL)
  }
  loci <- suppressMessages(scan_loci(scan))
  if (attr(loci, "significant") == 0L) return(NULL)
  sprintf(paste0("  behind them: %s loci with adjusted cluster p-value below %s, of %s ",
                 "where their clusters lie (scan_loci())\n"),
          format(nrow(loci), big.mark = ","), format(attr(loci, "p_adjusted")),
          format(attr(loci, "called"), big.mark = ","))
}

#' @rdname scan_loci
#' @param x A `scan_loci` result.
#' @param n The number of loci to print, a whole number from 0.
#' @param ... Passed on to [print.data.frame()] or the plot.
#' @export
print.scan_loci <- function(x, n = 10, ...) {
  call <- generic_call(sys.call(), "print")
  n <- check_count(n, "n", 0, call = call)
  cat(loci_header(x), sep = "\n")
  cat("\n")
  shown <- x[seq_len(min(n, nrow(x))), , drop = FALSE]
  class(shown) <- "data.frame"
  for (name in setdiff(names(attributes(shown)), c("names", "row.names", "class"))) {
    attr(shown, name) <- NULL
  }
  shown$genes <- vapply(shown$genes, short_list, "")
  shown$sets <- NULL
  # The cluster p-values have no log10 beside them; format_log10_p() gives
  # those below 1e-300 their digits from the double itself.
  for (column in c("p_value", "p_adjusted")) shown[[column]] <- format_log10_p(shown[[column]])
  if (is.character(shown$description)) {
    long <- !is.na(shown$description) & nchar(shown$description) > 40L
    shown$description[long] <- paste0(substr(shown$description[long], 1L, 37L), "...")
  }
  print(shown, digits = 3, row.names = FALSE, ...)
  if (nrow(x) > n) cat(sprintf("... and %d more\n", nrow(x) - n))
  invisible(x)
}

# The lines above a table of loci: which loci of how many, behind how many
# sets, at what level; how many of the sets have no cluster; how many loci
# lead a set and how many one set alone calls.
loci_header <- function(x) {
  big <- function(count) format(count, big.mark = ",")
  level <- format(attr(x, "p_adjusted") %||% significance_level)
  significant <- attr(x, "significant") %||% NA_integer_
  total <- attr(x, "loci") %||% nrow(x)
  called <- attr(x, "called") %||% total
  # A subset of the rows says which part of the whole it is.
  counted <- if (nrow(x) == total) big(total) else sprintf("%s of %s", big(nrow(x)), big(total))
  loci_word <- if (total == 1L) "locus" else "loci"
  behind <- sprintf("behind %s set%s with adjusted p-value below %s", big(significant),
                    if (identical(significant, 1L)) "" else "s", level)
  first <- if (isTRUE(attr(x, "all"))) {
    sprintf("%s %s %s; %s with adjusted cluster p-value below %s", counted, loci_word, behind,
            big(attr(x, "below") %||% NA_integer_), level)
  } else {
    sprintf("%s %s with adjusted cluster p-value below %s, of %s %s", counted, loci_word, level,
            big(called), behind)
  }
  without <- attr(x, "without_cluster") %||% 0L
  c(first,
    if (without > 0L) sprintf("  %s of those sets have no cluster", big(without)),
    if (nrow(x) > 0L) {
      sprintf("  %s%s lead a set (hold most of its close pairs); %s are called by one set only",
              if (nrow(x) == total) "" else "of these, ", big(sum(x$n_lead > 0L)),
              big(sum(x$n_sets == 1L)))
    })
}

# "A, B, C, ... (12)".
short_list <- function(values) {
  if (length(values) <= 4L) paste(values, collapse = ", ")
  else sprintf("%s, ... (%d)", paste(values[seq_len(3L)], collapse = ", "), length(values))
}
