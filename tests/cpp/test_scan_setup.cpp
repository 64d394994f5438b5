// The scan's set-up kernels without R: the members' sort against
// std::sort, shared profiles against a map of run lists, and expected
// counts against enumeration of every k-subset of small item lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/scan_setup.h"

namespace {

namespace setup = quorvel::setup;

// Natural log of n over k through lgamma, where lgamma(n + 1) is log n!; for 4 over 2 it is log 6.
// Impossible choices give minus infinity, the log of zero, so they contribute nothing once
// exponentiated. The kernels under test receive this function as an argument.
double log_choose(double n, double k) {
  if (k < 0 || n < k) return -INFINITY;
  return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}

TEST(SortMembers, SortsBySetThenPositionAndDropsRepeats) {
  std::mt19937 random(7);
  // Narrow positions (two counting sorts) and wide ones (each set sorted).
  for (const int spread : {50, 2000000000}) {
    // With the narrow spread there are 51 positions and 30 sets, so at most 1,530 distinct pairs
    // for 2,000 members: repeats are certain. The wide spread runs from -10^9 to 10^9, which still
    // fits an int.
    const int sets = 30;
    const std::size_t members = 2000;
    std::vector<int> set(members), position(members);
    std::uniform_int_distribution<int> pick_set(1, sets), pick_position(-spread / 2, spread / 2);
    for (std::size_t i = 0; i < members; ++i) {
      set[i] = pick_set(random);
      position[i] = pick_position(random);
    }
    std::vector<std::pair<int, int>> model;
    for (std::size_t i = 0; i < members; ++i) model.emplace_back(set[i], position[i]);
    std::sort(model.begin(), model.end());
    std::vector<int> repeats_model;
    // Records the set once for each surplus copy, so three equal members add two entries. This has
    // to happen before the erase below removes the copies.
    for (std::size_t i = 1; i < model.size(); ++i) {
      if (model[i] == model[i - 1]) repeats_model.push_back(model[i].first);
    }
    model.erase(std::unique(model.begin(), model.end()), model.end());
    // Sized for the worst case, as the number kept and the number of repeats are known only after
    // the call.
    std::vector<int> out_set(members), out_position(members), out_repeats(members);
    std::size_t repeats = 0;
    const std::size_t kept = setup::sort_members(members, set.data(), position.data(), sets,
                                                 out_set.data(), out_position.data(),
                                                 out_repeats.data(), &repeats);
    // An assertion rather than an expectation, because the loop below indexes the model up to
    // kept.
    ASSERT_EQ(kept, model.size()) << spread;
    for (std::size_t i = 0; i < kept; ++i) {
      EXPECT_EQ(out_set[i], model[i].first) << spread << " " << i;
      EXPECT_EQ(out_position[i], model[i].second) << spread << " " << i;
    }
    out_repeats.resize(repeats);
    EXPECT_EQ(out_repeats, repeats_model) << spread;
  }
}

TEST(ShareProfiles, SetsWithTheSameRunsShareOneNumberedInOrder) {
  std::mt19937 random(3);
  const int sets = 400;
  std::vector<int> run_set, run_group, run_size;
  // At most three runs, each one of six (group, size) pairs, allow 1 + 6 + 36 + 216 = 259
  // different lists. With 400 sets, some must share a profile.
  std::uniform_int_distribution<int> count(0, 3), group(1, 3), size(2, 3);
  // Runs are appended set by set, so run_set is in ascending order; a set that draws a count of
  // zero has no entry at all.
  for (int s = 1; s <= sets; ++s) {
    for (int r = count(random); r > 0; --r) {
      run_set.push_back(s);
      run_group.push_back(group(random));
      run_size.push_back(size(random));
    }
  }
  const std::size_t runs = run_set.size();
  std::map<std::vector<std::pair<int, int>>, int> seen;
  std::vector<int> of_set_model, first_model;
  for (int s = 1; s <= sets; ++s) {
    // The key keeps the runs in their given order, so the same runs in another order make a
    // different profile. Sets without runs have the empty key and share one profile too.
    std::vector<std::pair<int, int>> key;
    for (std::size_t r = 0; r < runs; ++r) {
      if (run_set[r] == s) key.emplace_back(run_group[r], run_size[r]);
    }
    auto found = seen.find(key);
    if (found == seen.end()) {
      first_model.push_back(s);
      // The set was pushed just before, so the size is already the new profile's number, counted
      // from 1 in order of first appearance.
      found = seen.emplace(key, static_cast<int>(first_model.size())).first;
    }
    of_set_model.push_back(found->second);
  }
  std::vector<int> of_set(sets), first(sets), from_first(runs);
  std::size_t from_first_count = 0;
  const std::size_t profiles =
      setup::share_profiles(runs, run_set.data(), run_group.data(), run_size.data(), sets,
                            of_set.data(), first.data(), from_first.data(), &from_first_count);
  first.resize(profiles);
  EXPECT_EQ(of_set, of_set_model);
  EXPECT_EQ(first, first_model);
  std::vector<int> from_first_model;
  for (std::size_t r = 0; r < runs; ++r) {
    // Follows run to set, set to profile, profile to the first set that had it, taking 1 off each
    // number to index. A run is listed, by its number from 1, only when its own set is that first
    // one.
    if (first_model[of_set_model[run_set[r] - 1] - 1] == run_set[r]) {
      from_first_model.push_back(static_cast<int>(r) + 1);
    }
  }
  from_first.resize(from_first_count);
  EXPECT_EQ(from_first, from_first_model);
}

// The mean close-pair count of a k-subset, over all subsets of n <= 16
// items: the pair (a, b) of neighbours in the subset is close when
// b <= a + reach[a].
double enumerated_mean(const std::vector<int>& reach, int k) {
  const int n = static_cast<int>(reach.size());
  double total = 0.0, subsets = 0.0;
  // Each mask is one subset, bit i standing for item i; 16 items make 65,536 masks. k must lie in
  // 0 to n, otherwise no subset matches and the mean is 0 / 0.
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    if (__builtin_popcount(mask) != static_cast<int>(k)) continue;
    int previous = -1, count = 0;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      // Only consecutive chosen items are compared. With reach[0] = 2, the subset {0, 2} has a
      // close pair and {0, 3} has none.
      if (previous >= 0 && i <= previous + reach[previous]) ++count;
      previous = i;
    }
    total += count;
    subsets += 1.0;
  }
  return total / subsets;
}

TEST(ExpectedCounts, AgreeWithEnumerationForEverySize) {
  // A tight run, a copy-like jump, isolated items and an item reaching the end.
  const std::vector<int> reach = {2, 1, 3, 2, 1, 0, 0, 4, 3, 2, 1, 0, 0, 1, 1, 0};
  const int n = static_cast<int>(reach.size());
  std::vector<int> sizes;
  // Both ends are included. At k = 16 the only subset is the whole line, and its mean is 11, the
  // number of items before the last whose reach is at least 1.
  for (int k = 0; k <= n; ++k) sizes.push_back(k);
  std::vector<double> out(sizes.size());
  setup::expected_counts(n, reach.data(), reach.size(), sizes.data(), sizes.size(), log_choose,
                         out.data());
  for (int k = 0; k <= n; ++k) {
    const double expected = k < 2 ? 0.0 : enumerated_mean(reach, k);
    // The tolerance is absolute for expectations up to 1 and relative above that.
    EXPECT_NEAR(out[k], expected, 1e-12 * std::max(1.0, expected)) << k;
  }
}

TEST(ExpectedCounts, GroupSumsAreEachRunsExpectationInRunOrder) {
  // Two groups of 8 items; set 1 has runs on both, set 2 on the second,
  // set 3 none.
  const std::vector<int> reach = {1, 1, 0, 2, 1, 0, 1, 0, 3, 2, 1, 0, 0, 1, 1, 0};
  // First items are numbered from 1, so group 2 starting at item 9 is index 8 of reach. No reach
  // in the first eight entries crosses into the second group, which lets each group be enumerated
  // alone below.
  const std::vector<int> group_first = {1, 9}, group_size = {8, 8};
  const std::vector<int> run_set = {1, 1, 2}, run_group = {1, 2, 2}, run_size = {3, 4, 4};
  std::vector<double> out(3);
  setup::expected_by_runs(run_set.size(), run_set.data(), run_group.data(), run_size.data(),
                          group_first.data(), group_size.data(), reach.data(), log_choose, 3,
                          out.data());
  const std::vector<int> first(reach.begin(), reach.begin() + 8), second(reach.begin() + 8,
                                                                          reach.end());
  // Set 1 has 3 items in group 1 and 4 in group 2; the expectations of separate runs simply add.
  EXPECT_NEAR(out[0], enumerated_mean(first, 3) + enumerated_mean(second, 4), 1e-12);
  EXPECT_NEAR(out[1], enumerated_mean(second, 4), 1e-12);
  EXPECT_EQ(out[2], 0.0);
}

}  // namespace
