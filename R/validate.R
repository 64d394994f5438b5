# Argument checks shared by the user-facing functions. Each stops with one
# sentence that names the argument, says what was wrong and what was given.

int_max <- .Machine$integer.max

stop_arg <- function(...) stop(paste0(...), call. = FALSE)

# A short description of a value for error messages.
describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.atomic(x) && length(x) == 1L) {
    if (is.character(x)) return(encodeString(x, quote = "\""))
    return(format(x))
  }
  sprintf("a %s of length %d", if (is.list(x)) "list" else paste(class(x)[1], "vector"),
          length(x))
}

# A single whole number between `min` and `max`, returned as integer.
# `max_label` says what the upper bound is, for the message.
check_count <- function(x, name, min = -int_max, max = int_max, max_label = NULL) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) || x != trunc(x)) {
    stop_arg("`", name, "` must be a single whole number, not ", describe(x), ".")
  }
  if (x < min || x > max) {
    upper <- if (is.null(max_label)) format(max) else sprintf("%s (%s)", max_label, format(max))
    range <- if (max == int_max && min > -int_max) sprintf("at least %s", format(min))
             else sprintf("between %s and %s", format(min), upper)
    stop_arg("`", name, "` must be ", range, ", not ", format(x), ".")
  }
  as.integer(x)
}

# Whole-number coordinates within the 32-bit range, returned as integer.
check_coordinates <- function(x, name, n) {
  if (!is.numeric(x) || is.factor(x)) {
    stop_arg("`", name, "` must be a numeric vector of coordinates, not ", describe(x), ".")
  }
  if (length(x) != n) {
    stop_arg("`", name, "` must have the same length as `group` (", n, "), not ",
             length(x), ".")
  }
  check_no_missing(x, name)
  if (is.double(x)) {
    bad <- which(x != trunc(x) | !is.finite(x))
    if (length(bad) > 0L) {
      stop_arg("`", name, "` must hold whole numbers; position ", bad[1], " holds ",
               format(x[bad[1]]), ".")
    }
    bad <- which(abs(x) > int_max)
    if (length(bad) > 0L) {
      stop_arg("`", name, "` must lie within the 32-bit integer range (-", int_max,
               " to ", int_max, "); position ", bad[1], " holds ", format(x[bad[1]]), ".")
    }
  }
  as.integer(x)
}

check_no_missing <- function(x, name) {
  missing_at <- which(is.na(x))
  if (length(missing_at) > 0L) {
    stop_arg("`", name, "` must not contain missing values; found ", length(missing_at),
             ", the first at position ", missing_at[1], ".")
  }
}

# The population as three integer vectors: group codes (from
# match(x, unique(x))), starts and ends. `group` may instead be a data frame
# with columns `group`, `start` and `end`.
check_population <- function(group, start, end) {
  if (is.data.frame(group)) {
    if (!is.null(start) || !is.null(end)) {
      stop_arg("`start` and `end` must be missing when `group` is a data frame.")
    }
    absent <- setdiff(c("group", "start", "end"), names(group))
    if (length(absent) > 0L) {
      stop_arg("`group` is a data frame without the column",
               if (length(absent) > 1L) "s " else " ",
               paste0("`", absent, "`", collapse = ", "), ".")
    }
    return(check_population(group[["group"]], group[["start"]], group[["end"]]))
  }
  if (is.null(start) || is.null(end)) {
    stop_arg("`start` and `end` must be given unless `group` is a data frame with ",
             "those columns.")
  }
  if (!is.atomic(group) || is.null(group)) {
    stop_arg("`group` must be a vector of group codes (integer, factor or character), ",
             "not ", describe(group), ".")
  }
  n <- length(group)
  if (n == 0L) stop_arg("`group` must hold at least one item, not 0.")
  if (n > int_max - 1L) {
    stop_arg("`group` must hold at most ", int_max - 1L, " items, not ", n, ".")
  }
  check_no_missing(group, "group")
  codes <- match(group, unique(group))
  list(group = codes, start = check_coordinates(start, "start", n),
       end = check_coordinates(end, "end", n), size = n)
}

# Positions of a set of items in a population of `n`, as integer.
check_items <- function(items, n) {
  if (!is.numeric(items) || is.factor(items)) {
    stop_arg("`items` must be a numeric vector of positions, not ", describe(items), ".")
  }
  check_no_missing(items, "items")
  bad <- which(items != trunc(items) | items < 1 | items > n)
  if (length(bad) > 0L) {
    stop_arg("`items` must be whole positions in 1..", n, " (the population size); ",
             "position ", bad[1], " holds ", format(items[bad[1]]), ".")
  }
  repeated <- which(duplicated(items))
  if (length(repeated) > 0L) {
    stop_arg("`items` must not contain duplicates; item ", format(items[repeated[1]]),
             " appears more than once.")
  }
  as.integer(items)
}

# One of `choices`, with a clear message for anything else.
check_choice <- function(x, name, choices) {
  if (identical(x, choices)) return(choices[1])
  if (!is.character(x) || length(x) != 1L || is.na(x) || !(x %in% choices)) {
    stop_arg("`", name, "` must be one of ", paste0("\"", choices, "\"", collapse = ", "),
             ", not ", describe(x), ".")
  }
  x
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    stop_arg("`", name, "` must be TRUE or FALSE, not ", describe(x), ".")
  }
  x
}
