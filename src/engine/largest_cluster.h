// The exact null distribution of a set's largest cluster (its longest run
// of close neighbours, counted in items) in a uniform j-subset of n items,
// for every j up to a largest size at once: a dynamic programme over the
// items in order, with no R in it.
#ifndef QUORVEL_ENGINE_LARGEST_CLUSTER_H
#define QUORVEL_ENGINE_LARGEST_CLUSTER_H

#include <cstddef>

#include "programme_outcome.h"

namespace quorvel {
namespace largest {

// How a run ends, what failed (a layer's total; never its mean), and what
// a layer's total must meet: programme_outcome.h.
using programme::Outcome;
using programme::Status;
using programme::kCheckTolerance;

// Figures of the result per layer: P(largest >= m), then P(largest < m),
// each summed on its own side (neither is 1 minus the other).
constexpr int kLayerFigures = 2;


// `last[i] - base` is item i's last close successor (i when none; items
// i + 1 .. that one are close to i, it is below `items`; it may fall from
// one item to the next, where a long item reaches past short ones after
// it): `base` lets a programme over a stretch of a population
// read the population's own numbers, from the stretch's first item.
// For the j-subsets, j = 1..layers (layers <= items), fills
// result[kLayerFigures * (j - 1) ..] with the chance that the subset holds
// a run of at least `run` (>= 1) items, each close to the next, and the
// chance that it does not. `poll` is called every few milliseconds of work
// and stops the run by returning true (may be null). On any status other
// than done the result is unusable. Holds no memory once it returns.
Outcome run(int items, const int* last, int layers, int run, double* result,
            bool (*poll)(void*), void* context, int base = 0);

// One programme of run_many(): its items (`items` of them from `first`, a
// stretch no close successor leaves), its layers and run, where its result
// goes (kLayerFigures * layers figures) and how it ended.
struct Job {
  int first;
  int items;
  int layers;
  int run;
  double* result;
  Outcome outcome;
};

// Runs `count` programmes over items of `last` on `threads` threads, the
// caller's among them, each programme on one thread, so that every result
// is the one run() gives alone, whatever the thread count. `poll` is
// called on the caller's thread only, every few milliseconds, and stops
// every programme by returning true (jobs not finished then end
// interrupted). Every thread is joined before it returns.
void run_many(const int* last, Job* jobs, int count, int threads, bool (*poll)(void*),
              void* context);

}  // namespace largest
}  // namespace quorvel

#endif
