// The gap-limit profiles' resampled calibration: the random sets of each
// stratum counted at every limit (one draw serves every size and limit),
// each null profile's counts in every replicate at every limit (the sum of
// its strata's counts at its size there), and each set's min-p over the
// limits against its replicates'. No R here; profile_null_r.cpp is the
// binding.
#pragma once

#include <cstdint>

namespace quorvel {
namespace engine {

// Scratch for stratum_counts(): a stratum of `size` items, draws of `k`.
struct StratumScratch {
  uint64_t* bitmap;  // bitmap_words(size) words, all clear
  int32_t* rank;     // size entries
  int32_t* sorted;   // k entries each, from here on
  int32_t* sorted_last;
  int32_t* before;
  int32_t* after;
  int32_t* prefix;
};

// The close pairs among the first j items of each of `replicates` draws
// (`drawn`, k x replicates, items 0..size - 1 of the stratum, distinct
// within a draw), for the j in sizes[0..taken - 1], at every limit (item
// i's last close successor at limit l is lasts[l][i], within the stratum):
// out[r + replicates (u + taken l)] for size u. Counted by prefix_counts(),
// the scan's rule. Returns false when a draw repeats an item.
bool stratum_counts(const int32_t* drawn, int32_t k, int32_t replicates, int32_t size,
                    const int32_t* const* lasts, int32_t limits, const int32_t* sizes,
                    int32_t taken, StratumScratch scratch, int32_t* out);

// The random sets of every stratum counted at every limit, and which
// profile takes which. Stratum s holds counts[s][r + R (j + sizes[s] l)]:
// replicate r, its j-th size taken, limit l. Profile p sums the parts
// part_start[p]..part_start[p + 1] - 1: part i is size part_size[i] of
// stratum part_stratum[i] (all 0-based).
struct StratumCounts {
  int32_t replicates;
  int32_t limits;
  const int32_t* const* counts;
  const int32_t* sizes;
  int32_t profiles;
  const int32_t* part_start;
  const int32_t* part_stratum;
  const int32_t* part_size;
};

// Profile p's counts, replicates x limits (column-major), into `out`.
void profile_counts(const StratumCounts& strata, int32_t p, int32_t* out);

// Each limit's upper tail of one set, P(count >= c) for c = 0..length - 1,
// the one table that both the set's p-value and its replicates' are read
// from: from the exact distribution's figures (counts 0..kept - 1, then the
// lump's probability), summed from the top in long double, or, with
// `figures` null, from the replicates' own counts by the +1 rule,
// (1 + #{replicates >= c}) / (1 + R), up to one past the largest count a
// replicate or the set reached. Entries are at most 1 and at least the
// smallest normal double (a bound, below which `log10_exact` keeps the
// set's digits); P(count >= 0) is 1.
struct SetTails {
  const double* const* figures;  // per limit, the first figure (null: from the replicates)
  const int32_t* length;         // per limit, the figures given
  const int32_t* observed;       // per limit, the set's count
  const double* log10_exact;     // per limit, log10 P(count >= observed) from the exact
                                 // null, read where the table holds the bound (NaN: none)
};

// P-values within a relative 1e-12 of each other are ties (their log10
// within log10(1 + 1e-12)): the same count read from two limits' tables,
// or two sums of one probability, differ in their last bits.
constexpr double kTieLog10 = 4.342944819e-13;

// One set's p-values over the limits, against its replicates'.
struct SetMinP {
  double* p;        // per limit, the set's p-value, its table's entry
  double* log10_p;  // per limit, its log10 (the exact null's below the smallest double)
  int32_t best;     // the best limit: the smallest log10_p, the smallest limit on ties
  double estimate;  // (1 + #{replicates whose smallest p is at most p[best] (1 + 1e-9)})
                    // / (1 + R), the Westfall-Young min-p estimate
};

// The set's min-p against its replicates, given its profile's counts
// (`counts`, replicates x limits), into `out`; each replicate's smallest
// p-value over the limits into minima when it is not null. `tail` is
// scratch of `tail_room` doubles per limit, `seen` of as many counters;
// returns false when a count falls outside the tails given (the caller's
// fault).
bool set_min_p(const SetTails& set, const int32_t* counts, int32_t replicates, int32_t limits,
               double* tail, int64_t tail_room, int64_t* seen, SetMinP& out, double* minima);

}  // namespace engine
}  // namespace quorvel
