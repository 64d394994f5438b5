// Unit tests of the core, run without R: the generator, the argument
// checks and the reachable items behind them, the ordering, both resamplers
// against the straightforward model, a host that jumps out of an allocation
// or asks for an interrupt, extreme inputs and two short stress runs with
// bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "contract.h"
#include "draw_sources.h"
#include "scratch_plan.h"
#include "ordering.h"
#include "replicates.h"
#include "resample.h"
#include "subtractive_generator.h"
#include "support.h"

namespace {

using quorvel::DrawSource;
using quorvel::ResampleRequest;
using testing_support::GeneratorModel;
using testing_support::Layout;
using testing_support::make_layout;
using testing_support::make_request;

// The shared generator and the model, reseeded together.
GeneratorModel reseed_both(int32_t seed) {
  // The process-wide generator keeps its state from test to test, so it has to be restarted before
  // a comparison. Pass a negative seed: a generator that is already seeded restarts only on one.
  // Each side gets its own copy of the seed, because the first draw overwrites it with 1.
  GeneratorModel model;
  int32_t core_seed = seed;
  int32_t model_seed = seed;
  quorvel::process_generator().draw(&core_seed, 1);
  model.call(&model_seed, 1);
  return model;
}

// One seed variable serves the whole run: the first draw sees -1, fills the table and sets it to
// 1, and the later draws see 1 and carry on in the same stream.
TEST(Generator, ReproducesTheWorkedExample) {
  int32_t seed = -1;
  const int32_t expected[] = {30, 72, 4, 88, 54, 64, 90, 26, 94, 28, 72, 49};
  for (int32_t value : expected) {
    EXPECT_EQ(quorvel::process_generator().draw(&seed, 100), value);
    EXPECT_EQ(seed, 1);
  }
}

// A new generator and model for each pair make seeds of zero and above go through seeding too.
// INT32_MIN needs a 64-bit magnitude: 161803398 - 2147483648 is -1985680250, which seeds with
// 985680250. With INT32_MAX as the upper bound the largest draw is about 2147483645.85, cut to
// 2147483645, so the result still fits. 200 draws go round the 55 entries more than three times.
TEST(Generator, MatchesTheModelForExtremeSeedsAndRanges) {
  const int32_t seeds[] = {INT32_MIN, INT32_MIN + 1, -161803398, -1, 0, 161803398, INT32_MAX};
  const int32_t uppers[] = {1, 100, 2097152, 1000000000, INT32_MAX, 0, -5, INT32_MIN};
  for (int32_t seed : seeds) {
    for (int32_t upper : uppers) {
      quorvel::SubtractiveGenerator generator{};
      GeneratorModel model;
      int32_t core_seed = seed, model_seed = seed;
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(generator.draw(&core_seed, upper), model.call(&model_seed, upper))
            << "seed " << seed << ", upper " << upper << ", draw " << i;
        ASSERT_EQ(core_seed, model_seed);
      }
    }
  }
}

// Entries in 0..10^9-1 are what keep the scaled draw within 1..upper. The positions wrap from 55
// back to 1, so entry 0 takes no part, and 10000 draws rewrite the others over 180 times.
TEST(Generator, KeepsItsTableInRangeAndEntryZeroUntouched) {
  quorvel::SubtractiveGenerator generator{};
  int32_t seed = INT32_MIN;
  for (int i = 0; i < 10000; ++i) generator.draw(&seed, 7);
  EXPECT_EQ(generator.lag_table[0], 0);
  for (int i = 1; i <= 55; ++i) {
    EXPECT_GE(generator.lag_table[i], 0);
    EXPECT_LT(generator.lag_table[i], 1000000000);
  }
}

// Comparing by subtraction would overflow on the first and last pairs. The results are pinned to
// exactly -1, 0 and 1, not just to their sign.
TEST(Comparator, OrdersSignedValues) {
  const int32_t values[][2] = {{INT32_MIN, INT32_MAX}, {-1, 0}, {0, 1}, {5, 5}, {INT32_MAX, -1}};
  const int expected[] = {-1, -1, -1, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(quorvel::compare_items(&values[i][0], &values[i][1]), expected[i]) << i;
  }
}

// The table runs here next to the rest of the core's tests, and each verdict is held against
// model_accepts too. That model keeps its count for each large population, so the two cases that
// share 999999937 pay for it once.
TEST(Checks, RefuseWhatCannotBeHonouredAndNothingElse) {
  struct Case {
    DrawSource source;
    int32_t k, n, replicates;
    const char* message;  // empty when accepted
  };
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
  // The expected text doubles as the expected verdict: an empty string stands for acceptance. A
  // refusal must therefore match word for word, numbers included.
  for (const Case& c : cases) {
    char message[256] = "";
    const bool accepted = quorvel::check_resample(c.source, c.k, c.n, c.replicates, message,
                                                  sizeof message);
    EXPECT_EQ(accepted, c.message[0] == '\0') << c.k << " of " << c.n;
    EXPECT_STREQ(message, c.message);
    EXPECT_EQ(accepted, testing_support::model_accepts(c.source, c.k, c.n, c.replicates));
  }
  char message[256] = "";
  EXPECT_FALSE(quorvel::check_modulo_draw(0, message, sizeof message));
  EXPECT_STREQ(message, "`upper` must be at least 1, not 0.");
  EXPECT_FALSE(quorvel::check_modulo_draw(INT32_MIN, message, sizeof message));
  EXPECT_TRUE(quorvel::check_modulo_draw(1, message, sizeof message));
}

// Sizes that cross every switch in the bookkeeping: bitset or sorted
// sample at the population-to-sample ratio, a bitset scanned word by word or
// read through its summary (of one word or of several), a summarised bitset
// at its largest and one word past it (sorted instead; 262,144 items are
// 4,096 words), buckets finished by insertion.
struct Shape {
  // `k` may be 0 and `replicates` 0 or negative; such shapes must draw nothing.
  int32_t n, k, replicates;
};
// Neighbouring sizes are needed because the two sources differ in their largest item: the seeded
// draw reaches n, while rand() % n stops at n - 1. Item 262143 is the last that still gets a
// bitset, so the seeded draw changes structure between n = 262143 and 262144, and the clock's
// between 262144 and 262145.
const Shape kShapes[] = {{1, 0, 3},       {1, 1, 4},        {2, 2, 3},        {64, 64, 3},
                         {64, 60, 5},     {1279, 5, 20},    {1280, 5, 20},    {1999, 2, 30},
                         {2000, 2, 30},   {50000, 3, 20},   {20000, 300, 5},  {3000, 1000, 3},
                         {20000, 50, 20}, {262143, 300, 4}, {262144, 300, 4}, {262145, 300, 4},
                         {300000, 400, 4}, {100, 0, 0},     {100, 10, -3}};

// The memory plan: which structure, and the one block's size, which is all
// the scratch a call takes.
TEST(MemoryPlan, PicksTheStructureAndSizesTheBlock) {
  // Worked sizes: items 0..20000 need 20000 / 64 + 1 = 313 bitset words and 5 summary words over
  // them; the 4-byte draw cell rounds 318 up to 319. For 300 sorted items the buckets are the
  // first power of two from 600 up, 1024, giving 2 * 1200 + 4096 + 4 = 6500 bytes, or 813 words.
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
    // A plan for an empty sample has no buckets at all, so the bucket check would have nothing to
    // land in.
    if (!c.bitset && c.k > 0) {
      // Every item number lands in a bucket.
      EXPECT_LT(quorvel::detail::bucket_of(c.max_item, plan.bucket_count, plan.bucket_shift),
                plan.bucket_count)
          << c.name;
    }
  }
}

// The sorted sample on populations so small that repeats are the rule:
// the first round always holds some, later rounds often do too, within
// themselves and against the items kept before. The plan is made by hand, as
// plan_scratch would never sort here.
TEST(SortedSample, MatchesTheModelWhenRepeatsAreCommon) {
  struct Case {
    int32_t n, k;
  };
  // 30 of 30 is the hardest on repeats: finding the last missing items takes about 120 draws per
  // replicate on average. 40 of 1000 is the mildest, with a repeat in less than one draw per
  // replicate, but over 40 replicates some still turn up.
  const Case cases[] = {{3, 2}, {30, 20}, {30, 30}, {200, 150}, {1000, 40}};
  for (const Case& c : cases) {
    const int32_t replicates = 40;
    const Layout layout = make_layout(c.n, DrawSource::subtractive, static_cast<unsigned>(c.n));
    std::vector<int32_t> got, expected;
    const ResampleRequest request = make_request(layout, c.n, c.k, replicates, 10, got);
    const ResampleRequest reference = make_request(layout, c.n, c.k, replicates, 10, expected);

    quorvel::detail::ScratchPlan plan;
    plan.sample_size = static_cast<std::size_t>(c.k);
    // Doubles from 1 to the first power of two that is at least twice the sample, as the expected
    // plans above have it: 20 items get 64 buckets, 150 get 512.
    plan.bucket_count = 1;
    while (plan.bucket_count < 2 * plan.sample_size) plan.bucket_count <<= 1;
    // The number of bits in n, the largest item the seeded draw gives: 5 for 30, 10 for 1000.
    // __builtin_clz is undefined for 0, so n must be at least 1.
    plan.bucket_shift = 32 - __builtin_clz(static_cast<uint32_t>(c.n));
    // The vector starts zeroed and is aligned for 64-bit words. It has to outlive `memory`, which
    // is carved out of it.
    std::vector<uint64_t> block(quorvel::detail::call_memory_words(plan));
    const quorvel::detail::CallMemory memory =
        quorvel::detail::carve_call_memory(block.data(), plan);

    GeneratorModel model = reseed_both(-29);
    int32_t core_seed = -7, model_seed = -7;
    quorvel::detail::SubtractiveSource source(&core_seed, c.n, true);
    quorvel::detail::InterruptPoll poll(testing_support::counting_host());
    // Clears the script along with the counts, so the host asks for no interrupt and the run can
    // be expected to finish.
    testing_support::reset_ledger();
    source.begin(memory.draw_cell);
    EXPECT_EQ(quorvel::detail::resample_replicates(request, plan, memory, source, poll),
              quorvel::ResampleEnd::finished);
    source.finish();
    int64_t draws = 0;
    // The model asks for a new draw at each repeat, so counting its calls counts the repeats as
    // well.
    testing_support::model_replicates(reference, [&] {
      ++draws;
      return model.call(&model_seed, c.n);
    });

    const std::string label = std::to_string(c.k) + " of " + std::to_string(c.n);
    EXPECT_EQ(got, expected) << label;
    // Without repeats the model would make exactly replicates * k draws, 1600 for 40 of 1000.
    // Anything above that proves the case exercised the rejection path it was chosen for.
    EXPECT_GT(draws, int64_t{replicates} * c.k) << label << ": no repeats met";
    // The same number of draws: the stream goes on from the same place.
    int32_t next_core = 1, next_model = 1;
    // Seeds of 1 continue the streams instead of restarting them, and the wide range makes it very
    // unlikely that streams one draw apart would agree by chance.
    EXPECT_EQ(quorvel::process_generator().draw(&next_core, 1000000),
              model.call(&next_model, 1000000))
        << label;
  }
}

// The gap limits cover the whole span: in these layouts gaps are no smaller than -14, so INT32_MIN
// counts no pair, 0 only overlapping ones and INT32_MAX every neighbouring pair of one group.
TEST(Subtractive, MatchesTheModelAcrossShapes) {
  for (const Shape& shape : kShapes) {
    for (int32_t gap_limit : {INT32_MIN, 0, 5, 12, INT32_MAX}) {
      const Layout layout = make_layout(shape.n, DrawSource::subtractive, shape.n + shape.k);
      std::vector<int32_t> got, expected;
      // The request holds bare pointers into `layout` and `got`, so both must stay alive and
      // unresized until the comparison.
      const ResampleRequest request =
          make_request(layout, shape.n, shape.k, shape.replicates, gap_limit, got);
      const ResampleRequest reference =
          make_request(layout, shape.n, shape.k, shape.replicates, gap_limit, expected);

      // The shapes that draw nothing never use the -3 below. This restart gives the shared
      // generator and the model a common place for the final draw in those cases too.
      GeneratorModel model = reseed_both(-17);
      int32_t core_seed = -3, model_seed = -3;
      testing_support::reset_ledger();
      quorvel::resample_subtractive(testing_support::counting_host(), &core_seed, request);
      testing_support::model_replicates(reference, [&] { return model.call(&model_seed, shape.n); });

      const std::string label = std::to_string(shape.k) + " of " + std::to_string(shape.n) +
                                ", gap limit " + std::to_string(gap_limit);
      // make_request fills the counts with -9 and keeps at least one slot. With 0 or -3 replicates
      // both vectors must still hold that -9, which shows that nothing was written.
      EXPECT_EQ(got, expected) << label;
      // Both seeds become 1 once something is drawn, and both stay at -3 when nothing is.
      EXPECT_EQ(core_seed, model_seed) << label;
      EXPECT_EQ(testing_support::ledger().live_blocks, 0u) << label;
      // The stream goes on from the same place.
      int32_t next_core = 1, next_model = 1;
      EXPECT_EQ(quorvel::process_generator().draw(&next_core, 1000000),
                model.call(&next_model, 1000000))
          << label;
    }
  }
}

TEST(Clock, MatchesTheModelAcrossShapes) {
  for (const Shape& shape : kShapes) {
    const Layout layout = make_layout(shape.n, DrawSource::clock, shape.n * 7u + shape.k);
    std::vector<int32_t> got, expected;
    const ResampleRequest request = make_request(layout, shape.n, shape.k, shape.replicates, 9, got);
    const ResampleRequest reference =
        make_request(layout, shape.n, shape.k, shape.replicates, 9, expected);
    // The resampler seeds rand() from the clock: compare within one second.
    bool compared = false;
    // If the second changes during the run, the seed used is unknown, so the attempt is dropped
    // and repeated. An unchanged second means the seed was `before`, and the model can replay the
    // same rand() sequence from it.
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
      const std::time_t before = std::time(nullptr);
      quorvel::resample_clock(testing_support::counting_host(), request);
      if (std::time(nullptr) != before) continue;
      std::srand(static_cast<unsigned>(before));
      testing_support::model_replicates(reference, [&] { return std::rand() % shape.n; });
      compared = true;
    }
    // Fatal, because without an attempt inside one second `expected` was never filled by the
    // model.
    ASSERT_TRUE(compared);
    EXPECT_EQ(got, expected) << shape.k << " of " << shape.n;
  }
}

TEST(Extremes, CoordinatesAtBothEndsOfTheRange) {
  // Items 1..4: a gap of 2^32 - 2 (far, whatever 32-bit wrap-around says),
  // then a gap of -(2^32 - 1), then 0 with the limit at both ends.
  const int32_t group[] = {0, 1, 1, 1, 1};
  // Entry 0 is filler, as seeded items start at 1. All four items are drawn in each replicate, so
  // after sorting the pairs are the same whatever the draw order, and both counts must agree.
  const int32_t start[] = {0, INT32_MIN, INT32_MAX, INT32_MIN, 0};
  const int32_t end[] = {0, INT32_MIN + 1, INT32_MAX, 0, 0};
  struct Case {
    int32_t gap_limit, expected;
  };
  // Gaps: item2.start - item1.end = 2^32 - 2; item3.start - item2.end = -(2^32 - 1);
  // item4.start - item3.end = 0.
  const Case cases[] = {{INT32_MIN, 1}, {-1, 1}, {0, 1}, {1, 2}, {INT32_MAX, 2}};
  // Only the two outermost limits expose 32-bit arithmetic. Wrapped, the gaps would be -2, 1 and
  // 0, which give the right counts for -1, 0 and 1 by coincidence, but 0 instead of 1 at INT32_MIN
  // and 3 instead of 2 at INT32_MAX.
  for (const Case& c : cases) {
    int32_t counts[2] = {-9, -9};
    int32_t seed = -5;
    const ResampleRequest request{{4, group, start, end}, 4, 2, c.gap_limit, counts};
    quorvel::resample_subtractive(testing_support::counting_host(), &seed, request);
    EXPECT_EQ(counts[0], c.expected) << "gap limit " << c.gap_limit;
    EXPECT_EQ(counts[1], c.expected) << "gap limit " << c.gap_limit;
  }
}

TEST(Extremes, LargestPopulationWithBothSources) {
  const int32_t n = INT32_MAX;
  // The seeded draw can index item n, hence n + 1 entries; widening before the addition avoids
  // overflowing int32_t. The 8 GiB mapping serves as group, start and end at once.
  testing_support::ZeroArray zeros(static_cast<std::size_t>(n) + 1);
  ASSERT_NE(zeros.data(), nullptr);
  for (int32_t k : {0, 1, 2, 1000}) {
    for (DrawSource source : {DrawSource::subtractive, DrawSource::clock}) {
      std::vector<int32_t> counts(3, -9);
      const ResampleRequest request{{n, zeros.data(), zeros.data(), zeros.data()}, k, 3, 1,
                                    counts.data()};
      testing_support::reset_ledger();
      // Set anew for each run, since the first draw of a run leaves 1 in it.
      int32_t seed = INT32_MIN;
      if (source == DrawSource::subtractive) {
        quorvel::resample_subtractive(testing_support::counting_host(), &seed, request);
      } else {
        quorvel::resample_clock(testing_support::counting_host(), request);
      }
      // All items share group 0 and coordinates 0: every neighbouring pair
      // has gap 0 < 1.
      const int32_t expected = std::max(k - 1, 0);
      EXPECT_EQ(counts, std::vector<int32_t>(3, expected)) << k;
      // A bitset over this population would take 256 MiB. The sorted plan for 1000 items needs 2 *
      // 4000 bytes of items, 2048 buckets and the draw cell, about 16 KB.
      EXPECT_LT(testing_support::ledger().peak_bytes, 64u * 1024u) << k;
      EXPECT_EQ(testing_support::ledger().live_blocks, 0u);
    }
  }
}

// ru_maxrss is the process's high-water mark, in KiB on Linux. It never falls, so a difference of
// two readings shows only growth past the earlier peak.
long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(Stress, AMillionReplicatesOfASmallSample) {
  const Layout layout = make_layout(200, DrawSource::subtractive, 99);
  std::vector<int32_t> counts;
  const ResampleRequest request = make_request(layout, 200, 5, 1000000, 12, counts);
  int32_t seed = -8;
  testing_support::reset_ledger();
  quorvel::resample_subtractive(testing_support::counting_host(), &seed, request);
  // Five items have four neighbouring pairs, so a count outside 0..4, including a leftover -9, is
  // wrong.
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int32_t c) { return c >= 0 && c <= 4; }));
  // The plan for 5 items up to 200 is 5 words, 40 bytes. A bound this low fails if scratch grows
  // with the replicates.
  EXPECT_LT(testing_support::ledger().peak_bytes, 1024u);
  EXPECT_EQ(testing_support::ledger().live_blocks, 0u);
  std::printf("[ stress   ] 1e6 replicates of 5 of 200: peak scratch %zu bytes\n",
              testing_support::ledger().peak_bytes);
}

TEST(Stress, ASampleOfAThousandFromTheLargestPopulation) {
  const int32_t n = INT32_MAX;
  testing_support::ZeroArray zeros(static_cast<std::size_t>(n) + 1);
  ASSERT_NE(zeros.data(), nullptr);
  std::vector<int32_t> counts(2000, -9);
  const ResampleRequest request{{n, zeros.data(), zeros.data(), zeros.data()}, 1000, 2000, 1,
                                counts.data()};
  int32_t seed = -1;
  // Read after `counts` is filled and the zero pages are mapped, so that neither is charged to the
  // resampler.
  const long resident_before = peak_resident_kib();
  testing_support::reset_ledger();
  quorvel::resample_subtractive(testing_support::counting_host(), &seed, request);
  // All items share one group and gap 0 is below the limit of 1, so all 999 neighbouring pairs
  // count in each replicate.
  EXPECT_EQ(counts, std::vector<int32_t>(2000, 999));
  // Scratch memory follows the sample, not the population.
  EXPECT_LT(testing_support::ledger().peak_bytes, 32u * 1024u);
  const long resident_growth = peak_resident_kib() - resident_before;
  // 64 MiB, in KiB. The ledger sees only what the host hands out; this bound also covers memory
  // obtained any other way and pages made resident by reading the arrays.
  EXPECT_LT(resident_growth, 64 * 1024) << "KiB";
  std::printf("[ stress   ] 2000 replicates of 1000 of 2^31-1: peak scratch %zu bytes, "
              "resident growth %ld KiB\n",
              testing_support::ledger().peak_bytes, resident_growth);
}

}  // namespace
