# The engine's threads in the tests: two at most, whatever the machine has,
# unless a test sets its own; the option is restored when the tests end.
withr::local_options(list(quorvel.threads = 2L), .local_envir = testthat::teardown_env())
