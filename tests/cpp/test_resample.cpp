// The two resamplers and the replicate procedure behind them, run without
// R, against the straightforward model: the sorted sample where repeats are
// common, every switch of the bookkeeping for both sources, extreme inputs,
// and two short stress runs with bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "draw_sources.h"
#include "replicates.h"
#include "resample.h"
#include "scratch_plan.h"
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
  GeneratorModel model;
  int32_t core_seed = seed;
  int32_t model_seed = seed;
  quorvel::process_generator().draw(&core_seed, 1);
  model.call(&model_seed, 1);
  return model;
}

// Sizes that cross every switch in the bookkeeping: bitset or sorted
// sample at the population-to-sample ratio, a bitset scanned word by word or
// read through its summary (of one word or of several), a summarised bitset
// at its largest and one word past it (sorted instead; 262,144 items are
// 4,096 words), buckets finished by insertion.
struct Shape {
  int32_t n, k, replicates;
};
const Shape kShapes[] = {{1, 0, 3},       {1, 1, 4},        {2, 2, 3},        {64, 64, 3},
                         {64, 60, 5},     {1279, 5, 20},    {1280, 5, 20},    {1999, 2, 30},
                         {2000, 2, 30},   {50000, 3, 20},   {20000, 300, 5},  {3000, 1000, 3},
                         {20000, 50, 20}, {262143, 300, 4}, {262144, 300, 4}, {262145, 300, 4},
                         {300000, 400, 4}, {100, 0, 0},     {100, 10, -3}};

// The sorted sample on populations so small that repeats are the rule:
// the first round always holds some, later rounds often do too, within
// themselves and against the items kept before. The plan is made by hand, as
// plan_scratch would never sort here.
TEST(SortedSample, MatchesTheModelWhenRepeatsAreCommon) {
  struct Case {
    int32_t n, k;
  };
  const Case cases[] = {{3, 2}, {30, 20}, {30, 30}, {200, 150}, {1000, 40}};
  for (const Case& c : cases) {
    const int32_t replicates = 40;
    const Layout layout = make_layout(c.n, DrawSource::subtractive, static_cast<unsigned>(c.n));
    std::vector<int32_t> got, expected;
    const ResampleRequest request = make_request(layout, c.n, c.k, replicates, 10, got);
    const ResampleRequest reference = make_request(layout, c.n, c.k, replicates, 10, expected);

    quorvel::detail::ScratchPlan plan;
    plan.sample_size = static_cast<std::size_t>(c.k);
    plan.bucket_count = 1;
    while (plan.bucket_count < 2 * plan.sample_size) plan.bucket_count <<= 1;
    plan.bucket_shift = 32 - __builtin_clz(static_cast<uint32_t>(c.n));
    std::vector<uint64_t> block(quorvel::detail::call_memory_words(plan));
    const quorvel::detail::CallMemory memory =
        quorvel::detail::carve_call_memory(block.data(), plan);

    GeneratorModel model = reseed_both(-29);
    int32_t core_seed = -7, model_seed = -7;
    quorvel::detail::SubtractiveSource source(&core_seed, c.n, true);
    quorvel::detail::InterruptPoll poll(testing_support::counting_host());
    testing_support::reset_ledger();
    source.begin(memory.draw_cell);
    EXPECT_EQ(quorvel::detail::resample_replicates(request, plan, memory, source, poll),
              quorvel::ResampleEnd::finished);
    source.finish();
    int64_t draws = 0;
    testing_support::model_replicates(reference, [&] {
      ++draws;
      return model.call(&model_seed, c.n);
    });

    const std::string label = std::to_string(c.k) + " of " + std::to_string(c.n);
    EXPECT_EQ(got, expected) << label;
    EXPECT_GT(draws, int64_t{replicates} * c.k) << label << ": no repeats met";
    // The same number of draws: the stream goes on from the same place.
    int32_t next_core = 1, next_model = 1;
    EXPECT_EQ(quorvel::process_generator().draw(&next_core, 1000000),
              model.call(&next_model, 1000000))
        << label;
  }
}

TEST(Subtractive, MatchesTheModelAcrossShapes) {
  for (const Shape& shape : kShapes) {
    for (int32_t gap_limit : {INT32_MIN, 0, 5, 12, INT32_MAX}) {
      const Layout layout = make_layout(shape.n, DrawSource::subtractive, shape.n + shape.k);
      std::vector<int32_t> got, expected;
      const ResampleRequest request =
          make_request(layout, shape.n, shape.k, shape.replicates, gap_limit, got);
      const ResampleRequest reference =
          make_request(layout, shape.n, shape.k, shape.replicates, gap_limit, expected);

      GeneratorModel model = reseed_both(-17);
      int32_t core_seed = -3, model_seed = -3;
      testing_support::reset_ledger();
      quorvel::resample_subtractive(testing_support::counting_host(), &core_seed, request);
      testing_support::model_replicates(reference, [&] { return model.call(&model_seed, shape.n); });

      const std::string label = std::to_string(shape.k) + " of " + std::to_string(shape.n) +
                                ", gap limit " + std::to_string(gap_limit);
      EXPECT_EQ(got, expected) << label;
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
    for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
      const std::time_t before = std::time(nullptr);
      quorvel::resample_clock(testing_support::counting_host(), request);
      if (std::time(nullptr) != before) continue;
      std::srand(static_cast<unsigned>(before));
      testing_support::model_replicates(reference, [&] { return std::rand() % shape.n; });
      compared = true;
    }
    ASSERT_TRUE(compared);
    EXPECT_EQ(got, expected) << shape.k << " of " << shape.n;
  }
}

TEST(Extremes, CoordinatesAtBothEndsOfTheRange) {
  // Items 1..4: a gap of 2^32 - 2 (far, whatever 32-bit wrap-around says),
  // then a gap of -(2^32 - 1), then 0 with the limit at both ends.
  const int32_t group[] = {0, 1, 1, 1, 1};
  const int32_t start[] = {0, INT32_MIN, INT32_MAX, INT32_MIN, 0};
  const int32_t end[] = {0, INT32_MIN + 1, INT32_MAX, 0, 0};
  struct Case {
    int32_t gap_limit, expected;
  };
  // Gaps: item2.start - item1.end = 2^32 - 2; item3.start - item2.end = -(2^32 - 1);
  // item4.start - item3.end = 0.
  const Case cases[] = {{INT32_MIN, 1}, {-1, 1}, {0, 1}, {1, 2}, {INT32_MAX, 2}};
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
  testing_support::ZeroArray zeros(static_cast<std::size_t>(n) + 1);
  ASSERT_NE(zeros.data(), nullptr);
  for (int32_t k : {0, 1, 2, 1000}) {
    for (DrawSource source : {DrawSource::subtractive, DrawSource::clock}) {
      std::vector<int32_t> counts(3, -9);
      const ResampleRequest request{{n, zeros.data(), zeros.data(), zeros.data()}, k, 3, 1,
                                    counts.data()};
      testing_support::reset_ledger();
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
      EXPECT_LT(testing_support::ledger().peak_bytes, 64u * 1024u) << k;
      EXPECT_EQ(testing_support::ledger().live_blocks, 0u);
    }
  }
}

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
  EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int32_t c) { return c >= 0 && c <= 4; }));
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
  const long resident_before = peak_resident_kib();
  testing_support::reset_ledger();
  quorvel::resample_subtractive(testing_support::counting_host(), &seed, request);
  EXPECT_EQ(counts, std::vector<int32_t>(2000, 999));
  // Scratch memory follows the sample, not the population.
  EXPECT_LT(testing_support::ledger().peak_bytes, 32u * 1024u);
  const long resident_growth = peak_resident_kib() - resident_before;
  EXPECT_LT(resident_growth, 64 * 1024) << "KiB";
  std::printf("[ stress   ] 2000 replicates of 1000 of 2^31-1: peak scratch %zu bytes, "
              "resident growth %ld KiB\n",
              testing_support::ledger().peak_bytes, resident_growth);
}

}  // namespace
