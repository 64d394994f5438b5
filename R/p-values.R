# The p-value rule and the z-score, one for pair_test() and pair_scan():
# from resampled frequencies with the +1 correction, or from exact tail
# probabilities, floored at the smallest positive (normal) double; a
# resampled null's spread; and the label a null is named by.

# The p-value of an alternative from the two tails: P(count >= observed)
# (`upper`) and P(count <= observed) (`lower`); two-sided is twice the
# smaller, at most 1.
p_from_tails <- function(upper, lower, alternative) {
  switch(alternative,
         greater = upper,
         less = lower,
         two.sided = pmin(1, 2 * pmin(upper, lower)))
}

# Resampled: `at_least` and `at_most` replicates out of `replicates` gave a
# count at least / at most the observed one; (1 + those) / (1 + replicates).
p_resampled <- function(at_least, at_most, replicates, alternative) {
  p_from_tails((1 + at_least) / (1 + replicates), (1 + at_most) / (1 + replicates),
               alternative)
}

# By that rule no resampled p-value goes below 1 / (1 + replicates).
smallest_resampled_p <- function(replicates) 1 / (1 + replicates)

# The floor of an alternative's resampled p-value (two-sided doubles it),
# with room for its rounding: a p-value at or below it is a bound.
resampled_floor <- function(replicates, alternative) {
  smallest_resampled_p(replicates) * (if (alternative == "two.sided") 2 else 1) * (1 + 1e-12)
}

# The fewest replicates whose smallest p-value lies strictly below
# `threshold`: 1 / (1 + r) < t exactly when r > 1 / t - 1. The 1e-6 keeps a
# whole 1 / t (20 sets per 1 at 0.05) whole despite its rounding.
replicates_below <- function(threshold) floor(1 / threshold + 1e-6)

# Replicates when the caller gives none.
default_replicates <- 9999L

# The level the prints count adjusted p-values against.
significance_level <- 0.05

# Replicates for the sets of a scan of `tested` sets that the work budget
# sends to resampling, when the caller gave none: enough that a set at the
# bound of the +1 rule can still pass the level after a correction for all
# the sets (the bound times `tested` below the level), and never fewer than
# the default.
budget_replicates <- function(tested) {
  as.integer(max(default_replicates, replicates_below(significance_level / max(tested, 1))))
}

# log10 of the p-value of an alternative from the log10 tails, which keep
# their digits below the smallest double.
log10_p_from_tails <- function(log10_upper, log10_lower, alternative) {
  switch(alternative,
         greater = log10_upper,
         less = log10_lower,
         two.sided = pmin(0, log10(2) + pmin(log10_upper, log10_lower)))
}

# Exact: the p-value, its log10 (from `log10_upper` and `log10_lower` when
# the null gives them, which hold p-values below any double), and whether
# the p-value lay below .Machine$double.xmin, in which case `p` holds that
# bound (never a bare 0) and `log10_p` the value itself.
p_exact <- function(upper, lower, alternative, log10_upper = log10(upper),
                    log10_lower = log10(lower)) {
  p <- p_from_tails(upper, lower, alternative)
  log10_p <- log10_p_from_tails(log10_upper, log10_lower, alternative)
  floored <- !is.na(p) & p < .Machine$double.xmin
  p[floored] <- .Machine$double.xmin
  log10_p[is.na(p)] <- NA_real_
  list(p = p, floored = floored, log10_p = log10_p)
}

# A p-value for a print, from its log10 below 1e-300 (where a double has
# lost digits or holds only a bound): "3.05e-329".
format_log10_p <- function(p, log10_p = log10(p), digits = 3) {
  deep <- !is.na(log10_p) & is.finite(log10_p) & log10_p < -300
  out <- format(p, digits = digits)
  if (any(deep)) {
    exponent <- floor(log10_p[deep])
    mantissa <- 10^(log10_p[deep] - exponent)
    # 9.995 rounds up to the next power of ten.
    up <- round(mantissa, digits - 1L) >= 10
    exponent[up] <- exponent[up] + 1
    mantissa[up] <- mantissa[up] / 10
    out[deep] <- sprintf("%se%d", formatC(mantissa, digits = digits - 1L, format = "f"),
                         as.integer(exponent))
  }
  out
}

# The exact null sd, 0 where the null has one value. A set is one of its
# null's sets, so that value is the observed count, and both tails hold all
# the mass; the sd found from the moments is then rounding alone (a few
# 1e-7 for a mean of 10), not spread.
exact_null_sd <- function(sd, upper, lower) {
  sd[!is.na(upper) & !is.na(lower) & pmin(upper, lower) >= 1 - 1e-12] <- 0
  sd
}

# The observed count in null standard deviations from the null mean; NA
# where the null has no spread.
z_score <- function(observed, mean, sd) {
  ifelse(is.na(sd) | sd == 0, NA_real_, (observed - mean) / sd)
}

# "2 p-values lie below the smallest positive double ...", for prints.
floor_note <- function(count, column = "p_value") {
  sprintf("%s below the smallest positive double (%s): `%s` holds that bound, `log10_p` %s",
          if (count == 1L) "1 p-value lies" else sprintf("%d p-values lie", count),
          format(.Machine$double.xmin, digits = 2), column,
          if (count == 1L) "its digits" else "their digits")
}

# How a print names a null; `regions` names the region null's regions
# ("10 Mb windows", "3 ranges": region_label()).
null_label <- function(null_type, regions = NULL) {
  switch(null_type, population = "sets from the whole population",
         group = "the set's count on every group kept",
         region = paste0("region (", if (is.null(regions)) "regions" else regions, ")"))
}

# How often each count occurs in the null (entry c + 1 for count c), with
# its mean and sd, taken in blocks so that no full-length copy of a long
# null is made.
null_spread <- function(null) {
  n <- length(null)
  frequencies <- numeric(0)
  block <- 4194304
  for (from in seq(1, n, by = block)) {
    part <- null[from:min(n, from + block - 1)]
    counted <- tabulate(part + 1L, nbins = max(part) + 1L)
    length(frequencies) <- max(length(frequencies), length(counted))
    frequencies[is.na(frequencies)] <- 0
    frequencies[seq_along(counted)] <- frequencies[seq_along(counted)] + counted
  }
  values <- seq_along(frequencies) - 1
  mean <- sum(values * frequencies) / n
  sd <- if (n < 2) NA_real_ else sqrt(sum(frequencies * (values - mean)^2) / (n - 1))
  list(frequencies = frequencies, mean = mean, sd = sd)
}

# An exact largest-cluster p-value of 0 is a tail below the smallest double
# (the set's own cluster makes it positive): it is held as that bound, as
# p.value holds the pair count's, and printed as "< 2.2e-308".
largest_p_bound <- function(p) {
  p[!is.na(p) & p == 0] <- .Machine$double.xmin
  p
}
