// Putting a sample in item-number order: a bucket sort for samples spread
// over the item numbers, with std::sort for any bucket that turns out
// large, and the qsort comparator of the exported interface.
#ifndef QUORVEL_ORDERING_H
#define QUORVEL_ORDERING_H

#include <cstddef>
#include <cstdint>

namespace quorvel {

// qsort comparator over two signed 32-bit integers: -1, 0 or 1.
int compare_items(const void* x, const void* y);

namespace detail {

// A bucket holding more items than this is handed to std::sort, so that no
// input makes the finishing pass quadratic.
constexpr std::size_t kInsertionSortMax = 16;

// Sorts the n non-negative items of `items`, all below 2^bucket_shift, in
// place. `bucket_count` is a power of two; item i goes to bucket
// (i * bucket_count) >> bucket_shift. `buffer` holds n items and `starts`
// bucket_count offsets; both are overwritten.
void bucket_sort(int32_t* items, std::size_t n, std::size_t bucket_count, int bucket_shift,
                 int32_t* buffer, uint32_t* starts);

}  // namespace detail
}  // namespace quorvel

#endif
