# The edge population as the user-facing functions take it: one row per
# item, without the unused leading entry of the raw seeded resampler. The
# last two items sit at both ends of the coordinate range (the raw fixture
# puts them at -2^31 + 1 and 2^31 - 1, which a population refuses).
edge_as_user <- function() {
  edge <- edge_population()
  frame <- data.frame(group = edge$group[-1], start = edge$start[-1], end = edge$end[-1])
  frame[12, c("start", "end")] <- 0L
  frame
}

# A small population with ids, in no particular row order: two groups,
# items 10 apart and 5 long.
shuffled_population <- function(seed = 1) {
  frame <- data.frame(chr = rep(c("chr2", "chr10"), each = 6),
                      start = rep(seq(0L, by = 15L, length.out = 6), 2),
                      gene = paste0("g", 1:12))
  frame$end <- frame$start + 5L
  set.seed(seed)
  frame[sample(nrow(frame)), ]
}

# Nine items on two groups, for a gap limit of 10. On group a the second
# item's long end reaches two items on, so whether the first and third are
# a close pair depends on whether the second was drawn.
tiny_frame <- function() {
  data.frame(group = c(rep("a", 5), rep("b", 4)),
             start = c(0, 10, 12, 30, 100, 0, 8, 16, 200),
             end = c(5, 40, 20, 35, 105, 5, 13, 21, 210))
}
tiny_population <- function() as_population(tiny_frame())
