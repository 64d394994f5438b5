// The exact distribution's programme, as the engine's three files of it
// share it: its data and its step from one layer to the next (here), the
// wavefront that runs its layers on several threads (exact_wavefront.h)
// and one run of it, in steps (exact_distribution.cpp). Internal to the
// engine; exact_distribution.h is its interface. No R here.
//
// The exact distribution of the close-pair count for every subset size at
// once. Items are numbered 0..n-1 in population order; F(j, c, b) counts the
// j-subsets whose largest item is b and whose count is c. Adding b to a
// subset whose largest item is i adds a pair exactly when b <= last[i], so
//
//   F(j + 1, c, b) = sum over i < b, last[i] <  b, of F(j, c, i)
//                  + sum over i < b, last[i] >= b, of F(j, c - 1, i).
//
// Counts of subsets span far more than a double's range (choose(19282,
// 2000) is about 1e2800), and no single scale per layer keeps them all: a
// layer's states run from 1 (the first j items) to about choose(n, j), and
// the small ones decide the large layers (the only (n - 1)-subsets whose
// largest item is n - 2 come from the first items taken in a row). So the
// figures of layer j are kept as counts times 2^-e, with one exponent e per
// layer for the far sum and every vector of a block: e is raised, and what
// is held rescaled, whenever the number of j-subsets of the items up to the
// block's end, which bounds every figure of the layer, passes 2^(e + 32).
// The step from layer j to j + 1 is then a power of two, which costs no
// rounding. At the end each layer is divided by its own total, which must
// equal choose(n, j) and give the mean that the closed form gives; a layer
// that fails either check is reported, never returned.
//
// Scanning b upward, the first sum
// is the "far" running sum of the vectors already closed behind b, the
// second the sum of the few vectors still open (on average 1.6 at a gap of
// 50 kb in the human genes, 27 at most). An open vector is added into the
// far sum once, when it closes, and the open ones are summed afresh at each
// b, so no figure is ever subtracted and small tail probabilities keep
// their relative precision. Once every vector is closed the far sum holds,
// for each layer, the distribution of the count itself.
//
// Only the counts a caller asks for are kept exactly; the rest of a layer
// is one lumped state with its first two moments. Counts beyond those any
// item has reached so far are skipped: a state stays exactly zero until a
// vector carries something into it, and most of the high counts of a layer
// never get a value a double can hold (a j-subset with count c keeps count
// at least c - 2 when one item goes, so P_{j+1}(>= c) <= P_j(>= c - 2) and
// the region of such states grows by at most two per layer).
#ifndef QUORVEL_ENGINE_EXACT_PROGRAMME_H
#define QUORVEL_ENGINE_EXACT_PROGRAMME_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

#include "count_kernels.h"
#include "exact_distribution.h"
#include "scaled_counts.h"

namespace quorvel {
namespace exact {
namespace detail {

// Work between two polls: about ten milliseconds.
constexpr double kPollEvery = 1 << 24;

// Items taken together, layer by layer: the far sum of a layer is then read
// and updated once per block rather than once per item, the slices of the
// block's vectors stay in the processor's caches from one layer to the
// next (a layer of the human genes' scan is some 300 figures), and only
// the vectors still open after the block are written out whole. Blocks of
// 32 or 64 items measured no faster.
constexpr int kBlock = 16;

// What item b of a block reads: the vectors to add to the far sum before
// it (those whose last close successor lies behind b), the vectors still
// open (close to b), and the slot of its own vector.
struct Step {
  int expiring_from, expiring_to;  // into Block::expiring
  int open_from, open_to;          // into Block::open
  int slot;
};

// A vector: whole in a slot (`full`, from slot `slot`), or only in the rows
// of item `row` of its block.
struct Ref {
  double* full;
  int row;
  int slot;
};

struct Programme {
  int items;
  const int* last;
  int layers;
  const int* kept;
  std::size_t width;
  std::unique_ptr<std::size_t[]> offset;  // of each layer, in every vector
  std::unique_ptr<int[]> exponent;        // each layer's e at the end, for finish()
  std::unique_ptr<double[]> log2_subsets; // log2 choose(n, j), for finish()
  std::unique_ptr<double[]> log2_of;      // log2 t for t = 0..items (0 unused)
  // Counts are tilted: count c of a layer is kept 2^(a c) above its share,
  // a = `scale` bits, so that a tail far below the smallest double stays a
  // normal number beside a bulk that does not overflow. A vector's count
  // c feeds count c of the far sum and count c + 1 through the open
  // vectors; keeping the far sum 2^-a below the vectors (`join` = 2^-a,
  // by which a vector joins it) makes both one factor, 2^a, folded into
  // `factor`. A lump is kept at the scale of its first count.
  double scale;
  double join;
  std::unique_ptr<double[]> down;        // 2^(-a d), d = 0..largest kept + 1
  std::unique_ptr<double[]> lump_shift;  // 2^(a (kept_(j+1) - kept_j)): layer j to j + 1
  double* pool;                           // the slots' vectors, `width` figures each
};

// What one thread holds of the programme: its layers `from`..`to`, and for
// them, as of the block it is on, the reach of each layer (those its layers
// make, and its first layer's as the thread below left it after the
// block), the exponents (of its layers and the one above, which its last
// layer's factor needs) and the factors. Exponents and factors depend on
// the block alone, so each thread tracks its own and none waits for
// another's. The arrays are indexed by layer, as on one thread: top[j - 1]
// is layer j's reach.
struct Lane {
  int from = 1, to = 0;
  std::unique_ptr<int[]> top;             // counts of each layer that may be nonzero
  std::unique_ptr<int[]> exponent;        // e: a layer's figures are counts times 2^-e
  std::unique_ptr<double[]> factor;       // 2^(e_j - e_(j+1) + a), layer j to j + 1
  std::unique_ptr<double[]> log2_subsets; // log2 choose(end, j), end the block's end
  std::unique_ptr<const double*[]> open_layer;  // scratch: the open vectors' layer
};

inline double* slot_vector(const Programme& p, int slot) {
  return p.pool + static_cast<std::size_t>(slot) * p.width;
}

// target[c] = factor * (f[c] + sum over the open vectors of v[c - 1]) for
// c < limit, with f[c] = 0 from `top` on (limit <= top + 1): one pass for
// up to two open vectors (the usual case), a pass per two further ones.
inline void combine(double* f, int top, const double* const* open, int opened, int limit,
                    double factor, double* target, const double* expiring, double join) {
  const int shared = std::min(limit, top);
  if (limit == 0) return;
  const int rest = shared - 1;
  // Up to two open vectors go into the pass that scales; further ones are
  // added after it, unscaled, and the whole is scaled at the end.
  const double pass_factor = opened <= 2 ? factor : 1.0;
  const double* a = opened > 0 ? open[0] : nullptr;
  const double* b = opened > 1 ? open[1] : nullptr;
  if (expiring != nullptr) {
    // expiring joins the far sum on all of [0, top), the first `shared`
    // counts in the pass that reads them.
    f[0] += join * expiring[0];
  }
  target[0] = pass_factor * f[0];
  kernels::with_opened(std::min(opened, 2), [&](auto in_pass) QUORVEL_INLINE_LAMBDA {
    constexpr int n = decltype(in_pass)::value;
    if (expiring != nullptr) {
      kernels::gather_scaled<n>(target + 1, f + 1, expiring + 1, a, b, rest, pass_factor, join);
    } else {
      kernels::scaled<n>(target + 1, f + 1, a, b, rest, pass_factor);
    }
  });
  if (opened > 2) {
    kernels::add_opened(target + 1, open, 2, opened, rest);
    kernels::scale(target, shared, factor);
  }
  if (expiring != nullptr) {
    kernels::join<1>(f + shared, expiring + shared, nullptr, top - shared, join);
  }
  if (shared < limit) {
    // The count one past the far sum's reach: only the open vectors' top.
    double sum = 0.0;
    if (shared > 0) {
      for (int s = 0; s < opened; ++s) sum += open[s][shared - 1];
    }
    target[shared] = factor * sum;
  }
}

// far += v (+ w) on layer j (v, w pointing at the layer), joining at the
// far sum's scale: the counts that may be nonzero, and the lump.
template <int Vectors>
QUORVEL_INLINE void join_layer(const Programme& p, const Lane& lane, int j, const double* v,
                       const double* w, double* far) {
  double* to = far + p.offset[j - 1];
  kernels::join<Vectors>(to, v, w, lane.top[j - 1], p.join);
  const int k = p.kept[j - 1];
  for (int m = k; m < k + kLumpFigures; ++m) to[m] += p.join * kernels::sum_of<Vectors>(v, w, m);
}

// Layer j + 1 of a vector (`target`, pointing at that layer) from layer j
// of the far sum and of the open vectors (`open`, pointing at their layer
// j). `expiring`, when given, is a vector's layer j that joins the far sum
// first (its lump included), in the same pass.
inline void next_layer(const Programme& p, Lane& lane, int j, double* far,
                       const double* const* open, int opened, double* target,
                       const double* expiring) {
  const std::size_t from = p.offset[j - 1];
  const int kept_from = p.kept[j - 1];
  const int kept_to = p.kept[j];
  const int top = lane.top[j - 1];
  const double factor = lane.factor[j - 1];
  const int limit = std::min(kept_to, top + 1);
  double* f = far + from;
  if (expiring != nullptr) {
    const double* lump = expiring + kept_from;
    for (int m = 0; m < kLumpFigures; ++m) f[kept_from + m] += p.join * lump[m];
  }
  combine(f, top, open, opened, limit, factor, target, expiring, p.join);
  // How far this vector reaches, looked for only above the layer's top.
  int reached = limit;
  while (reached > lane.top[j] && target[reached - 1] == 0.0) --reached;
  // The lump: counts of kept_to or more, from both sides, with their moments.
  // Each count c joins at the lump's scale, 2^(a kept_to): weighed by
  // 2^(a (kept_to - c)), which only ever lowers it (p.down[d] = 2^(-a d)).
  double m0 = 0.0, m1 = 0.0, m2 = 0.0;
  const double* down = p.down.get();
  for (int c = kept_to; c < top; ++c) {
    const double q = f[c] * down[c - kept_to];
    m0 += q;
    m1 += q * c;
    m2 += q * c * static_cast<double>(c);
  }
  const double shift = p.lump_shift[j - 1];
  const double* lump = f + kept_from;
  m0 += shift * lump[0];
  m1 += shift * lump[1];
  m2 += shift * lump[2];
  const double open_shift = shift * p.join;
  for (int s = 0; s < opened; ++s) {
    const double* v = open[s];
    for (int c = std::max(kept_to - 1, 0); c < top; ++c) {
      const double q = v[c] * down[c + 1 - kept_to];
      const double value = c + 1.0;
      m0 += q;
      m1 += q * value;
      m2 += q * value * value;
    }
    const double* w = v + kept_from;
    m0 += open_shift * w[0];
    m1 += open_shift * (w[1] + w[0]);
    m2 += open_shift * (w[2] + 2.0 * w[1] + w[0]);
  }
  double* into = target + kept_to;
  into[0] = factor * m0;
  into[1] = factor * m1;
  into[2] = factor * m2;
  if (m0 != 0.0) reached = kept_to;
  lane.top[j] = std::max(lane.top[j], reached);
}


// Multiplies layer j of a vector (all its figures, lump included) by s.
inline void scale_layer(const Programme& p, int j, double* vector, double s) {
  double* v = vector + p.offset[j - 1];
  kernels::scale(v, p.kept[j - 1] + kLumpFigures, s);
}

// Raises the exponents of the lane's layers and of the one above whose
// bound, the number of j-subsets of items 0..end-1, has passed 2^(e +
// kHeadroom), rescaling the far sum and the vectors held whole (`live` of
// them, in two lists) on the lane's own layers, then sets the factors of
// its layers. A shift is a power of two, exact unless a figure falls below the smallest
// double, where it is negligible beside the bound. Every lane sums the
// bound from layer 1 in the same order, so they agree to the bit.
inline void raise_exponents(const Programme& p, Lane& lane, int end, double* far, const Ref* some,
                     int some_count, const Ref* others, int others_count) {
  double bound = 0.0;
  const int reach = std::min(std::min(p.layers, end), lane.to + 1);
  bool raised = false;
  for (int j = 1; j <= reach; ++j) {
    bound = next_bound(bound, p.log2_of.get(), end, j);
    if (j < lane.from) continue;
    lane.log2_subsets[j - 1] = bound;
    const int needed = exponent_for(bound, lane.exponent[j - 1]);
    if (needed == lane.exponent[j - 1]) continue;
    if (j <= lane.to) {
      const double s = std::ldexp(1.0, lane.exponent[j - 1] - needed);
      scale_layer(p, j, far, s);
      for (int v = 0; v < some_count; ++v) scale_layer(p, j, some[v].full, s);
      for (int v = 0; v < others_count; ++v) scale_layer(p, j, others[v].full, s);
    }
    lane.exponent[j - 1] = needed;
    raised = true;
  }
  if (!raised) return;
  const int last = std::min(lane.to, p.layers - 1);
  for (int j = lane.from; j <= last; ++j) {
    lane.factor[j - 1] =
        std::ldexp(tilt_power(p.scale, 1.0), lane.exponent[j - 1] - lane.exponent[j]);
  }
}

// (i, i + d) of the chance that both are in it and nothing between them,
// choose(n - d - 1, j - 2) / choose(n, j); `reaching[d]` items have a close
// successor d positions on.

// The end of a run: each layer divided by its total, after the checks of
// its total and its mean (exact_programme.cpp).
Outcome finish(const Programme& p, double* result, double bytes);

}  // namespace detail
}  // namespace exact
}  // namespace quorvel

#endif
