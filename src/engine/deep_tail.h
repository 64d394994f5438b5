// The upper tail P(count >= c) of one set size, exact at any depth: the
// pair-count programme of exact_distribution.h run for a single (size,
// count), in long double, over only the counts that can still reach c.
// For the sets whose tail lies deeper than any tilt of the double
// programme can hold beside its bulk. Plain C++, no R.
#ifndef QUORVEL_ENGINE_DEEP_TAIL_H
#define QUORVEL_ENGINE_DEEP_TAIL_H

#include <cstddef>

#include "programme_outcome.h"

namespace quorvel {
namespace exact {

// How the run ended (programme_outcome.h's statuses, no_range among them),
// and its figures.
struct DeepTail {
  using Status = programme::Status;
  Status status;
  double log2_upper = 0.0;  // log2 P(count >= c), when done
  double bytes = 0.0;       // what was asked for, when out of memory
  int layer = 0;            // the first layer whose total failed its check
  double found = 0.0;       // that layer's total relative to choose(n, j)
};

// Whether this platform's long double holds the range the programme needs
// (an exponent of at least 15 bits): where long double is only a double,
// deep_tail() returns no_range and computes nothing.
bool deep_tail_available();

// P(count >= c) over uniform `size`-subsets of `items` items whose last
// close successors are `last` (as for exact::run()), c >= 1. Every layer's
// total, counts that can no longer reach c included, is checked against
// choose(items, j) to 1e-9. `poll` as for exact::run(). Takes no memory,
// and says out_of_memory, when it would need more than `max_bytes`.
DeepTail deep_tail(int items, const int* last, int size, int count, bool (*poll)(void*),
                   void* context, double max_bytes);

}  // namespace exact
}  // namespace quorvel

#endif
