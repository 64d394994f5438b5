// The subtractive generator against its slow model (support.h): a worked
// example, extreme seeds and ranges, and the table it keeps.
#include <gtest/gtest.h>

#include <climits>

#include "subtractive_generator.h"
#include "support.h"

namespace {

using testing_support::GeneratorModel;

// The negative seed restarts the process-wide generator, so earlier draws elsewhere do not matter.
// The first call sets the seed to 1, and the remaining calls continue that one stream.
TEST(Generator, ReproducesTheWorkedExample) {
  int32_t seed = -1;
  const int32_t expected[] = {30, 72, 4, 88, 54, 64, 90, 26, 94, 28, 72, 49};
  for (int32_t value : expected) {
    EXPECT_EQ(quorvel::process_generator().draw(&seed, 100), value);
    EXPECT_EQ(seed, 1);
  }
}

TEST(Generator, MatchesTheModelForExtremeSeedsAndRanges) {
  // INT32_MIN is the seed whose negation does not fit 32 bits; the ranges include zero and
  // negative ones.
  const int32_t seeds[] = {INT32_MIN, INT32_MIN + 1, -161803398, -1, 0, 161803398, INT32_MAX};
  const int32_t uppers[] = {1, 100, 2097152, 1000000000, INT32_MAX, 0, -5, INT32_MIN};
  for (int32_t seed : seeds) {
    for (int32_t upper : uppers) {
      quorvel::SubtractiveGenerator generator{};
      GeneratorModel model;
      int32_t core_seed = seed, model_seed = seed;
      // 200 draws go round the 55-entry table more than three times, so entries rewritten by
      // earlier draws are used again.
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(generator.draw(&core_seed, upper), model.call(&model_seed, upper))
            << "seed " << seed << ", upper " << upper << ", draw " << i;
        ASSERT_EQ(core_seed, model_seed);
      }
    }
  }
}

TEST(Generator, KeepsItsTableInRangeAndEntryZeroUntouched) {
  quorvel::SubtractiveGenerator generator{};
  int32_t seed = INT32_MIN;
  for (int i = 0; i < 10000; ++i) generator.draw(&seed, 7);
  // Value-initialisation set this entry to zero, and the draws work on entries 1 to 55 only.
  EXPECT_EQ(generator.lag_table[0], 0);
  for (int i = 1; i <= 55; ++i) {
    EXPECT_GE(generator.lag_table[i], 0);
    EXPECT_LT(generator.lag_table[i], 1000000000);
  }
}

}  // namespace
