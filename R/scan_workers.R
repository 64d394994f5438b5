# The jobs of a scan's null on the workers of the current future plan, and
# what an interrupt leaves behind on them.

# Runs scan_job() on every job, through future.apply on the current plan;
# a single job runs here, with no future around it.
run_jobs <- function(jobs, plan, seed, progress) {
  if (length(jobs) == 1L) return(list(scan_job(jobs[[1L]], plan, seed, progress)))
  withCallingHandlers(
    future.apply::future_lapply(jobs, scan_worker, plan = plan, seed = seed,
                                progress = progress, future.seed = FALSE,
                                future.scheduling = 1,
                                future.globals = list(scan_job = scan_job)),
    interrupt = function(condition) reset_workers()
  )
}

# What each worker runs. Its environment is the base namespace, so that
# sending it to a worker sends a few bytes: a function of the package's
# namespace is sent with a reference to the namespace, which future then
# measures and scans for globals job by job. scan_job is given as a global
# (future.globals), and the worker loads the package to run it.
scan_worker <- function(job, plan, seed, progress) scan_job(job, plan, seed, progress)
environment(scan_worker) <- baseenv()

# After an interrupt, workers of a multisession or cluster plan may still
# run the abandoned jobs (when only this process was interrupted), or be
# lost to the plan (a terminal's Ctrl-C reaches the whole process group,
# and a worker interrupted inside a job never answers for it), so that the
# next future_lapply() would wait for them, or for good. So the plan's
# workers are stopped and the plan set again, which starts fresh ones.
reset_workers <- function() {
  if (inherits(future::plan(), "sequential")) return(invisible())
  stack <- future::plan("list")
  kill_workers(stack[[1L]])
  suppressWarnings(future::plan(future::sequential))
  future::plan(stack)
  invisible()
}

# Stops the worker processes of a plan's cluster at once, where they are
# known, rather than waiting for them to finish their jobs.
kill_workers <- function(strategy) {
  workers <- attr(strategy, "init_workers") %||% environment(strategy)$workers
  if (!inherits(workers, "cluster")) {
    workers <- tryCatch(future::plan("backend")$workers, error = function(e) NULL)
  }
  if (!inherits(workers, "cluster")) return(invisible())
  for (node in workers) try(parallelly::killNode(node), silent = TRUE)
  invisible()
}

`%||%` <- function(x, y) if (is.null(x)) y else x
