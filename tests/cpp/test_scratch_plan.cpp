// One call's memory plan: which structure holds the sample at each side of
// every switch, and the size of the one block it takes.
#include <gtest/gtest.h>

#include <cstddef>

#include "ordering.h"
#include "scratch_plan.h"

namespace {

// The memory plan: which structure, and the one block's size, which is all
// the scratch a call takes.
TEST(MemoryPlan, PicksTheStructureAndSizesTheBlock) {
  struct Case {
    const char* name;
    int32_t k, max_item;
    bool bitset;
    std::size_t summary_words, bucket_count, block_words;
  };
  // Block bytes: 8 per bitset and summary word, 4 per sample and buffer item
  // and per bucket, 4 for the draw cell; rounded up to 8-byte words.
  const Case cases[] = {
      {"nothing drawn", 0, 100, false, 0, 0, 1},
      {"bitset scanned", 5, 200, true, 0, 0, 5},
      {"bitset and summary", 50, 20000, true, 5, 0, 319},
      {"summarised bitset at its largest", 300, 262143, true, 64, 0, 4161},
      {"one word larger: sorted", 300, 262144, false, 0, 1024, 813},
      {"sorted past the ratio", 2, 2000, false, 0, 4, 5},
      {"bitset at the ratio", 2, 1999, true, 1, 0, 34},
      {"sorted, largest population", 100, INT32_MAX, false, 0, 256, 229},
  };
  for (const Case& c : cases) {
    const quorvel::detail::ScratchPlan plan = quorvel::detail::plan_scratch(c.k, c.max_item);
    EXPECT_EQ(plan.use_bitset, c.bitset) << c.name;
    EXPECT_EQ(plan.summary_words, c.summary_words) << c.name;
    EXPECT_EQ(plan.bucket_count, c.bucket_count) << c.name;
    EXPECT_EQ(quorvel::detail::call_memory_words(plan), c.block_words) << c.name;
    if (!c.bitset && c.k > 0) {
      // Every item number lands in a bucket.
      EXPECT_LT(quorvel::detail::bucket_of(c.max_item, plan.bucket_count, plan.bucket_shift),
                plan.bucket_count)
          << c.name;
    }
  }
}

}  // namespace
