# The scan's runs on groups, the null profiles its sets share and their
# exact expected counts, made in the engine, against plain-R models: rle()
# over the members, profiles keyed by a text label of their runs, and
# expected_count() per set and group.

# Twelve items on three groups: a tight cluster, items far apart, and a
# group of one.
profiles_population <- function() {
  as_population(data.frame(
    group = c(rep("a", 6), rep("b", 5), "c"),
    start = c(0, 10, 20, 30, 200, 210, 0, 1000, 2000, 3000, 4000, 0),
    end = c(5, 15, 25, 35, 205, 215, 5, 1005, 2005, 3005, 4005, 5)))
}

# Members (set, position) sorted by set and position, from a list of sets
# of positions.
as_members <- function(sets) {
  list(set = rep(seq_along(sets), lengths(sets)),
       position = as.integer(unlist(lapply(sets, sort), use.names = FALSE)))
}

model_runs <- function(set, position, population) {
  groups <- length(population$groups)
  runs <- rle((set - 1) * as.double(groups) + (population$group[position] - 1))
  runs <- data.frame(set = as.integer(runs$values %/% groups) + 1L,
                     group = as.integer(runs$values %% groups) + 1L, size = runs$lengths)
  runs[runs$size >= 2L, , drop = FALSE]
}

model_profiles <- function(set, position, size, population) {
  several <- model_runs(set, position, population)
  label <- character(length(size))
  code <- paste(several$group, several$size, sep = ":")
  joined <- vapply(split(code, several$set), paste, "", collapse = " ")
  label[as.integer(names(joined))] <- joined
  of_set <- match(label, unique(label))
  first <- match(seq_along(unique(label)), of_set)
  from_first <- several[several$set %in% first, , drop = FALSE]
  list(of_set = of_set, first = first,
       pairs = data.frame(profile = of_set[from_first$set], stratum = from_first$group,
                          size = from_first$size),
       runs = several)
}

profile_cases <- list(
  # Sets 1 and 4 have the same runs (three on a, two on b); set 2 has
  # three on a only; set 3 no run at all, as set 6; set 5 the sizes of set
  # 1 on other groups' order.
  mixed = list(c(1, 2, 3, 7, 8), c(1, 3, 5), c(1, 7, 12), c(2, 4, 6, 8, 9), c(1, 2, 7, 8, 9),
               c(12, 11)),
  # The first set has no run: the run-less profile is profile 1.
  runless_first = list(c(1, 7), c(1, 2), c(3, 4), c(5, 6), c(8, 12)),
  one_set = list(1:12),
  no_runs = list(c(1, 7, 12), c(2, 8))
)

test_that("runs and shared profiles are those of the plain-R model", {
  population <- profiles_population()
  for (name in names(profile_cases)) {
    members <- as_members(profile_cases[[name]])
    size <- lengths(profile_cases[[name]])
    expect_identical(Quorvel:::set_runs(members$set, members$position, population),
                     model_runs(members$set, members$position, population), label = name)
    expect_identical(Quorvel:::null_profiles(members$set, members$position, size, population,
                                             "group"),
                     model_profiles(members$set, members$position, size, population),
                     label = name)
  }
  # Runs are of consecutive members, sorted or not, and none of no members.
  expect_identical(Quorvel:::set_runs(c(1L, 1L, 2L, 1L, 1L), c(1L, 2L, 3L, 4L, 5L), population),
                   model_runs(c(1L, 1L, 2L, 1L, 1L), c(1L, 2L, 3L, 4L, 5L), population))
  expect_identical(Quorvel:::set_runs(integer(0), integer(0), population),
                   model_runs(integer(0), integer(0), population))
  # Members held as doubles: the same runs, numbered as the engine numbers them.
  members <- as_members(profile_cases$runless_first)
  expect_identical(Quorvel:::set_runs(as.double(members$set), as.double(members$position),
                                      population),
                   Quorvel:::set_runs(members$set, members$position, population))
})

test_that("expected counts are expected_count()'s, to the bit, under both nulls", {
  population <- profiles_population()
  for (gap in c(1, 10, 100, 5000)) {
    last <- Quorvel:::close_successor(population, gap)
    reach <- last - seq_len(population$size)
    for (name in names(profile_cases)) {
      members <- as_members(profile_cases[[name]])
      size <- lengths(profile_cases[[name]])
      label <- paste(name, gap)
      profiles <- Quorvel:::null_profiles(members$set, members$position, size, population,
                                          "population")
      by_size <- vapply(size, function(k) Quorvel:::expected_count(population$size, k, reach), 0)
      expect_identical(Quorvel:::scan_expected(profiles, size, population, last, "population"),
                       by_size, label = label)
      runs <- model_runs(members$set, members$position, population)
      by_group <- vapply(seq_along(size), function(s) {
        on <- runs[runs$set == s, , drop = FALSE]
        total <- 0
        for (r in seq_len(nrow(on))) {
          g <- on$group[r]
          items <- population$group_first[g] - 1L + seq_len(population$group_size[g])
          total <- total + Quorvel:::expected_count(population$group_size[g], on$size[r],
                                                    reach[items])
        }
        total
      }, 0)
      profiles <- Quorvel:::null_profiles(members$set, members$position, size, population,
                                          "group")
      expect_identical(Quorvel:::scan_expected(profiles, size, population, last, "group"),
                       by_group, label = label)
    }
  }
})

test_that("expected counts of many sizes over a large population are expected_count()'s", {
  # Sizes taken four at a time: a batch of four, a short one, and sizes
  # with no pair possible (k < 2) inside a batch.
  set.seed(11)
  frame <- data.frame(group = rep(1:3, c(900, 700, 400)),
                      start = c(sort(sample(1e7, 900)), sort(sample(1e7, 700)),
                                sort(sample(1e7, 400))))
  frame$end <- frame$start + 500
  population <- as_population(frame)
  last <- Quorvel:::close_successor(population, 40000)
  reach <- last - seq_len(population$size)
  sizes <- c(0L, 1L, 2L, 3L, 50L, 399L, 1000L, 1999L, 2000L)
  profiles <- list(pairs = data.frame(size = sizes), of_set = seq_along(sizes))
  expect_identical(Quorvel:::scan_expected(profiles, sizes, population, last, "population"),
                   vapply(sizes, function(k) Quorvel:::expected_count(population$size, k, reach),
                          0))
})
