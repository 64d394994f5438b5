// The exact programme's layers on several threads (exact_programme.h): the
// cut of the layers into one range a thread, the block each thread runs,
// and how the threads wait for each other. No R here.
#ifndef QUORVEL_ENGINE_EXACT_WAVEFRONT_H
#define QUORVEL_ENGINE_EXACT_WAVEFRONT_H

#include <atomic>
#include <cstddef>

#include "exact_programme.h"

namespace quorvel {
namespace exact {
namespace detail {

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


// Waits until `counter` reaches `at_least` (true), or `stop` is set (false).
bool wait_for(const std::atomic<int>& counter, int at_least, const std::atomic<bool>* stop);

// The block index of step s (s = items is the closing step, which falls in
// the last block of items when items is a whole number of blocks).
int block_of_step(int s, int items);

// Runs one thread's layers of one block.
using BlockRunner = void (*)(const Programme&, Lane&, const Plan&, double*, std::size_t);

// The block runner for the plain instruction set, or for wide vectors
// where asked and the processor has them.
BlockRunner block_runner(bool wide);

// Cuts layers 1..layers into `threads` contiguous ranges of about equal
// work; ends[t] is the last layer of range t.
void cut_layers(const int* kept, int layers, int threads, int* ends);

}  // namespace detail
}  // namespace exact
}  // namespace quorvel

#endif
