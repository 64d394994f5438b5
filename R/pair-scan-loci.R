# The loci behind a scan: the clusters of its significant sets merged where
# they overlap on the genome, one row per locus, with the sets that call it.

#' The loci behind a scan's significant sets
#'
#' Many significant sets of a scan owe their significance to the same few
#' places of the genome: the Gene Ontology terms of smell, of chemical
#' stimulus and of olfactory receptor activity all rest on the olfactory
#' receptor clusters. `scan_loci()` takes the clusters (runs of close
#' neighbours, as [pair_clusters()] finds them) of every significant set,
#' merges those that overlap on the genome into loci and returns one row
#' per locus, with the sets that have a cluster there.
#'
#' Two clusters belong to one locus when their spans, from the first item's
#' start to the largest end, overlap or touch (share a base); a locus is the
#' union of every cluster chained to it so. Each significant set calls a
#' locus at most once, however many of its clusters lie there. A large set
#' has a few close pairs almost anywhere, so calling a locus is not the same
#' as resting on it: a set's lead locus is the one that holds most of its
#' close pairs (a cluster of s items holds s - 1; the first along the genome
#' on ties), and each significant set has exactly one. A locus's best set is
#' the one of smallest p-value among those calling it (then largest z, then
#' name: the scan's own order). Loci are ordered by the number of sets they
#' lead, then by the number that call them, then by their best set's
#' p-value, then along the genome.
#'
#' @param scan A [pair_scan()] result (or a subset of its rows that keeps
#'   the scan's attributes).
#' @param p_adjusted Sets whose adjusted p-value lies below this are
#'   significant; a number above 0 and at most 1.
#' @return A data frame of class `c("scan_loci", "data.frame")`, one row per
#'   locus: `locus` (its rank), `chromosome` (a factor with the population's
#'   groups as levels), `start`, `end` (1-based, inclusive), `items` (the
#'   number of distinct items in the clusters), `genes` (a list column of
#'   their labels along the line, as the scan names them), `n_sets` (the
#'   significant sets that call the locus), `n_lead` (those whose lead
#'   locus it is), `best_set`, `best_description`
#'   (when the scan has descriptions), `p_value` and `p_adjusted` (the best
#'   set's), and `sets` (a list column of the calling sets' names, best
#'   first). Attributes: `p_adjusted` (the threshold), `significant` (the
#'   number of significant sets), `without_cluster` (how many of them have
#'   no cluster), `gap_limit` and `seqinfo` (the population's groups,
#'   lengths and build, for [as_granges()]). A scan with no significant set
#'   gives no rows, with a message of class `quorvel_message_no_loci`.
#'   It has `print` and `plot` methods; [as_granges()] and [write_bed()]
#'   export it.
#' @seealso [pair_scan()], whose print says how many loci lie behind its
#'   significant sets; [as_granges()] to take loci to Bioconductor.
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
#' plot(loci)
scan_loci <- function(scan, p_adjusted = 0.05) {
  call <- sys.call()
  # Validate arguments
  if (!is.data.frame(scan) || !all(c("set", "p_value", "p_adjusted") %in% names(scan))) {
    abort("`scan` must be a result of `pair_scan()`, not ", describe(scan), ".", call = call)
  }
  members <- attr(scan, "cluster_members")
  if (is.null(members)) {
    abort("`scan` must keep where its clusters lie (the attribute `cluster_members` ",
          "of a `pair_scan()` result); rerun the scan, or keep the attribute when ",
          "taking its rows.", call = call)
  }
  threshold <- check_level(p_adjusted, "p_adjusted", call = call)

  # The significant sets, in the scan's order of evidence.
  rows <- scan_row_order(scan)
  significant <- rows[!is.na(scan$p_adjusted[rows]) & scan$p_adjusted[rows] < threshold]
  rank <- match(members$set, scan$set[significant])
  on <- members[!is.na(rank), , drop = FALSE]
  on$rank <- rank[!is.na(rank)]
  seqinfo <- attr(scan, "seqinfo")
  groups <- seqinfo$groups %||% unique(members$group)
  described <- "description" %in% names(scan)
  settings <- list(p_adjusted = threshold, significant = length(significant),
                   without_cluster = length(significant) - length(unique(on$rank)),
                   gap_limit = attr(scan, "gap_limit"), seqinfo = seqinfo)
  if (length(significant) == 0L) {
    inform("No set of the scan has an adjusted p-value below ", format(threshold),
           ", so no locus lies behind one.", kind = "no_loci", call = call)
  }
  if (nrow(on) == 0L) return(new_loci(empty_loci(groups, described), settings))

  # Clusters: their spans, the best rank among their sets.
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

  # Loci: extent, items along the line, calling sets best first.
  n <- max(spans$locus)
  items <- on[!duplicated(on$position), c("locus", "position", "label"), drop = FALSE]
  items <- items[order(items$position, method = "radix"), , drop = FALSE]
  calls <- on[!duplicated(on$locus * (length(significant) + 1) + on$rank),
              c("locus", "rank"), drop = FALSE]
  calls <- calls[order(calls$locus, calls$rank, method = "radix"), , drop = FALSE]
  # Each set's lead locus: the one holding most of its close pairs (a
  # cluster of s items holds s - 1), the first along the genome on ties.
  size <- tabulate(match(on$cluster, spans$cluster), nrow(spans))
  held <- rowsum(size - 1L,
                 spans$locus * (length(significant) + 1) + spans$rank, reorder = FALSE)
  spans_first <- !duplicated(spans$locus * (length(significant) + 1) + spans$rank)
  lead <- data.frame(locus = spans$locus[spans_first], rank = spans$rank[spans_first],
                     pairs = held[, 1])
  lead <- lead[order(lead$rank, -lead$pairs, lead$locus, method = "radix"), , drop = FALSE]
  lead <- lead[!duplicated(lead$rank), , drop = FALSE]
  locus_first <- !duplicated(spans$locus)
  best <- significant[calls$rank[!duplicated(calls$locus)]]
  loci <- data.frame(
    chromosome = factor(spans$group[locus_first], levels = groups),
    start = as.integer(spans$start[locus_first]),
    end = as.integer(vapply(split(spans$end, spans$locus), max, 0)),
    items = tabulate(items$locus, n),
    n_sets = tabulate(calls$locus, n),
    n_lead = tabulate(lead$locus, n),
    best_set = scan$set[best],
    stringsAsFactors = FALSE
  )
  loci$genes <- text_list(split(items$label, factor(items$locus, levels = seq_len(n))))
  if (described) loci$best_description <- scan$description[best]
  loci$p_value <- scan$p_value[best]
  loci$p_adjusted <- scan$p_adjusted[best]
  loci$sets <- text_list(split(scan$set[significant[calls$rank]],
                               factor(calls$locus, levels = seq_len(n))))
  loci <- loci[order(-loci$n_lead, -loci$n_sets, loci$p_value, as.integer(loci$chromosome), loci$start,
                     method = "radix"), , drop = FALSE]
  new_loci(cbind(locus = seq_len(n), loci[loci_columns(described)[-1]]), settings)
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
  c("locus", "chromosome", "start", "end", "items", "genes", "n_sets", "n_lead",
    "best_set",
    if (described) "best_description", "p_value", "p_adjusted", "sets")
}

empty_loci <- function(groups, described) {
  loci <- data.frame(locus = integer(0), chromosome = factor(character(0), levels = groups),
                     start = integer(0), end = integer(0), items = integer(0))
  loci$genes <- text_list(list())
  loci$n_sets <- integer(0)
  loci$n_lead <- integer(0)
  loci$best_set <- character(0)
  if (described) loci$best_description <- character(0)
  loci$p_value <- numeric(0)
  loci$p_adjusted <- numeric(0)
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
locus_columns <- c("locus", "chromosome", "start", "end", "genes", "n_sets", "n_lead")

#' @export
`[.scan_loci` <- function(x, ...) {
  out <- NextMethod()
  subset_keeping_class(x, out, locus_columns)
}

# "  behind them: 212 loci ...": the line a whole scan's print gives, or
# NULL for a subset of its rows, a scan with no significant set or one that
# does not keep its clusters.
loci_line <- function(scan, call) {
  totals <- attr(scan, "totals")
  if (is.null(attr(scan, "cluster_members")) ||
      (!is.null(totals) && nrow(scan) != totals[["sets"]])) {
    return(NULL)
  }
  loci <- suppressMessages(scan_loci(scan))
  if (attr(loci, "significant") == 0L) return(NULL)
  sprintf("  behind them: %s loci lead them, of %s where their clusters lie (scan_loci())\n",
          format(sum(loci$n_lead > 0L), big.mark = ","), format(nrow(loci), big.mark = ","))
}

#' @rdname scan_loci
#' @param x A `scan_loci` result.
#' @param n The number of loci to print, a whole number from 0.
#' @param ... Passed on to [print.data.frame()] or the plot.
#' @export
print.scan_loci <- function(x, n = 10, ...) {
  call <- generic_call(sys.call(), "print")
  n <- check_count(n, "n", 0, call = call)
  significant <- attr(x, "significant") %||% NA_integer_
  total <- attr(x, "loci") %||% nrow(x)
  # A subset of the rows says which part of the whole it is.
  counted <- if (nrow(x) == total) format(total, big.mark = ",") else {
    sprintf("%s of %s", format(nrow(x), big.mark = ","), format(total, big.mark = ","))
  }
  cat(sprintf("%s %s behind %s set%s with adjusted p-value below %s\n",
              counted, if (total == 1L) "locus" else "loci", format(significant, big.mark = ","),
              if (identical(significant, 1L)) "" else "s",
              format(attr(x, "p_adjusted") %||% 0.05)))
  without <- attr(x, "without_cluster") %||% 0L
  if (without > 0L) {
    cat(sprintf("  %s of those sets have no cluster\n", format(without, big.mark = ",")))
  }
  if (nrow(x) > 0L) {
    cat(sprintf("  %s%s loci lead them (hold most of a set's close pairs); %s are called by one set only\n",
                if (nrow(x) == total) "" else "of these, ",
                format(sum(x$n_lead > 0L), big.mark = ","),
                format(sum(x$n_sets == 1L), big.mark = ",")))
  }
  cat("\n")
  shown <- x[seq_len(min(n, nrow(x))), , drop = FALSE]
  class(shown) <- "data.frame"
  for (name in setdiff(names(attributes(shown)), c("names", "row.names", "class"))) {
    attr(shown, name) <- NULL
  }
  shown$genes <- vapply(shown$genes, short_list, "")
  shown$sets <- NULL
  if (is.character(shown$best_description)) {
    long <- !is.na(shown$best_description) & nchar(shown$best_description) > 40L
    shown$best_description[long] <- paste0(substr(shown$best_description[long], 1L, 37L),
                                            "...")
  }
  print(shown, digits = 3, row.names = FALSE, ...)
  if (nrow(x) > n) cat(sprintf("... and %d more\n", nrow(x) - n))
  invisible(x)
}

# "A, B, C, ... (12)".
short_list <- function(values) {
  if (length(values) <= 4L) paste(values, collapse = ", ")
  else sprintf("%s, ... (%d)", paste(values[seq_len(3L)], collapse = ", "), length(values))
}
