// The engine's .Call routines: declarations, and the list that init.cpp
// registers. A routine is added here once, with its number of arguments.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
// scan_null_r.cpp
SEXP scan_null_job(SEXP engine, SEXP seed, SEXP first, SEXP count, SEXP block,
                   SEXP progress, SEXP max_bytes);
SEXP lecuyer_state(SEXP seed, SEXP streams, SEXP substreams);
}

// ROUTINE(name, number of arguments), one per routine above, each followed
// by a comma.
#define QUORVEL_ENGINE_ROUTINES \
  ROUTINE(scan_null_job, 7),    \
  ROUTINE(lecuyer_state, 3),
