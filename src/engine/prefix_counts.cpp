// Prefix counts of a draw by taking its items out in reverse; see
// prefix_counts.h.
#include "prefix_counts.h"

#include <algorithm>

#include "draws.h"

namespace quorvel {
namespace engine {

namespace {

// The draw's items in ascending order, into `sorted`: read off the bitmap
// while it has few words per item drawn (2,000 genes drawn of 20,000 read
// 313 words), else sorted directly.
void sort_items(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                int32_t* sorted) {
  const std::size_t words = bitmap_words(size);
  if (words <= std::size_t{8} * count) {
    uint32_t at = 0;
    for (std::size_t w = 0; w < words && at < count; ++w) {
      uint64_t bits = bitmap[w];
      while (bits != 0) {
        sorted[at++] = static_cast<int32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits)));
        bits &= bits - 1;
      }
    }
    return;
  }
  std::copy(items, items + count, sorted);
  std::sort(sorted, sorted + count);
}

}  // namespace

void prefix_counts(const int32_t* items, uint32_t count, const uint64_t* bitmap, uint32_t size,
                   const int32_t* last, PrefixScratch scratch, int32_t* counts) {
  if (count == 0) return;
  int32_t* sorted = scratch.sorted;
  int32_t* sorted_last = scratch.sorted_last;
  int32_t* before = scratch.before;
  int32_t* after = scratch.after;
  sort_items(items, count, bitmap, size, sorted);
  const auto top = static_cast<int32_t>(count) - 1;
  int32_t pairs = 0;
  for (int32_t r = 0; r <= top; ++r) {
    scratch.rank[sorted[r]] = r;
    sorted_last[r] = last[sorted[r]];
    before[r] = r - 1;
    after[r] = r + 1;
    if (r > 0) pairs += sorted[r] <= sorted_last[r - 1];
  }
  // Ranks -1 and count stand for no neighbour.
  for (int32_t j = top; j > 0; --j) {
    counts[j] = pairs;
    const int32_t x = scratch.rank[items[j]];
    const int32_t p = before[x];
    const int32_t s = after[x];
    if (p >= 0) {
      pairs -= sorted[x] <= sorted_last[p];
      after[p] = s;
    }
    if (s <= top) {
      pairs -= sorted[s] <= sorted_last[x];
      before[s] = p;
    }
    if (p >= 0 && s <= top) pairs += sorted[s] <= sorted_last[p];
  }
  counts[0] = 0;
}

}  // namespace engine
}  // namespace quorvel
