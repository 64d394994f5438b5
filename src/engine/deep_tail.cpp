// One set size's upper tail at any depth. The recurrence is the pair-count
// programme's (exact_programme.h): F(j, x, b) counts the j-subsets
// whose largest item is b and whose count is x, and adding b' > b adds a
// pair exactly when b' <= last[b]. Two things make it one need's:
//
// - Counts only grow as items are added, and by at most one an item, so a
//   j-subset can reach count c at size k only from x >= c - (k - j): the
//   counts below that band are summed into one "dead" figure, kept only so
//   that each layer's total can be checked, and counts of c or more into
//   one absorbed figure, the tail itself.
// - Figures are long doubles, whose 15-bit exponent holds the whole span
//   between a layer's bulk and a tail far below 1e-4000, so no tilt is
//   needed; each layer is kept as counts times 2^-e, e raised (by a power
//   of two, without rounding) when choose(items so far, j) passes
//   2^(e + 2048).
//
// Nothing is subtracted, so the tail keeps its relative precision.
#include "deep_tail.h"

#include "scaled_counts.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace quorvel {
namespace exact {

namespace {

using Figure = long double;

// How far a layer's bound may pass its exponent: long doubles reach 2^16383.
constexpr int kDeepHeadroom = 2048;

// How close each layer's total must come to choose(items, j): the bound
// itself is summed in doubles, a term a layer.
constexpr double kDeepCheckTolerance = 1e-9;

// Work between two polls: some milliseconds.
constexpr double kDeepPollEvery = 1 << 22;

// The layout of one vector: layer j holds its band's counts lo[j] .. count
// (the last absorbed) from offset[j], then its dead figure.
struct Layout {
  int size, count;
  std::vector<int> lo;
  std::vector<std::size_t> offset;
  std::size_t width = 0;

  Layout(int k, int c) : size(k), count(c), lo(k + 2), offset(k + 2) {
    for (int j = 1; j <= k; ++j) {
      lo[j] = std::max(0, c - (k - j));
      offset[j] = width;
      width += static_cast<std::size_t>(c - lo[j] + 2);
    }
  }
  int band(int j) const { return count - lo[j] + 1; }  // counts held, dead excluded
  Figure* at(Figure* v, int j) const { return v + offset[j]; }
  const Figure* at(const Figure* v, int j) const { return v + offset[j]; }
};

// The most vectors open at once while item b is made, plus b's own.
int most_open(int items, const int* last) {
  std::vector<int> closing(static_cast<std::size_t>(items) + 1, 0);
  int open = 0, most = 0;
  for (int b = 0; b < items; ++b) {
    open -= closing[b];
    most = std::max(most, open + 1);
    if (last[b] > b) {
      ++open;
      ++closing[last[b] + 1];
    }
  }
  return most;
}

}  // namespace

bool deep_tail_available() { return LDBL_MAX_EXP >= 16384 && LDBL_MANT_DIG >= 64; }

// Bytes of the far sum and `live` vectors.
static double deep_tail_bytes(const Layout& layout, int live) {
  return (static_cast<double>(live) + 1.0) * static_cast<double>(layout.width) *
         sizeof(Figure);
}

DeepTail deep_tail(int items, const int* last, int size, int count, bool (*poll)(void*),
                   void* context, double max_bytes) {
  DeepTail out;
  if (!deep_tail_available()) {
    out.status = DeepTail::Status::no_range;
    return out;
  }
  const int k = size, c = count;
  const Layout layout(k, c);
  const int live = most_open(items, last);
  out.bytes = deep_tail_bytes(layout, live);
  if (out.bytes > max_bytes) {
    out.status = DeepTail::Status::out_of_memory;
    return out;
  }
  std::unique_ptr<Figure[]> pool(new (std::nothrow)
                                     Figure[(static_cast<std::size_t>(live) + 1) * layout.width]());
  std::unique_ptr<int[]> exponent(new (std::nothrow) int[k + 2]());
  std::unique_ptr<double[]> log2_of(new (std::nothrow) double[static_cast<std::size_t>(items) + 1]);
  std::unique_ptr<int[]> free_slots(new (std::nothrow) int[live + 1]);
  std::unique_ptr<int[]> open_item(new (std::nothrow) int[live + 1]);
  std::unique_ptr<int[]> open_slot(new (std::nothrow) int[live + 1]);
  if (!pool || !exponent || !log2_of || !free_slots || !open_item || !open_slot) {
    out.status = DeepTail::Status::out_of_memory;
    return out;
  }
  fill_log2(log2_of.get(), items);
  Figure* far = pool.get();
  auto slot_vector = [&](int s) { return pool.get() + (static_cast<std::size_t>(s) + 1) * layout.width; };
  // written[s * (k + 2) + j]: the highest count index slot s holds at layer
  // j (-1: none), so that a slot is joined and cleared only where written.
  std::unique_ptr<int[]> written(new (std::nothrow) int[static_cast<std::size_t>(live) * (k + 2)]);
  if (!written) {
    out.status = DeepTail::Status::out_of_memory;
    return out;
  }
  std::fill(written.get(), written.get() + static_cast<std::size_t>(live) * (k + 2), -1);
  auto extent = [&](int s, int j) -> int& { return written[static_cast<std::size_t>(s) * (k + 2) + j]; };
  // far += slot s, layer by layer over what it holds, its dead figure included.
  auto join = [&](int s) {
    const Figure* v = slot_vector(s);
    for (int j = 1; j <= k && extent(s, j) >= 0; ++j) {
      const Figure* from = layout.at(v, j);
      Figure* to = layout.at(far, j);
      for (int x = 0; x <= extent(s, j); ++x) to[x] += from[x];
      to[layout.band(j)] += from[layout.band(j)];
    }
  };
  auto clear = [&](int s) {
    Figure* v = slot_vector(s);
    for (int j = 1; j <= k && extent(s, j) >= 0; ++j) {
      Figure* at = layout.at(v, j);
      std::fill(at, at + extent(s, j) + 1, 0.0L);
      at[layout.band(j)] = 0.0L;
      extent(s, j) = -1;
    }
  };
  int free_count = live;
  for (int s = 0; s < live; ++s) free_slots[s] = live - 1 - s;
  int opened = 0;
  // Scratch for the layer being made: the one vector of item b.
  std::vector<const Figure*> open_layer(static_cast<std::size_t>(live) + 1);
  // reach[j]: the highest count any vector holds at layer j so far.
  std::vector<int> reach(static_cast<std::size_t>(k) + 2, 0);
  double since_poll = 0.0;

  for (int b = 0; b < items; ++b) {
    // Vectors no longer close to b join the far sum.
    for (int o = 0; o < opened;) {
      if (last[open_item[o]] < b) {
        join(open_slot[o]);
        free_slots[free_count++] = open_slot[o];
        open_item[o] = open_item[opened - 1];
        open_slot[o] = open_slot[opened - 1];
        --opened;
      } else {
        ++o;
      }
    }
    const int slot = free_slots[--free_count];
    Figure* v = slot_vector(slot);
    clear(slot);
    // Layer 1: the subset {b}, count 0.
    {
      Figure* to = layout.at(v, 1);
      const Figure one = std::ldexp(1.0L, -exponent[1]);
      if (layout.lo[1] == 0) to[0] = one; else to[layout.band(1)] = one;
      extent(slot, 1) = 0;
    }
    const int top = std::min(k, b + 1);
    for (int j = 1; j < top; ++j) {
      const int lo = layout.lo[j], lo_next = layout.lo[j + 1];
      const int band = layout.band(j), band_next = layout.band(j + 1);
      const Figure factor = std::ldexp(1.0L, exponent[j] - exponent[j + 1]);
      const Figure* f = layout.at(far, j);
      int n_open = 0;
      for (int o = 0; o < opened; ++o) {
        if (open_item[o] + 1 >= j) open_layer[n_open++] = layout.at(slot_vector(open_slot[o]), j);
      }
      Figure* to = layout.at(v, j + 1);
      // Counts at layer j run lo .. c (index x - lo), dead at index band;
      // none above reach[j] is anything but zero yet. No pair: x stays; a
      // pair: x + 1, and c stays c. Summed as far + open in turn, as the
      // double programme sums them.
      const int hi = std::min(std::min(c, j), reach[j] + 1);
      for (int x = lo_next; x <= hi; ++x) to[x - lo_next] = f[x - lo];
      const int from = std::max(lo_next, lo + 1);
      for (int o = 0; o < n_open; ++o) {
        const Figure* w = open_layer[o] - lo - 1;  // w[x] is count x - 1
        Figure* t = to - lo_next;
        for (int x = from; x <= hi; ++x) t[x] += w[x];
        if (hi == c) t[c] += open_layer[o][c - lo];
      }
      for (int x = lo_next; x <= hi; ++x) to[x - lo_next] *= factor;
      int top_x = hi;
      while (top_x > lo_next && to[top_x - lo_next] == 0.0L) --top_x;
      reach[j + 1] = std::max(reach[j + 1], top_x);
      // Below the band: what was below it, and count lo without a pair
      // when the band moves up.
      Figure dead = f[band];
      for (int o = 0; o < n_open; ++o) dead += open_layer[o][band];
      if (lo_next > lo) dead += f[0];
      to[band_next] = factor * dead;
      extent(slot, j + 1) = std::max(hi - lo_next, 0);
      since_poll += static_cast<double>(band) * (1 + n_open);
    }
    if (last[b] > b) {
      open_item[opened] = b;
      open_slot[opened] = slot;
      ++opened;
    } else {
      join(slot);
      free_slots[free_count++] = slot;
    }
    // Exponents: layer j's figures are bounded by choose(b + 1, j).
    double bound = 0.0;
    for (int j = 1; j <= top; ++j) {
      bound = next_bound(bound, log2_of.get(), b + 1, j);
      const int needed = static_cast<int>(std::ceil(bound));
      if (needed <= exponent[j] + kDeepHeadroom) continue;
      const Figure s = std::ldexp(1.0L, exponent[j] - needed);
      const int width = layout.band(j) + 1;
      Figure* g = layout.at(far, j);
      for (int x = 0; x < width; ++x) g[x] *= s;
      for (int o = 0; o < opened; ++o) {
        Figure* w = layout.at(slot_vector(open_slot[o]), j);
        for (int x = 0; x < width; ++x) w[x] *= s;
      }
      exponent[j] = needed;
    }
    if (since_poll > kDeepPollEvery) {
      since_poll = 0.0;
      if (poll != nullptr && poll(context)) {
        out.status = DeepTail::Status::interrupted;
        return out;
      }
    }
  }
  for (int o = 0; o < opened; ++o) join(open_slot[o]);
  // Every layer's total against choose(items, j).
  double bound = 0.0;
  double log2_subsets = 0.0;
  for (int j = 1; j <= k; ++j) {
    bound = next_bound(bound, log2_of.get(), items, j);
    const Figure* g = layout.at(far, j);
    Figure total = 0.0L;
    for (int x = 0; x <= layout.band(j); ++x) total += g[x];
    const double ratio = std::exp2(static_cast<double>(std::log2(total)) + exponent[j] - bound);
    if (!(std::fabs(ratio - 1.0) <= kDeepCheckTolerance)) {
      out.status = DeepTail::Status::inexact;
      out.layer = j;
      out.found = ratio;
      return out;
    }
    log2_subsets = bound;
  }
  const Figure tail = layout.at(far, k)[c - layout.lo[k]];
  out.log2_upper = tail > 0.0L ? static_cast<double>(std::log2(tail)) + exponent[k] - log2_subsets
                               : -INFINITY;
  out.status = DeepTail::Status::done;
  out.bytes = 0.0;
  return out;
}

}  // namespace exact
}  // namespace quorvel
