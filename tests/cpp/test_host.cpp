// The core against a host that misbehaves as R's may: an allocation that
// jumps out instead of returning, and an interrupt requested mid-call. In
// every case no block is left live.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "replicates.h"
#include "resample.h"
#include "subtractive_generator.h"
#include "support.h"

namespace {

using quorvel::DrawSource;
using quorvel::ResampleEnd;
using quorvel::ResampleRequest;
using testing_support::ledger;
using testing_support::script;

// Calls covering every memory layout: bitset scanned, bitset and summary,
// sorted sample, no replicates, an empty sample.
struct Call {
  DrawSource source;
  int32_t n, k, replicates;
};
const Call kCalls[] = {{DrawSource::subtractive, 200, 5, 3},
                       {DrawSource::clock, 20000, 50, 3},
                       {DrawSource::subtractive, 2000000, 100, 3},
                       {DrawSource::clock, 100, 7, 0},
                       {DrawSource::subtractive, 100, 0, 2}};

ResampleEnd run(const Call& call, const testing_support::Layout& layout, int32_t* seed,
                std::vector<int32_t>& counts) {
  const ResampleRequest request =
      testing_support::make_request(layout, call.n, call.k, call.replicates, 30, counts);
  return call.source == DrawSource::subtractive
             ? quorvel::resample_subtractive(testing_support::counting_host(), seed, request)
             : quorvel::resample_clock(testing_support::counting_host(), request);
}

TEST(JumpingHost, AnAllocationThatNeverReturnsLeavesNothingAllocated) {
  std::vector<testing_support::Layout> layouts;
  for (const Call& call : kCalls) {
    layouts.push_back(testing_support::make_layout(call.n, call.source, 3));
  }
  // The host jumps out of its first, second, ... request and every later
  // one, over a sequence of calls.
  for (std::size_t jump_from = 1; jump_from <= 6; ++jump_from) {
    testing_support::reset_ledger();
    script().jump_from_request = jump_from;
    std::size_t jumps = 0;
    for (std::size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i) {
      const Call& call = kCalls[i];
      std::vector<int32_t> counts;
      int32_t seed = -4;
      // Taken before and after: a jump happens before any draw, so the
      // stream and the seed cell are as they were.
      quorvel::SubtractiveGenerator before = quorvel::process_generator();
      const bool jumped =
          testing_support::jumped_out([&] { run(call, layouts[i], &seed, counts); });
      const std::string label = "jump from request " + std::to_string(jump_from) + ", call " +
                                std::to_string(i);
      EXPECT_EQ(ledger().live_blocks, 0u) << label;
      EXPECT_EQ(jumped, ledger().requests >= jump_from) << label;
      if (jumped) {
        ++jumps;
        EXPECT_EQ(seed, -4) << label;
        EXPECT_EQ(0, std::memcmp(&before, &quorvel::process_generator(), sizeof before)) << label;
        EXPECT_EQ(counts, std::vector<int32_t>(counts.size(), -9)) << label;
      }
    }
    // One block per call: a call jumps exactly when its one request does.
    EXPECT_EQ(jumps, sizeof kCalls / sizeof kCalls[0] + 1 - jump_from)
        << "jump from request " << jump_from;
  }
}

// Index of the first count not written, or the size.
std::size_t written(const std::vector<int32_t>& counts) {
  return static_cast<std::size_t>(std::find(counts.begin(), counts.end(), -9) - counts.begin());
}

TEST(Interrupt, StopsEveryLayoutAndReleasesItsBlock) {
  const int32_t big = INT32_MAX;
  testing_support::ZeroArray zeros(static_cast<std::size_t>(big) + 1);
  ASSERT_NE(zeros.data(), nullptr);
  struct Case {
    const char* name;
    int32_t n, k, replicates;
  };
  // Long runs of small samples in each layout, and single samples so large
  // that one replicate outlasts several looks at the flag.
  const Case cases[] = {{"scanned", 200, 5, 3000000},
                        {"read through the summary", 20000, 50, 1000000},
                        {"sorted sample", big, 100, 1000000},
                        {"one huge read-off replicate", 20000000, 10000000, 1},
                        {"one huge sorted replicate", big, 4000000, 1}};
  for (DrawSource source : {DrawSource::subtractive, DrawSource::clock}) {
    for (const Case& c : cases) {
      for (std::size_t from_poll : {1u, 3u}) {
        std::vector<int32_t> counts(static_cast<std::size_t>(c.replicates), -9);
        const ResampleRequest request{{c.n, zeros.data(), zeros.data(), zeros.data()}, c.k,
                                      c.replicates, 1, counts.data()};
        testing_support::reset_ledger();
        script().interrupt_from_poll = from_poll;
        int32_t seed = -6;
        const ResampleEnd outcome =
            source == DrawSource::subtractive
                ? quorvel::resample_subtractive(testing_support::counting_host(), &seed, request)
                : quorvel::resample_clock(testing_support::counting_host(), request);
        const std::string label = std::string(c.name) + (source == DrawSource::clock ? ", clock" : "") +
                                  ", from poll " + std::to_string(from_poll);
        EXPECT_EQ(outcome, ResampleEnd::interrupted) << label;
        EXPECT_EQ(ledger().polls, from_poll) << label;
        EXPECT_EQ(ledger().live_blocks, 0u) << label;
        EXPECT_EQ(ledger().requests, 1u) << label;
        // The replicates before the interrupt are complete and right (all
        // items alike: k - 1 close pairs), the rest untouched.
        const std::size_t done = written(counts);
        EXPECT_LT(done, counts.size()) << label;
        EXPECT_EQ(std::count(counts.begin(), counts.begin() + static_cast<long>(done), c.k - 1),
                  static_cast<long>(done))
            << label;
        EXPECT_EQ(std::count(counts.begin() + static_cast<long>(done), counts.end(), -9),
                  static_cast<long>(counts.size() - done))
            << label;
      }
    }
  }
}

TEST(Interrupt, AStoppedSeededRunHandsTheStreamOnPastItsDraws) {
  // Replicates of one item make one draw each: a run stopped after r of
  // them leaves the stream r draws on.
  const testing_support::Layout layout = testing_support::make_layout(50, DrawSource::subtractive, 2);
  std::vector<int32_t> counts;
  const ResampleRequest request = testing_support::make_request(layout, 50, 1, 5000000, 0, counts);
  testing_support::reset_ledger();
  script().interrupt_from_poll = 2;
  int32_t seed = -77;
  ASSERT_EQ(quorvel::resample_subtractive(testing_support::counting_host(), &seed, request),
            ResampleEnd::interrupted);
  const std::size_t done = written(counts);
  ASSERT_GT(done, 0u);
  testing_support::GeneratorModel model;
  int32_t model_seed = -77;
  for (std::size_t i = 0; i < done; ++i) model.call(&model_seed, 50);
  int32_t next = 1;
  EXPECT_EQ(quorvel::process_generator().draw(&next, 1000), model.call(&model_seed, 1000));
  EXPECT_EQ(seed, 1);
}

TEST(Interrupt, AHostWithoutAFlagIsNeverInterrupted) {
  const testing_support::Layout layout = testing_support::make_layout(300, DrawSource::clock, 4);
  std::vector<int32_t> counts;
  const ResampleRequest request = testing_support::make_request(layout, 300, 3, 1500000, 40, counts);
  const quorvel::Host host = {testing_support::counting_allocate, testing_support::counting_release,
                              nullptr};
  testing_support::reset_ledger();
  EXPECT_EQ(quorvel::resample_clock(host, request), ResampleEnd::finished);
  EXPECT_EQ(written(counts), counts.size());
  EXPECT_EQ(ledger().live_blocks, 0u);
}

}  // namespace
