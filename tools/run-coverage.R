# Line coverage of the R code and of the C++ code that the R tests run
# (covr, gcov), over the whole testthat suite. Prints the overall figure,
# the R and C++ figures and the per-file table, and writes
# build/coverage.rds. Run from the package root: Rscript tools/run-coverage.R
library(covr)
# covr compiles at -O0 by default; the exact programmes then run the suite
# four times slower than at -O2, for the same lines reached.
options(covr.flags = sub("-O0", "-O2", getOption("covr.flags"), fixed = TRUE))
coverage <- package_coverage(".", type = "tests", quiet = TRUE, clean = TRUE)
saveRDS(coverage, file.path("build", "coverage.rds"))
lines <- tally_coverage(coverage, by = "line")
lines$language <- ifelse(grepl("^src/", lines$filename), "C++", "R")
percent <- function(on) 100 * mean(on$value > 0)
by_file <- aggregate(list(coverage = lines$value > 0),
                     list(file = lines$filename), function(hit) round(100 * mean(hit), 1))
print(by_file[order(by_file$coverage), ], row.names = FALSE)
cat(sprintf("Coverage: %.1f%% overall (R %.1f%%, C++ %.1f%%), %d lines\n",
            percent(lines), percent(lines[lines$language == "R", ]),
            percent(lines[lines$language == "C++", ]), nrow(lines)))
