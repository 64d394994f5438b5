# The number of threads the engine runs on: the option quorvel.threads, or
# a share of the cores R's conventions allow. The engine's callers ask
# engine_threads() and nothing else.

#' Threads of the compiled engine
#'
#' The resampled null of [pair_scan()] runs its replicates on several
#' threads of the compiled engine. `options(quorvel.threads = n)` sets how
#' many, a whole number of at least 1; more than the machine's cores are
#' used as asked. The results are identical whatever the number: each
#' replicate draws from its own random stream, whichever thread runs it.
#'
#' By default the engine takes half of the cores available to R, at least
#' one: half of [parallelly::availableCores()] when parallelly is
#' installed (it honours cgroups, `mc.cores`, `R_PARALLELLY_*` and
#' scheduler limits), else half of [parallel::detectCores()]; both limited
#' by the environment variable `OMP_THREAD_LIMIT`, `getOption("mc.cores")`,
#' and to 2 under `R CMD check`'s `_R_CHECK_LIMIT_CORES_`.
#'
#' Inside the workers of a [future::plan()] (a scan gives each worker a
#' job), the engine takes the cores the worker has, which future sets to 1
#' unless the plan says otherwise; when `quorvel.threads` is set, each
#' worker takes that many.
#'
#' @name quorvel_threads
#' @examples
#' old <- options(quorvel.threads = 2)
#' getOption("quorvel.threads")
#' options(old)
NULL

# The engine's thread count for a call made here: the option's value, else
# the default share. `worker = TRUE` on a future's worker: all the cores it
# has rather than half.
engine_threads <- function(worker = FALSE, call = NULL) {
  set <- getOption("quorvel.threads")
  if (!is.null(set)) return(check_threads_option(set, call = call))
  cores <- available_cores()
  as.integer(max(1, if (worker) cores else cores %/% 2))
}

# The option's value, checked: a whole number of at least 1.
check_threads_option <- function(value, call) {
  whole <- is.numeric(value) && length(value) == 1L && !is.na(value) &&
    is.finite(value) && value >= 1 && value == round(value) && value <= int_max
  if (!whole) {
    abort("option `quorvel.threads` must be a whole number of at least 1, not ",
          describe_threads(value), ".", call = call)
  }
  as.integer(value)
}

describe_threads <- function(value) {
  if (is.atomic(value) && length(value) == 1L && (is.numeric(value) || is.na(value))) {
    return(format(value))
  }
  if (is.character(value) && length(value) == 1L) return(encodeString(value, quote = "\""))
  if (is.null(value)) return("NULL")
  if (!is.atomic(value)) return(with_article(typeof(value)))
  paste0(with_article(paste(typeof(value), "vector")), " of length ", length(value))
}

# The cores R's conventions give this process.
available_cores <- function() {
  cores <- if (requireNamespace("parallelly", quietly = TRUE)) {
    parallelly::availableCores()
  } else {
    parallel::detectCores()
  }
  limits <- c(cores,
              suppressWarnings(as.numeric(Sys.getenv("OMP_THREAD_LIMIT"))),
              getOption("mc.cores"))
  if (tolower(Sys.getenv("_R_CHECK_LIMIT_CORES_")) %in% c("true", "warn", "error")) {
    limits <- c(limits, 2)
  }
  limits <- suppressWarnings(as.numeric(limits))
  limits <- limits[is.finite(limits) & limits >= 1]
  if (length(limits) == 0L) 1L else as.integer(min(limits))
}
