# The jobs of a scan's null on the workers of the current future plan, and
# what an interrupt leaves behind on them.

# Runs the package's function named `run` (pair-scan-null.R gives
# "scan_job") on every job, as run(job, plan, seed, progress), through
# future.apply on the current plan; a single job runs here, with no future
# around it. The function comes by name, not as a value: each worker looks
# it up in its own load of the package (see scan_worker()).
run_jobs <- function(jobs, run, plan, seed, progress) {
  if (length(jobs) == 1L) {
    return(list(asNamespace("Quorvel")[[run]](jobs[[1L]], plan, seed, progress)))
  }
  # Forked futures running before this call are not this call's to stop.
  earlier <- forked_futures()
  withCallingHandlers(
    future.apply::future_lapply(jobs, scan_worker, run = run, plan = plan, seed = seed,
                                progress = progress, future.seed = FALSE,
                                future.scheduling = 1),
    interrupt = function(condition) reset_workers(earlier)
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
scan_worker <- function(job, run, plan, seed, progress) {
  asNamespace("Quorvel")[[run]](job, plan, seed, progress)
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
# Under a multicore plan each job is a process forked for it, which runs on
# after an interrupt of this process alone, and the plan starts no new fork
# while its count of running ones is full: the next call would wait for the
# abandoned jobs. Those forks are ended, but not the ones in `earlier`
# (forked_futures() before the interrupted call), which are someone else's.
reset_workers <- function(earlier = list()) {
  stack <- future::plan("list")
  strategy <- stack[[1L]]
  if (inherits(strategy, "multicore")) {
    stop_forked_futures(earlier)
    return(invisible())
  }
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

# The multicore futures of this session that future still counts as
# running, from its registry (which it does not export); an empty list
# where that is not found or the plan is not multicore.
forked_futures <- function() {
  registry <- multicore_registry()
  if (is.null(registry)) return(list())
  tryCatch(registry(action = "list"), error = function(e) list())
}

multicore_registry <- function() {
  if (!inherits(future::plan("next"), "multicore")) return(NULL)
  lookup <- function(name) {
    tryCatch(utils::getFromNamespace(name, "future"), error = function(e) NULL)
  }
  registry <- lookup("FutureRegistry")
  uuid <- lookup("session_uuid")
  if (!is.function(registry) || !is.function(uuid)) return(NULL)
  where <- tryCatch(sprintf("multicore-%s", uuid()), error = function(e) NULL)
  if (is.null(where)) return(NULL)
  function(action, future = NULL) {
    registry(where, action = action, future = future, earlySignal = FALSE)
  }
}

# Ends the forked processes of the registered multicore futures other than
# `earlier`, reaps them, and takes their futures off the registry, so that
# the plan counts their cores free again. Only processes that are still
# this session's forked children are signalled.
stop_forked_futures <- function(earlier = list()) {
  registry <- multicore_registry()
  children <- tryCatch(utils::getFromNamespace("children", "parallel"),
                       error = function(e) NULL)
  if (is.null(registry) || !is.function(children)) return(invisible())
  futures <- tryCatch(registry(action = "list"), error = function(e) list())
  kept <- vapply(futures, function(f) any(vapply(earlier, identical, NA, f)), NA)
  futures <- futures[!kept]
  jobs <- lapply(futures, function(f) f$job)
  jobs <- jobs[vapply(jobs, function(job) inherits(job, "parallelJob") &&
                        is.numeric(job$pid) && length(job$pid) == 1L, NA)]
  running <- function() {
    live <- vapply(children(), function(child) child$pid, 0L)
    jobs[vapply(jobs, function(job) job$pid %in% live, NA)]
  }
  signal <- function(signal) for (job in running()) tools::pskill(job$pid, signal)
  # Reaping a killed fork tells parallel it is gone; each has a second to
  # end on SIGTERM before SIGKILL.
  reap <- function(seconds) {
    deadline <- Sys.time() + seconds
    while (length(left <- running()) > 0L && Sys.time() < deadline) {
      suppressWarnings(parallel::mccollect(left, wait = FALSE, timeout = 0.05))
    }
    length(left) == 0L
  }
  signal(tools::SIGTERM)
  if (!reap(1)) {
    signal(tools::SIGKILL)
    reap(5)
  }
  for (f in futures) tryCatch(registry(action = "remove", future = f), error = function(e) NULL)
  invisible()
}
