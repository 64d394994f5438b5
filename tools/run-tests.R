# Runs the testthat suite against the installed package and ends with one
# line of totals. Exits non-zero on any failure or error.
library(testthat)
library(Quorvel)

results <- as.data.frame(test_dir("tests/testthat", package = "Quorvel",
                                  load_package = "installed", reporter = "summary",
                                  stop_on_failure = FALSE))
failed <- sum(results$failed) + sum(results$error)
passed <- sum(results$nb) - sum(results$failed) - sum(results$skipped)
cat(sprintf("%d passed, %d failed, %d skipped\n", passed, failed, sum(results$skipped)))
quit(status = if (failed > 0) 1 else 0)
