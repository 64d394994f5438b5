// The library's five exported entry points. R calls them through .C: every
// argument points to the data of an R integer vector, results go back
// through the pointers.
#ifndef QUORVEL_H
#define QUORVEL_H

#ifdef __cplusplus
extern "C" {
#endif

// Seeded resampling of adjacent-pair counts; items are numbered 1..N, so the
// per-item arrays hold N + 1 entries and entry 0 is never read.
void distribution(int* seed, int* sample_size, int* population, int* replicates,
                  int* counts, int* group, int* start, int* end, int* gap_limit);

// The same with draws from rand(), seeded from the clock; items are numbered
// 0..N-1 and `seed` is neither read nor written.
void distribution1(int* seed, int* sample_size, int* population, int* replicates,
                   int* counts, int* group, int* start, int* end, int* gap_limit);

// One draw of the subtractive generator, in 1..*upper.
void ran3(int* seed, int* result, int* upper);

// One draw of rand() modulo *upper, in 0..*upper - 1.
void ran1(int* result, int* upper);

// Ascending comparator of two signed 32-bit integers, for qsort.
int sort_function(const void* x, const void* y);

#ifdef __cplusplus
}
#endif

#endif
