# From a scan null's frequency tables to each set's null mean, sd and tail
# counts.

# Mean, sd and the tail frequencies at each set's observed count, from the
# profiles' frequencies; `profile` and `observed` have one entry per set.
# All sums are of whole numbers, exact in doubles, so a set's figures do not
# depend on the other profiles in the vector.
null_summaries <- function(frequencies, plan, replicates, profile, observed) {
  width <- plan$width
  offset <- plan$offset
  which_profile <- rep.int(seq_along(width), width)
  value <- sequence(width) - 1
  total <- as.vector(rowsum(value * frequencies, which_profile, reorder = TRUE))
  mean <- total / replicates
  deviation <- value - mean[which_profile]
  spread <- as.vector(rowsum(frequencies * deviation^2, which_profile, reorder = TRUE))
  sd <- if (replicates < 2) {
    rep(NA_real_, length(width))
  } else {
    sqrt(spread / (replicates - 1))
  }
  below <- c(0, cumsum(frequencies))
  start <- offset[profile]
  # at_most[i]: replicates with a count <= observed; at_least: >= observed.
  at_most <- below[start + observed + 2L] - below[start + 1L]
  at_least <- replicates - (below[start + observed + 1L] - below[start + 1L])
  list(mean = mean[profile], sd = sd[profile], at_most = at_most, at_least = at_least)
}
