// The close neighbouring pairs among the first j items of one draw, for
// every j at once. The draw's items are sorted, their close neighbouring
// pairs counted, and the items then taken out again last drawn first:
// taking out x between its neighbours p and s loses the pairs (p, x) and
// (x, s) and gains (p, s), so each prefix's count follows from the next
// one's in constant time. The links run over ranks in the sorted draw, in
// arrays as long as the draw, so that the steps stay within a few
// kilobytes; only each item's rank is looked up by item.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace engine {

// Scratch for strata of up to `size` items and draws of up to `draws`.
struct PrefixScratch {
  int32_t* rank;         // size entries: an item's rank in the sorted draw
  int32_t* sorted;       // draws entries each, from here on
  int32_t* sorted_last;  // `last` of the item at each rank
  int32_t* before;
  int32_t* after;
};

// `items`: `count` distinct items of 0..size - 1 in draw order, their bits
// set in `bitmap` (draws.h). `last[i]`: item i's last close successor in
// the stratum (scan_job.h). Writes to counts[j - 1] the count among the
// first j items, j = 1..count.
void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, int32_t* counts);

}  // namespace engine
}  // namespace quorvel
