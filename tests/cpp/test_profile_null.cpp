// The gap-limit profiles' calibration kernels without R (profile_null.h):
// a stratum's draws counted at every limit against counting each prefix
// by hand, a profile's counts as the sum of its parts, and a set's min-p
// against a plain model of the +1 rule and the Westfall-Young estimate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "draws.h"
#include "profile_null.h"

namespace e = quorvel::engine;

namespace {

// The close neighbouring pairs among items[0..j - 1]: sorted, each item and
// the next are close when the next is at most the first's last close
// successor.
int32_t prefix_pairs(const std::vector<int32_t>& items, int32_t j,
                     const std::vector<int32_t>& last) {
  std::vector<int32_t> sorted(items.begin(), items.begin() + j);
  std::sort(sorted.begin(), sorted.end());
  int32_t pairs = 0;
  for (std::size_t i = 1; i < sorted.size(); ++i) pairs += sorted[i] <= last[sorted[i - 1]];
  return pairs;
}

struct StratumRun {
  std::vector<int32_t> out;
  bool distinct;
};

StratumRun count_stratum(const std::vector<int32_t>& drawn, int32_t k, int32_t size,
                         const std::vector<std::vector<int32_t>>& lasts,
                         const std::vector<int32_t>& sizes) {
  const int32_t replicates = static_cast<int32_t>(drawn.size()) / k;
  std::vector<uint64_t> bitmap(e::bitmap_words(static_cast<std::size_t>(size)), 0);
  std::vector<int32_t> rank(static_cast<std::size_t>(size)), sorted(k), sorted_last(k),
      before(k), after(k), prefix(k);
  const e::StratumScratch scratch{bitmap.data(), rank.data(),  sorted.data(), sorted_last.data(),
                                  before.data(), after.data(), prefix.data()};
  std::vector<const int32_t*> last_of;
  for (const auto& l : lasts) last_of.push_back(l.data());
  StratumRun run;
  run.out.assign(static_cast<std::size_t>(replicates) * sizes.size() * lasts.size(), -1);
  run.distinct = e::stratum_counts(drawn.data(), k, replicates, size, last_of.data(),
                                   static_cast<int32_t>(lasts.size()), sizes.data(),
                                   static_cast<int32_t>(sizes.size()), scratch, run.out.data());
  // The bitmap is left clear for the next call, whatever the outcome.
  EXPECT_TRUE(std::all_of(bitmap.begin(), bitmap.end(), [](uint64_t w) { return w == 0; }));
  return run;
}

}  // namespace

TEST(ProfileNull, StratumCountsEveryPrefixAtEveryLimit) {
  // Eight items; at the narrow limit each is close to the next, at the wide
  // one to the next two (within the stratum).
  const int32_t size = 8, k = 5;
  std::vector<std::vector<int32_t>> lasts(2, std::vector<int32_t>(size));
  for (int32_t i = 0; i < size; ++i) {
    lasts[0][i] = std::min(i + 1, size - 1);
    lasts[1][i] = std::min(i + 2, size - 1);
  }
  const std::vector<int32_t> drawn = {0, 1, 2, 3, 4,  7, 5, 3, 1, 6,  2, 4, 6, 0, 7};
  const std::vector<int32_t> sizes = {2, 3, 5};
  const StratumRun run = count_stratum(drawn, k, size, lasts, sizes);
  ASSERT_TRUE(run.distinct);
  const int32_t replicates = 3, taken = 3;
  for (int32_t l = 0; l < 2; ++l) {
    for (int32_t u = 0; u < taken; ++u) {
      for (int32_t r = 0; r < replicates; ++r) {
        const std::vector<int32_t> items(drawn.begin() + k * r, drawn.begin() + k * (r + 1));
        EXPECT_EQ(run.out[r + replicates * (u + taken * l)],
                  prefix_pairs(items, sizes[u], lasts[l]))
            << "replicate " << r << ", size " << sizes[u] << ", limit " << l;
      }
    }
  }
}

TEST(ProfileNull, StratumCountsRefuseARepeatedItem) {
  const std::vector<std::vector<int32_t>> lasts = {{1, 2, 3, 3}};
  // The second replicate draws item 2 twice.
  const StratumRun run = count_stratum({0, 1, 2, 2, 3, 2}, 3, 4, lasts, {3});
  EXPECT_FALSE(run.distinct);
}

TEST(ProfileNull, ProfileCountsSumTheirParts) {
  // Two strata of 2 replicates at 2 limits: stratum 0 takes sizes {a, b},
  // stratum 1 one size; profile 0 is size b of stratum 0 plus stratum 1,
  // profile 1 size a of stratum 0 alone, profile 2 nothing.
  const int32_t replicates = 2, limits = 2;
  // counts[s][r + R (j + sizes[s] l)]
  const std::vector<int32_t> s0 = {1, 2, 3, 4,  5, 6, 7, 8};
  const std::vector<int32_t> s1 = {10, 20,  30, 40};
  const int32_t* counts[] = {s0.data(), s1.data()};
  const int32_t sizes[] = {2, 1};
  const int32_t part_start[] = {0, 2, 3, 3};
  const int32_t part_stratum[] = {0, 1, 0};
  const int32_t part_size[] = {1, 0, 0};
  const e::StratumCounts strata{replicates, limits,       counts,       sizes,
                                3,          part_start,   part_stratum, part_size};
  const std::vector<std::vector<int32_t>> expected = {
      {3 + 10, 4 + 20, 7 + 30, 8 + 40}, {1, 2, 5, 6}, {0, 0, 0, 0}};
  for (int32_t p = 0; p < 3; ++p) {
    std::vector<int32_t> out(replicates * limits, -1);
    e::profile_counts(strata, p, out.data());
    EXPECT_EQ(out, expected[static_cast<std::size_t>(p)]) << "profile " << p;
  }
}

namespace {

// The +1 rule's tail of one limit's replicates, P(count >= c).
double upper_by_replicates(const std::vector<int32_t>& counts, int32_t c) {
  int at_least = 0;
  for (int32_t x : counts) at_least += x >= c;
  return (1.0 + at_least) / (1.0 + static_cast<double>(counts.size()));
}

}  // namespace

TEST(ProfileNull, SetMinPFollowsThePlainModel) {
  // Five replicates at two limits, tails from the replicates at limit 0 and
  // from exact figures (counts 0..3) at limit 1.
  const int32_t replicates = 5, limits = 2, room = 16;
  const std::vector<int32_t> at0 = {0, 2, 1, 3, 0}, at1 = {1, 0, 2, 3, 1};
  std::vector<int32_t> counts(at0);
  counts.insert(counts.end(), at1.begin(), at1.end());
  const std::vector<double> figures = {0.4, 0.3, 0.2, 0.1};
  struct Case {
    const char* name;
    int32_t observed0, observed1;
  };
  const Case cases[] = {{"limit 0 best", 3, 1}, {"limit 1 best", 0, 3}, {"a tie", 3, 3}};
  for (const Case& test : cases) {
    const double* first[] = {nullptr, figures.data()};
    const int32_t length[] = {0, 4};
    const int32_t observed[] = {test.observed0, test.observed1};
    const double log10_exact[] = {NAN, NAN};
    const e::SetTails tails{first, length, observed, log10_exact};
    std::vector<double> tail(static_cast<std::size_t>(room) * limits), p(limits), log10_p(limits),
        minima(replicates);
    std::vector<int64_t> seen(room);
    e::SetMinP out{p.data(), log10_p.data(), 0, 0};
    ASSERT_TRUE(e::set_min_p(tails, counts.data(), replicates, limits, tail.data(), room,
                             seen.data(), out, minima.data()))
        << test.name;
    // The model: each limit's tail, the set's p at each, the best (the
    // smaller, the first on ties), each replicate's smallest p, the estimate.
    const auto exact_upper = [&](int32_t c) {
      double sum = 0;
      for (int32_t x = c; x < 4; ++x) sum += figures[x];
      return c == 0 ? 1.0 : sum;
    };
    const double p0 = upper_by_replicates(at0, test.observed0);
    const double p1 = exact_upper(test.observed1);
    EXPECT_DOUBLE_EQ(out.p[0], p0) << test.name;
    EXPECT_DOUBLE_EQ(out.p[1], p1) << test.name;
    const int32_t best = p1 < p0 * (1 - 1e-12) ? 1 : 0;
    EXPECT_EQ(out.best, best) << test.name;
    int hits = 0;
    for (int32_t r = 0; r < replicates; ++r) {
      const double smallest = std::min(upper_by_replicates(at0, at0[r]), exact_upper(at1[r]));
      EXPECT_DOUBLE_EQ(minima[r], smallest) << test.name << ", replicate " << r;
      hits += smallest <= (best == 0 ? p0 : p1) * (1 + 1e-9);
    }
    EXPECT_DOUBLE_EQ(out.estimate, (1.0 + hits) / (1.0 + replicates)) << test.name;
  }
}

TEST(ProfileNull, SetMinPRefusesACountOutsideItsTails) {
  const int32_t replicates = 2, limits = 1, room = 8;
  const std::vector<double> figures = {0.5, 0.5};
  const double* first[] = {figures.data()};
  const int32_t length[] = {2};
  const double log10_exact[] = {NAN};
  std::vector<double> tail(room), p(1), log10_p(1);
  std::vector<int64_t> seen(room);
  struct Case {
    const char* name;
    int32_t observed;
    std::vector<int32_t> counts;
  };
  const Case cases[] = {{"the set's count", 2, {0, 1}}, {"a replicate's count", 1, {0, 5}}};
  for (const Case& test : cases) {
    const int32_t observed[] = {test.observed};
    const e::SetTails tails{first, length, observed, log10_exact};
    e::SetMinP out{p.data(), log10_p.data(), 0, 0};
    EXPECT_FALSE(e::set_min_p(tails, test.counts.data(), replicates, limits, tail.data(), room,
                              seen.data(), out, nullptr))
        << test.name;
  }
}
