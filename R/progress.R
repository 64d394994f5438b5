# Progress reports through progressr, shared by resample_pairs(), pair_test()
# and pair_scan().

# Runs `body(signal)` with `signal` a progressr progressor of `steps` steps
# when `progress` is TRUE (NULL otherwise): inside a with_progress() of its
# own, unless the global handler is on and already catches the signals.
with_progress_steps <- function(progress, steps, body) {
  if (!progress) return(body(NULL))
  run <- function() body(progressr::progressor(steps = steps))
  if (isTRUE(progressr::handlers(global = NA))) return(run())
  progressr::with_progress(run())
}
