// Where one call's memory goes, and the two membership structures that tell
// a new draw from a duplicate: a bitset over the item numbers while the
// population is at most about a thousand times the sample, an
// open-addressing hash set sized to the sample beyond that, so that memory
// follows the smaller of the two.
#ifndef QUORVEL_MEMBERSHIP_H
#define QUORVEL_MEMBERSHIP_H

#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace detail {

// Population-to-sample ratio up to which membership uses a bitset.
constexpr int64_t kBitsetMaxRatio = 1000;
// A bitset is read off in order, instead of sorting the sample, while it has
// at most this many 64-bit words per sampled item.
constexpr int64_t kReadOffMaxWordsPerItem = 4;
// Buckets per sampled item: with few items per bucket the finishing pass of
// the bucket sort rarely has to move anything.
constexpr std::size_t kBucketsPerItem = 2;

// The shape of one call's memory. Sizes are in elements.
struct ScratchPlan {
  std::size_t sample_size = 0;  // 0 when nothing is drawn
  bool use_bitset = false;
  bool read_off = false;  // the bitset alone holds the sample, in order
  std::size_t bitset_words = 0;
  std::size_t hash_slots = 0;  // a power of two, or 0
  int hash_shift = 0;
  std::size_t bucket_count = 0;  // a power of two, or 0 when reading off
  int bucket_shift = 0;          // bucket of item i: (i * bucket_count) >> shift
};

// `sample_size` items from the item numbers 0..max_item (a source drawing
// 1..N has max_item N, and item 0 simply never occurs).
ScratchPlan plan_scratch(int32_t sample_size, int32_t max_item);

// One call's memory, carved from a single host block so that a host
// allocation that does not return leaves nothing behind. 8-byte parts come
// first, so that every part is aligned; the draw cell is last.
struct CallMemory {
  uint64_t* bitset;         // bitset_words, zero
  int32_t* hash_table;      // hash_slots, kEmptySlot
  int32_t* sample;          // sample_size items, unless read off
  int32_t* sort_buffer;     // sample_size items
  uint32_t* bucket_starts;  // bucket_count offsets
  int32_t* draw_cell;       // one integer, see draw_sources.h
};

// The size of that block in 8-byte words; never 0.
std::size_t call_memory_words(const ScratchPlan& plan);

// Lays the parts out over `block` (zero-filled, call_memory_words(plan)
// words) and marks the hash table empty.
CallMemory carve_call_memory(void* block, const ScratchPlan& plan);

constexpr int32_t kEmptySlot = -1;  // item numbers are never negative

// Inserts `item` unless it is present; returns whether it was new.
inline bool insert_bit(uint64_t* bitset, int32_t item) {
  uint64_t& word = bitset[static_cast<uint32_t>(item) >> 6];
  const uint64_t bit = uint64_t{1} << (item & 63);
  if (word & bit) return false;
  word |= bit;
  return true;
}

inline bool insert_hashed(int32_t* table, std::size_t slots, int shift, int32_t item) {
  const std::size_t mask = slots - 1;
  std::size_t slot = (static_cast<uint32_t>(item) * 0x9E3779B1u) >> shift;
  for (;;) {
    const int32_t held = table[slot];
    if (held == item) return false;
    if (held == kEmptySlot) {
      table[slot] = item;
      return true;
    }
    slot = (slot + 1) & mask;
  }
}

// Empties a bitset that holds exactly the `count` items of `items`: every
// set bit belongs to one of them, so whole words can go.
inline void clear_bits(uint64_t* bitset, const int32_t* items, int32_t count) {
  for (int32_t j = 0; j < count; ++j) bitset[static_cast<uint32_t>(items[j]) >> 6] = 0;
}

void clear_hashed(int32_t* table, std::size_t slots);

}  // namespace detail
}  // namespace quorvel

#endif
