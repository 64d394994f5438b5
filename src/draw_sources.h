// The two sources of item numbers: the process-wide subtractive generator
// (items 1..N) and rand() reduced modulo N (items 0..N-1). How many distinct
// item numbers each can produce for a population is in reachable.h.
#ifndef QUORVEL_DRAW_SOURCES_H
#define QUORVEL_DRAW_SOURCES_H

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "subtractive_generator.h"

namespace quorvel {

enum class DrawSource { subtractive, clock };

// Whether a call draws at all: at least one replicate of at least one item.
// Only then is the population checked, the generator touched or the seed
// cell written.
constexpr bool draws_due(int32_t sample_size, int32_t replicates) {
  return sample_size >= 1 && replicates >= 1;
}

// One rand() draw reduced modulo `upper` (upper >= 1), in 0..upper-1.
inline int32_t modulo_draw(int32_t upper) { return static_cast<int32_t>(std::rand() % upper); }

namespace detail {

// The call's draw cell: one integer of the call's host memory, the cell
// through which each generator call of the plain procedure hands back its
// draw (the `result` cell of ran3 and ran1). Draws here come back by value,
// so the sources write the call's last draw into it when the call ends: it
// then holds what the plain procedure leaves there. Nothing reads it.

// Draws 1..N from the process-wide subtractive generator.
class SubtractiveSource {
 public:
  SubtractiveSource(int32_t* seed, int32_t population, bool draws_due)
      : seed_(seed), upper_(population), draws_due_(draws_due) {}

  // The largest item number this source returns.
  int32_t max_item() const { return upper_; }

  // Only the first draw of a call can reseed: that writes 1 into the seed
  // cell, so every later draw continues the stream. Drawing from a local
  // copy lets the compiler keep the cursors in registers; nothing else can
  // touch the shared state during the call. No draw, no change.
  void begin(int32_t* draw_cell) {
    draw_cell_ = draw_cell;
    if (!draws_due_) return;
    process_generator().reseed_if_due(seed_);
    local_ = process_generator();
  }
  int32_t next() { return last_ = local_.draw(upper_); }
  // Hands the stream on, also after an interrupted call: the draws made
  // were made.
  void finish() {
    if (!draws_due_) return;
    process_generator() = local_;
    *draw_cell_ = last_;
  }

 private:
  int32_t* seed_;
  int32_t upper_;
  bool draws_due_;
  int32_t last_ = 0;
  int32_t* draw_cell_ = nullptr;
  SubtractiveGenerator local_{};
};

// Draws 0..N-1 from rand(), reseeded from the clock at every call.
class ClockSource {
 public:
  ClockSource(int32_t population, bool draws_due)
      : upper_(population), draws_due_(draws_due) {}

  // rand() never exceeds RAND_MAX, whatever the population.
  int32_t max_item() const {
    const int64_t top = static_cast<int64_t>(upper_) - 1;
    return static_cast<int32_t>(top < RAND_MAX ? (top < 0 ? 0 : top) : RAND_MAX);
  }

  // rand() is reseeded even when nothing is drawn.
  void begin(int32_t* draw_cell) {
    draw_cell_ = draw_cell;
    std::srand(static_cast<unsigned>(std::time(nullptr)));
  }
  int32_t next() { return last_ = modulo_draw(upper_); }
  void finish() {
    if (draws_due_) *draw_cell_ = last_;
  }

 private:
  int32_t upper_;
  bool draws_due_;
  int32_t last_ = 0;
  int32_t* draw_cell_ = nullptr;
};

}  // namespace detail
}  // namespace quorvel

#endif
