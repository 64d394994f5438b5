// The comparator, the bucket sort against std::sort, its std::sort branch
// among them, the dropping of repeats, and a source whose draws crowd into
// the first buckets of a large population, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "ordering.h"
#include "replicates.h"
#include "scratch_plan.h"
#include "support.h"

namespace {

using quorvel::detail::bucket_sort;

struct SortCase {
  const char* name;
  std::vector<int32_t> items;
  int32_t max_item;
};

// Steps a 64-bit linear congruential generator from the salt, so a given salt yields the same
// items on every run. Repeats are rejected by a linear search and the items stay in draw order. n
// must not exceed max_item + 1, or the loop runs out of new values and never ends.
std::vector<int32_t> spread(std::size_t n, int32_t max_item, uint32_t salt) {
  std::vector<int32_t> items;
  uint64_t state = salt;
  while (items.size() < n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The shift leaves 31 bits, 0 to 2^31 - 1. The modulus is formed in 64 bits because max_item +
    // 1 overflows int32_t when max_item is INT32_MAX; there it is 2^31 and the draw passes through
    // unchanged.
    const auto item = static_cast<int32_t>((state >> 33) % (static_cast<uint64_t>(max_item) + 1));
    if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  return items;
}

TEST(Comparator, OrdersSignedValues) {
  // The first and last pairs catch a comparator that subtracts: INT32_MIN - INT32_MAX wraps to 1
  // and INT32_MAX - (-1) wraps to INT32_MIN, both with the wrong sign.
  const int32_t values[][2] = {{INT32_MIN, INT32_MAX}, {-1, 0}, {0, 1}, {5, 5}, {INT32_MAX, -1}};
  const int expected[] = {-1, -1, -1, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(quorvel::compare_items(&values[i][0], &values[i][1]), expected[i]) << i;
  }
}

TEST(Ordering, BucketSortAgreesWithStdSort) {
  std::vector<SortCase> cases = {
      {"spread", spread(500, 100000, 1), 100000},
      {"spread over 2^31 - 1", spread(300, INT32_MAX, 2), INT32_MAX},
      {"two items, descending", {9, 3}, 9},
      {"ends of the range", {INT32_MAX, 0, 1, INT32_MAX - 1}, INT32_MAX},
      {"one item", {42}, 100},
  };
  // Forty items in the bottom bucket of 128: past the insertion sort's size.
  std::vector<int32_t> crowded = spread(40, 300, 3);
  // These 24 items start at 2^20. With 64 items, 128 buckets and a shift of 21, a bucket spans
  // 16,384 numbers, so the forty items up to 300 share bucket 0 while these begin at bucket 64.
  for (int32_t i : spread(24, 1 << 20, 4)) crowded.push_back(i + (1 << 20));
  cases.push_back({"one bucket over the fallback size", crowded, (1 << 21) - 1});

  for (const SortCase& c : cases) {
    const std::size_t n = c.items.size();
    std::size_t buckets = 1;
    while (buckets < quorvel::detail::kBucketsPerItem * n) buckets <<= 1;
    // The shift is the bit width of max_item, so max_item < 2^shift and item * buckets >> shift
    // stays below buckets. For items {9, 3} the width is 4 and there are 4 buckets: 9 goes to
    // bucket 2 and 3 to bucket 0. Zero is handled apart because __builtin_clz(0) is undefined.
    const int shift = c.max_item == 0 ? 0 : 32 - __builtin_clz(static_cast<uint32_t>(c.max_item));
    std::vector<int32_t> got = c.items, expected = c.items;
    std::vector<int32_t> buffer(n);
    std::vector<uint32_t> starts(buckets);
    bucket_sort(got.data(), n, buckets, shift, buffer.data(), starts.data());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.name;
    // Proves that this case still reaches the branch it is named for: if kInsertionSortMax grew to
    // forty or more, the sort would still agree but this check would fail.
    if (std::string(c.name) == "one bucket over the fallback size") {
      const auto in_first = std::count_if(c.items.begin(), c.items.end(), [&](int32_t i) {
        return (static_cast<uint64_t>(i) * buckets >> shift) == 0;
      });
      EXPECT_GT(static_cast<std::size_t>(in_first), quorvel::detail::kInsertionSortMax);
    }
  }
}

TEST(Ordering, DropRepeatsKeepsOneOfEachInOrder) {
  struct Case {
    const char* name;
    std::vector<int32_t> sorted;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one item", {7}},
      {"no repeats", {1, 4, 9, 16}},
      {"a pair at the front", {2, 2, 5, 8}},
      {"a pair at the end", {2, 5, 8, 8}},
      {"a run of three inside", {0, 3, 3, 3, 6}},
      {"all equal", {5, 5, 5, 5}},
      {"several runs", {0, 0, 1, 2, 2, 2, 3, INT32_MAX, INT32_MAX}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> got = c.sorted;
    std::vector<int32_t> expected = c.sorted;
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    // The kept items are compacted to the front and their count returned. What lies behind them is
    // left over, so the vector is cut to that count before comparing.
    const std::size_t kept = quorvel::detail::drop_repeats(got.data(), got.size());
    got.resize(kept);
    EXPECT_EQ(got, expected) << c.name;
  }
}

// rand() on platforms where RAND_MAX is 32767, against a population of
// 2^31 - 1: every draw lands in the first bucket or two. The source draws
// from its own small generator so the model can follow it.
class NarrowSource {
 public:
  // Claims a far larger range than next() delivers, so the buckets are laid out for 2^31 - 1 items
  // while the draws stay at or below 32767.
  int32_t max_item() const { return INT32_MAX - 1; }
  void begin(int32_t* /* draw_cell */) {}
  int32_t next() { return narrow_draw(state_); }
  void finish() {}
  // Static and driven by the caller's state, so the source and the model can run the same stream
  // separately. Unsigned arithmetic wraps modulo 2^32, and bits 16 to 30 form the draw: state 5
  // becomes 1222621274, which gives 18655.
  static int32_t narrow_draw(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return static_cast<int32_t>((state >> 16) & 0x7fff);
  }

 private:
  uint32_t state_ = 5;
};

TEST(Ordering, NarrowSourceIntoALargePopulationMatchesTheModel) {
  // 32768 items suffice, since no draw exceeds 32767.
  const testing_support::Layout layout =
      testing_support::make_layout(32768, quorvel::DrawSource::clock, 11);
  for (int32_t k : {20, 100, 2000}) {
    std::vector<int32_t> got, expected;
    const quorvel::ResampleRequest request =
        testing_support::make_request(layout, 32768, k, 50, 9, got);
    const quorvel::ResampleRequest reference =
        testing_support::make_request(layout, 32768, k, 50, 9, expected);
    testing_support::reset_ledger();
    NarrowSource source;
    EXPECT_EQ(quorvel::detail::resample_with(testing_support::counting_host(), request, source),
              quorvel::ResampleEnd::finished);
    // Must equal the initial state_ of NarrowSource; both restart for each k.
    uint32_t state = 5;
    testing_support::model_replicates(reference, [&] { return NarrowSource::narrow_draw(state); });
    EXPECT_EQ(got, expected) << k;
    EXPECT_EQ(testing_support::ledger().live_blocks, 0u);
  }
}

}  // namespace
