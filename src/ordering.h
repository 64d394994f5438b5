// Putting a sample in item-number order: a bucket sort for samples spread
// over the item numbers, whose buckets all go to std::sort once one turns
// out large; dropping the repeats of a sorted sample; and the qsort
// comparator of the exported interface.
#ifndef QUORVEL_ORDERING_H
#define QUORVEL_ORDERING_H

#include <cstddef>
#include <cstdint>

namespace quorvel {

// qsort comparator over two signed 32-bit integers: -1, 0 or 1.
int compare_items(const void* x, const void* y);

namespace detail {

// While no bucket holds more items than this, one insertion sort over all
// the scattered items finishes the sort, moving items only within their
// buckets. Once any bucket holds more, every bucket is sorted by std::sort
// instead, so that no input makes the finishing pass quadratic.
constexpr std::size_t kInsertionSortMax = 16;

// The bucket of a non-negative item below 2^bucket_shift, for a power of
// two `bucket_count`.
inline std::size_t bucket_of(int32_t item, std::size_t bucket_count, int bucket_shift) {
  return static_cast<std::size_t>((static_cast<uint64_t>(item) * bucket_count) >> bucket_shift);
}

// Sorts the n non-negative items of `items`, all below 2^bucket_shift, in
// place. `buffer` holds n items and `starts` bucket_count offsets; both are
// overwritten.
void bucket_sort(int32_t* items, std::size_t n, std::size_t bucket_count, int bucket_shift,
                 int32_t* buffer, uint32_t* starts);

// The same with the items already counted: starts[b] holds how many items
// fall in bucket b. A caller that makes the items one by one can count them
// as it goes, where the counting costs next to nothing.
void bucket_sort_counted(int32_t* items, std::size_t n, std::size_t bucket_count,
                         int bucket_shift, int32_t* buffer, uint32_t* starts);

// Keeps the first of each run of equal items of the sorted `items`, in
// order, at the front; returns how many are kept. Items past that are left
// unspecified.
std::size_t drop_repeats(int32_t* items, std::size_t n);

}  // namespace detail
}  // namespace quorvel

#endif
