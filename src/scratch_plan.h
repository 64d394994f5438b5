// Where one call's memory goes. While the population is at most about a
// thousand times the sample (and, where the bitset needs a summary, while it
// fits a first-level cache) the sample is held in a bitset (bitset.h).
// Otherwise a sample is drawn into an array, sorted and rid of its repeats,
// with no membership structure at all (replicates.h), so that memory
// follows the smaller of population and sample. All of it is carved from
// one host block.
#ifndef QUORVEL_SCRATCH_PLAN_H
#define QUORVEL_SCRATCH_PLAN_H

#include <cstddef>
#include <cstdint>

namespace quorvel {
namespace detail {

// Population-to-sample ratio up to which membership uses a bitset.
constexpr int64_t kBitsetMaxRatio = 1000;
// A bitset with at most this many 64-bit words per sampled item is read off
// by scanning every word; a sparser one through its summary.
constexpr int64_t kScanMaxWordsPerItem = 4;
// A bitset that needs a summary is used only while it fits a first-level
// data cache (32 KiB); a larger one is slower than sorting the sample, whose
// scratch stays in cache at any population.
constexpr int64_t kSummarisedMaxWords = 4096;
// Buckets per sampled item: with few items per bucket the finishing pass of
// the bucket sort rarely has to move anything.
constexpr std::size_t kBucketsPerItem = 2;

// The shape of one call's memory. Sizes are in elements.
struct ScratchPlan {
  std::size_t sample_size = 0;  // 0 when nothing is drawn
  bool use_bitset = false;  // then the bitset alone holds the sample, in order
  std::size_t bitset_words = 0;
  std::size_t summary_words = 0;  // 0: the bitset is scanned word by word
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
  int32_t* sample;          // sample_size items, without a bitset
  int32_t* sort_buffer;     // sample_size items
  uint32_t* bucket_starts;  // bucket_count offsets
  int32_t* draw_cell;       // one integer, see draw_sources.h
};

// The size of that block in 8-byte words; never 0.
std::size_t call_memory_words(const ScratchPlan& plan);

// Lays the parts out over `block` (zero-filled, call_memory_words(plan)
// words).
CallMemory carve_call_memory(void* block, const ScratchPlan& plan);

}  // namespace detail
}  // namespace quorvel

#endif
