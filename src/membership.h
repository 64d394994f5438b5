// Where one call's memory goes, and the two membership structures that tell
// a new draw from a duplicate: a bitset over the item numbers while the
// population is at most about a thousand times the sample, an
// open-addressing hash set sized to the sample beyond that, so that memory
// follows the smaller of the two. A bitset too sparse to scan word by word
// keeps a summary beside it, one bit per bitset word that may hold an item,
// so that its items can still be read off in order without a sort.
#ifndef QUORVEL_MEMBERSHIP_H
#define QUORVEL_MEMBERSHIP_H

#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace detail {

// Population-to-sample ratio up to which membership uses a bitset.
constexpr int64_t kBitsetMaxRatio = 1000;
// A bitset with at most this many 64-bit words per sampled item is read off
// by scanning every word; a sparser one through its summary.
constexpr int64_t kScanMaxWordsPerItem = 4;
// Buckets per sampled item: with few items per bucket the finishing pass of
// the bucket sort rarely has to move anything.
constexpr std::size_t kBucketsPerItem = 2;

// The shape of one call's memory. Sizes are in elements.
struct ScratchPlan {
  std::size_t sample_size = 0;  // 0 when nothing is drawn
  bool use_bitset = false;  // then the bitset alone holds the sample, in order
  std::size_t bitset_words = 0;
  std::size_t summary_words = 0;  // 0: the bitset is scanned word by word
  std::size_t hash_slots = 0;  // a power of two, or 0
  int hash_shift = 0;
  std::size_t bucket_count = 0;  // a power of two, or 0 with a bitset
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
  uint64_t* summary;        // summary_words, zero
  int32_t* hash_table;      // hash_slots, kEmptySlot
  int32_t* sample;          // sample_size items, with a hash set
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

// insert_bit, and marks the item's word in the summary. A duplicate finds
// the mark already set, so marking needs no branch.
inline bool insert_summarised(uint64_t* bitset, uint64_t* summary, int32_t item) {
  const uint32_t word = static_cast<uint32_t>(item) >> 6;
  summary[word >> 6] |= uint64_t{1} << (word & 63);
  return insert_bit(bitset, item);
}

void clear_hashed(int32_t* table, std::size_t slots);

}  // namespace detail
}  // namespace quorvel

#endif
