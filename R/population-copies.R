# Which items of a population are copies (identical group, start and end),
# as new_population() counts them; what tests and scans do with copies is
# in copies.R.

# Each position's first item with the same group, start and end: itself for
# an item without copies. Copies are neighbours in the population's order.
copy_groups <- function(population) {
  n <- population$size
  same <- population$group[-1L] == population$group[-n] &
    population$start[-1L] == population$start[-n] &
    population$end[-1L] == population$end[-n]
  first <- seq_len(n)
  new_run <- c(TRUE, !same)
  first[] <- which(new_run)[cumsum(new_run)]
  first
}

# How many items share their group, start and end with another item.
count_copies <- function(population) {
  if (population$size < 2L) return(0L)
  first <- copy_groups(population)
  sum(tabulate(first, population$size)[first] > 1L)
}
