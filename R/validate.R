# Argument checks shared by the user-facing functions, and the conditions
# they raise. Each error is one sentence that names the argument, says what
# was wrong and what was given; it has class `quorvel_error` (and a subclass
# for its kind) and carries the call the user typed. That call is taken
# once, by the exported function or S3 method the user called (sys.call(),
# or generic_call() for a method), and passed down as `call` to every helper
# that raises. The check_*() validators default to their caller's frame, as
# rlang's `call = caller_env()` does; the other helpers take it explicitly.

int_max <- .Machine$integer.max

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

# The call of a frame given as an environment (as rlang's `caller_env()`
# gives one), or the call itself.
as_call <- function(call) {
  if (!is.environment(call)) return(call)
  for (i in rev(seq_len(sys.nframe()))) {
    if (identical(sys.frame(i), call)) return(sys.call(i))
  }
  NULL
}

# Raises an error of class c("quorvel_error_<kind>", "quorvel_error", ...).
# Kinds: "argument" (a bad argument value), "population" (the population
# could not be built or read), "items" (a set that can't be tested),
# "build" (sets from another genome build than the population's),
# "memory" (R could not allocate what a call needs), "dependency" (an
# optional package a call needs is not installed). `call` is the call to
# report, or the frame whose call it is: each user-facing function takes its
# own call once and passes it down to the helpers that raise.
abort <- function(..., kind = "argument", call = NULL) {
  condition <- structure(
    class = c(paste0("quorvel_error_", kind), "quorvel_error", "error", "condition"),
    list(message = paste0(...), call = as_call(call))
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
                         list(message = paste0(..., "\n"), call = as_call(call)))
  message(condition)
}

# A warning of class `quorvel_warning`, with the user's call.
warn <- function(..., call = NULL) {
  condition <- structure(class = c("quorvel_warning", "warning", "condition"),
                         list(message = paste0(...), call = as_call(call)))
  warning(condition)
}

with_article <- function(noun) {
  paste(if (grepl("^[aeiou]", noun)) "an" else "a", noun)
}

# A value as R users name it, for error messages: "an integer vector of
# length 3", "a function", "a data frame with 2 rows", or the value itself
# when it is a single number or string.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (is.data.frame(x)) {
    return(sprintf("a data frame with %d row%s", nrow(x), if (nrow(x) == 1L) "" else "s"))
  }
  if (is.matrix(x)) return(sprintf("a matrix with %d rows and %d columns", nrow(x), ncol(x)))
  if (is.factor(x)) return(sprintf("a factor of length %d", length(x)))
  if (is.atomic(x) && !is.object(x) && length(x) == 1L) {
    if (is.character(x) && !is.na(x)) return(encodeString(x, quote = "\""))
    return(format(x))
  }
  if (is.list(x) && !is.object(x)) return(sprintf("a list of length %d", length(x)))
  if (is.atomic(x) && !is.object(x)) {
    type <- switch(typeof(x), double = "numeric", typeof(x))
    return(sprintf("%s vector of length %d", with_article(type), length(x)))
  }
  sprintf("an object of class %s", encodeString(class(x)[1], quote = "\""))
}

# Names in backticks, comma-separated, for messages.
backticked <- function(x) paste0("`", x, "`", collapse = ", ")

# Up to `n` values, quoted, with "..." when there are more.
first_few <- function(x, n = 3L) {
  shown <- paste(encodeString(as.character(utils::head(x, n)), quote = "\""), collapse = ", ")
  if (length(x) > n) paste0(shown, ", ...") else shown
}

# A single whole number between `min` and `max`, returned as integer.
# `max_label` says what the upper bound is, for the message. A missing
# argument passed on from the caller is an argument error too.
check_count <- function(x, name, min = -int_max, max = int_max, max_label = NULL,
                        call = parent.frame()) {
  if (missing(x)) abort("`", name, "` is missing; give a single whole number.", call = call)
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != trunc(x)) {
    abort("`", name, "` must be a single whole number, not ", describe(x), ".", call = call)
  }
  if (x < min || x > max) {
    upper <- if (is.null(max_label)) format(max) else sprintf("%s (%s)", max_label, format(max))
    range <- if (max == int_max && min > -int_max) sprintf("at least %s", format(min))
             else sprintf("between %s and %s", format(min), upper)
    abort("`", name, "` must be ", range, ", not ", format(x), ".", call = call)
  }
  as.integer(x)
}

# A user's seed: any non-zero whole number in the 32-bit range. Seeds s and
# -s fill the generator's table alike, and only a negative seed makes the
# library reseed, so every seed is handed on as -|s|.
check_seed <- function(seed, call = parent.frame()) {
  if (is.null(seed)) return(NULL)
  seed <- check_count(seed, "seed", call = call)
  if (seed == 0L) {
    abort("`seed` must be a non-zero whole number, not 0.", call = call)
  }
  seed
}

check_no_missing <- function(x, name, where = "position", call = parent.frame()) {
  missing_at <- which(is.na(x))
  if (length(missing_at) > 0L) {
    abort("`", name, "` must not contain missing values; found ", length(missing_at),
          ", the first at ", where, " ", missing_at[1], ".", call = call)
  }
}

# One of `choices`, matched partially as match.arg() does; the default
# (the whole vector of choices) gives the first.
check_choice <- function(x, name, choices, call = parent.frame()) {
  if (identical(x, choices)) return(choices[1])
  if (is.character(x) && length(x) == 1L && !is.na(x) && nzchar(x)) {
    hit <- pmatch(x, choices)
    if (!is.na(hit)) return(choices[hit])
  }
  abort("`", name, "` must be one of ", paste0("\"", choices, "\"", collapse = ", "),
        ", not ", describe(x), ".", call = call)
}

check_flag <- function(x, name, call = parent.frame()) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort("`", name, "` must be TRUE or FALSE, not ", describe(x), ".", call = call)
  }
  x
}

# Evaluates `expr`, turning R's failure to allocate memory into a classed
# error that says what the memory was for (`what`, e.g. "the counts of
# 2147483647 replicates") and, when known, how much was asked (`bytes`).
# Other errors pass through unchanged.
with_allocation_check <- function(expr, what, bytes = NULL, call = NULL) {
  withCallingHandlers(expr, error = function(e) {
    text <- conditionMessage(e)
    allocation <- "cannot allocate|could not allocate|vector memory (exhausted|limit)"
    if (!grepl(allocation, text)) return()
    size <- if (!is.null(bytes)) format_bytes(bytes) else {
      given <- regmatches(text, regexpr("[0-9.]+ [KMGTP]?b", text))
      if (length(given)) given else "more memory than is free"
    }
    abort("Can't allocate ", size, " for ", what, "; R reports: ", trimws(text),
          ". Ask for less, or run on a machine with more memory.", kind = "memory",
          call = call)
  })
}

# A size in bytes as R reports sizes: "512 bytes", "8.0 Gb".
format_bytes <- function(bytes) {
  if (bytes < 1024) return(sprintf("%.0f bytes", bytes))
  units <- c("Kb", "Mb", "Gb", "Tb", "Pb")
  power <- min(floor(log(bytes, 1024)), length(units))
  sprintf("%.1f %s", bytes / 1024^power, units[power])
}

# An optional package, or a classed error saying what needs it and naming
# its Debian package: "`go_sets()` needs the package GO.db; install it ...".
need_package <- function(package, debian, needed_by, call = parent.frame()) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort(needed_by, " needs the package ", package, "; install it (Debian: `", debian,
          "`, or `BiocManager::install(\"", package, "\")`).", kind = "dependency", call = call)
  }
  invisible(TRUE)
}
