// The exact null distribution of the close-pair count in a uniform j-subset
// of n items, for every j up to a largest size at once: a dynamic programme
// over the items in order, with no R in it.
#ifndef QUORVEL_ENGINE_EXACT_DISTRIBUTION_H
#define QUORVEL_ENGINE_EXACT_DISTRIBUTION_H

#include <cmath>
#include <cstddef>

#include "programme_outcome.h"

namespace quorvel {
namespace exact {

// Each layer j (1..layers) of the result holds kept[j - 1] probabilities,
// of the counts 0 .. kept - 1, then three figures for the counts of kept or
// more, lumped: their probability, and the sums of c and of c^2 times the
// probability of c over them (so that the mean and variance stay exact).
// Layer j's figures start at layer_offset(kept, j) in the result.
constexpr int kLumpFigures = 3;

std::size_t layer_offset(const int* kept, int layer);
std::size_t result_length(const int* kept, int layers);

// A count is lumped at some layer only if it is lumped at every later one:
// kept[j] <= kept[j - 1] unless layer j lumps nothing (kept[j - 1] == j,
// as a j-subset has at most j - 1 pairs). Every layer keeps at least one
// count and at most j. Writes why not into `message` and returns false.
bool check_kept(const int* kept, int layers, char* message, std::size_t length);

// How a run ends, what failed, and what a layer must meet (its total and
// its mean): programme_outcome.h.
using programme::Outcome;
using programme::Status;
using programme::kCheckTolerance;

constexpr int kMaxScale = 16;

// value times 2^(a d), for a tilt of a bits and d counts. When a d is whole
// (as for every whole tilt) that is a power of two, with no rounding;
// otherwise the whole bits go through the exponent and only 2^(fraction)
// rounds, so nothing underflows that ldexp() would have kept.
inline double tilted(double value, double a, double d) {
  const double bits = a * d;
  const double whole = std::floor(bits);
  return std::ldexp(bits == whole ? value : value * std::exp2(bits - whole),
                    static_cast<int>(whole));
}

inline double tilt_power(double a, double d) { return tilted(1.0, a, d); }


// `last[i]` is item i's last close successor (i when none; items i + 1 ..
// last[i] are close to i, and last[i] < items). `poll` is called every few
// milliseconds of work and stops the run by returning true (may be null).
// `scale` (a, 0 to kMaxScale bits, whole or not) tilts the result: count c of a layer is given
// as its probability times 2^(a c), its lump at the scale of its first
// count, so that tails far below the smallest double keep their digits;
// too large a scale for the layers' bulk overflows and fails the check.
// Fills `result` (result_length(kept, layers) figures), each layer a
// distribution so tilted; on any status other than done the result is unusable.
// Holds no memory once it returns.
//
// `threads` is how many threads share the layers (at most one a layer):
// each takes a contiguous range of them, a block of items at a time behind
// the thread below it, and the result is the same to the bit at any count.
// When the system gives no more threads, it runs on the calling thread.
// `poll` is called on the calling thread only, and every thread has been
// joined when run() returns. `wide_vectors`: the loops use the processor's
// wide vectors (AVX2) when it has them and the build can; the figures are
// the same to the bit either way.
Outcome run(int items, const int* last, int layers, const int* kept, double scale,
            double* result, bool (*poll)(void*), void* context, int threads = 1,
            bool wide_vectors = true);

// Whether run() can use wide vectors here.
bool wide_vectors_available();

// How many of `threads` are worth using for a programme of `items` items
// and these layers: one for a small programme, where starting and feeding
// threads would cost more than they save.
int threads_for(int items, const int* kept, int layers, int threads);

}  // namespace exact
}  // namespace quorvel

#endif
