// The item numbers each draw source can produce, which bound the sample the
// checks admit.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "reachable.h"
#include "subtractive_generator.h"
#include "support.h"

namespace {

using quorvel::DrawSource;
using quorvel::SubtractiveGenerator;
using quorvel::detail::count_subtractive_reachable;
using quorvel::detail::walk_subtractive_reachable;

// Whether some table value scales to `item`: only the values near
// (item - 1) * 10^9 / n can, and the map is non-decreasing.
bool some_draw_gives(int32_t item, int32_t n) {
  const int64_t first = (static_cast<int64_t>(item) - 1) * 1000000000 / n - 3;
  const int64_t last = static_cast<int64_t>(item) * 1000000000 / n + 3;
  for (int64_t d = std::max<int64_t>(first, 0); d <= std::min<int64_t>(last, 999999999); ++d) {
    if (SubtractiveGenerator::scale(static_cast<int32_t>(d), n) == item) return true;
  }
  return false;
}

TEST(Reachable, SeededDrawLosesItemsToRoundingNearTenToTheNine) {
  struct Case {
    int32_t n;
    int64_t reachable;
  };
  // 999,999,937 and 1,000,000,001 lose items; 10^9 (a large common factor
  // with the table's modulus, counted by walking) and 2^31 - 1 do not.
  const Case cases[] = {{999999937, 999999935},
                        {1000000001, 999999975},
                        {1000000000, 1000000000},
                        {INT32_MAX, 1000000000},
                        {1, 1},
                        {0, 0},
                        {INT32_MIN, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(quorvel::reachable_items(DrawSource::subtractive, c.n), c.reachable) << c.n;
  }
  EXPECT_FALSE(some_draw_gives(777777731, 999999937));
  EXPECT_TRUE(some_draw_gives(777777730, 999999937));
  EXPECT_TRUE(some_draw_gives(777777732, 999999937));
}

TEST(Reachable, CountFromTheCriticalTableValuesEqualsTheWalkOverAll) {
  // One population either side of 10^9 with items lost, and one whose
  // common factor 10^8 with the table's modulus makes 10^8 critical values.
  // Then the largest population up to which every item is taken as
  // reachable without counting.
  for (int32_t n : {999999937, 1000000001, 1100000000}) {
    EXPECT_EQ(count_subtractive_reachable(n), walk_subtractive_reachable(n)) << n;
  }
  EXPECT_EQ(walk_subtractive_reachable(quorvel::detail::kEveryItemReachableUpTo),
            quorvel::detail::kEveryItemReachableUpTo);
}

TEST(Reachable, ClockDrawIsBoundedByRandMax) {
  const int64_t range = static_cast<int64_t>(RAND_MAX) + 1;
  for (int32_t n : {1, 7, 32768, INT32_MAX}) {
    EXPECT_EQ(quorvel::reachable_items(DrawSource::clock, n), std::min<int64_t>(n, range)) << n;
  }
  EXPECT_EQ(quorvel::reachable_items(DrawSource::clock, 0), 0);
}

}  // namespace
