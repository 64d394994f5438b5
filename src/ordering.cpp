// The bucket sort, the dropping of repeats and the comparator.
//
// Draws are spread evenly over the item numbers, so about one lands in each
// of 2k buckets: one counting pass scatters the items into buckets by their
// leading bits, and an insertion sort that moves items only within their
// bucket finishes the job in O(n). A source whose draws crowd into a few
// buckets (rand() with a small RAND_MAX against a large population, say)
// meets the std::sort branch instead of a quadratic pass.
#include "ordering.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

int compare_items(const void* x, const void* y) {
  const int32_t a = *static_cast<const int32_t*>(x);
  const int32_t b = *static_cast<const int32_t*>(y);
  return (a > b) - (a < b);
}

namespace detail {

void bucket_sort(int32_t* items, std::size_t n, std::size_t bucket_count, int bucket_shift,
                 int32_t* buffer, uint32_t* starts) {
  std::memset(starts, 0, 4 * bucket_count);
  for (std::size_t i = 0; i < n; ++i) ++starts[bucket_of(items[i], bucket_count, bucket_shift)];
  bucket_sort_counted(items, n, bucket_count, bucket_shift, buffer, starts);
}

void bucket_sort_counted(int32_t* items, std::size_t n, std::size_t bucket_count,
                         int bucket_shift, int32_t* buffer, uint32_t* starts) {
  // Running total in a register: summing in place would make each step wait
  // for the store of the step before.
  uint32_t total = 0;
  uint32_t largest = 0;
  for (std::size_t b = 0; b < bucket_count; ++b) {
    const uint32_t size = starts[b];
    largest = std::max(largest, size);
    starts[b] = total;
    total += size;
  }
  // starts[b] is where bucket b begins; the scatter advances it to its end.
  for (std::size_t i = 0; i < n; ++i) {
    buffer[starts[bucket_of(items[i], bucket_count, bucket_shift)]++] = items[i];
  }

  if (largest <= kInsertionSortMax) {
    for (std::size_t i = 1; i < n; ++i) {
      const int32_t value = buffer[i];
      std::size_t j = i;
      for (; j > 0 && buffer[j - 1] > value; --j) buffer[j] = buffer[j - 1];
      buffer[j] = value;
    }
  } else {
    std::size_t begin = 0;
    for (std::size_t b = 0; b < bucket_count; ++b) {
      std::sort(buffer + begin, buffer + starts[b]);
      begin = starts[b];
    }
  }
  std::memcpy(items, buffer, 4 * n);
}

std::size_t drop_repeats(int32_t* items, std::size_t n) {
  // Repeats are rare where this is used: look for one without a branch per
  // item, and move items only when there is one.
  std::size_t repeats = 0;
  for (std::size_t i = 1; i < n; ++i) repeats += items[i] == items[i - 1];
  if (repeats == 0) return n;
  std::size_t kept = 1;
  for (std::size_t i = 1; i < n; ++i) {
    if (items[i] != items[kept - 1]) items[kept++] = items[i];
  }
  return kept;
}

}  // namespace detail
}  // namespace quorvel
