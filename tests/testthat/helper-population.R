# The edge population as the user-facing functions take it: one entry per
# item, without the unused leading entry of the raw seeded resampler.
edge_as_user <- function() {
  edge <- edge_population()
  data.frame(group = edge$group[-1], start = edge$start[-1], end = edge$end[-1])
}
