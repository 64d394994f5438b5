// The gap-limit profiles' resampled calibration: each null profile's counts
// in every replicate at every limit (the sum of its strata's counts at its
// size there), their highest values, and each set's min-p over the limits
// against its replicates'. No R here; profile_min_p_r.cpp is the binding.
#pragma once

#include <cstdint>

namespace quorvel {
namespace engine {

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

// Each limit's upper tail of one set, P(count >= c) for c = 0..length - 1:
// from the exact distribution's figures (counts 0..kept - 1, then the
// lump's probability), summed from the top in long double as R's cumsum()
// adds, or, with `figures` null, from the replicates' own counts by the +1
// rule, (1 + #{replicates >= c}) / (1 + R), up to one past the largest
// count a replicate or the set reached.
struct SetTails {
  const double* const* figures;  // per limit, the first figure (null: from the replicates)
  const int32_t* length;         // per limit, the figures given
  const int32_t* observed;       // per limit, the set's count
};

// The set's corrected p-value, (1 + #{replicates whose smallest p over the
// limits is at most the set's, within 1e-9}) / (1 + R), given its
// profile's counts (`counts`, replicates x limits). Writes the set's
// p-value at each limit into set_p, and each replicate's minimum into
// minima when it is not null. `tail` is scratch of `tail_room` doubles per
// limit, `seen` of as many counters; returns -1 when a count falls outside
// the tails given (the caller's fault).
double set_min_p(const SetTails& set, const int32_t* counts, int32_t replicates,
                 int32_t limits, double* tail, int64_t tail_room, int64_t* seen,
                 double* set_p, double* minima);

}  // namespace engine
}  // namespace quorvel
