// The exact programme's wavefront (exact_wavefront.h): the threads' waits,
// the block each thread runs, compiled for the plain instruction set and
// for wide vectors, the cut of the layers and the thread count a programme
// is worth. No R here.
#include "exact_wavefront.h"

#include <algorithm>
#include <thread>

namespace quorvel {
namespace exact {
namespace detail {
namespace {

inline void relax() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#endif
}

}  // namespace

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

namespace {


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

}  // namespace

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

}  // namespace detail

int threads_for(int items, const int* kept, int layers, int threads) {
  if (threads <= 1 || items < 1 || layers < 1) return 1;
  double work = 0.0;
  for (int j = 1; j <= layers; ++j) work += kept[j - 1] + kLumpFigures;
  if (work * items < detail::kThreadedWork) return 1;
  const int blocks = items / detail::kBlock + 1;
  const int most =
      std::min(layers / detail::kLayersPerThread, blocks / detail::kBlocksPerThread);
  return std::max(1, std::min(threads, most));
}

bool wide_vectors_available() {
#ifdef QUORVEL_WIDE_VECTORS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace exact
}  // namespace quorvel
