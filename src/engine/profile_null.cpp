// The gap-limit profiles' calibration kernel: strata's counts at every
// limit, profile counts from strata, and one set's min-p against its
// replicates (profile_null.h).
#include "profile_null.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "draws.h"
#include "prefix_counts.h"

namespace quorvel {
namespace engine {

// Marks each draw in the bitmap, then counts it once per limit; one prefix_counts() call yields
// the counts for every prefix length, so each wanted size is only a lookup. On false, `out` keeps
// the replicates already written and the bitmap is clear again.
bool stratum_counts(const int32_t* drawn, int32_t k, int32_t replicates, int32_t size,
                    const int32_t* const* lasts, int32_t limits, const int32_t* sizes,
                    int32_t taken, StratumScratch scratch, int32_t* out) {
  const PrefixScratch prefix{scratch.rank, scratch.sorted, scratch.sorted_last, scratch.before,
                             scratch.after};
  for (int32_t r = 0; r < replicates; ++r) {
    const int32_t* items = drawn + static_cast<int64_t>(k) * r;
    for (int32_t i = 0; i < k; ++i) {
      uint64_t& word = scratch.bitmap[items[i] >> 6];
      const uint64_t bit = uint64_t{1} << (items[i] & 63);
      if ((word & bit) != 0) {
        // Only the first i items have set their bits, and the repeated item's bit came from one of
        // them, so clearing these is enough.
        clear_drawn(items, static_cast<uint32_t>(i), scratch.bitmap);
        return false;
      }
      word |= bit;
    }
    for (int32_t l = 0; l < limits; ++l) {
      prefix_counts(items, static_cast<uint32_t>(k), scratch.bitmap,
                    static_cast<uint32_t>(size), lasts[l], prefix, scratch.prefix);
      for (int32_t u = 0; u < taken; ++u) {
        // With 1000 replicates and 3 sizes, replicate 4 of size index 2 at limit 1 goes to 4 +
        // 1000 * (2 + 3 * 1) = 5004.
        out[r + static_cast<int64_t>(replicates) * (u + static_cast<int64_t>(taken) * l)] =
            scratch.prefix[sizes[u] - 1];
      }
    }
    // The repeat test of the next replicate relies on an empty bitmap.
    clear_drawn(items, static_cast<uint32_t>(k), scratch.bitmap);
  }
  return true;
}

void profile_counts(const StratumCounts& strata, int32_t p, int32_t* out) {
  const int64_t replicates = strata.replicates;
  const int64_t cells = replicates * strata.limits;
  std::memset(out, 0, static_cast<std::size_t>(cells) * sizeof(int32_t));
  for (int32_t i = strata.part_start[p]; i < strata.part_start[p + 1]; ++i) {
    const int32_t s = strata.part_stratum[i];
    const int64_t sizes = strata.sizes[s];
    // The part's column at limit 0; each further limit lies replicates * sizes entries on. A
    // profile without parts keeps its zeros.
    const int32_t* column = strata.counts[s] + replicates * strata.part_size[i];
    for (int32_t l = 0; l < strata.limits; ++l) {
      const int32_t* from = column + replicates * sizes * l;
      int32_t* to = out + replicates * l;
      for (int64_t r = 0; r < replicates; ++r) to[r] += from[r];
    }
  }
}

// Builds one tail table per limit, all kept in `tail` because the replicates' minima are read
// across them afterwards; `seen` is reused from limit to limit. Needs at least one limit. On
// false, `out` may be partly written.
bool set_min_p(const SetTails& set, const int32_t* counts, int32_t replicates, int32_t limits,
               double* tail, int64_t tail_room, int64_t* seen, SetMinP& out, double* minima) {
  const double denominator = 1.0 + replicates;
  // Tail entries below the smallest normal double hold that bound, as the
  // exact p-values do.
  const auto bounded = [](long double sum) {
    return std::min(1.0, std::max(DBL_MIN, static_cast<double>(sum)));
  };
  for (int32_t l = 0; l < limits; ++l) {
    double* upper = tail + tail_room * l;
    const int32_t* at = counts + static_cast<int64_t>(replicates) * l;
    int64_t length = set.length[l];
    const bool exact = set.figures[l] != nullptr;
    if (exact) {
      if (length < 1 || length > tail_room) return false;
      long double sum = 0;
      // Starting at the highest count adds the far tail's usually tiny terms before the large ones
      // can swallow their digits.
      for (int64_t c = length - 1; c >= 0; --c) {
        sum += set.figures[l][c];
        upper[c] = bounded(sum);
      }
      // Every count is at least 0: the figures' sum is 1 but for rounding.
      upper[0] = 1;
    } else {
      int32_t top = set.observed[l];
      for (int32_t r = 0; r < replicates; ++r) top = std::max(top, at[r]);
      // A highest count of 5 gives 7 entries, counts 0..6, the last one reached by no replicate.
      length = static_cast<int64_t>(top) + 2;
      if (length > tail_room) return false;
      std::fill(seen, seen + length, int64_t{0});
      for (int32_t r = 0; r < replicates; ++r) ++seen[at[r]];
      int64_t at_least = 0;
      for (int64_t c = length - 1; c >= 0; --c) {
        at_least += seen[c];
        // With 999 replicates, 4 of them at c or above, this is 5 / 1000 = 0.005.
        upper[c] = (1.0 + static_cast<double>(at_least)) / denominator;
      }
    }
    const int32_t observed = set.observed[l];
    if (observed < 0 || observed >= length) return false;
    for (int32_t r = 0; r < replicates; ++r) {
      if (at[r] < 0 || at[r] >= length) return false;
    }
    out.p[l] = upper[observed];
    out.log10_p[l] = std::log10(out.p[l]);
    // At the bound the table no longer tells small p-values apart, so an exact log10 of -400
    // replaces the bound's own, about -307.65.
    if (exact && out.p[l] <= DBL_MIN && !std::isnan(set.log10_exact[l])) {
      out.log10_p[l] = std::min(out.log10_p[l], set.log10_exact[l]);
    }
  }
  double low = out.log10_p[0];
  for (int32_t l = 1; l < limits; ++l) low = std::min(low, out.log10_p[l]);
  // Limits are compared by log10, which still differs where several p-values sit at the bound. The
  // search stops at the last limit at the latest, so `best` is a valid index.
  out.best = 0;
  while (out.best < limits - 1 && !(out.log10_p[out.best] <= low + kTieLog10)) ++out.best;
  // Taken from the table entry, not from log10_p, since the replicates' p-values carry the same
  // lower bound.
  const double threshold = out.p[out.best] * (1 + 1e-9);
  int64_t hits = 0;
  for (int32_t r = 0; r < replicates; ++r) {
    double smallest = tail[counts[r]];
    for (int32_t l = 1; l < limits; ++l) {
      smallest = std::min(
          smallest, tail[tail_room * l + counts[static_cast<int64_t>(replicates) * l + r]]);
    }
    if (smallest <= threshold) ++hits;
    if (minima != nullptr) minima[r] = smallest;
  }
  // 49 hits in 999 replicates give 50 / 1000 = 0.05; without hits the estimate is 1 / (1 + R), not
  // 0.
  out.estimate = (1.0 + static_cast<double>(hits)) / denominator;
  return true;
}

}  // namespace engine
}  // namespace quorvel
