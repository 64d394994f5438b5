# Calls into the engine, the package's second shared object.

# .Call() of a registered routine of the engine (`C_<name>`), through its
# address: R CMD check takes a package's first shared object (the library)
# for its own and would report the engine's symbols as calls into another
# package.
engine_call <- function(routine, ...) .Call(routine$address, ...)

# Item numbers as the engine takes them: 0-based, where R's are 1-based
# (close_successor(), positions). The one conversion at the edge.
engine_index <- function(index) as.integer(index - 1L)

# The values of a kernel's result (kernel_result() in
# src/engine/binding_checks.h), or the classed error of the allocation that
# failed: "Can't allocate 1.5 GiB <what>." (`what` says what the memory was
# for, "of scratch for the scan's null: ..."); bytes NA, where the engine
# could not know the size, give "Can't allocate memory <what>.".
engine_values <- function(out, what, call = NULL) {
  if (identical(out$bytes, 0)) return(out$values)
  size <- if (is.na(out$bytes)) "memory" else format_bytes(out$bytes)
  abort("Can't allocate ", size, " ", what, ".", kind = "memory", call = call)
}

# engine_call() of a routine of the scan's set-up that allocates
# (src/engine/scan_setup_r.cpp): its values, or the classed memory error.
setup_call <- function(routine, ...) {
  engine_values(engine_call(routine, ...), "for the scan's set-up")
}
