# Calls into the engine, the package's second shared object.

# .Call() of a registered routine of the engine (`C_<name>`), through its
# address: R CMD check takes a package's first shared object (the library)
# for its own and would report the engine's symbols as calls into another
# package.
engine_call <- function(routine, ...) .Call(routine$address, ...)
