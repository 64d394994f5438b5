# What a scan's row carries beside its statistics: the items of the set
# that are in close pairs and how many clusters they form, the set's
# description; which sets the null cannot test; and the order of the rows.

# For the members of the tested sets, sorted by set and position, and the
# close flag of each neighbouring pair of members (TRUE only within a set):
# per set, the names of its items in close pairs (item_labels_or_ids(),
# along the line) and its number of clusters (runs of close pairs). One
# pass over all sets. `members` has one row per item in a close pair: its
# set (numbered), its cluster (numbered across all sets), position and
# label, for scan_loci().
set_genes <- function(set, position, close, population, sets) {
  m <- length(set)
  if (m < 2L) {
    return(list(genes = rep(list(character(0)), sets), clusters = integer(sets),
                members = data.frame(set = integer(0), cluster = integer(0),
                                     position = integer(0), label = character(0))))
  }
  in_pair <- c(close, FALSE) | c(FALSE, close)
  opens <- close & !c(FALSE, close[-length(close)])
  clusters <- tabulate(set[-m][opens], sets)
  labels <- item_labels_or_ids(position[in_pair], population)
  # The sets as a factor of levels 1..sets, built directly: the codes are
  # the set numbers themselves.
  genes <- split(labels, structure(set[in_pair], levels = as.character(seq_len(sets)),
                                   class = "factor"))
  # A member opens a cluster when no close pair links it to the one before.
  cluster <- cumsum(!c(FALSE, close))[in_pair]
  members <- data.frame(set = set[in_pair], cluster = match(cluster, unique(cluster)),
                        position = position[in_pair], label = labels,
                        stringsAsFactors = FALSE)
  list(genes = unname(genes), clusters = clusters, members = members)
}

# Where the clusters of a scan's sets lie, kept as the attribute
# `cluster_members`: one row per item in a close pair, with the set's name,
# the cluster (numbered across the scan), the item's position in the
# population, its group, start, end and label; and the population's groups, lengths and build as `seqinfo`.
cluster_members <- function(members, names, population) {
  data.frame(set = names[members$set], cluster = members$cluster,
             position = members$position,
             group = population$groups[population$group[members$position]],
             start = population$start[members$position],
             end = population$end[members$position],
             label = members$label, stringsAsFactors = FALSE)
}

population_seqinfo <- function(population) {
  groups <- population$groups
  known <- population$seqlengths
  lengths <- if (is.null(known)) rep(NA_real_, length(groups)) else
    unname(as.double(known[match(groups, names(known))]))
  list(groups = groups, seqlengths = stats::setNames(lengths, groups),
       genome = population$genome %||% NA_character_)
}

# The scan's rows finished: the genes, clusters and description columns;
# sets the null cannot test (expected 0: no pair possible) given p = NA and
# left out of the adjustment; rows ordered by p, then z (larger first),
# then set name. Records `untestable` and the scan's totals, for the
# headers of its subsets.
scan_rows <- function(result, set, position, close, population, description, adjust) {
  details <- set_genes(set, position, close, population, nrow(result))
  result_names <- result$set
  untestable <- result$expected == 0
  result$p_value[untestable] <- NA_real_
  if (!is.null(result$log10_p)) result$log10_p[untestable] <- NA_real_
  result$p_adjusted <- stats::p.adjust(result$p_value, method = adjust)
  after <- function(frame, column, name, value) {
    at <- match(column, names(frame))
    frame[[name]] <- value
    frame[c(names(frame)[seq_len(at)], name, setdiff(names(frame)[-seq_len(at)], name))]
  }
  if (!is.null(description)) result <- after(result, "set", "description", description)
  result <- after(result, "observed", "clusters", details$clusters)
  result$genes <- text_list(details$genes)
  # By log10 p, which keeps p-values below the smallest double apart.
  rank_by <- if (is.null(result$log10_p)) result$p_value else result$log10_p
  result <- result[order(rank_by, -result$z, result$set, method = "radix",
                         na.last = TRUE), , drop = FALSE]
  row.names(result) <- NULL
  attr(result, "untestable") <- sum(untestable)
  attr(result, "cluster_members") <- cluster_members(details$members, result_names,
                                                     population)
  attr(result, "seqinfo") <- population_seqinfo(population)
  attr(result, "totals") <- c(sets = nrow(result),
                              significant = sum(result$p_adjusted < 0.05, na.rm = TRUE))
  result
}
