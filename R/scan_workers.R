# The jobs of a scan's null on the workers of the current future plan, and
# what an interrupt leaves behind on them.

# Runs scan_job() on every job, through future.apply on the current plan;
# a single job runs here, with no future around it.
run_jobs <- function(jobs, plan, seed, progress) {
  if (length(jobs) == 1L) return(list(scan_job(jobs[[1L]], plan, seed, progress)))
  withCallingHandlers(
    future.apply::future_lapply(jobs, scan_worker, plan = plan, seed = seed,
                                progress = progress, future.seed = FALSE,
                                future.scheduling = 1),
    interrupt = function(condition) reset_workers()
  )
}

# What each worker runs. A function whose environment is the package's
# namespace makes future attach the package on each worker before sending
# it its job, by a call from this process that waits for the worker's
# answer, one worker after the other: about 0.27 s each on a fresh worker
# (loading the package), so each worker's job started about 0.27 s after
# the previous one's. With the base namespace as its environment, the
# function names no package; each worker loads the package inside its job,
# all at once.
scan_worker <- function(job, plan, seed, progress) {
  asNamespace("Quorvel")$scan_job(job, plan, seed, progress)
}
environment(scan_worker) <- baseenv()

# After an interrupt, workers of a multisession or cluster plan may still
# run the abandoned jobs (when only this process was interrupted), or be
# lost to the plan: a terminal's Ctrl-C reaches the whole process group,
# and a worker interrupted inside a job never answers for it, so the next
# future_lapply() would wait for it for good. So the plan's workers on this
# machine are stopped, and the plan is set again, which gives it fresh ones.
# Only workers the plan started itself are reset: a cluster the user made
# and gave to plan(cluster, workers = ) is the user's to stop.
reset_workers <- function() {
  stack <- future::plan("list")
  strategy <- stack[[1L]]
  if (!inherits(strategy, "cluster")) return(invisible())
  if (inherits(formals(strategy)$workers, "cluster")) return(invisible())
  kill_local_workers()
  future::plan(future::sequential)
  future::plan(stack)
  invisible()
}

# Ends the worker processes of the plan's cluster that run on this machine
# (each node knows its process id), rather than letting them finish
# abandoned jobs. future keeps the cluster in a registry it does not
# export; where that is not found, the workers are left to end on their
# own when their connections close.
kill_local_workers <- function() {
  registry <- tryCatch(utils::getFromNamespace("ClusterRegistry", "future"),
                       error = function(e) NULL)
  if (!is.function(registry)) return(invisible())
  workers <- tryCatch(registry("get"), error = function(e) NULL)
  if (!inherits(workers, "cluster")) return(invisible())
  for (node in workers) {
    pid <- node$session_info$process$pid
    if (isTRUE(attr(node$host, "localhost")) && is.numeric(pid) && length(pid) == 1L) {
      tools::pskill(pid, tools::SIGTERM)
    }
  }
  invisible()
}
