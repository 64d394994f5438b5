// The close neighbouring pairs among the first j items of one draw, for
// every j at once. The draw's items are linked in sorted order, their close
// neighbouring pairs counted, and the items then taken out again last drawn
// first: taking out x between its neighbours p and s loses the pairs
// (p, x) and (x, s) and gains (p, s), so each prefix's count follows from
// the next one's in constant time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace engine {

// Scratch for a stratum of up to `size` items: two links per item.
struct PrefixScratch {
  int32_t* previous;  // size entries
  int32_t* next;      // size entries
  int32_t* sorted;    // as many entries as the largest draw
};

// `items`: `count` distinct items of 0..size - 1 in draw order, their bits
// set in `bitmap` (draws.h). `reach[i]`: the last item close to i (items
// i + 1..reach[i] are close to i, reach[i] >= i). Writes to counts[j - 1]
// the count among the first j items, j = 1..count.
void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* reach, PrefixScratch scratch, int32_t* counts);

}  // namespace engine
}  // namespace quorvel
