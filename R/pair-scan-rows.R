# What a scan's row carries beside its statistics: the items of the set
# that are in close pairs and how many clusters they form, the set's
# description; which sets the null cannot test; and the order of the rows.

# For the members of the tested sets, sorted by set and position, and the
# close flag of each neighbouring pair of members (TRUE only within a set):
# per set, the names of its items in close pairs (item_labels_or_ids(),
# along the line) and its number of clusters (runs of close pairs). One
# pass over all sets.
set_genes <- function(set, position, close, population, sets) {
  m <- length(set)
  if (m < 2L) {
    return(list(genes = rep(list(character(0)), sets), clusters = integer(sets)))
  }
  in_pair <- c(close, FALSE) | c(FALSE, close)
  opens <- close & !c(FALSE, close[-length(close)])
  clusters <- tabulate(set[-m][opens], sets)
  genes <- split(item_labels_or_ids(position[in_pair], population),
                 factor(set[in_pair], levels = seq_len(sets)))
  list(genes = unname(genes), clusters = clusters)
}

# The scan's rows finished: the genes, clusters and description columns;
# sets the null cannot test (expected 0: no pair possible) given p = NA and
# left out of the adjustment; rows ordered by p, then z (larger first),
# then set name. Records `untestable` and the scan's totals, for the
# headers of its subsets.
scan_rows <- function(result, set, position, close, population, description, adjust) {
  details <- set_genes(set, position, close, population, nrow(result))
  untestable <- result$expected == 0
  result$p_value[untestable] <- NA_real_
  result$p_adjusted <- stats::p.adjust(result$p_value, method = adjust)
  after <- function(frame, column, name, value) {
    at <- match(column, names(frame))
    frame[[name]] <- value
    frame[c(names(frame)[seq_len(at)], name, setdiff(names(frame)[-seq_len(at)], name))]
  }
  if (!is.null(description)) result <- after(result, "set", "description", description)
  result <- after(result, "observed", "clusters", details$clusters)
  result$genes <- details$genes
  result <- result[order(result$p_value, -result$z, result$set, method = "radix",
                         na.last = TRUE), , drop = FALSE]
  row.names(result) <- NULL
  attr(result, "untestable") <- sum(untestable)
  attr(result, "totals") <- c(sets = nrow(result),
                              significant = sum(result$p_adjusted < 0.05, na.rm = TRUE))
  result
}
