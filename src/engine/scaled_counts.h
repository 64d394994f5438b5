// What the engine's programmes over subsets of items share to hold counts
// of subsets, which span far more than a double's range, as doubles: each
// layer (subset size j) keeps its figures as counts times 2^-e, e raised as
// the number of j-subsets of the items seen so far grows; and their
// storage, counted and given back on every way out. Plain C++, no R.
#ifndef QUORVEL_ENGINE_SCALED_COUNTS_H
#define QUORVEL_ENGINE_SCALED_COUNTS_H

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>

namespace quorvel {
namespace exact {

// `count` value-initialised T, or null when the memory can't be had; adds
// what was asked for to *bytes either way, for the caller's message.
template <typename T>
std::unique_ptr<T[]> zeroed(std::size_t count, double* bytes) {
  *bytes += static_cast<double>(count) * sizeof(T);
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// How far a layer's bound may pass its exponent before it is raised: the
// figures stay below 2^32, and rescaling is rare (every few dozen blocks
// for a layer of a few hundred among 20,000 items).
constexpr int kHeadroom = 32;

// log2_of[t] = log2 t for t = 1..items (log2_of holds items + 1 figures).
inline void fill_log2(double* log2_of, int items) {
  for (int t = 1; t <= items; ++t) log2_of[t] = std::log2(static_cast<double>(t));
}

// log2 choose(end, j) from log2 choose(end, j - 1), the bound of layer j's
// figures once the items 0..end-1 are in. Summed from j = 1 up, in this
// order, by every caller that must agree to the bit.
inline double next_bound(double bound, const double* log2_of, int end, int j) {
  return bound + (log2_of[end - j + 1] - log2_of[j]);
}

// The exponent a layer's bound asks for: its own while the bound is within
// kHeadroom bits of it, else the bound rounded up.
inline int exponent_for(double bound, int exponent) {
  const int needed = static_cast<int>(std::ceil(bound));
  return needed <= exponent + kHeadroom ? exponent : needed;
}

}  // namespace exact
}  // namespace quorvel

#endif
