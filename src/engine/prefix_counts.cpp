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
                   const int32_t* reach, PrefixScratch scratch, int32_t* counts) {
  if (count == 0) return;
  int32_t* previous = scratch.previous;
  int32_t* next = scratch.next;
  int32_t* sorted = scratch.sorted;
  sort_items(items, count, bitmap, size, sorted);
  int32_t pairs = 0;
  previous[sorted[0]] = -1;
  for (uint32_t i = 1; i < count; ++i) {
    const int32_t a = sorted[i - 1];
    const int32_t b = sorted[i];
    next[a] = b;
    previous[b] = a;
    pairs += b <= reach[a];
  }
  next[sorted[count - 1]] = -1;
  for (uint32_t j = count - 1; j > 0; --j) {
    counts[j] = pairs;
    const int32_t x = items[j];
    const int32_t p = previous[x];
    const int32_t s = next[x];
    if (p >= 0) {
      pairs -= x <= reach[p];
      next[p] = s;
    }
    if (s >= 0) {
      pairs -= s <= reach[x];
      previous[s] = p;
    }
    if (p >= 0 && s >= 0) pairs += s <= reach[p];
  }
  counts[0] = 0;
}

}  // namespace engine
}  // namespace quorvel
