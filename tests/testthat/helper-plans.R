# Two multisession workers for the test that calls this, and the plan that
# was in force again when that test ends; the test is skipped when the
# workers can't start.
local_two_workers <- function(env = parent.frame()) {
  old_plan <- future::plan()
  withr::defer(future::plan(old_plan), envir = env)
  started <- tryCatch({
    future::plan(future::multisession, workers = 2)
    future::value(future::future(TRUE))
  }, error = function(e) FALSE)
  if (!isTRUE(started)) skip("can't start two multisession workers")
}
