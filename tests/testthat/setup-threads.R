# The engine's threads in the tests: two at most, whatever the machine has,
# unless a test sets its own.
options(quorvel.threads = 2L)
