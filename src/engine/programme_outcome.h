// What the engine's exact programmes (exact_distribution.h,
// largest_cluster.h, deep_tail.h) share about how a run ends: its status,
// what it found, and the check a layer must meet before it is returned.
// No R here.
#pragma once

namespace quorvel {
namespace programme {

// no_range: the deep tail's long double is only a double on this platform,
// so it ran nothing (exact_distribution.h and largest_cluster.h never end so).
enum class Status { done, interrupted, out_of_memory, inexact, no_range };

// A layer's total (before it is divided by it) must lie within this
// relative distance of choose(n, j), and, where checked, its mean within it
// of the closed-form mean count.
constexpr double kCheckTolerance = 1e-9;

// How a programme ended, and what failed when it did not finish.
struct Outcome {
  Status status;
  double bytes = 0.0;     // what was asked for, when out of memory
  int layer = 0;          // the first layer that failed its check, when inexact
  bool mass = false;      // whether it was the total (else the mean; the total only,
                          // in the largest-cluster programme)
  double found = 0.0;     // the layer's total relative to choose(n, j), or its mean
  double expected = 0.0;  // 1, or the closed-form mean
};

}  // namespace programme
}  // namespace quorvel
