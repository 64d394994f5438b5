# The p-value rule and the z-score, one for pair_test() and pair_scan():
# from resampled frequencies with the +1 correction, or from exact tail
# probabilities, floored at the smallest positive (normal) double.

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

# Exact: the p-value and whether it lay below .Machine$double.xmin, in which
# case it is reported as that bound (it is never a bare 0).
p_exact <- function(upper, lower, alternative) {
  p <- p_from_tails(upper, lower, alternative)
  floored <- !is.na(p) & p < .Machine$double.xmin
  p[floored] <- .Machine$double.xmin
  list(p = p, floored = floored)
}

# The observed count in null standard deviations from the null mean; NA
# where the null has no spread.
z_score <- function(observed, mean, sd) {
  ifelse(is.na(sd) | sd == 0, NA_real_, (observed - mean) / sd)
}

# "p-values below 2.2e-308 are reported as that bound", for prints.
floor_note <- function(count) {
  sprintf("%s below the smallest positive double (%s) %s reported as that bound",
          if (count == 1L) "the p-value lies" else sprintf("%d p-values lie", count),
          format(.Machine$double.xmin, digits = 2),
          if (count == 1L) "and is" else "and are")
}
