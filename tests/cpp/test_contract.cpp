// The argument checks: what they refuse, with the one sentence that says
// why, and that they refuse exactly what the model says cannot be honoured.
#include <gtest/gtest.h>

#include <climits>

#include "contract.h"
#include "support.h"

namespace {

using quorvel::DrawSource;

// Each case goes through both the core's check and model_accepts, so the refusals are compared
// with an independent rule as well as with the table. Three seeded populations, 999999937,
// 1000000001 and INT32_MAX, get past the model's cheap bounds and make it step through all 10^9
// table values, about a second each.
TEST(Checks, RefuseWhatCannotBeHonouredAndNothingElse) {
  struct Case {
    DrawSource source;
    int32_t k, n, replicates;
    const char* message;  // empty when accepted
  };
  // The tight limits come in pairs: 999999936 of 999999937 is refused, 999999935 accepted. A
  // negative sample size is refused even with no replicates, but a population of -4 or a sample of
  // 50 from 10 passes when the replicate count leaves nothing to draw.
  const Case cases[] = {
      {DrawSource::subtractive, -1, 10, 0, "`sample_size` must be zero or positive, not -1."},
      {DrawSource::subtractive, INT32_MIN, 10, 5,
       "`sample_size` must be zero or positive, not -2147483648."},
      {DrawSource::subtractive, 1, 0, 1,
       "`population` must be at least 1 when items are drawn, not 0."},
      {DrawSource::clock, 2, INT32_MIN, 1,
       "`population` must be at least 1 when items are drawn, not -2147483648."},
      {DrawSource::subtractive, 11, 10, 1,
       "`sample_size` must be at most the population size (10), not 11."},
      {DrawSource::subtractive, 1000000001, INT32_MAX, 1,
       "`sample_size` must be at most 1000000000, the number of distinct items the generator "
       "can draw from a population of 2147483647, not 1000000001."},
      {DrawSource::subtractive, 1000000000, INT32_MAX, 1, ""},
      // Rounding in the seeded draw leaves items of these populations
      // unreachable.
      {DrawSource::subtractive, 999999936, 999999937, 1,
       "`sample_size` must be at most 999999935, the number of distinct items the generator "
       "can draw from a population of 999999937, not 999999936."},
      {DrawSource::subtractive, 999999935, 999999937, 1, ""},
      {DrawSource::subtractive, 999999976, 1000000001, 1,
       "`sample_size` must be at most 999999975, the number of distinct items the generator "
       "can draw from a population of 1000000001, not 999999976."},
      {DrawSource::subtractive, 999999975, 1000000001, 3, ""},
      {DrawSource::clock, 999999936, 999999937, 1, ""},
      {DrawSource::subtractive, 0, -4, 3, ""},
      {DrawSource::subtractive, 5, -4, 0, ""},
      {DrawSource::subtractive, 50, 10, INT32_MIN, ""},
      {DrawSource::clock, 10, 10, 1, ""},
      {DrawSource::clock, 1, 1, INT32_MAX, ""},
  };
  for (const Case& c : cases) {
    // Empty again for each case, so an accepted request is also shown to leave no message behind.
    char message[256] = "";
    const bool accepted = quorvel::check_resample(c.source, c.k, c.n, c.replicates, message,
                                                  sizeof message);
    EXPECT_EQ(accepted, c.message[0] == '\0') << c.k << " of " << c.n;
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(accepted, testing_support::model_accepts(c.source, c.k, c.n, c.replicates));
  }
  // This buffer is shared by the three calls below and not cleared between them, so its text is
  // compared only right after the first.
  char message[256] = "";
  EXPECT_FALSE(quorvel::check_modulo_draw(0, message, sizeof message));
  EXPECT_STREQ(message, "`upper` must be at least 1, not 0.");
  EXPECT_FALSE(quorvel::check_modulo_draw(INT32_MIN, message, sizeof message));
  EXPECT_TRUE(quorvel::check_modulo_draw(1, message, sizeof message));
}

}  // namespace
