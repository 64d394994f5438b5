// The memory plan of one call and its carving from one block.
#include "scratch_plan.h"

namespace quorvel {
namespace detail {

namespace {
// Zero is handled apart because __builtin_clz(0) is undefined; 10000 gives 14.
int bit_width(uint32_t value) { return value == 0 ? 0 : 32 - __builtin_clz(value); }
}  // namespace

ScratchPlan plan_scratch(int32_t sample_size, int32_t max_item) {
  ScratchPlan plan;
  const int64_t k = sample_size;
  // Widened first, since adding one to a max_item of INT32_MAX would overflow 32 bits.
  const int64_t items = static_cast<int64_t>(max_item) + 1;  // numbers 0..max_item
  if (k <= 0) return plan;
  plan.sample_size = static_cast<std::size_t>(k);

  const int64_t words = (items + 63) / 64;
  const bool scanned = words <= kScanMaxWordsPerItem * k;
  // With k = 10 and max_item 9999, 10000 items just meet the ratio; their 157 words exceed the
  // scan limit of 40, so 3 summary words are added. One more item and the sample is sorted
  // instead.
  if (items <= kBitsetMaxRatio * k && (scanned || words <= kSummarisedMaxWords)) {
    plan.use_bitset = true;
    plan.bitset_words = static_cast<std::size_t>(words);
    if (!scanned) plan.summary_words = (plan.bitset_words + 63) / 64;
  } else {
    std::size_t buckets = 1;
    while (buckets < kBucketsPerItem * static_cast<std::size_t>(k)) buckets <<= 1;
    plan.bucket_count = buckets;
    // Every item is below 2^shift, so its bucket stays below bucket_count: with 32 buckets and
    // max_item 10000 the shift is 14, and item 10000 lands in bucket 19.
    plan.bucket_shift = bit_width(static_cast<uint32_t>(max_item));
  }
  return plan;
}

namespace {
// Bytes of each part, in block order.
struct Parts {
  std::size_t bitset, summary, sample, sort_buffer, bucket_starts, draw_cell;
};

Parts parts_of(const ScratchPlan& plan) {
  // A nonzero bucket count marks the sorting path; bitset and empty plans leave it 0.
  const bool sorted = plan.bucket_count > 0;
  return Parts{8 * plan.bitset_words,
               8 * plan.summary_words,
               sorted ? 4 * plan.sample_size : 0,
               sorted ? 4 * plan.sample_size : 0,
               4 * plan.bucket_count,
               4};
}
}  // namespace

std::size_t call_memory_words(const ScratchPlan& plan) {
  const Parts p = parts_of(plan);
  const std::size_t bytes =
      p.bitset + p.summary + p.sample + p.sort_buffer + p.bucket_starts + p.draw_cell;
  // Rounds up to whole words; the draw cell's 4 bytes alone take one.
  return (bytes + 7) / 8;
}

CallMemory carve_call_memory(void* block, const ScratchPlan& plan) {
  const Parts p = parts_of(plan);
  char* cursor = static_cast<char*>(block);
  // An absent part becomes null and leaves the cursor where it is.
  auto take = [&cursor](std::size_t bytes) {
    char* part = bytes == 0 ? nullptr : cursor;
    cursor += bytes;
    return part;
  };
  CallMemory memory{};
  // The order of these calls is the layout: moving a 4-byte part ahead could misalign the 64-bit
  // ones.
  memory.bitset = reinterpret_cast<uint64_t*>(take(p.bitset));
  memory.summary = reinterpret_cast<uint64_t*>(take(p.summary));
  memory.sample = reinterpret_cast<int32_t*>(take(p.sample));
  memory.sort_buffer = reinterpret_cast<int32_t*>(take(p.sort_buffer));
  memory.bucket_starts = reinterpret_cast<uint32_t*>(take(p.bucket_starts));
  memory.draw_cell = reinterpret_cast<int32_t*>(take(p.draw_cell));
  return memory;
}

}  // namespace detail
}  // namespace quorvel
