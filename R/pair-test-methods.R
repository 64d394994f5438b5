# What a test shows: print, summary and data-frame methods.

# Every line a print writes is at most this many characters: longer text
# is broken at spaces, its later lines indented two more.
print_width <- 100L

# Writes each text on lines of at most print_width characters, after `indent`.
cat_lines <- function(text, indent = "") {
  for (one in text) {
    lines <- if (nchar(indent) + nchar(one) <= print_width) paste0(indent, one) else {
      strwrap(one, width = print_width + 1L, indent = nchar(indent),
              exdent = nchar(indent) + 2L)
    }
    cat(lines, sep = "\n")
  }
}

# Whether resampled one-sided p-values (a cluster's) lie at the +1 rule's
# floor, 1 / (1 + replicates): no replicate reached the observed figure,
# and the p-value lies somewhere below that bound.
at_resampled_floor <- function(p, replicates) {
  !is.na(p) & !is.na(replicates) & p <= smallest_resampled_p(replicates) * (1 + 1e-9)
}

# "< 1e-04 (the smallest a resampled p-value can be with 9999 replicates)".
resampled_floor_text <- function(p, replicates, big_mark = "") {
  sprintf("< %s (the smallest a resampled p-value can be with %s replicates)",
          format(p, digits = 2), format(replicates, big.mark = big_mark))
}

resampled_floor_hint <- function(what = "the set") {
  sprintf(paste("raise `replicates` to go lower, or run %s exact (`method = \"exact\"`;",
                "raise `options(quorvel.exact_budget = )` if %s past the work budget)"),
          what, if (what == "the set") "it is" else "they are")
}

# The p-value of a test as its prints give it: the replicates' bound when a
# resampled one reached it, else its figure, from log10_p below 1e-300.
test_p_text <- function(p, log10_p, floored, null_method, replicates, digits = 3) {
  if (isTRUE(floored) && identical(null_method, "resample")) {
    return(resampled_floor_text(p, replicates))
  }
  format_log10_p(p, if (is.null(log10_p)) log10(p) else log10_p, digits = digits)
}

#' @rdname pair_test
#' @param x,object A `pair_test` result.
#' @param ... Passed on to the default methods.
#' @export
print.pair_test <- function(x, ...) {
  resampled_floor <- isTRUE(x$p_floored) && identical(x$null_method, "resample")
  # print.htest shows a p-value below the machine epsilon as "< 2.2e-16" (an
  # exact one is known far below that) and one at the replicates' floor as
  # a bare figure: both get a line of their own instead.
  exact_deep <- identical(x$null_method, "exact") && isTRUE(x$p.value < .Machine$double.eps)
  shown <- x
  if (resampled_floor || exact_deep) shown$p.value <- NULL
  class(shown) <- "htest"
  print(shown, ...)
  if (exact_deep) {
    cat_lines(sprintf("exact p-value: %s", test_p_text(x$p.value, x$log10_p, x$p_floored,
                                                        x$null_method, x$replicates)))
  }
  if (resampled_floor) {
    cat_lines(paste0("p-value ", resampled_floor_text(x$p.value, x$replicates)))
    cat_lines(resampled_floor_hint(), "  ")
  }
  cat_lines(sprintf("z-score: %s, %s, null: %s", format(x$z, digits = 4), made_by(x),
                    null_label(x$null_type, x$null_regions)))
  if (isTRUE(x$p_floored) && !resampled_floor) cat_lines(floor_note(1L, "p.value"))
  cat_lines(reading_notes(x$matched_key, x$copy_pairs))
  if (is.na(x$p.value)) cat("untestable: no close pair is possible under the null\n")
  if (!is.null(x$largest_cluster_p)) {
    resampled <- !identical(x$null_method, "exact")
    p <- x$largest_cluster_p
    cat_lines(sprintf("largest cluster: %d items, p-value %s (%s: a cluster at least this large)",
                      as.integer(x$largest_cluster),
                      if (resampled && at_resampled_floor(p, x$replicates)) {
                        paste("<", format(p, digits = 2))
                      } else if (!resampled && p <= .Machine$double.xmin) {
                        paste("<", format(.Machine$double.xmin, digits = 2))
                      } else format(p, digits = 4),
                      if (resampled) "resampled" else "exact"))
  }
  clusters <- clusters_text(x$clusters)
  cat_lines(clusters[1L])
  cat_lines(clusters[-1L], "  ")
  cat("\n")
  invisible(x)
}

# How many clusters a print lists one by one; past that it gives the table
# of their sizes and the largest few.
clusters_listed <- 10L

# "clusters: 4, of 9, 11, 9, 9 items"; for many clusters, how many there
# are of each size, then the three largest with their group and ends.
clusters_text <- function(clusters) {
  n <- nrow(clusters)
  if (n == 0L) return("clusters: 0, of no items")
  if (n <= clusters_listed) {
    return(sprintf("clusters: %d, of %s items", n, paste(clusters$items, collapse = ", ")))
  }
  largest <- utils::head(order(-clusters$items, clusters$cluster), 3L)
  ends <- vapply(strsplit(as.character(clusters$ids[largest]), ", ", fixed = TRUE),
                 function(ids) paste(ids[1L], "to", ids[length(ids)]), "")
  c(sprintf("clusters: %s, by size: %s", format(n, big.mark = ","),
            cluster_sizes_text(clusters$items)),
    sprintf("the largest: %s",
            paste(sprintf("%d items on %s, %s", clusters$items[largest],
                          as.character(clusters$group[largest]), ends), collapse = "; ")))
}

# "180 of 2 items, 25 of 3, 1 of 7": the clusters of each size, smallest first.
cluster_sizes_text <- function(items) {
  counts <- table(items)
  shown <- sprintf("%s of %s", format(as.vector(counts), big.mark = ",", trim = TRUE),
                   names(counts))
  shown[1L] <- paste(shown[1L], "items")
  paste(shown, collapse = ", ")
}

# How a test's null was made, for prints.
made_by <- function(x) {
  if (identical(x$null_method, "exact")) return("from the exact null distribution")
  sprintf("from %d replicates (seed %d)", x$replicates, x$seed)
}

#' @rdname pair_test
#' @export
summary.pair_test <- function(object, ...) {
  if (identical(object$null_method, "exact")) {
    shown <- object$null_distribution
    counts <- as.character(shown$count)
    top <- length(counts)
    if (isTRUE(attr(shown, "lumped"))) counts[top] <- paste0(counts[top], "+")
    spread <- list(frequencies = shown$probability,
                   mean = object$estimate[["mean of null counts"]], sd = object$null_sd)
  } else {
    spread <- null_spread(object$null)
    counts <- seq_along(spread$frequencies) - 1
  }
  summary <- structure(
    list(observed = unname(object$statistic),
         expected = unname(object$estimate[["expected pairs"]]),
         null = stats::setNames(spread$frequencies, counts), null_mean = spread$mean,
         null_method = object$null_method, p_floored = object$p_floored,
         null_sd = spread$sd, z = object$z, p.value = object$p.value,
         log10_p = object$log10_p, alternative = object$alternative,
         replicates = object$replicates, null_type = object$null_type, seed = object$seed,
         clusters = object$clusters),
    class = "summary.pair_test"
  )
  summary$null_regions <- object$null_regions
  summary
}

# A null of more counts than this is summarised by its quantiles.
null_counts_listed <- 40L

#' @export
print.summary.pair_test <- function(x, ...) {
  exact <- identical(x$null_method, "exact")
  cat("Close same-group neighbouring pairs\n")
  cat(sprintf("  observed: %d, expected: %s\n", x$observed, format(x$expected, digits = 4)))
  null <- x$null
  if (!exact) {
    # Counts no replicate reached below the smallest one are left out.
    null <- null[seq.int(max(1L, which(null > 0)[1L]), length(null))]
  }
  listed <- length(null) <= null_counts_listed
  cat_lines(sprintf("null (%s, %s), %s:",
                    if (exact) "exact" else sprintf("%d replicates, seed %d", x$replicates, x$seed),
                    null_label(x$null_type, x$null_regions),
                    if (!listed) "its quantiles"
                    else if (exact) "counts and their probabilities" else "counts and how often"),
            "  ")
  if (listed) print(null) else cat_lines(null_quantiles_text(null), "    ")
  cat(sprintf("  null mean: %s, sd: %s, z-score: %s\n", format(x$null_mean, digits = 4),
              format(x$null_sd, digits = 4), format(x$z, digits = 4)))
  resampled_floor <- isTRUE(x$p_floored) && identical(x$null_method, "resample")
  cat_lines(sprintf("p-value (%s)%s%s", x$alternative, if (resampled_floor) " " else ": ",
                    test_p_text(x$p.value, x$log10_p, x$p_floored, x$null_method,
                                x$replicates, digits = 4)), "  ")
  if (resampled_floor) cat_lines(resampled_floor_hint(), "    ")
  if (isTRUE(x$p_floored) && !resampled_floor) cat_lines(floor_note(1L, "p.value"), "  ")
  n <- nrow(x$clusters)
  if (n) {
    if (n > clusters_listed) {
      cat_lines(sprintf("clusters: %s, by size: %s; the %d largest:", format(n, big.mark = ","),
                        cluster_sizes_text(x$clusters$items), clusters_listed), "  ")
    } else {
      cat("  clusters:\n")
    }
    print(clusters_display(x$clusters, x$null_method, x$replicates), row.names = FALSE)
  }
  invisible(x)
}

# "0: 1%, 25%: 240, 50%: 262, 75%: 280, 100%: 301": the null's counts at
# its quartiles (the smallest count whose cumulative share reaches each).
null_quantiles_text <- function(null) {
  counts <- names(null)
  share <- cumsum(null) / sum(null)
  at <- c(0, 0.25, 0.5, 0.75, 1)
  found <- vapply(at, function(q) {
    if (q == 0) return(which(null > 0)[1L])
    which(share >= q - 1e-12)[1L]
  }, 1L)
  paste(sprintf("%s: %s", c("smallest", "25%", "50%", "75%", "largest"), counts[found]),
        collapse = ", ")
}

# The clusters as the summary lists them: the largest first when there are
# many, ids cut to a line's worth, and a resampled p-value at the
# replicates' floor given as that bound.
clusters_display <- function(clusters, null_method, replicates) {
  if (nrow(clusters) > clusters_listed) {
    clusters <- clusters[utils::head(order(-clusters$items, clusters$cluster),
                                     clusters_listed), , drop = FALSE]
  }
  clusters$ids <- short_ids(as.character(clusters$ids))
  if (!is.null(clusters$p_value)) {
    floored <- identical(null_method, "resample") & at_resampled_floor(clusters$p_value,
                                                                        replicates)
    shown <- format(clusters$p_value, digits = 4)
    shown[floored] <- paste("<", format(clusters$p_value[floored], digits = 2))
    if (any(floored)) clusters$p_value <- shown
  }
  clusters
}

# Ids joined by ", ", cut to `width` characters: the first ones that fit,
# then "... (9 in all)".
short_ids <- function(ids, width = 60L) {
  vapply(ids, function(one) {
    if (is.na(one) || nchar(one) <= width) return(one)
    parts <- strsplit(one, ", ", fixed = TRUE)[[1]]
    suffix <- sprintf(", ... (%d in all)", length(parts))
    kept <- cumsum(nchar(parts) + 2L) - 2L + nchar(suffix) <= width
    paste0(paste(parts[kept | seq_along(parts) == 1L], collapse = ", "), suffix)
  }, "", USE.NAMES = FALSE)
}

#' @rdname pair_test
#' @param row.names,optional Ignored; present for the generic.
#' @export
as.data.frame.pair_test <- function(x, row.names = NULL, optional = FALSE, ...) {
  data.frame(observed = unname(x$statistic),
             expected = unname(x$estimate[["expected pairs"]]),
             null_mean = unname(x$estimate[["mean of null counts"]]),
             null_sd = x$null_sd, z = x$z, p_value = x$p.value,
             alternative = x$alternative, null = x$null_type, method = x$null_method,
             replicates = x$replicates,
             set_size = unname(x$parameter[["set size"]]),
             gap_limit = unname(x$parameter[["gap limit"]]), clusters = nrow(x$clusters),
             seed = x$seed)
}
