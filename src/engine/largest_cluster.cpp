// The largest-cluster programme. Items are numbered 0..n-1 in population
// order. For a cap m >= 2, F(j, r, b) counts the j-subsets whose largest
// item is b, whose run of close neighbours ending at b holds r items
// (r = 1..m - 1) and that hold no run of m; A(j, b) those that do (the
// absorbing state). Adding b to a subset whose largest item is i extends
// its run when b <= last[i] and starts a new one otherwise:
//
//   F(j + 1, 1, b)     = sum over i < b, last[i] <  b, of sum_r F(j, r, i)
//   F(j + 1, r + 1, b) = sum over i < b, last[i] >= b, of F(j, r, i)
//   A(j + 1, b)        = sum over i < b of A(j, i)
//                      + sum over i < b, last[i] >= b, of F(j, m - 1, i).
//
// So, scanning b upward, a vector that has closed behind b (last[i] < b)
// is only ever read through two figures per layer, its total outside the
// absorbing state and its absorbed count: the "far" sums, to which a vector
// is added once, when it closes. The vectors still open are read whole.
// Once every vector has closed, the far sums of layer j are the numbers of
// j-subsets without and with a run of m, whose total must be choose(n, j).
// Nothing is ever subtracted, so both tails keep their relative precision.
//
// Runs never cross a stretch of close neighbours (items each close to the
// next, which nothing before reaches into and nothing in leaves), so the
// subsets of the items are the products of their stretches' subsets, in
// any order. Three ways, by stretch:
// - A stretch of fewer than m items holds no run of m: its subsets all lie
//   outside the absorbing state, and the stretches of that kind (every
//   lone item among them) are brought in at the end, all at once, as the
//   binomial counts of their items (long double, which holds them as
//   plain counts while choose(n, j) stays below 2^16000, and term by term
//   past that). On the GO BP scan at 50 kb that is 12% of the items for
//   m = 2 and 84% for m = 31.
// - A stretch of at most kLongestStretch items, unless dense, is counted
//   alone (t-subsets with and without a run of m, plain counts) and
//   convolved into the far sums: about 3 x layers x its length, in place
//   of a vector per item over every layer read from each open vector.
// - Any other, item by item. A run ending at b passes through an open
//   vector, so b's vector holds runs of at most one more item than the
//   longest an open vector holds: where vectors stay open for few items,
//   most keep two or three states of the m, and only those are made, read
//   and closed. Where they stay open for many (a dense stretch: at 1 Mb in
//   human_genes, 15 on average), the open vectors are summed in two parts
//   (see the loop) and each new vector reads the sum, not every vector.
// These sums round otherwise than a programme over every stretch in item
// order with long double convolutions (this file's previous form): on the
// GO BP scan and the gene families at 10 kb to 1 Mb, both nulls, the
// p-values agree with its own to 5.1e-15, relative.
//
// Counts of subsets outgrow a double (choose(19282, 394) is about 2^2780),
// and the small counts of the first items feed the large layers, so each
// layer j keeps its figures as counts times 2^-e_j, e_j raised (and what
// is held rescaled, by a power of two) whenever the number of j-subsets of
// the items counted up to a little ahead, which bounds every figure of the
// layer, passes 2^(e_j + 32). A step from layer j to j + 1 is then the
// power of two 2^(e_j - e_(j+1)), which costs no rounding.
#include "largest_cluster.h"
#include "job_pool.h"
#include "scaled_counts.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace quorvel {
namespace largest {

namespace {

using exact::exponent_for;
using exact::fill_log2;
using exact::next_bound;
using exact::zeroed;

// Work between two polls: some milliseconds.
constexpr double kPollEvery = 1 << 24;

// Exponents are looked at once per this many items, against the bound at
// the block's end.
constexpr int kBlock = 16;

// Stretches of at most this many items are counted alone and convolved
// into the far sums: their counts, at most choose(128, 64) (about 2^124),
// need no exponent.
constexpr int kLongestStretch = 128;

// Counts below 2^this are held by a long double as they are (its largest
// is about 2^16384).
constexpr double kLongDoubleRoom = 16000.0;

// A stretch whose vectors are open for this many items on average has its
// open vectors summed in two parts rather than read one by one (the parts
// cost about three additions a figure, reading costs one a vector open).
constexpr double kWindowOpen = 3.0;

// Figure updates of a stretch counted alone (`top` layers of its own, its
// vectors open `open_sum` / length items on average), then convolved into
// `layers` layers; and of the same stretch visited item by item, its open
// vectors summed in two parts.
double stretch_work(int length, int top, double open_sum, int m, int layers) {
  return static_cast<double>(top) * std::min(m, top) * (length + open_sum) +
         3.0 * layers * top;
}

double window_work(int length, int m, int layers) {
  return 4.0 * length * layers * m;
}

// to[f] += from[f], and to[f] = (a[f] + b[f]) * factor, for f < n: four
// figures a step, the four made before any is stored, so that R's -O2
// pairs them into vector instructions.
inline void add_into(double* to, const double* from, std::size_t n) {
  std::size_t f = 0;
  for (; f + 3 < n; f += 4) {
    const double x0 = to[f] + from[f], x1 = to[f + 1] + from[f + 1],
                 x2 = to[f + 2] + from[f + 2], x3 = to[f + 3] + from[f + 3];
    to[f] = x0;
    to[f + 1] = x1;
    to[f + 2] = x2;
    to[f + 3] = x3;
  }
  for (; f < n; ++f) to[f] += from[f];
}

inline void sum_into(double* to, const double* a, const double* b, double factor,
                     std::size_t n) {
  std::size_t f = 0;
  for (; f + 3 < n; f += 4) {
    const double x0 = (a[f] + b[f]) * factor, x1 = (a[f + 1] + b[f + 1]) * factor,
                 x2 = (a[f + 2] + b[f + 2]) * factor, x3 = (a[f + 3] + b[f + 3]) * factor;
    to[f] = x0;
    to[f + 1] = x1;
    to[f + 2] = x2;
    to[f + 3] = x3;
  }
  for (; f < n; ++f) to[f] = (a[f] + b[f]) * factor;
}

// a[0] + ... + a[n - 1], in four sums taken side by side (a chain of n
// additions would wait on each).
inline double sum_of(const double* a, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int f = 0;
  for (; f + 3 < n; f += 4) {
    s0 += a[f];
    s1 += a[f + 1];
    s2 += a[f + 2];
    s3 += a[f + 3];
  }
  for (; f < n; ++f) s0 += a[f];
  return (s0 + s1) + (s2 + s3);
}

struct Programme {
  int layers;
  std::unique_ptr<int[]> exponent;        // e_j
  std::unique_ptr<double[]> factor;       // 2^(e_j - e_(j+1)), layer j to j + 1
  std::unique_ptr<double[]> log2_subsets; // log2 choose(end, j) at the last raise
  std::unique_ptr<double[]> log2_of;      // log2 t, t = 0..items (0 unused)
};

// The far sums of every layer: the subsets outside the absorbing state
// (`out`) and in it (`in`).
struct Far {
  double* out;
  double* in;
};

// Raises the exponents of the layers whose bound, the number of j-subsets
// of `end` items, has passed 2^(e + kHeadroom), rescaling the far sums and
// the `live` vectors (`live_width[v]` figures a layer), then the factors
// that involve a raised layer.
void raise_exponents(Programme& p, int end, Far far, double* const* live_vector,
                     const int* live_width, int live) {
  double bound = 0.0;
  const int reach = std::min(p.layers, end);
  for (int j = 1; j <= reach; ++j) {
    bound = next_bound(bound, p.log2_of.get(), end, j);
    p.log2_subsets[j - 1] = bound;
    const int needed = exponent_for(bound, p.exponent[j - 1]);
    if (needed == p.exponent[j - 1]) continue;
    const double s = std::ldexp(1.0, p.exponent[j - 1] - needed);
    far.out[j - 1] *= s;
    far.in[j - 1] *= s;
    for (int v = 0; v < live; ++v) {
      const int w = live_width[v];
      double* layer = live_vector[v] + static_cast<std::size_t>(j - 1) * w;
      for (int r = 0; r < w; ++r) layer[r] *= s;
    }
    p.exponent[j - 1] = needed;
    if (j > 1) p.factor[j - 2] = std::ldexp(1.0, p.exponent[j - 2] - needed);
    if (j < p.layers) p.factor[j - 1] = std::ldexp(1.0, needed - p.exponent[j]);
  }
}

// Layer j + 1 of a new vector (`target`, `width` figures) from layer j of
// the far sums (`out`, `in`) and of the open vectors (`open`, each pointing
// at its layer j, `open_width[o]` figures). A vector of width w keeps the
// runs of 1..w - 1 items in states 0..w-2 and the absorbed state last; a
// run of m (the cap) - 1 grows into the absorbed state, which only a vector
// of width m holds. Terms that are zero by reach are not added, which
// changes no bit: the others come in the order of the full vector.
inline void next_layer(int m, double out, double in, const double* const* open,
                       const int* open_width, int opened, double factor, int width,
                       double* target) {
  const int absorbed = width - 1;
  target[0] = out;
  for (int r = 1; r < absorbed; ++r) target[r] = 0.0;
  target[absorbed] = in;
  for (int o = 0; o < opened; ++o) {
    const double* v = open[o];
    const int runs = open_width[o] - 1;
    // A run of r items grows to r + 1; the run of m - 1 and the absorbed
    // state both land in the absorbed one.
    const int grown = std::min(runs, m - 2);
    for (int r = 0; r < grown; ++r) target[r + 1] += v[r];
    if (runs == m - 1) target[absorbed] += v[m - 2];
    target[absorbed] += v[runs];
  }
  for (int r = 0; r < width; ++r) target[r] *= factor;
}

// The t-subsets of a stretch of `length` items (item i's last close
// successor last[i] - base, within the stretch), t = 0..top, without a run
// of m (`out[t]`) and with one (`in[t]`): the programme over the stretch
// alone, in plain counts, every vector kept (`vectors`, length x (top + 1)
// x m figures; `closed`, length flags). Item i's t-subsets hold runs of at
// most min(i + 1, t) items: the figures past those stay zero and are not
// read.
void stretch_counts(int length, const int* last, int base, int top, int m, double* vectors,
                    unsigned char* closed, double* out, double* in) {
  const std::size_t stride = static_cast<std::size_t>(top + 1) * m;
  std::fill(out, out + top + 1, 0.0);
  std::fill(in, in + top + 1, 0.0);
  std::fill(closed, closed + length, 0);
  out[0] = 1.0;  // the empty subset
  int first_open = 0;  // every vector before it has closed
  for (int b = 0; b <= length; ++b) {
    for (int i = first_open; i < b; ++i) {
      if (closed[i] || (b < length && last[i] - base >= b)) continue;
      closed[i] = 1;
      const double* v = vectors + static_cast<std::size_t>(i) * stride;
      for (int t = 1; t <= std::min(top, i + 1); ++t) {
        const double* layer = v + static_cast<std::size_t>(t) * m;
        const int runs = std::min(std::min(m - 1, i + 1), t);
        double outside = 0.0;
        for (int r = 0; r < runs; ++r) outside += layer[r];
        out[t] += outside;
        in[t] += layer[m - 1];
      }
    }
    while (first_open < b && closed[first_open]) ++first_open;
    if (b == length) break;
    double* v = vectors + static_cast<std::size_t>(b) * stride;
    const int made = std::min(top, b + 1);
    for (int t = 1; t <= made; ++t) {
      double* target = v + static_cast<std::size_t>(t) * m;
      std::fill(target, target + m, 0.0);
      target[0] = out[t - 1];
      target[m - 1] = in[t - 1];
      if (t == 1) continue;
      // Vectors of items before t - 2 hold no (t - 1)-subsets.
      for (int i = std::max(first_open, t - 2); i < b; ++i) {
        if (closed[i]) continue;
        const double* o = vectors + static_cast<std::size_t>(i) * stride +
                          static_cast<std::size_t>(t - 1) * m;
        const int grown = std::min(std::min(m - 2, i + 1), t - 1);
        for (int r = 1; r <= grown; ++r) target[r] += o[r - 1];
        target[m - 1] += o[m - 2] + o[m - 1];
      }
    }
  }
}

// The far sums of the items counted so far, convolved with a stretch's
// counts (`out`, `in`, t = 0..top): layer j of the items so far and of
// the stretch is layer j - t of the first times t of the stretch, brought
// from exponent e_(j-t) to e_j by the factors between (powers of two, so
// `reach` holds them without rounding while they stay normal). One pass
// per t over every layer, four layers a step so that R's -O2 pairs them
// into vector instructions; each layer adds its terms in the order of t.
// `made` and `made_in` (layers figures) take the new sums.
void convolve_stretch(const Programme& p, int top, const double* out, const double* in,
                      const double* total, Far far, double* reach, double* made,
                      double* made_in) {
  const int layers = p.layers;
  std::copy(far.out, far.out + layers, made);
  std::copy(far.in, far.in + layers, made_in);
  std::fill(reach, reach + layers, 1.0);
  for (int t = 1; t <= std::min(top, layers); ++t) {
    // Layer j = t is the stretch's t-subset with nothing before it.
    const double alone = std::ldexp(1.0, -p.exponent[t - 1]);
    made[t - 1] += alone * out[t];
    made_in[t - 1] += alone * in[t];
    const double o = out[t];
    const double i = in[t];
    const double a = total[t];
    const double* fo = far.out - t;
    const double* fi = far.in - t;
    const double* f = p.factor.get() - t;
    int q = t;
    for (; q + 3 < layers; q += 4) {
      const double g0 = reach[q] * f[q], g1 = reach[q + 1] * f[q + 1],
                   g2 = reach[q + 2] * f[q + 2], g3 = reach[q + 3] * f[q + 3];
      const double o0 = fo[q] * g0, o1 = fo[q + 1] * g1, o2 = fo[q + 2] * g2,
                   o3 = fo[q + 3] * g3;
      const double i0 = fi[q] * g0, i1 = fi[q + 1] * g1, i2 = fi[q + 2] * g2,
                   i3 = fi[q + 3] * g3;
      const double m0 = made[q] + o0 * o, m1 = made[q + 1] + o1 * o,
                   m2 = made[q + 2] + o2 * o, m3 = made[q + 3] + o3 * o;
      const double n0 = made_in[q] + (i0 * a + o0 * i), n1 = made_in[q + 1] + (i1 * a + o1 * i),
                   n2 = made_in[q + 2] + (i2 * a + o2 * i),
                   n3 = made_in[q + 3] + (i3 * a + o3 * i);
      reach[q] = g0;
      reach[q + 1] = g1;
      reach[q + 2] = g2;
      reach[q + 3] = g3;
      made[q] = m0;
      made[q + 1] = m1;
      made[q + 2] = m2;
      made[q + 3] = m3;
      made_in[q] = n0;
      made_in[q + 1] = n1;
      made_in[q + 2] = n2;
      made_in[q + 3] = n3;
    }
    for (; q < layers; ++q) {
      const double g = reach[q] * f[q];
      const double o0 = fo[q] * g;
      made[q] += o0 * o;
      made_in[q] += fi[q] * g * a + o0 * i;
      reach[q] = g;
    }
  }
  std::copy(made, made + layers, far.out);
  std::copy(made_in, made_in + layers, far.in);
}

// The far sums of `counted` items times the subsets of `apart` more items
// that can hold no run of m (stretches shorter than m, whose subsets all
// lie outside the absorbing state): layer j gains choose(apart, t) times
// layer j - t of the first, and its figures are brought to the exponent of
// counted + apart items. In long double, which holds every term as a plain
// count while choose(counted + apart, j) stays below 2^kLongDoubleRoom;
// past that (sets of thousands of items), each term is brought to its
// layer's exponent on its own. Layers are done from the top, so each reads
// the layers below as they were. `ways`, `ways_exponent` (layers + 1),
// `whole_out`, `whole_in` and `bounds` (layers) are scratch.
void spread_apart(Programme& p, int counted, int apart, Far far, long double* ways,
                  int* ways_exponent, long double* whole_out, long double* whole_in,
                  double* bounds) {
  const int layers = p.layers;
  const int reach = std::min(apart, layers);
  const int end = counted + apart;
  double bound = 0.0;
  double largest = 0.0;
  for (int j = 1; j <= layers; ++j) {
    bound = next_bound(bound, p.log2_of.get(), end, j);
    bounds[j - 1] = bound;
    largest = std::max(largest, bound);
  }
  const bool plain = largest < kLongDoubleRoom;
  // choose(apart, t), as a count or as a fraction in [0.5, 1) and its
  // exponent.
  long double way = 1.0L;
  int way_exponent = 0;
  ways[0] = 1.0L;
  ways_exponent[0] = 0;
  for (int t = 1; t <= reach; ++t) {
    way = way * (apart - t + 1) / t;
    if (!plain) {
      int k = 0;
      way = std::frexp(way, &k);
      way_exponent += k;
    }
    ways[t] = way;
    ways_exponent[t] = way_exponent;
  }
  if (plain) {
    for (int q = 0; q < layers; ++q) {
      whole_out[q] = std::ldexp(static_cast<long double>(far.out[q]), p.exponent[q]);
      whole_in[q] = std::ldexp(static_cast<long double>(far.in[q]), p.exponent[q]);
    }
  }
  for (int q = layers - 1; q >= 0; --q) {
    const int j = q + 1;
    const int e = exponent_for(bounds[q], p.exponent[q]);
    long double so;
    long double si;
    if (plain) {
      so = whole_out[q];
      si = whole_in[q];
      for (int t = 1; t <= std::min(reach, j); ++t) {
        if (t == j) {
          so += ways[t];  // the empty subset of the items counted
        } else {
          so += whole_out[q - t] * ways[t];
          si += whole_in[q - t] * ways[t];
        }
      }
      so = std::ldexp(so, -e);
      si = std::ldexp(si, -e);
    } else {
      so = std::ldexp(static_cast<long double>(far.out[q]), p.exponent[q] - e);
      si = std::ldexp(static_cast<long double>(far.in[q]), p.exponent[q] - e);
      for (int t = 1; t <= std::min(reach, j); ++t) {
        if (t == j) {
          so += std::ldexp(ways[t], ways_exponent[t] - e);
        } else {
          const int shift = p.exponent[q - t] + ways_exponent[t] - e;
          so += std::ldexp(far.out[q - t] * ways[t], shift);
          si += std::ldexp(far.in[q - t] * ways[t], shift);
        }
      }
    }
    p.exponent[q] = e;
    p.log2_subsets[q] = bounds[q];
    far.out[q] = static_cast<double>(so);
    far.in[q] = static_cast<double>(si);
  }
  for (int q = 0; q + 1 < layers; ++q) {
    p.factor[q] = std::ldexp(1.0, p.exponent[q] - p.exponent[q + 1]);
  }
}

// The line's stretches of close neighbours (their last items into
// `stretch_end`) and what the programme sizes its storage by: the items
// of the stretches that can hold a run of m, the longest of them that may
// be counted alone, whether any may sum its open vectors in parts, and how
// many vectors are open at once, at most, within them (item i's from its
// own step to its last close successor's; `change`, items + 2 zeroes, is
// scratch).
struct Survey {
  int stretches = 0;
  int counted_items = 0;
  int longest_alone = 0;
  bool any_dense = false;
  int live_most = 0;
};

Survey survey_stretches(int items, const int* last, int base, int m, int* stretch_end,
                        int* change) {
  Survey out;
  for (int b = 0; b < items;) {
    int end = b;
    for (int reach = last[b] - base; reach > end;) {
      ++end;
      reach = std::max(reach, last[end] - base);
    }
    stretch_end[out.stretches++] = end;
    const int length = end - b + 1;
    if (length >= m) {
      out.counted_items += length;
      if (length <= kLongestStretch) out.longest_alone = std::max(out.longest_alone, length);
      double open_sum = 0.0;
      for (int i = b; i <= end; ++i) {
        ++change[i];
        --change[last[i] - base + 1];
        open_sum += last[i] - base - i;
      }
      if (open_sum >= kWindowOpen * length) out.any_dense = true;
    }
    b = end + 1;
  }
  for (int i = 0, running = 0; i < items; ++i) {
    running += change[i];
    out.live_most = std::max(out.live_most, running);
  }
  return out;
}

// The end of a run: each layer's total against choose(n, j), in logs
// (both sides lie far beyond a double for the large layers), then its two
// tails into `result`.
Outcome checked(const Programme& p, Far far, double bytes, double* result) {
  const int layers = p.layers;
  for (int j = 1; j <= layers; ++j) {
    const double total = far.out[j - 1] + far.in[j - 1];
    const double ratio =
        std::exp2(std::log2(total) + p.exponent[j - 1] - p.log2_subsets[j - 1]);
    if (!(std::fabs(ratio - 1.0) <= kCheckTolerance) || !std::isfinite(far.out[j - 1]) ||
        !std::isfinite(far.in[j - 1])) {
      return {Status::inexact, bytes, j, true, total > 0.0 ? ratio : 0.0, 1.0};
    }
    result[kLayerFigures * (j - 1)] = far.in[j - 1] / total;
    result[kLayerFigures * (j - 1) + 1] = far.out[j - 1] / total;
  }
  return {Status::done};
}

}  // namespace

Outcome run(int items, const int* last, int layers, int run, double* result,
            bool (*poll)(void*), void* context, int base) {
  std::fill(result, result + static_cast<std::size_t>(kLayerFigures) * std::max(layers, 0),
            0.0);
  if (items < 1 || layers < 1) return {Status::done};
  if (run <= 1) {
    // Every non-empty subset holds a run of one item.
    for (int j = 0; j < layers; ++j) result[kLayerFigures * j] = 1.0;
    return {Status::done};
  }
  const int m = run;
  double bytes = 0.0;
  Programme p{layers,
              zeroed<int>(layers, &bytes),
              zeroed<double>(layers, &bytes),
              zeroed<double>(layers, &bytes),
              zeroed<double>(static_cast<std::size_t>(items) + 1, &bytes)};
  // The stretches of close neighbours (their last items), and how many
  // vectors are open at once, at most, within those that can hold a run of
  // m: item i's from its own step to its last close successor's.
  auto stretch_end = zeroed<int>(static_cast<std::size_t>(items), &bytes);
  auto change = zeroed<int>(static_cast<std::size_t>(items) + 2, &bytes);
  if (!p.exponent || !p.factor || !p.log2_subsets || !p.log2_of || !stretch_end || !change) {
    return {Status::out_of_memory, bytes};
  }
  std::fill(p.factor.get(), p.factor.get() + layers, 1.0);
  fill_log2(p.log2_of.get(), items);
  const Survey survey = survey_stretches(items, last, base, m, stretch_end.get(), change.get());
  change.reset();
  const int stretches = survey.stretches;
  const int counted_items = survey.counted_items;
  const int longest_alone = survey.longest_alone;
  const bool any_dense = survey.any_dense;
  const int live_most = survey.live_most;
  const std::size_t width = static_cast<std::size_t>(layers) * m;
  const int slots = live_most + 1;
  auto pool = zeroed<double>(live_most > 0 ? static_cast<std::size_t>(slots) * width : 0,
                             &bytes);
  auto far_out = zeroed<double>(layers, &bytes);
  auto far_in = zeroed<double>(layers, &bytes);
  auto free_slots = zeroed<int>(slots, &bytes);
  auto live_vector = zeroed<double*>(slots, &bytes);
  auto live_slot = zeroed<int>(slots, &bytes);
  auto live_last = zeroed<int>(slots, &bytes);
  auto live_width = zeroed<int>(slots, &bytes);
  auto open_layer = zeroed<const double*>(slots, &bytes);
  // The window sums' storage: a sum per open vector and one more.
  auto suffix_pool = zeroed<double>(any_dense ? static_cast<std::size_t>(slots) * width : 0,
                                    &bytes);
  auto window_back = zeroed<double>(any_dense ? width : 0, &bytes);
  auto live_suffix = zeroed<double*>(slots, &bytes);
  auto scaled_vector = zeroed<double*>(2 * static_cast<std::size_t>(slots) + 1, &bytes);
  auto scaled_width = zeroed<int>(2 * static_cast<std::size_t>(slots) + 1, &bytes);
  if (!pool || !far_out || !far_in || !free_slots || !live_vector || !live_slot ||
      !live_last || !live_width || !open_layer || !suffix_pool || !window_back ||
      !live_suffix || !scaled_vector || !scaled_width) {
    return {Status::out_of_memory, bytes};
  }
  const Far far{far_out.get(), far_in.get()};
  // A stretch counted alone holds m items or more, so its vectors keep
  // all m states.
  const int stretch_top = std::min(longest_alone, layers);
  const int stretch_width = m;
  auto stretch_vectors = zeroed<double>(
      static_cast<std::size_t>(longest_alone) * (stretch_top + 1) * stretch_width, &bytes);
  auto stretch_closed = zeroed<unsigned char>(static_cast<std::size_t>(longest_alone), &bytes);
  auto stretch_out = zeroed<double>(static_cast<std::size_t>(stretch_top) + 1, &bytes);
  auto stretch_in = zeroed<double>(static_cast<std::size_t>(stretch_top) + 1, &bytes);
  auto stretch_total = zeroed<double>(static_cast<std::size_t>(stretch_top) + 1, &bytes);
  auto conv_reach = zeroed<double>(layers, &bytes);
  auto conv_out = zeroed<double>(layers, &bytes);
  auto conv_in = zeroed<double>(layers, &bytes);
  if (!stretch_vectors || !stretch_closed || !stretch_out || !stretch_in || !stretch_total ||
      !conv_reach || !conv_out || !conv_in) {
    return {Status::out_of_memory, bytes};
  }
  int free_count = slots;
  for (int s = 0; s < slots; ++s) free_slots[s] = slots - 1 - s;
  double since_poll = 0.0;
  auto poll_due = [&]() {
    if (since_poll <= kPollEvery) return false;
    since_poll = 0.0;
    return poll != nullptr && poll(context);
  };
  // The stretches shorter than m hold no run of m: their items only
  // multiply the subsets, and are brought in at the end, all at once. The
  // others are counted in their order, as if they stood alone in a line
  // (`counted` items so far): the exponents follow the number of subsets
  // of those items, raised ahead (`raised_to`) so that a short stretch
  // seldom asks for a raise of its own.
  int counted = 0;
  int raised_to = 0;
  constexpr int kRaiseAhead = 64;
  for (int s = 0, first = 0; s < stretches; first = stretch_end[s++] + 1) {
    const int end = stretch_end[s];
    const int length = end - first + 1;
    if (length < m) continue;
    // The items after each of the stretch's items that it is close to,
    // summed: about the vectors open at an item, times the length.
    double open_sum = 0.0;
    for (int i = first; i <= end; ++i) open_sum += last[i] - base - i;
    const int top = std::min(length, layers);
    // A short stretch is counted alone unless it is dense and its vectors'
    // sums in parts would cost less.
    const bool dense = open_sum >= kWindowOpen * length;
    if (length <= kLongestStretch &&
        (!dense || stretch_work(length, top, open_sum, m, layers) <= window_work(length, m, layers))) {
      // Counted alone and convolved into the far sums, in place of a vector
      // per item over every layer.
      if (counted + length > raised_to) {
        raised_to = std::min(counted + length + kRaiseAhead, counted_items);
        raise_exponents(p, raised_to, far, nullptr, nullptr, 0);
      }
      stretch_counts(length, last + first, base + first, top, stretch_width,
                     stretch_vectors.get(), stretch_closed.get(), stretch_out.get(),
                     stretch_in.get());
      for (int t = 0; t <= top; ++t) stretch_total[t] = stretch_out[t] + stretch_in[t];
      convolve_stretch(p, top, stretch_out.get(), stretch_in.get(), stretch_total.get(), far,
                       conv_reach.get(), conv_out.get(), conv_in.get());
      counted += length;
      since_poll += stretch_work(length, top, open_sum, m, layers);
      if (poll_due()) return {Status::interrupted};
      continue;
    }
    // Item by item: each item's vector over every layer, read by the
    // vectors after it while it is open. Where many are open at once (a
    // dense stretch), the sum of the open vectors is kept as two parts
    // rather than read vector by vector: the vectors before a boundary
    // item, as sums from each of them up to the boundary (made once, when
    // the part is made), and those since it, summed as they come. While
    // the vectors close in item order, the oldest open one's sum plus the
    // second part is the sum of all that are open; when the first part runs
    // out, the second becomes it. A vector that closes out of order (a long
    // item before a short one) has the parts made again. Every figure is a
    // sum of the same terms, in another order, and nothing is subtracted.
    const bool windows = dense;
    int live = 0;   // open vectors, in item order
    int front = 0;  // of them, those with a sum up to the boundary
    bool back_any = false;
    double* back = window_back.get();
    if (windows) std::fill(back, back + width, 0.0);
    for (int b = first; b <= end + 1; ++b) {
      const int at = counted + (b - first);  // b's place among the items counted
      if (((b - first) % kBlock == 0) && b <= end && at + kBlock > raised_to) {
        raised_to = std::min(at + kBlock, counted + length);
        int scaled = 0;
        for (int v = 0; v < live; ++v) {
          scaled_vector[scaled] = live_vector[v];
          scaled_width[scaled++] = live_width[v];
        }
        if (windows) {
          for (int v = 0; v < front; ++v) {
            scaled_vector[scaled] = live_suffix[v];
            scaled_width[scaled++] = m;
          }
          scaled_vector[scaled] = back;
          scaled_width[scaled++] = m;
        }
        raise_exponents(p, raised_to, far, scaled_vector.get(), scaled_width.get(), scaled);
      }
      // Vectors whose last close successor lies behind b join the far sums;
      // past the stretch, all of them.
      int kept = 0;
      int kept_front = 0;
      bool out_of_order = false;
      for (int v = 0; v < live; ++v) {
        if (b > end || live_last[v] < b) {
          const double* vector = live_vector[v];
          const int w = live_width[v];
          for (int j = 0; j < layers; ++j) {
            const double* layer = vector + static_cast<std::size_t>(j) * w;
            far.out[j] += sum_of(layer, w - 1);
            far.in[j] += layer[w - 1];
          }
          free_slots[free_count++] = live_slot[v];
          if (v >= front || kept > 0) out_of_order = true;
        } else {
          if (v < front) ++kept_front;
          live_vector[kept] = live_vector[v];
          live_suffix[kept] = live_suffix[v];
          live_slot[kept] = live_slot[v];
          live_last[kept] = live_last[v];
          live_width[kept] = live_width[v];
          ++kept;
        }
      }
      live = kept;
      front = kept_front;
      if (b > end) break;
      if (windows && live == 0) {
        front = 0;
        if (back_any) std::fill(back, back + width, 0.0);
        back_any = false;
      } else if (windows && (out_of_order || front == 0)) {
        for (int v = live - 1; v >= 0; --v) {
          double* sum = live_suffix[v];
          const double* own = live_vector[v];
          if (v == live - 1) {
            std::copy(own, own + width, sum);
          } else {
            sum_into(sum, own, live_suffix[v + 1], 1.0, width);
          }
        }
        front = live;
        if (back_any) std::fill(back, back + width, 0.0);
        back_any = false;
        since_poll += static_cast<double>(live) * static_cast<double>(width);
      }
      const int slot = free_slots[--free_count];
      double* v = pool.get() + static_cast<std::size_t>(slot) * width;
      const int made = std::min(layers - 1, at);
      int w;
      if (windows) {
        w = m;
        std::fill(v, v + w, 0.0);
        v[0] = std::ldexp(1.0, -p.exponent[0]);
        const double* sum = live > 0 ? live_suffix[0] : nullptr;
        double* target = v + w;
        for (int j = 1; j <= made; ++j, target += w) {
          const std::size_t below = static_cast<std::size_t>(j - 1) * w;
          const double factor = p.factor[j - 1];
          if (sum == nullptr) {
            target[0] = far.out[j - 1] * factor;
            for (int r = 1; r + 1 < w; ++r) target[r] = 0.0;
            target[w - 1] = far.in[j - 1] * factor;
            continue;
          }
          const double* s0 = sum + below;
          const double* s1 = back + below;
          target[0] = far.out[j - 1] * factor;
          if (back_any) {
            sum_into(target + 1, s0, s1, factor, static_cast<std::size_t>(w - 2));
            target[w - 1] =
                (far.in[j - 1] + (s0[w - 2] + s1[w - 2]) + (s0[w - 1] + s1[w - 1])) * factor;
          } else {
            for (int r = 1; r + 1 < w; ++r) target[r] = s0[r - 1] * factor;
            target[w - 1] = (far.in[j - 1] + s0[w - 2] + s0[w - 1]) * factor;
          }
        }
        std::fill(v + static_cast<std::size_t>(made + 1) * w, v + width, 0.0);
        const std::size_t filled = static_cast<std::size_t>(made + 1) * w;
        add_into(back, v, filled);
        back_any = true;
        since_poll += static_cast<double>(made + 1) * w * 4;
      } else {
        // The longest run b can end is one more than the longest an open
        // vector holds (a run is close neighbour after close neighbour, so
        // it reaches b through an open vector), and at most m - 1 before it
        // is absorbed: states past it are zero in every layer, and the
        // vector keeps none of them.
        int runs = 0;
        for (int o = 0; o < live; ++o) runs = std::max(runs, live_width[o] - 1);
        w = std::min(runs + 1, m - 1) + 1;
        // Layer 1 is the item alone: one subset, a run of one.
        std::fill(v, v + w, 0.0);
        v[0] = std::ldexp(1.0, -p.exponent[0]);
        for (int o = 0; o < live; ++o) open_layer[o] = live_vector[o];
        double* target = v + w;
        for (int j = 1; j <= made; ++j, target += w) {
          next_layer(m, far.out[j - 1], far.in[j - 1], open_layer.get(), live_width.get(),
                     live, p.factor[j - 1], w, target);
          for (int o = 0; o < live; ++o) open_layer[o] += live_width[o];
        }
        // No larger subset has b as its largest item.
        std::fill(v + static_cast<std::size_t>(made + 1) * w,
                  v + static_cast<std::size_t>(layers) * w, 0.0);
        since_poll += static_cast<double>(made + 1) * w * (1 + live);
      }
      live_vector[live] = v;
      live_suffix[live] =
          windows ? suffix_pool.get() + static_cast<std::size_t>(slot) * width : nullptr;
      live_slot[live] = slot;
      live_last[live] = last[b] - base;
      live_width[live] = w;
      ++live;
      if (poll_due()) return {Status::interrupted};
    }
    counted += length;
  }
  if (counted < items) {
    auto ways = zeroed<long double>(static_cast<std::size_t>(layers) + 1, &bytes);
    auto ways_exponent = zeroed<int>(static_cast<std::size_t>(layers) + 1, &bytes);
    auto whole_out = zeroed<long double>(layers, &bytes);
    auto whole_in = zeroed<long double>(layers, &bytes);
    auto bounds = zeroed<double>(layers, &bytes);
    if (!ways || !ways_exponent || !whole_out || !whole_in || !bounds) {
      return {Status::out_of_memory, bytes};
    }
    spread_apart(p, counted, items - counted, far, ways.get(), ways_exponent.get(),
                 whole_out.get(), whole_in.get(), bounds.get());
  } else {
    raise_exponents(p, items, far, nullptr, nullptr, 0);
  }
  return checked(p, far, bytes, result);
}

void run_many(const int* last, Job* jobs, int count, int threads, bool (*poll)(void*),
              void* context) {
  if (count <= 0) return;
  // The largest programmes first, so that no thread is left with one at
  // the end: a programme's work is about its items times its layers times
  // its run.
  std::vector<int> order(count);
  for (int i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [jobs](int a, int b) {
    return static_cast<double>(jobs[a].items) * jobs[a].layers * jobs[a].run >
           static_cast<double>(jobs[b].items) * jobs[b].layers * jobs[b].run;
  });
  const auto make_runner = [last, jobs] {
    return [last, jobs](int j, bool (*own_poll)(void*), void* own_context) {
      Job& job = jobs[j];
      job.outcome = run(job.items, last + job.first, job.layers, job.run, job.result,
                        own_poll, own_context, job.first);
    };
  };
  engine::run_pool(order.data(), count, threads, poll, context, make_runner,
                   [jobs](int j) { jobs[j].outcome = Outcome{Status::interrupted}; });
}

}  // namespace largest
}  // namespace quorvel
