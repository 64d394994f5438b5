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
#include "exact_distribution.h"

#include "count_kernels.h"
#include "scaled_counts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>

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

namespace {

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

double* slot_vector(const Programme& p, int slot) {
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
void raise_exponents(const Programme& p, Lane& lane, int end, double* far, const Ref* some,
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
double mean_count(int n, int j, const double* reaching, int longest) {
  if (j < 2) return 0.0;
  double chance = static_cast<double>(j) * (j - 1) / (static_cast<double>(n) * (n - 1));
  double mean = 0.0;
  for (int d = 1; d <= longest && chance > 0.0; ++d) {
    mean += reaching[d] * chance;
    chance *= static_cast<double>(n - d - j + 1) / static_cast<double>(n - d - 1);
  }
  return mean;
}

bool all_finite(const double* v, int n) {
  for (int c = 0; c < n; ++c) {
    if (!std::isfinite(v[c])) return false;
  }
  return true;
}

// Turns each layer of the far sum into a distribution, dividing it by its
// total, after checking the total against choose(n, j) and the mean
// against the closed form. Returns the first failure, or done.
Outcome finish(const Programme& p, double* result, double bytes) {
  // reaching[d]: items with a close successor d positions on.
  int longest = 0;
  for (int i = 0; i < p.items; ++i) longest = std::max(longest, p.last[i] - i);
  std::unique_ptr<double[]> reaching(new (std::nothrow) double[longest + 1]());
  if (!reaching) return {Status::out_of_memory, bytes + (longest + 1.0) * sizeof(double)};
  for (int i = 0; i < p.items; ++i) reaching[p.last[i] - i] += 1.0;
  for (int d = longest - 1; d >= 1; --d) reaching[d] += reaching[d + 1];
  for (int j = 1; j <= p.layers; ++j) {
    double* layer = result + p.offset[j - 1];
    const int k = p.kept[j - 1];
    const double* down = p.down.get();
    double total = layer[k] * down[k];
    for (int c = 0; c < k; ++c) total += layer[c] * down[c];
    // total * 2^e against choose(n, j), in logs: both sides are far beyond
    // a double for the large layers.
    // The far sum is kept 2^-a below the vectors' scale.
    const double off =
        std::log2(total) + p.scale + p.exponent[j - 1] - p.log2_subsets[j - 1];
    const double ratio = std::exp2(off);
    if (!(std::fabs(ratio - 1.0) <= kCheckTolerance) || !all_finite(layer, k + kLumpFigures)) {
      return {Status::inexact, bytes, j, true, total > 0.0 ? ratio : 0.0, 1.0};
    }
    kernels::scale(layer, k + kLumpFigures, 1.0 / total);
    double mean = layer[k + 1] * down[k];
    for (int c = 1; c < k; ++c) mean += c * layer[c] * down[c];
    const double expected = mean_count(p.items, j, reaching.get(), longest);
    if (!(std::fabs(mean - expected) <= kCheckTolerance * expected)) {
      return {Status::inexact, bytes, j, false, mean, expected};
    }
  }
  return {Status::done, 0.0, 0, false, 0.0, 0.0};
}

// ---- The wavefront -------------------------------------------------------------
//
// On T threads the layers are cut into T contiguous ranges of about equal
// work (a layer's work is about its kept counts + 3), one per thread, the
// calling thread taking the first. A block's layer j + 1 needs its layer j
// and nothing else of the block, so thread t takes block B once thread t - 1
// has made the vectors' first layer of its range for block B, and thread 0
// runs ahead of the rest. What a later thread reads of a block stays put
// until it has passed the block:
// - the block's bookkeeping (its steps, refs and rows) lives in a ring of
//   plans, one per block in flight; thread 0 fills a plan only once the
//   last thread has left the block that used it before;
// - a slot freed in block B is handed out again only once the last thread
//   has left B (the pool is sized so that this rarely waits);
// - the reach of a thread's first layer is read from the plan, as the
//   thread below left it after that block: a larger, later reach would
//   read rows a later block has not written;
// - each thread keeps its own exponents and factors (Lane), functions of
//   the block alone.
// Every figure is then made by the same operations, in the same order, as
// on one thread. Only the calling thread polls; the others stop at a flag.

// Below these a programme runs on one thread: a thread must have at least
// kLayersPerThread layers and kBlocksPerThread blocks (the wavefront fills
// and drains over T - 1 blocks), and the programme at least kThreadedWork
// figure updates (some milliseconds: starting and feeding threads costs
// tens of microseconds).
constexpr int kLayersPerThread = 8;
constexpr int kBlocksPerThread = 16;
constexpr double kThreadedWork = 1 << 22;

// A block's bookkeeping, made by the calling thread and read by all.
struct Plan {
  int first = 0, count = 0;
  Step* steps = nullptr;      // kBlock + 1
  Ref* own = nullptr;         // kBlock + 1
  Ref* expiring = nullptr;
  Ref* open = nullptr;
  double* rows = nullptr;     // the in-block vectors, two layers each
  int* top_below = nullptr;   // per thread: the reach above its last layer, as it left
};

// Blocks a thread has finished, on a cache line of its own.
struct alignas(64) Progress {
  std::atomic<int> blocks{0};
};

inline void relax() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#endif
}

// Waits until `counter` reaches `at_least` (true), or `stop` is set (false).
bool wait_for(const std::atomic<int>& counter, int at_least, const std::atomic<bool>* stop) {
  for (int spin = 0;; ++spin) {
    if (counter.load(std::memory_order_acquire) >= at_least) return true;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    if (spin < 256) {
      relax();
    } else {
      std::this_thread::yield();
    }
  }
}

// The block index of step s (s = items is the closing step, which falls in
// the last block of items when items is a whole number of blocks).
int block_of_step(int s, int items) {
  if (s == items && items % kBlock == 0) return s / kBlock - 1;
  return s / kBlock;
}

// One thread's layers of one block; inlined whole into each of the copies
// below, compiled for the plain instruction set and for wide vectors.
#if defined(__GNUC__)
#define QUORVEL_FLATTEN __attribute__((flatten))
#else
#define QUORVEL_FLATTEN
#endif
QUORVEL_INLINE void block_body(const Programme& p, Lane& lane, const Plan& plan, double* far,
                               std::size_t row_size) {
  const int first = plan.first;
  const int count = plan.count;
  const int end = std::min(first + kBlock, p.items);
  const Step* steps = plan.steps;
  const Ref* own = plan.own;
  const Ref* expiring = plan.expiring;
  const Ref* open = plan.open;
  // The vectors live as the block starts, all whole: those the first step
  // sees expire or stay open.
  raise_exponents(p, lane, end, far, expiring, steps[0].expiring_to, open, steps[0].open_to);
  // Layer j of a vector: in its slot, or in its item's row for layer j.
  double* rows = plan.rows;
  auto layer_of = [&](const Ref& ref, int j) -> double* {
    if (ref.full != nullptr) return ref.full + p.offset[j - 1];
    return rows + (static_cast<std::size_t>(j & 1) * kBlock + ref.row) * row_size;
  };
  if (lane.from == 1) {
    // Layer 1 is the item alone: one subset.
    const double one_subset = std::ldexp(1.0, -lane.exponent[0]);
    for (int i = 0; i < count; ++i) {
      if (steps[i].slot < 0) continue;
      double* one = layer_of(own[i], 1);
      one[0] = one_subset;
      for (int m = 1; m <= kLumpFigures; ++m) one[m] = 0.0;
    }
  }
  // Layer by layer: the far sum of layer j moves through the block, and
  // each item's layer j + 1 is made from it as it stands before the item.
  const double** open_layer = lane.open_layer.get();
  for (int j = lane.from; j <= lane.to; ++j) {
    for (int i = 0; i < count; ++i) {
      const Step& step = steps[i];
      const int b = first + i;
      const int opened = step.open_to - step.open_from;
      const bool making = j < p.layers && step.slot >= 0;
      // One expiring vector, the usual case: the far sum is updated in
      // the pass that reads it.
      const bool fused = making && j <= b && step.expiring_to - step.expiring_from == 1;
      if (!fused) {
        int e = step.expiring_from;
        for (; e + 1 < step.expiring_to; e += 2) {
          join_layer<2>(p, lane, j, layer_of(expiring[e], j), layer_of(expiring[e + 1], j),
                        far);
        }
        if (e < step.expiring_to) join_layer<1>(p, lane, j, layer_of(expiring[e], j), nullptr, far);
      }
      if (!making) continue;
      double* target = layer_of(own[i], j + 1);
      if (j > b) {
        // No (j + 1)-subset has b as its largest item; a row may hold
        // another layer's figures, so it is cleared.
        if (own[i].full == nullptr) {
          std::fill(target, target + std::min(p.kept[j], lane.top[j - 1] + 1), 0.0);
          std::fill(target + p.kept[j], target + p.kept[j] + kLumpFigures, 0.0);
        }
        continue;
      }
      for (int o = 0; o < opened; ++o) open_layer[o] = layer_of(open[step.open_from + o], j);
      next_layer(p, lane, j, far, open_layer, opened, target,
                 fused ? layer_of(expiring[step.expiring_from], j) : nullptr);
    }
  }
}

// A layer's work at an item, in figures: its kept counts and lump, and a
// fixed cost of the item's visit to the layer (steps, pointers, the lump's
// moments) worth about 85 figures; the figures of a layer that lumps cost
// about 0.9 of one that keeps all its counts. Fitted to the cycles of each
// layer of the GO scan's programme on one thread, this cuts it for 2 to 8
// threads with the busiest within 2% of an even share; by the figures
// alone, the first thread of four had 28% more.
double layer_work(const int* kept, int j) {
  const double figures = kept[j - 1] + kLumpFigures;
  return (kept[j - 1] < j ? 0.9 * figures : figures) + 85.0;
}

QUORVEL_FLATTEN void run_block_plain(const Programme& p, Lane& lane, const Plan& plan,
                                     double* far, std::size_t row_size) {
  block_body(p, lane, plan, far, row_size);
}

// The same on AVX2, where GCC builds for x86-64 and the processor has it
// (checked at run time): the figures' loops go four doubles an instruction.
// Only AVX2 is asked for, never FMA, so that every sum and product is
// rounded as on the plain path and the figures agree to the bit (the
// loops' reductions stay in order: no flag here lets the compiler
// reassociate them). Not on Windows, where GCC cannot keep the stack
// aligned for AVX's spills.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(_WIN32)
#define QUORVEL_WIDE_VECTORS 1
__attribute__((target("avx2"), flatten)) void run_block_wide(const Programme& p, Lane& lane,
                                                             const Plan& plan, double* far,
                                                             std::size_t row_size) {
  block_body(p, lane, plan, far, row_size);
}
#endif

using BlockRunner = void (*)(const Programme&, Lane&, const Plan&, double*, std::size_t);

BlockRunner block_runner(bool wide) {
#ifdef QUORVEL_WIDE_VECTORS
  if (wide && __builtin_cpu_supports("avx2")) return run_block_wide;
#endif
  (void)wide;
  return run_block_plain;
}

// Cuts layers 1..layers into `threads` contiguous ranges of about equal
// work; ends[t] is the last layer of range t.
void cut_layers(const int* kept, int layers, int threads, int* ends) {
  double total = 0.0;
  for (int j = 1; j <= layers; ++j) total += layer_work(kept, j);
  double sum = 0.0;
  int t = 0;
  for (int j = 1; j <= layers && t < threads - 1; ++j) {
    sum += layer_work(kept, j);
    // Leave at least one layer to each range still to come.
    if (sum >= total * (t + 1) / threads || layers - j == threads - 1 - t) ends[t++] = j;
  }
  ends[threads - 1] = layers;
}

// ---- One run, in steps ------------------------------------------------------------

// The sizes of a run's storage, from the line and the layers alone.
struct Shape {
  int blocks = 0;
  int ring = 1;       // plans of blocks in flight
  int row_width = 0;  // the widest layer, lump included: a row of the block's vectors
  int live_cap = 0;   // refs a block may list, bounded by the vectors live at once
  int slots = 1;      // vectors kept whole
};

// The most vectors live at once: item i's from its own step until the step
// after its last close successor.
bool count_live(const Programme& p, int* live_most, double* bytes) {
  auto change = zeroed<int>(static_cast<std::size_t>(p.items) + 2, bytes);
  if (!change) return false;
  for (int i = 0; i < p.items; ++i) {
    ++change[i];
    --change[p.last[i] + 1];
  }
  *live_most = 0;
  for (int i = 0, running = 0; i < p.items; ++i) {
    running += change[i];
    *live_most = std::max(*live_most, running);
  }
  return true;
}

// Only vectors that outlive their block are kept whole, in slots; the
// others live in two rows per item of the block, for the layer read and
// the layer made. A slot freed in block B is handed out again once every
// thread has left B: on one thread from block B + 1 on (the block's later
// layers still read it). On T threads the last is usually T - 1 blocks
// behind the first, and the pool holds enough for it to be T: slot
// vectors made up to a block, less those freed `delay` blocks before it.
// Further behind, the first thread waits for slots (a pool for the whole
// ring was 25% larger in the GO scan and no faster).
bool count_slots(const Programme& p, int threads, int blocks, int* slots, double* bytes) {
  const int delay = threads == 1 ? 1 : threads + 1;
  auto held = zeroed<int>(static_cast<std::size_t>(blocks) + delay + 1, bytes);
  if (!held) return false;
  for (int b = 0; b < p.items; ++b) {
    const int first = b / kBlock * kBlock;
    const int end = std::min(first + kBlock, p.items);
    const int past = end + (end == p.items ? 1 : 0);  // past the block's last step
    if (p.last[b] + 1 < past) continue;
    ++held[b / kBlock];
    --held[block_of_step(p.last[b] + 1, p.items) + delay];
  }
  *slots = 1;
  for (int B = 0, running = 0; B < blocks + delay; ++B) {
    running += held[B];
    *slots = std::max(*slots, running);
  }
  return true;
}

// Set-up: the programme's tables (offsets, tilt factors, log2 t) and the
// run's shape. False when memory can't be had.
bool set_up(Programme& p, int threads, Shape* shape, double* bytes) {
  const int layers = p.layers;
  const int* kept = p.kept;
  p.offset = zeroed<std::size_t>(layers, bytes);
  p.exponent = zeroed<int>(layers, bytes);
  p.log2_subsets = zeroed<double>(layers, bytes);
  p.log2_of = zeroed<double>(static_cast<std::size_t>(p.items) + 1, bytes);
  p.lump_shift = zeroed<double>(layers, bytes);
  int kept_most = 0;
  for (int j = 1; j <= layers; ++j) kept_most = std::max(kept_most, kept[j - 1]);
  p.down = zeroed<double>(static_cast<std::size_t>(kept_most) + 2, bytes);
  if (!p.offset || !p.exponent || !p.log2_subsets || !p.log2_of || !p.down || !p.lump_shift) {
    return false;
  }
  for (int d = 0; d <= kept_most + 1; ++d) p.down[d] = tilt_power(-p.scale, d);
  for (int j = 1; j < layers; ++j) {
    p.lump_shift[j - 1] = tilt_power(p.scale, kept[j] - kept[j - 1]);
  }
  fill_log2(p.log2_of.get(), p.items);
  for (int j = 1; j <= layers; ++j) {
    p.offset[j - 1] = layer_offset(kept, j);
    shape->row_width = std::max(shape->row_width, kept[j - 1] + kLumpFigures);
  }
  int live_most = 0;
  if (!count_live(p, &live_most, bytes)) return false;
  shape->blocks = p.items / kBlock + 1;
  // One plan on one thread; on more, enough for each thread to be a block
  // or so behind the one below with room to spare.
  shape->ring = threads == 1 ? 1 : 2 * threads + 2;
  shape->live_cap = live_most + kBlock + 1;
  return count_slots(p, threads, shape->blocks, &shape->slots, bytes);
}

// The run's storage beyond the programme's tables: the slots' vectors, the
// ring of plans, the threads' lanes and progress, and the calling thread's
// books of the vectors live and the slots free.
struct Workspace {
  std::unique_ptr<double[]> pool, rows;
  std::unique_ptr<int[]> free_slots;
  std::unique_ptr<int[]> pending_slot;   // freed, not yet handed out again
  std::unique_ptr<int[]> pending_block;  // the block that freed it
  std::unique_ptr<Ref[]> live_ref;
  std::unique_ptr<int[]> live_last;
  std::unique_ptr<Ref[]> expiring, open, own;
  std::unique_ptr<Step[]> steps;
  std::unique_ptr<int[]> top_below;
  std::unique_ptr<Plan[]> plans;
  std::unique_ptr<Lane[]> lanes;
  std::unique_ptr<int[]> ends;
  std::unique_ptr<Progress[]> progress;
};

// Allocates the workspace, points each plan at its share and gives each
// thread its layers. False when memory can't be had.
bool allocate(const Programme& p, const Shape& shape, int threads, Workspace* w,
              double* bytes) {
  const std::size_t row_size = static_cast<std::size_t>(shape.row_width);
  const std::size_t ring_size = static_cast<std::size_t>(shape.ring);
  const std::size_t live_size = static_cast<std::size_t>(shape.live_cap) + kBlock;
  const std::size_t expiring_size = static_cast<std::size_t>(shape.live_cap) * (kBlock + 1);
  const std::size_t open_size = static_cast<std::size_t>(shape.live_cap) * kBlock;
  w->pool = zeroed<double>(static_cast<std::size_t>(shape.slots) * p.width, bytes);
  w->rows = zeroed<double>(ring_size * 2 * kBlock * row_size, bytes);
  w->free_slots = zeroed<int>(shape.slots, bytes);
  w->pending_slot = zeroed<int>(shape.slots, bytes);
  w->pending_block = zeroed<int>(shape.slots, bytes);
  w->live_ref = zeroed<Ref>(live_size, bytes);
  w->live_last = zeroed<int>(live_size, bytes);
  w->expiring = zeroed<Ref>(ring_size * expiring_size, bytes);
  w->open = zeroed<Ref>(ring_size * open_size, bytes);
  w->steps = zeroed<Step>(ring_size * (kBlock + 1), bytes);
  w->own = zeroed<Ref>(ring_size * (kBlock + 1), bytes);
  w->top_below = zeroed<int>(ring_size * threads, bytes);
  w->plans = zeroed<Plan>(ring_size, bytes);
  w->lanes = zeroed<Lane>(threads, bytes);
  w->ends = zeroed<int>(threads, bytes);
  w->progress = zeroed<Progress>(threads, bytes);
  if (!w->pool || !w->rows || !w->free_slots || !w->pending_slot || !w->pending_block ||
      !w->live_ref || !w->live_last || !w->expiring || !w->open || !w->steps || !w->own ||
      !w->top_below || !w->plans || !w->lanes || !w->ends || !w->progress) {
    return false;
  }
  for (std::size_t r = 0; r < ring_size; ++r) {
    Plan& plan = w->plans[r];
    plan.steps = w->steps.get() + r * (kBlock + 1);
    plan.own = w->own.get() + r * (kBlock + 1);
    plan.expiring = w->expiring.get() + r * expiring_size;
    plan.open = w->open.get() + r * open_size;
    plan.rows = w->rows.get() + r * 2 * kBlock * row_size;
    plan.top_below = w->top_below.get() + r * static_cast<std::size_t>(threads);
  }
  cut_layers(p.kept, p.layers, threads, w->ends.get());
  for (int t = 0; t < threads; ++t) {
    Lane& lane = w->lanes[t];
    lane.from = t == 0 ? 1 : w->ends[t - 1] + 1;
    lane.to = w->ends[t];
    lane.top = zeroed<int>(p.layers, bytes);
    lane.exponent = zeroed<int>(p.layers, bytes);
    lane.factor = zeroed<double>(p.layers, bytes);
    lane.log2_subsets = zeroed<double>(p.layers, bytes);
    lane.open_layer = zeroed<const double*>(live_size, bytes);
    if (!lane.top || !lane.exponent || !lane.factor || !lane.log2_subsets || !lane.open_layer) {
      return false;
    }
    lane.top[0] = 1;
    std::fill(lane.factor.get(), lane.factor.get() + p.layers, tilt_power(p.scale, 1.0));
  }
  return true;
}

// The threads started for a run, stopped and joined on every way out.
struct Crew {
  std::atomic<bool> stop{false};
  std::unique_ptr<std::thread[]> threads;
  int started = 0;
  ~Crew() {
    stop.store(true, std::memory_order_relaxed);
    for (int t = 0; t < started; ++t) threads[t].join();
  }
};

// Thread t > 0: its lane of every block, each once thread t - 1 has left it.
void follow(const Programme& p, const Shape& shape, Workspace& w, int t, int threads,
            double* far, BlockRunner run_block, const std::atomic<bool>* stop) {
  Lane& lane = w.lanes[t];
  for (int B = 0; B < shape.blocks; ++B) {
    if (!wait_for(w.progress[t - 1].blocks, B + 1, stop)) return;
    const Plan& plan = w.plans[static_cast<std::size_t>(B % shape.ring)];
    lane.top[lane.from - 1] = plan.top_below[t - 1];
    run_block(p, lane, plan, far, static_cast<std::size_t>(shape.row_width));
    if (t + 1 < threads) plan.top_below[t] = lane.top[lane.to];
    w.progress[t].blocks.store(B + 1, std::memory_order_release);
  }
}

// Starts threads 1 .. threads - 1 on their lanes; false when the system
// gives no more threads.
bool start_crew(const Programme& p, const Shape& shape, Workspace& w, int threads, double* far,
                BlockRunner run_block, Crew* crew) {
  crew->threads.reset(new (std::nothrow) std::thread[static_cast<std::size_t>(threads - 1)]);
  if (!crew->threads) return false;
  try {
    for (int t = 1; t < threads; ++t) {
      crew->threads[t - 1] = std::thread(follow, std::cref(p), std::cref(shape), std::ref(w), t,
                                         threads, far, run_block, &crew->stop);
      ++crew->started;
    }
  } catch (...) {
    return false;
  }
  return true;
}

// The calling thread's books: the vectors live (their refs and last close
// successors), the free slots, and the slots freed but not yet handed out
// again (a queue, in the order freed), each with the block that freed it.
struct Books {
  Workspace& w;
  int slots;
  int live = 0;
  int free_count;
  int pending_from = 0, pending_count = 0;
  Books(Workspace& workspace, int slot_count)
      : w(workspace), slots(slot_count), free_count(slot_count) {
    for (int s = 0; s < slots; ++s) w.free_slots[s] = slots - 1 - s;
  }
  // Hands back the slots freed in blocks before `left`, which the last
  // thread has left.
  void release(int left) {
    while (pending_count > 0 && w.pending_block[pending_from] < left) {
      w.free_slots[free_count++] = w.pending_slot[pending_from];
      pending_from = (pending_from + 1) % slots;
      --pending_count;
    }
  }
  void free_in(int slot, int block) {
    const int at = (pending_from + pending_count++) % slots;
    w.pending_slot[at] = slot;
    w.pending_block[at] = block;
  }
  // A free slot; only when the threads behind hold every slot does it wait
  // for them, and they free them without this thread.
  int take(const std::atomic<int>& behind) {
    while (free_count == 0) {
      const int left = behind.load(std::memory_order_acquire);
      release(left);
      if (free_count == 0) wait_for(behind, left + 1, nullptr);
    }
    return w.free_slots[--free_count];
  }
};

// A block's plan: for each of its items, and a last step past the last item
// that only gathers what is still live into the far sum, the vectors that
// expire before it and those still open, and its own vector's place, whole
// in a slot only if it outlives the block. Returns the refs listed.
int plan_block(const Programme& p, int B, Plan& plan, Books& books,
               const std::atomic<int>& behind) {
  Workspace& w = books.w;
  const int first = B * kBlock;
  const int end = std::min(first + kBlock, p.items);
  const int count = end - first + (end == p.items ? 1 : 0);
  plan.first = first;
  plan.count = count;
  int expiring_count = 0;
  int open_count = 0;
  for (int i = 0; i < count; ++i) {
    const int b = first + i;
    Step& step = plan.steps[i];
    step.expiring_from = expiring_count;
    step.open_from = open_count;
    for (int s = 0; s < books.live;) {
      const Ref ref = w.live_ref[s];
      if (b == p.items || w.live_last[s] < b) {
        plan.expiring[expiring_count++] = ref;
        if (ref.full != nullptr) books.free_in(ref.slot, B);
        const int moved = --books.live;
        w.live_ref[s] = w.live_ref[moved];
        w.live_last[s] = w.live_last[moved];
      } else {
        plan.open[open_count++] = ref;
        ++s;
      }
    }
    step.expiring_to = expiring_count;
    step.open_to = open_count;
    step.slot = -1;
    if (b == p.items) continue;
    Ref ref{nullptr, i, -1};
    if (p.last[b] + 1 >= first + count) {
      ref.slot = books.take(behind);
      ref.full = slot_vector(p, ref.slot);
    }
    step.slot = i;
    plan.own[i] = ref;
    w.live_ref[books.live] = ref;
    w.live_last[books.live] = p.last[b];
    ++books.live;
  }
  return count + open_count + expiring_count;
}

// The end of a run: every thread has left the last block, and their lanes
// hold the final exponents and bounds of their layers.
void collect_exponents(Programme& p, const Workspace& w, int threads) {
  for (int t = 0; t < threads; ++t) {
    const Lane& lane = w.lanes[t];
    for (int j = lane.from; j <= lane.to; ++j) {
      p.exponent[j - 1] = lane.exponent[j - 1];
      p.log2_subsets[j - 1] = lane.log2_subsets[j - 1];
    }
  }
}

// run() on `threads` threads (at most one a layer); `no_threads` is set
// when the system would not start them, and nothing is computed.
Outcome run_on(int items, const int* last, int layers, const int* kept, double scale,
               double* result, bool (*poll)(void*), void* context, int threads,
               BlockRunner run_block, bool* no_threads) {
  *no_threads = false;
  const std::size_t width = result_length(kept, layers);
  std::fill(result, result + width, 0.0);
  double bytes = 0.0;
  Programme p{};
  p.items = items;
  p.last = last;
  p.layers = layers;
  p.kept = kept;
  p.width = width;
  p.scale = scale;
  p.join = tilt_power(-scale, 1.0);
  Shape shape;
  if (!set_up(p, threads, &shape, &bytes)) return {Status::out_of_memory, bytes};
  Workspace w;
  if (!allocate(p, shape, threads, &w, &bytes)) return {Status::out_of_memory, bytes};
  p.pool = w.pool.get();
  // The far sum is built in the result itself.
  double* far = result;
  // Declared after the workspace, so that its threads are joined before
  // the workspace goes.
  Crew crew;
  if (threads > 1 && !start_crew(p, shape, w, threads, far, run_block, &crew)) {
    *no_threads = true;
    return {Status::done, 0.0};
  }
  const std::atomic<int>& behind = w.progress[threads - 1].blocks;
  Books books(w, shape.slots);
  Lane& lane = w.lanes[0];
  double since_poll = 0.0;
  for (int B = 0; B < shape.blocks; ++B) {
    Plan& plan = w.plans[static_cast<std::size_t>(B % shape.ring)];
    if (threads > 1) wait_for(behind, B - shape.ring + 1, nullptr);
    books.release(behind.load(std::memory_order_acquire));
    const int listed = plan_block(p, B, plan, books, behind);
    run_block(p, lane, plan, far, static_cast<std::size_t>(shape.row_width));
    if (threads > 1) plan.top_below[0] = lane.top[lane.to];
    w.progress[0].blocks.store(B + 1, std::memory_order_release);
    since_poll += static_cast<double>(width) * listed;
    if (since_poll > kPollEvery) {
      since_poll = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted, 0.0};
    }
  }
  if (threads > 1) wait_for(behind, shape.blocks, nullptr);
  collect_exponents(p, w, threads);
  return finish(p, result, bytes);
}

}  // namespace

int threads_for(int items, const int* kept, int layers, int threads) {
  if (threads <= 1 || items < 1 || layers < 1) return 1;
  double work = 0.0;
  for (int j = 1; j <= layers; ++j) work += kept[j - 1] + kLumpFigures;
  if (work * items < kThreadedWork) return 1;
  const int blocks = items / kBlock + 1;
  const int most = std::min(layers / kLayersPerThread, blocks / kBlocksPerThread);
  return std::max(1, std::min(threads, most));
}

bool wide_vectors_available() {
#ifdef QUORVEL_WIDE_VECTORS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

Outcome run(int items, const int* last, int layers, const int* kept, double scale,
            double* result, bool (*poll)(void*), void* context, int threads,
            bool wide_vectors) {
  if (items < 1 || layers < 1) {
    std::fill(result, result + result_length(kept, layers), 0.0);
    return {Status::done, 0.0};
  }
  bool no_threads = false;
  // Each thread needs a layer of its own.
  const int used = std::max(1, std::min(threads, layers));
  const BlockRunner runner = block_runner(wide_vectors);
  Outcome outcome = run_on(items, last, layers, kept, scale, result, poll, context, used,
                           runner, &no_threads);
  // Threads hold back more slots and plans than one thread needs: when the
  // system gives no more threads or not that memory, one thread runs it.
  if (used > 1 && (no_threads || outcome.status == Status::out_of_memory)) {
    outcome = run_on(items, last, layers, kept, scale, result, poll, context, 1, runner,
                     &no_threads);
  }
  return outcome;
}

}  // namespace exact
}  // namespace quorvel
