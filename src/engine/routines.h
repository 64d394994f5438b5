// The engine's .Call routines: declarations, and the list that init.cpp
// registers. A routine is added here once, with its number of arguments.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
// Exact null distributions (exact_r.cpp).
SEXP exact_layers(SEXP last, SEXP kept, SEXP scale, SEXP threads);
SEXP exact_convolve(SEXP pool, SEXP part_offset, SEXP part_kept, SEXP start,
                    SEXP part_index, SEXP kept, SEXP scale);
SEXP largest_cluster_layers(SEXP last, SEXP layers, SEXP run);  // largest_cluster_r.cpp
SEXP largest_cluster_many(SEXP last, SEXP layers, SEXP runs, SEXP threads);
// The scan's resampling null (scan_null_r.cpp).
SEXP scan_null_job(SEXP engine, SEXP seed, SEXP first, SEXP count, SEXP block,
                   SEXP progress, SEXP max_bytes, SEXP threads);
SEXP lecuyer_state(SEXP seed, SEXP streams, SEXP substreams);
// One set's resampled counts, replicate by replicate (resample_set_r.cpp).
SEXP resample_set(SEXP last, SEXP stratum_first, SEXP stratum_size, SEXP stratum_substream,
                  SEXP stratum_draws, SEXP seed, SEXP first, SEXP count, SEXP runs);
}

// ROUTINE(name, number of arguments), one per routine above, each followed
// by a comma.
#define QUORVEL_ENGINE_ROUTINES \
  ROUTINE(exact_layers, 4),     \
  ROUTINE(exact_convolve, 7),   \
  ROUTINE(largest_cluster_layers, 3), \
  ROUTINE(largest_cluster_many, 4), \
  ROUTINE(scan_null_job, 8),    \
  ROUTINE(lecuyer_state, 3),    \
  ROUTINE(resample_set, 9),
