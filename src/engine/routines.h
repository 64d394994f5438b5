// The engine's .Call routines: declarations, and the list that init.cpp
// registers. A routine is added here once, with its number of arguments.
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

extern "C" {
// Exact null distributions (exact_distribution_r.cpp), the group null's
// convolution (exact_convolution_r.cpp) and the deep tails (deep_tail_r.cpp).
SEXP exact_layers(SEXP last, SEXP kept, SEXP scale, SEXP threads);
SEXP exact_convolve(SEXP pool, SEXP part_offset, SEXP part_kept, SEXP start,
                    SEXP part_index, SEXP kept, SEXP scale);
SEXP exact_deep_tail(SEXP last, SEXP size, SEXP count, SEXP max_bytes);
// The region null (region_null_r.cpp).
SEXP region_exact(SEXP last, SEXP region, SEXP target, SEXP kept, SEXP scale);
SEXP region_exact_work(SEXP last, SEXP region, SEXP target, SEXP kept);
SEXP region_resample(SEXP last, SEXP region, SEXP target, SEXP seed, SEXP first,
                     SEXP count, SEXP runs, SEXP threads);
SEXP region_exact_many(SEXP last, SEXP region, SEXP targets, SEXP kept, SEXP scale, SEXP threads);
SEXP region_largest_many(SEXP last, SEXP region, SEXP targets, SEXP runs, SEXP threads);
SEXP region_work_many(SEXP last, SEXP region, SEXP targets, SEXP kept, SEXP runs);
// Largest-cluster programmes (largest_cluster_r.cpp).
SEXP largest_cluster_many(SEXP last, SEXP first, SEXP items, SEXP layers, SEXP runs,
                          SEXP threads);
// The scan's resampling null (scan_job_r.cpp).
SEXP scan_null_job(SEXP engine, SEXP seed, SEXP first, SEXP count, SEXP block,
                   SEXP progress, SEXP max_bytes, SEXP threads);
SEXP lecuyer_state(SEXP seed, SEXP streams, SEXP substreams);
// One set's resampled counts, replicate by replicate (draws_r.cpp).
SEXP resample_set(SEXP last, SEXP stratum_first, SEXP stratum_size, SEXP stratum_substream,
                  SEXP stratum_draws, SEXP seed, SEXP first, SEXP count, SEXP runs);
// The scan's set-up over its members (scan_setup_r.cpp).
SEXP setup_number_labels(SEXP labels);
SEXP setup_sort_members(SEXP set, SEXP position, SEXP sets);
SEXP setup_tested_members(SEXP set, SEXP position, SEXP tested);
SEXP setup_close_pairs(SEXP set, SEXP position, SEXP group, SEXP start, SEXP end,
                       SEXP gap_limit, SEXP sets);
SEXP setup_set_runs(SEXP set, SEXP position, SEXP group);
SEXP setup_share_profiles(SEXP run_set, SEXP run_group, SEXP run_size, SEXP sets);
SEXP setup_expected_by_size(SEXP n, SEXP reach, SEXP sizes);
SEXP setup_expected_by_runs(SEXP run_set, SEXP run_group, SEXP run_size, SEXP group_first,
                            SEXP group_size, SEXP reach, SEXP sets);
// The gap-limit profiles' calibration (profile_null_r.cpp).
SEXP profile_stratum_counts(SEXP drawn, SEXP draw, SEXP size, SEXP lasts, SEXP sizes,
                            SEXP replicates);
SEXP profile_null_highest(SEXP strata, SEXP sizes, SEXP part_start, SEXP part_stratum,
                          SEXP part_size, SEXP replicates, SEXP limits);
SEXP profile_null_min_p(SEXP strata, SEXP sizes, SEXP part_start, SEXP part_stratum,
                        SEXP part_size, SEXP replicates, SEXP limits, SEXP set_profile,
                        SEXP observed, SEXP figures, SEXP figure_base, SEXP figure_length,
                        SEXP log10_exact, SEXP room, SEXP keep_minima);
// The GTF and GFF3 reader's lines, rows and collapse (gff_lines_r.cpp).
SEXP gff_scan_lines(SEXP bytes);
SEXP gff_read_rows(SEXP bytes, SEXP starts, SEXP format, SEXP groups);
SEXP gff_collapse_genes(SEXP bytes, SEXP starts, SEXP format);
SEXP gff_percent_decode(SEXP x);
}

// ROUTINE(name, number of arguments), one per routine above, each followed
// by a comma.
#define QUORVEL_ENGINE_ROUTINES \
  ROUTINE(exact_layers, 4),     \
  ROUTINE(exact_convolve, 7),   \
  ROUTINE(exact_deep_tail, 4),  \
  ROUTINE(region_exact, 5),     \
  ROUTINE(region_exact_work, 4), \
  ROUTINE(region_resample, 8),  \
  ROUTINE(region_exact_many, 6), \
  ROUTINE(region_largest_many, 5), \
  ROUTINE(region_work_many, 5), \
  ROUTINE(largest_cluster_many, 6), \
  ROUTINE(scan_null_job, 8),    \
  ROUTINE(lecuyer_state, 3),    \
  ROUTINE(resample_set, 9),     \
  ROUTINE(setup_number_labels, 1), \
  ROUTINE(setup_sort_members, 3), \
  ROUTINE(setup_tested_members, 3), \
  ROUTINE(setup_close_pairs, 7), \
  ROUTINE(setup_set_runs, 3),   \
  ROUTINE(setup_share_profiles, 4), \
  ROUTINE(setup_expected_by_size, 3), \
  ROUTINE(setup_expected_by_runs, 7), \
  ROUTINE(profile_stratum_counts, 6), \
  ROUTINE(profile_null_highest, 7), \
  ROUTINE(profile_null_min_p, 15), \
  ROUTINE(gff_scan_lines, 1), ROUTINE(gff_read_rows, 4), ROUTINE(gff_collapse_genes, 3), \
  ROUTINE(gff_percent_decode, 1),
