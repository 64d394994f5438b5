# Argument checks shared by the user-facing functions, raising the
# conditions of conditions.R. Each error is one sentence that names the
# argument, says what was wrong and what was given. The check_*()
# validators default to their caller's call (sys.call(-1), as rlang's
# `call = caller_env()` names the caller); the other helpers take it
# explicitly.

int_max <- .Machine$integer.max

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
                        call = sys.call(-1)) {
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

# Gap limits go up to 2^53, the largest double below which every whole
# number is held exactly, so the limit a user writes is the limit used. A
# limit past every gap of the population counts every same-group
# neighbour; counted_gap_limit() (pair-closeness.R) caps it there before it
# reaches compiled code, and results report the user's limit.
gap_limit_max <- 2^53

# A number for a message: whole numbers in full ("9007199254740994", not
# "9.007199e+15"), others as format() writes them.
format_number <- function(x) {
  if (is.finite(x) && x == trunc(x) && abs(x) < 1e17) formatC(x, format = "f", digits = 0)
  else format(x)
}

# A gap limit: a whole number from 0 to 2^53 (`gap_limit_max`), returned as
# a double. With `several`, a vector of them, returned sorted without
# repeats (the limits of a profile). The values are checked before the
# length, so a bad value is refused alike alone or in a vector, by every
# function that takes a gap limit.
check_gap_limit <- function(x, name = "gap_limit", several = FALSE, call = sys.call(-1)) {
  if (missing(x)) abort("`", name, "` is missing; give a single whole number.", call = call)
  shape <- if (several) "a vector of whole numbers" else "a single whole number"
  if (!is.numeric(x) || is.object(x) || length(x) == 0L) {
    abort("`", name, "` must be ", shape, ", not ", describe(x), ".", call = call)
  }
  # `alone` for a single value, `among` for one of several.
  refuse <- function(bad, alone, among) {
    i <- bad[1L]
    value <- format_number(x[i])
    if (length(x) == 1L) abort("`", name, "` must be ", alone, ", not ", value, ".", call = call)
    abort("`", name, "` must ", among, "; found ", value, " at position ", i, ".", call = call)
  }
  bad <- which(is.na(x) | !is.finite(x) | x != trunc(x))
  if (length(bad)) refuse(bad, shape, "hold whole numbers")
  bad <- which(x < 0)
  if (length(bad)) refuse(bad, "at least 0", "be at least 0")
  too_large <- "at most 2^53 (9007199254740992)"
  bad <- which(x > gap_limit_max)
  if (length(bad)) refuse(bad, too_large, paste("be", too_large))
  if (several) return(sort(unique(as.double(x))))
  if (length(x) != 1L) {
    abort("`", name, "` must be a single whole number, not ", describe(x), ".", call = call)
  }
  as.double(x)
}

# A user's seed: any non-zero whole number in the 32-bit range. Seeds s and
# -s fill the generator's table alike, and only a negative seed makes the
# library reseed, so every seed is handed on as -|s|.
check_seed <- function(seed, call = sys.call(-1)) {
  if (is.null(seed)) return(NULL)
  seed <- check_count(seed, "seed", call = call)
  if (seed == 0L) {
    abort("`seed` must be a non-zero whole number, not 0.", call = call)
  }
  seed
}

check_no_missing <- function(x, name, where = "position", call = sys.call(-1)) {
  missing_at <- which(is.na(x))
  if (length(missing_at) > 0L) {
    abort("`", name, "` must not contain missing values; found ", length(missing_at),
          ", the first at ", where, " ", missing_at[1], ".", call = call)
  }
}

# One of `choices`, matched partially as match.arg() does; the default
# (the whole vector of choices) gives the first.
check_choice <- function(x, name, choices, call = sys.call(-1)) {
  if (identical(x, choices)) return(choices[1])
  if (is.character(x) && length(x) == 1L && !is.na(x) && nzchar(x)) {
    hit <- pmatch(x, choices)
    if (!is.na(hit)) return(choices[hit])
  }
  abort("`", name, "` must be one of ", paste0("\"", choices, "\"", collapse = ", "),
        ", not ", describe(x), ".", call = call)
}

check_flag <- function(x, name, call = sys.call(-1)) {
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
      power <- match(substr(sub("^[0-9.]+ ", "", given), 1L, 1L), c("K", "M", "G", "T", "P"),
                     nomatch = 0L)
      if (length(given)) format_bytes(as.numeric(sub(" .*", "", given)) * 1024^power) else
        "more memory than is free"
    }
    abort("Can't allocate ", size, " for ", what, "; R reports: ", trimws(text),
          ". Ask for less, or run on a machine with more memory.", kind = "memory",
          call = call)
  })
}

# A size in bytes, in powers of 1024: "512 bytes", "8.0 GiB". The package's
# one byte formatter: the engine hands bytes to R, never text.
format_bytes <- function(bytes) {
  if (bytes < 1024) return(sprintf("%.0f bytes", bytes))
  units <- c("KiB", "MiB", "GiB", "TiB", "PiB")
  power <- min(floor(log(bytes, 1024)), length(units))
  sprintf("%.1f %s", bytes / 1024^power, units[power])
}

# An optional package, or a classed error saying what needs it and naming
# its Debian package: "`go_sets()` needs the package GO.db; install it ...".
need_package <- function(package, debian, needed_by, call = sys.call(-1)) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort(needed_by, " needs the package ", package, "; install it (Debian: `", debian,
          "`, or `BiocManager::install(\"", package, "\")`).", kind = "dependency", call = call)
  }
  invisible(TRUE)
}

# A connection opened by `opener` (file(), gzfile()) on `path`, or one
# classed error of kind `kind` saying what could not be done with the file
# (`action`, e.g. "Can't write `file`"), naming the path and the system's
# reason, in place of R's warning and its unclassed "cannot open the
# connection".
open_file <- function(opener, path, open, action, call, kind = "file") {
  # The handlers note the reason here, R's warning before its error.
  seen <- new.env(parent = emptyenv())
  con <- withCallingHandlers(
    tryCatch(opener(path, open), error = function(e) {
      if (is.null(seen$reason)) seen$reason <- conditionMessage(e)
      NULL
    }),
    warning = function(w) {
      seen$reason <- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  reason <- seen$reason
  if (is.null(con)) {
    # R's warning ends in the system's reason ("... : Permission denied").
    why <- sub("^cannot open file '.*': ", "", reason)
    abort(action, ", ", encodeString(path, quote = "\""), ": ", why, ".", kind = kind,
          call = call)
  }
  con
}

# The null's arguments that tests, scans and profiles share, checked in
# this order: `replicates` (NULL allowed unless `required`, a profile's
# random sets needing a number), `alternative`, `null` (returned as
# `null_type`), `seed` and `copies`.
check_null_args <- function(replicates, alternative, null, seed, copies, required = FALSE,
                            region_size = NULL, regions = NULL, call) {
  if (required || !is.null(replicates)) {
    replicates <- check_count(replicates, "replicates", 1, call = call)
  }
  null_type <- check_choice(null, "null", c("population", "group", "region"), call = call)
  check_region_args(null_type, region_size, regions, call = call)
  list(replicates = replicates,
       alternative = check_choice(alternative, "alternative",
                                  c("greater", "less", "two.sided"), call = call),
       null_type = null_type,
       seed = check_seed(seed, call = call),
       copies = check_choice(copies, "copies", c("keep", "collapse"), call = call))
}

# `region_size` and `regions` serve the region null alone, and one of them
# at most; their values are checked where the regions are made.
check_region_args <- function(null_type, region_size, regions, call) {
  given <- c(region_size = !is.null(region_size), regions = !is.null(regions))
  if (all(given)) {
    abort("Give either `region_size` or `regions`, not both.", call = call)
  }
  if (any(given) && null_type != "region") {
    abort("`", names(given)[given], "` serves only `null = \"region\"`, not `null = \"",
          null_type, "\"`.", call = call)
  }
}

# A scan's size range: whole numbers of at least 2, `min_size` at most
# `max_size`.
check_size_range <- function(min_size, max_size, call) {
  min_size <- check_count(min_size, "min_size", 2, call = call)
  max_size <- check_count(max_size, "max_size", 2, call = call)
  if (min_size > max_size) {
    abort("`min_size` must be at most `max_size` (", max_size, "), not ", min_size, ".",
          call = call)
  }
  list(min_size = min_size, max_size = max_size)
}
