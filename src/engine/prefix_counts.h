// The close neighbouring pairs among the first j items of one draw, for
// every j at once, and if asked the longest run of close neighbours among
// them too. The draw's items are sorted, their close neighbouring pairs
// counted, and the items then taken out again last drawn first: taking out
// x between its neighbours p and s loses the pairs (p, x) and (x, s) and
// gains (p, s), so each prefix's count follows from the next one's in
// constant time. The links run over ranks in the sorted draw, in arrays as
// long as the draw, so that the steps stay within a few kilobytes; only
// each item's rank is looked up by item.
//
// The longest run follows the same take-outs. Every rank in a run of two
// or more items carries the label of its run and every run its size, and
// a table counts the runs of each size, so the longest is known at every
// step. Taking x out shortens its run, splits it (p and s not close), or
// joins what is left of it to s's run (x not close to s but p is, which a
// long item p allows: closeness need not nest); an item close to neither
// neighbour, most items of a sparse draw, costs nothing. A split or a join
// relabels the smaller part, found by walking both parts in step, so a
// step costs the smaller part's length at most.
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

// Scratch of the longest runs for draws of up to `draws` items. A draw of
// c items starts with at most c runs and each take-out splits at most one,
// so 2c labels suffice.
struct RunScratch {
  int32_t* run_of;        // draws entries: the label of each rank's run
  int32_t* run_size;      // 2 * draws entries: each label's items
  int32_t* runs_of_size;  // draws + 1 entries: the runs of each size; zero
                          // on entry, and left so (no run is left at the end)
};

// `items`: `count` distinct items of 0..size - 1 in draw order, their bits
// set in `bitmap` (draws.h). `last[i]`: item i's last close successor in
// the stratum (scan_job.h). Writes to counts[j - 1] the count among the
// first j items, j = 1..count.
void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, int32_t* counts);

// The same counts, and in longest[j - 1] the close pairs of the longest run
// of close neighbours among the first j items (a run of r pairs holds
// r + 1 items; 0 when no two of them are close).
void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, RunScratch runs,
                   int32_t* counts, int32_t* longest);

}  // namespace engine
}  // namespace quorvel
