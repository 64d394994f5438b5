// The exact distribution of the close-pair count for every subset size at
// once. Items are numbered 0..n-1 in population order; F(j, c, b) counts the
// j-subsets whose largest item is b and whose count is c. Adding b to a
// subset whose largest item is i adds a pair exactly when b <= last[i], so
//
//   F(j + 1, c, b) = sum over i < b, last[i] <  b, of F(j, c, i)
//                  + sum over i < b, last[i] >= b, of F(j, c - 1, i).
//
// The programme keeps G(j, ., b) = F(j, ., b) / choose(n, j), which stays
// within a double's range where F would overflow, so a step from layer j
// to j + 1 is a factor (j + 1) / (n - j). Scanning b upward, the first sum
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
#include "exact_distribution.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

namespace quorvel {
namespace exact {

std::size_t layer_offset(const int* kept, int layer) {
  std::size_t offset = 0;
  for (int j = 1; j < layer; ++j) offset += static_cast<std::size_t>(kept[j - 1]) + kLumpFigures;
  return offset;
}

std::size_t result_length(const int* kept, int layers) { return layer_offset(kept, layers + 1); }

bool check_kept(const int* kept, int layers, char* message, std::size_t length) {
  for (int j = 1; j <= layers; ++j) {
    const int k = kept[j - 1];
    if (k < 1 || k > j) {
      std::snprintf(message, length, "layer %d keeps %d counts, not 1 to %d", j, k, j);
      return false;
    }
    if (j > 1 && k > kept[j - 2] && kept[j - 2] != j - 1) {
      std::snprintf(message, length,
                    "layer %d keeps %d counts, more than the %d of layer %d, which lumps",
                    j, k, kept[j - 2], j - 1);
      return false;
    }
  }
  return true;
}

double work(int items, const int* kept, int layers) {
  return static_cast<double>(items) * static_cast<double>(result_length(kept, layers));
}

namespace {

// Storage that is given back on every path out of run().
template <typename T>
std::unique_ptr<T[]> zeroed(std::size_t count, double* bytes) {
  *bytes += static_cast<double>(count) * sizeof(T);
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

// Work between two polls: about ten milliseconds.
constexpr double kPollEvery = 1 << 24;

struct Programme {
  int items;
  const int* last;
  int layers;
  const int* kept;
  std::unique_ptr<std::size_t[]> offset;  // of each layer, in every vector
  std::unique_ptr<int[]> top;             // counts of each layer that may be nonzero
};

// far += v, on each layer's counts that may be nonzero and its lump.
void add_into(const Programme& p, const double* v, double* far) {
  for (int j = 1; j <= p.layers; ++j) {
    const std::size_t o = p.offset[j - 1];
    const int t = p.top[j - 1];
    for (int c = 0; c < t; ++c) far[o + c] += v[o + c];
    const std::size_t l = o + static_cast<std::size_t>(p.kept[j - 1]);
    for (int m = 0; m < kLumpFigures; ++m) far[l + m] += v[l + m];
  }
}

// Item b's vector: layer 1 is the item alone, layer j + 1 adds b to the
// j-subsets below it, from the far sum and the open vectors.
void fresh_vector(Programme& p, int b, const double* far, const double* const* open,
                  int opened, double* out) {
  const int n = p.items;
  out[0] = 1.0 / n;
  const int highest = std::min(p.layers - 1, b);
  for (int j = 1; j <= highest; ++j) {
    const std::size_t from = p.offset[j - 1];
    const std::size_t to = p.offset[j];
    const int kept_from = p.kept[j - 1];
    const int kept_to = p.kept[j];
    const int top = p.top[j - 1];
    const double factor = static_cast<double>(j + 1) / static_cast<double>(n - j);
    const int limit = std::min(kept_to, top + 1);
    // Exact counts: far at c, open ones at c - 1 (the pair b makes).
    double* target = out + to;
    const double* f = far + from;
    for (int c = 0; c < limit; ++c) target[c] = c < top ? f[c] : 0.0;
    for (int s = 0; s < opened; ++s) {
      const double* v = open[s] + from;
      for (int c = 1; c < limit; ++c) target[c] += v[c - 1];
    }
    int reached = 0;
    for (int c = 0; c < limit; ++c) {
      target[c] *= factor;
      if (target[c] != 0.0) reached = c + 1;
    }
    // The lump of layer j + 1: counts of kept_to or more, from both sides.
    double m0 = 0.0, m1 = 0.0, m2 = 0.0;
    for (int c = kept_to; c < top; ++c) {
      const double q = f[c];
      m0 += q;
      m1 += q * c;
      m2 += q * c * static_cast<double>(c);
    }
    const double* lump = f + kept_from;
    m0 += lump[0];
    m1 += lump[1];
    m2 += lump[2];
    for (int s = 0; s < opened; ++s) {
      const double* v = open[s] + from;
      for (int c = std::max(kept_to - 1, 0); c < top; ++c) {
        const double q = v[c];
        const double value = c + 1.0;
        m0 += q;
        m1 += q * value;
        m2 += q * value * value;
      }
      const double* w = v + kept_from;
      m0 += w[0];
      m1 += w[1] + w[0];
      m2 += w[2] + 2.0 * w[1] + w[0];
    }
    double* into = target + kept_to;
    into[0] = factor * m0;
    into[1] = factor * m1;
    into[2] = factor * m2;
    if (m0 != 0.0) reached = kept_to;
    p.top[j] = std::max(p.top[j], reached);
  }
}

}  // namespace

Outcome run(int items, const int* last, int layers, const int* kept, double* result,
            bool (*poll)(void*), void* context) {
  const std::size_t width = result_length(kept, layers);
  std::fill(result, result + width, 0.0);
  if (items < 1 || layers < 1) return {Status::done, 0.0};
  double bytes = 0.0;
  Programme p{items, last, layers, kept, zeroed<std::size_t>(layers, &bytes),
              zeroed<int>(layers, &bytes)};
  // How many vectors are open at once, at most: item i is open while b
  // runs over i .. last[i], when it has a close successor.
  auto change = zeroed<int>(static_cast<std::size_t>(items) + 1, &bytes);
  if (!p.offset || !p.top || !change) return {Status::out_of_memory, bytes};
  for (int j = 1; j <= layers; ++j) p.offset[j - 1] = layer_offset(kept, j);
  for (int i = 0; i < items; ++i) {
    if (last[i] > i) {
      ++change[i];
      --change[last[i] + 1];
    }
  }
  int slots = 0;
  for (int i = 0, running = 0; i < items; ++i) {
    running += change[i];
    slots = std::max(slots, running);
  }
  change.reset();
  const std::size_t slot_count = static_cast<std::size_t>(slots) + 1;
  auto pool = zeroed<double>(slot_count * width, &bytes);
  auto open = zeroed<const double*>(slot_count, &bytes);
  auto open_slot = zeroed<int>(slot_count, &bytes);
  auto free_slots = zeroed<int>(slot_count, &bytes);
  auto slot_last = zeroed<int>(slot_count, &bytes);
  if (!pool || !open || !open_slot || !free_slots || !slot_last) {
    return {Status::out_of_memory, bytes};
  }
  int free_count = static_cast<int>(slot_count);
  for (int s = 0; s < free_count; ++s) free_slots[s] = s;
  int opened = 0;
  p.top[0] = 1;
  double since_poll = 0.0;
  double* far = result;
  for (int b = 0; b < items; ++b) {
    // Vectors whose last close successor lies behind b join the far sum.
    for (int s = 0; s < opened;) {
      if (slot_last[open_slot[s]] < b) {
        add_into(p, open[s], far);
        free_slots[free_count++] = open_slot[s];
        --opened;
        open[s] = open[opened];
        open_slot[s] = open_slot[opened];
      } else {
        ++s;
      }
    }
    const int slot = free_slots[--free_count];
    double* out = pool.get() + static_cast<std::size_t>(slot) * width;
    fresh_vector(p, b, far, open.get(), opened, out);
    if (last[b] > b) {
      open[opened] = out;
      open_slot[opened] = slot;
      slot_last[slot] = last[b];
      ++opened;
    } else {
      add_into(p, out, far);
      free_slots[free_count++] = slot;
    }
    since_poll += static_cast<double>(width) * (2.0 + opened);
    if (since_poll > kPollEvery) {
      since_poll = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted, 0.0};
    }
  }
  for (int s = 0; s < opened; ++s) add_into(p, open[s], far);
  return {Status::done, 0.0};
}

}  // namespace exact
}  // namespace quorvel
