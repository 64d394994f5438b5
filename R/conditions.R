# The package's classed conditions: errors, messages and warnings. Each
# error has class `quorvel_error` (and a subclass for its kind) and carries
# the call the user typed. That call is taken once, by the exported
# function or S3 method the user called (sys.call(), or generic_call() for
# a method), and passed down as `call` to every helper that raises.

# The call of an S3 method as the user typed it: the generic's name in
# place of the method's, `plot(test, which = "x")` where sys.call() in
# plot.pair_test() gives `plot.pair_test(test, which = "x")`.
generic_call <- function(call, generic) {
  if (is.call(call) && is.name(call[[1L]]) &&
      startsWith(as.character(call[[1L]]), paste0(generic, "."))) {
    call[[1L]] <- as.name(generic)
  }
  call
}

# Raises an error of class c("quorvel_error_<kind>", "quorvel_error", ...).
# Kinds: "argument" (a bad argument value), "population" (the population
# could not be built or read), "items" (a set that can't be tested),
# "build" (sets from another genome build than the population's),
# "memory" (R could not allocate what a call needs), "dependency" (an
# optional package a call needs is not installed), "file" (a file could
# not be opened, read or written). Several kinds give one class each, the
# first the most specific: a BED file that can't be opened is
# c("file", "population"). `call` is the call to
# report: each user-facing function takes its own call once and passes it
# down to the helpers that raise.
abort <- function(..., kind = "argument", call = NULL) {
  condition <- structure(
    class = c(paste0("quorvel_error_", kind), "quorvel_error", "error", "condition"),
    list(message = paste0(...), call = call)
  )
  stop(condition)
}

# A message of class `quorvel_message` (and `quorvel_message_<kind>` when a
# kind is given), with the user's call, for what the user should know but
# that is not wrong: suppressMessages() silences it.
inform <- function(..., kind = NULL, call = NULL) {
  classes <- c(if (!is.null(kind)) paste0("quorvel_message_", kind), "quorvel_message",
               "message", "condition")
  condition <- structure(class = classes,
                         list(message = paste0(..., "\n"), call = call))
  message(condition)
}

# A warning of class `quorvel_warning`, with the user's call.
warn <- function(..., call = NULL) {
  condition <- structure(class = c("quorvel_warning", "warning", "condition"),
                         list(message = paste0(...), call = call))
  warning(condition)
}
