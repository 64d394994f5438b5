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
// is added once, when it closes. The few vectors still open are read whole.
// Once every vector has closed, the far sums of layer j are the numbers of
// j-subsets without and with a run of m, whose total must be choose(n, j).
// Nothing is ever subtracted, so both tails keep their relative precision.
//
// A run ending at b passes through an open vector, so b's vector holds
// runs of at most one more item than the longest an open vector holds:
// in a population where close neighbours come in short stretches most
// vectors keep two or three states of the m, and only those are made,
// read and closed (the states left out are zero, so no figure changes).
//
// Runs never cross a stretch of close neighbours (items each close to the
// next, which nothing before reaches into and nothing in leaves), so the
// subsets of the items up to a stretch's end are those before it times
// those of the stretch: a stretch of at most kLongestStretch items is
// counted alone (t-subsets with and without a run of m, plain counts) and
// convolved into the far sums, which costs about 3 x layers x its length
// instead of a vector per item over every layer read from each open
// vector. The sums are long double: their terms round otherwise than the
// item by item steps (on the GO BP scan the two agree to 7e-15).
//
// Counts of subsets outgrow a double (choose(19282, 394) is about 2^2780),
// and the small counts of the first items feed the large layers, so each
// layer j keeps its figures as counts times 2^-e_j, e_j raised (and what
// is held rescaled, by a power of two) whenever the number of j-subsets of
// the items up to the end of the next block of items, which bounds every
// figure of the layer, passes 2^(e_j + 32). A step from layer j to j + 1 is
// then the power of two 2^(e_j - e_(j+1)), which costs no rounding.
#include "largest_cluster.h"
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

struct Programme {
  int layers;
  std::unique_ptr<int[]> exponent;        // e_j
  std::unique_ptr<double[]> factor;       // 2^(e_j - e_(j+1)), layer j to j + 1
  std::unique_ptr<double[]> log2_subsets; // log2 choose(end, j) at the last raise
  std::unique_ptr<double[]> log2_of;      // log2 t, t = 0..items (0 unused)
};

// Raises the exponents of the layers whose bound, the number of j-subsets
// of items 0..end-1, has passed 2^(e + kHeadroom), rescaling the far sums
// and the `live` vectors (`live_width[v]` figures a layer), then the factors
// that involve a raised layer.
void raise_exponents(Programme& p, int end, double* far, double* const* live_vector,
                     const int* live_width, int live) {
  double bound = 0.0;
  const int reach = std::min(p.layers, end);
  for (int j = 1; j <= reach; ++j) {
    bound = next_bound(bound, p.log2_of.get(), end, j);
    p.log2_subsets[j - 1] = bound;
    const int needed = exponent_for(bound, p.exponent[j - 1]);
    if (needed == p.exponent[j - 1]) continue;
    const double s = std::ldexp(1.0, p.exponent[j - 1] - needed);
    far[kLayerFigures * (j - 1)] *= s;
    far[kLayerFigures * (j - 1) + 1] *= s;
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
// the far sums and of the open vectors (`open`, each pointing at its layer
// j, `open_width[o]` figures). A vector of width w keeps the runs of
// 1..w - 1 items in states 0..w-2 and the absorbed state last; a run of m
// (the cap) - 1 grows into the absorbed state, which only a vector of
// width m holds. Terms that are zero by reach are not added, which changes
// no bit: the others come in the order of the full vector.
inline void next_layer(int m, const double* far, const double* const* open,
                       const int* open_width, int opened, double factor, int width,
                       double* target) {
  const int absorbed = width - 1;
  target[0] = far[0];
  for (int r = 1; r < absorbed; ++r) target[r] = 0.0;
  target[absorbed] = far[1];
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
// x m figures; `closed`, length flags).
void stretch_counts(int length, const int* last, int base, int top, int m, double* vectors,
                    unsigned char* closed, double* out, double* in) {
  const std::size_t stride = static_cast<std::size_t>(top + 1) * m;
  std::fill(out, out + top + 1, 0.0);
  std::fill(in, in + top + 1, 0.0);
  std::fill(closed, closed + length, 0);
  out[0] = 1.0;  // the empty subset
  for (int b = 0; b <= length; ++b) {
    for (int i = 0; i < b; ++i) {
      if (closed[i] || (b < length && last[i] - base >= b)) continue;
      closed[i] = 1;
      const double* v = vectors + static_cast<std::size_t>(i) * stride;
      // Item i's subsets hold at most i + 1 items, in runs of at most as
      // many: the figures past those are zero.
      const int runs = std::min(m - 1, i + 1);
      for (int t = 1; t <= std::min(top, i + 1); ++t) {
        const double* layer = v + static_cast<std::size_t>(t) * m;
        double outside = 0.0;
        for (int r = 0; r < runs; ++r) outside += layer[r];
        out[t] += outside;
        in[t] += layer[m - 1];
      }
    }
    if (b == length) break;
    double* v = vectors + static_cast<std::size_t>(b) * stride;
    std::fill(v, v + stride, 0.0);
    const int made = std::min(top, b + 1);
    for (int t = 1; t <= made; ++t) {
      double* target = v + static_cast<std::size_t>(t) * m;
      target[0] = out[t - 1];
      target[m - 1] = in[t - 1];
      if (t == 1) continue;
      for (int i = 0; i < b; ++i) {
        if (closed[i]) continue;
        const double* o = vectors + static_cast<std::size_t>(i) * stride +
                          static_cast<std::size_t>(t - 1) * m;
        const int grown = std::min(m - 2, i + 1);
        for (int r = 1; r <= grown; ++r) target[r] += o[r - 1];
        target[m - 1] += o[m - 2] + o[m - 1];
      }
    }
  }
}

// The far sums of the items before a stretch, convolved with the stretch's
// counts (`out`, `in`, t = 0..top): layer j of the items so far and of the
// stretch is layer j - t of the first times t of the stretch, brought from
// exponent e_(j-t) to e_j by the factors between (powers of two). Layers
// are done from the top, so each reads the layers below as they were.
void convolve_stretch(const Programme& p, int top, const double* out, const double* in,
                      double* far) {
  for (int q = p.layers - 1; q >= 0; --q) {
    const int j = q + 1;
    long double so = far[kLayerFigures * q];
    long double sa = far[kLayerFigures * q + 1];
    double g = 1.0;
    const int reach = std::min(top, j);
    for (int t = 1; t <= reach; ++t) {
      double fo;
      double fa;
      if (t == j) {
        fo = std::ldexp(1.0, -p.exponent[q]);  // the empty subset before the stretch
        fa = 0.0;
      } else {
        g *= p.factor[q - t];
        fo = far[kLayerFigures * (q - t)] * g;
        fa = far[kLayerFigures * (q - t) + 1] * g;
      }
      so += static_cast<long double>(fo) * out[t];
      sa += static_cast<long double>(fa) * (static_cast<long double>(out[t]) + in[t]) +
            static_cast<long double>(fo) * in[t];
    }
    far[kLayerFigures * q] = static_cast<double>(so);
    far[kLayerFigures * q + 1] = static_cast<double>(sa);
  }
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
  // How many vectors are open at once, at most: item i's from its own step
  // to its last close successor's.
  auto change = zeroed<int>(static_cast<std::size_t>(items) + 2, &bytes);
  if (!p.exponent || !p.factor || !p.log2_subsets || !p.log2_of || !change) {
    return {Status::out_of_memory, bytes};
  }
  std::fill(p.factor.get(), p.factor.get() + layers, 1.0);
  fill_log2(p.log2_of.get(), items);
  for (int i = 0; i < items; ++i) {
    ++change[i];
    --change[last[i] - base + 1];
  }
  int live_most = 0;
  for (int i = 0, running = 0; i < items; ++i) {
    running += change[i];
    live_most = std::max(live_most, running);
  }
  change.reset();
  const std::size_t width = static_cast<std::size_t>(layers) * m;
  const int slots = live_most + 1;
  auto pool = zeroed<double>(static_cast<std::size_t>(slots) * width, &bytes);
  auto far = zeroed<double>(static_cast<std::size_t>(kLayerFigures) * layers, &bytes);
  auto free_slots = zeroed<int>(slots, &bytes);
  auto live_vector = zeroed<double*>(slots, &bytes);
  auto live_slot = zeroed<int>(slots, &bytes);
  auto live_last = zeroed<int>(slots, &bytes);
  auto live_width = zeroed<int>(slots, &bytes);
  auto open = zeroed<const double*>(slots, &bytes);
  auto open_width = zeroed<int>(slots, &bytes);
  auto open_layer = zeroed<const double*>(slots, &bytes);
  if (!pool || !far || !free_slots || !live_vector || !live_slot || !live_last ||
      !live_width || !open || !open_width || !open_layer) {
    return {Status::out_of_memory, bytes};
  }
  // Within a stretch no run passes kLongestStretch items: past that, a cap
  // is never reached there, and its vectors keep runs up to the longest.
  const int stretch_top = std::min(kLongestStretch, layers);
  const int stretch_width = std::min(m, kLongestStretch + 1);
  auto stretch_vectors = zeroed<double>(
      static_cast<std::size_t>(kLongestStretch) * (stretch_top + 1) * stretch_width, &bytes);
  auto stretch_closed = zeroed<unsigned char>(kLongestStretch, &bytes);
  auto stretch_out = zeroed<double>(static_cast<std::size_t>(stretch_top) + 1, &bytes);
  auto stretch_in = zeroed<double>(static_cast<std::size_t>(stretch_top) + 1, &bytes);
  if (!stretch_vectors || !stretch_closed || !stretch_out || !stretch_in) {
    return {Status::out_of_memory, bytes};
  }
  int free_count = slots;
  for (int s = 0; s < slots; ++s) free_slots[s] = slots - 1 - s;
  int live = 0;
  double since_poll = 0.0;
  bool jumped = false;
  for (int b = 0; b <= items; ++b) {
    if ((b % kBlock == 0 || jumped) && b < items) {
      raise_exponents(p, std::min(b + kBlock, items), far.get(), live_vector.get(),
                      live_width.get(), live);
    }
    // Vectors whose last close successor lies behind b join the far sums;
    // past the last item, all of them.
    int opened = 0;
    for (int s = 0; s < live;) {
      if (b == items || live_last[s] < b) {
        const double* v = live_vector[s];
        const int w = live_width[s];
        for (int j = 0; j < layers; ++j) {
          const double* layer = v + static_cast<std::size_t>(j) * w;
          double outside = 0.0;
          for (int r = 0; r + 1 < w; ++r) outside += layer[r];
          far[kLayerFigures * j] += outside;
          far[kLayerFigures * j + 1] += layer[w - 1];
        }
        free_slots[free_count++] = live_slot[s];
        --live;
        live_vector[s] = live_vector[live];
        live_slot[s] = live_slot[live];
        live_last[s] = live_last[live];
        live_width[s] = live_width[live];
      } else {
        open_width[opened] = live_width[s];
        open[opened++] = live_vector[s];
        ++s;
      }
    }
    if (b == items) break;
    jumped = false;
    if (opened == 0) {
      // Nothing reaches b: it starts a stretch of close neighbours, which
      // ends where nothing reaches past. A stretch of a few items is
      // counted alone and convolved into the far sums, in place of a
      // vector per item over every layer.
      int end = b;
      int reach = last[b] - base;
      while (reach > end && end - b < kLongestStretch) {
        ++end;
        reach = std::max(reach, last[end] - base);
      }
      const int length = end - b + 1;
      if (length >= 2 && length <= kLongestStretch && reach <= end) {
        raise_exponents(p, end + 1, far.get(), live_vector.get(), live_width.get(), 0);
        const int top = std::min(length, layers);
        stretch_counts(length, last + b, base + b, top, stretch_width, stretch_vectors.get(),
                       stretch_closed.get(), stretch_out.get(), stretch_in.get());
        convolve_stretch(p, top, stretch_out.get(), stretch_in.get(), far.get());
        since_poll += static_cast<double>(length) * top * m * length +
                      static_cast<double>(layers) * top * 3;
        b = end;
        jumped = true;
        if (since_poll > kPollEvery) {
          since_poll = 0.0;
          if (poll != nullptr && poll(context)) return {Status::interrupted};
        }
        continue;
      }
    }
    const int slot = free_slots[--free_count];
    double* v = pool.get() + static_cast<std::size_t>(slot) * width;
    // The longest run b can end is one more than the longest an open
    // vector holds (a run is close neighbour after close neighbour, so it
    // reaches b through an open vector), and at most m - 1 before it is
    // absorbed: states past it are zero in every layer, and the vector
    // keeps none of them.
    int runs = 0;
    for (int o = 0; o < opened; ++o) runs = std::max(runs, open_width[o] - 1);
    const int w = std::min(runs + 1, m - 1) + 1;
    // Layer 1 is the item alone: one subset, a run of one.
    std::fill(v, v + w, 0.0);
    v[0] = std::ldexp(1.0, -p.exponent[0]);
    const int made = std::min(layers - 1, b);
    for (int o = 0; o < opened; ++o) open_layer[o] = open[o];
    const double* from = far.get();
    double* target = v + w;
    for (int j = 1; j <= made; ++j, from += kLayerFigures, target += w) {
      next_layer(m, from, open_layer.get(), open_width.get(), opened, p.factor[j - 1], w,
                 target);
      for (int o = 0; o < opened; ++o) open_layer[o] += open_width[o];
    }
    // No larger subset has b as its largest item.
    std::fill(v + static_cast<std::size_t>(made + 1) * w,
              v + static_cast<std::size_t>(layers) * w, 0.0);
    live_vector[live] = v;
    live_slot[live] = slot;
    live_last[live] = last[b] - base;
    live_width[live] = w;
    ++live;
    since_poll += static_cast<double>(made + 1) * w * (1 + opened);
    if (since_poll > kPollEvery) {
      since_poll = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted};
    }
  }
  // Each layer's total against choose(n, j), in logs (both sides lie far
  // beyond a double for the large layers), then its two tails.
  for (int j = 1; j <= layers; ++j) {
    double* layer = far.get() + kLayerFigures * (j - 1);
    const double total = layer[0] + layer[1];
    const double ratio =
        std::exp2(std::log2(total) + p.exponent[j - 1] - p.log2_subsets[j - 1]);
    if (!(std::fabs(ratio - 1.0) <= kCheckTolerance) || !std::isfinite(layer[0]) ||
        !std::isfinite(layer[1])) {
      return {Status::inexact, bytes, j, total > 0.0 ? ratio : 0.0};
    }
    result[kLayerFigures * (j - 1)] = layer[1] / total;
    result[kLayerFigures * (j - 1) + 1] = layer[0] / total;
  }
  return {Status::done};
}

namespace {

// What the threads of run_many() share: the next job to take, how many
// have finished, and the stop asked for by the caller's poll.
struct Shared {
  const int* last;
  Job* jobs;
  const int* order;
  int count;
  std::atomic<int> next{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
};

bool stop_asked(void* shared) {
  return static_cast<Shared*>(shared)->stop.load(std::memory_order_relaxed);
}

// The caller's poll, which also tells the other threads to stop.
struct CallerPoll {
  Shared* shared;
  bool (*poll)(void*);
  void* context;
};

bool caller_poll(void* data) {
  CallerPoll* caller = static_cast<CallerPoll*>(data);
  if (caller->shared->stop.load(std::memory_order_relaxed)) return true;
  if (caller->poll != nullptr && caller->poll(caller->context)) {
    caller->shared->stop.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void take_jobs(Shared* shared, bool (*poll)(void*), void* context) {
  for (;;) {
    const int at = shared->next.fetch_add(1);
    if (at >= shared->count) return;
    Job& job = shared->jobs[shared->order[at]];
    if (shared->stop.load(std::memory_order_relaxed)) {
      job.outcome = Outcome{Status::interrupted};
    } else {
      job.outcome = run(job.items, shared->last + job.first, job.layers, job.run, job.result,
                        poll, context, job.first);
    }
    shared->finished.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace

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
  Shared shared{last, jobs, order.data(), count};
  CallerPoll caller{&shared, poll, context};
  std::vector<std::thread> workers;
  const int wanted = std::max(1, std::min(threads, count)) - 1;
  for (int t = 0; t < wanted; ++t) {
    try {
      workers.emplace_back(take_jobs, &shared, stop_asked, &shared);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same results
    }
  }
  take_jobs(&shared, caller_poll, &caller);
  // Jobs may still run on other threads: poll for them until all are done.
  while (shared.finished.load(std::memory_order_acquire) < count) {
    if (!shared.stop.load(std::memory_order_relaxed) && poll != nullptr && poll(context)) {
      shared.stop.store(true, std::memory_order_relaxed);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& worker : workers) worker.join();
}

}  // namespace largest
}  // namespace quorvel
