// What the engine's exact programmes (exact_distribution.h,
// largest_cluster.h) share about how a run ends: its status, and the check
// a layer must meet before it is returned. No R here.
#pragma once

namespace quorvel {
namespace programme {

enum class Status { done, interrupted, out_of_memory, inexact };

// A layer's total (before it is divided by it) must lie within this
// relative distance of choose(n, j), and, where checked, its mean within it
// of the closed-form mean count.
constexpr double kCheckTolerance = 1e-9;

}  // namespace programme
}  // namespace quorvel
