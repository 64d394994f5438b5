// The scan's set-up over its members (see scan_setup.h): counting sorts and
// single passes in place of R's orders, matches and pastes.
#include "scan_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quorvel {
namespace setup {

namespace {

// The start of each set's members after a counting sort by set: entry s
// (1-based set) to entry s + 1.
std::vector<std::size_t> set_starts(std::size_t members, const int* set, int sets) {
  // Set s is counted at entry s + 1, so after the running sum start[s] holds the number of members
  // in lower sets. With three sets and members of sets 1, 3, 3 the entries become 0, 0, 1, 1, 3:
  // set 2 is the empty slice 1..1 and set 3 is 1..3. The extra last entry lets start[s + 1] be
  // read for the last set too. A set outside 1..sets would break the indexing.
  std::vector<std::size_t> start(static_cast<std::size_t>(sets) + 2, 0);
  for (std::size_t i = 0; i < members; ++i) ++start[static_cast<std::size_t>(set[i]) + 1];
  for (std::size_t s = 1; s < start.size(); ++s) start[s] += start[s - 1];
  return start;
}

// One (n, k) of expected_counts(): the chances summed up per gap, into
// `sums` (entry d for gaps 1..d), or false when no pair can be close.
bool gap_sums(int n, int k, int reach, LogChoose lchoose, std::vector<double>* sums) {
  if (k < 2 || n < 2 || reach < 1) return false;
  // Entry 0 stays zero, so an item with no close successor adds nothing when its reach is used as
  // the index.
  sums->assign(static_cast<std::size_t>(reach) + 1, 0.0);
  const double all = lchoose(static_cast<double>(n), static_cast<double>(k));
  long double running = 0.0L;
  for (int d = 1; d <= reach; ++d) {
    // Logs are subtracted before exp(), since the binomials themselves can overflow a double. For
    // n = 5 and k = 2 each gap adds choose(n - d - 1, 0) / choose(5, 2) = 0.1, so entry 3 is 0.3.
    running += std::exp(lchoose(static_cast<double>(n - d - 1), static_cast<double>(k - 2)) - all);
    (*sums)[static_cast<std::size_t>(d)] = static_cast<double>(running);
  }
  return true;
}

}  // namespace

std::size_t sort_members(std::size_t members, const int* set, const int* position, int sets,
                         int* out_set, int* out_position, int* out_repeats,
                         std::size_t* repeats) {
  *repeats = 0;
  // Without members minmax_element() would return the end pointer, which must not be dereferenced
  // below.
  if (members == 0) return 0;
  std::vector<std::size_t> start = set_starts(members, set, sets);
  std::vector<int> by_set(members);
  const auto [low, high] = std::minmax_element(position, position + members);
  // The range of positions in 64 bits: it can pass INT_MAX.
  const std::int64_t range = static_cast<std::int64_t>(*high) - *low + 1;
  // Positions within a small range (a population's, as a scan has them):
  // a counting sort by position, then the stable one by set, leaves each
  // set's positions sorted. Any other range: each set's sorted on its own.
  const bool counted = range <= static_cast<std::int64_t>(members) + (1 << 20);
  {
    // A copy serves as the write cursors, because start itself is needed unchanged to cut by_set
    // into sets afterwards.
    std::vector<std::size_t> next(start);
    // The limit keeps the table of positions at no more than about a million entries beyond the
    // number of members. Two members at positions 1 and 2000000000 take the other branch.
    if (counted) {
      std::vector<std::size_t> at(static_cast<std::size_t>(range) + 1, 0);
      for (std::size_t i = 0; i < members; ++i) {
        ++at[static_cast<std::size_t>(position[i] - *low) + 1];
      }
      for (std::size_t v = 1; v < at.size(); ++v) at[v] += at[v - 1];
      std::vector<std::size_t> order(members);
      for (std::size_t i = 0; i < members; ++i) {
        // The member's index is stored, not its position, as the next pass needs its set as well.
        order[at[static_cast<std::size_t>(position[i] - *low)]++] = i;
      }
      for (const std::size_t i : order) {
        by_set[next[static_cast<std::size_t>(set[i])]++] = position[i];
      }
    } else {
      for (std::size_t i = 0; i < members; ++i) {
        by_set[next[static_cast<std::size_t>(set[i])]++] = position[i];
      }
    }
  }
  std::size_t kept = 0;
  for (int s = 1; s <= sets; ++s) {
    const auto from = by_set.begin() + static_cast<std::ptrdiff_t>(start[s]);
    const auto to = by_set.begin() + static_cast<std::ptrdiff_t>(start[s + 1]);
    if (!counted) std::sort(from, to);
    for (auto p = from; p != to; ++p) {
      // The test against `from` keeps the comparison inside the set, so the same position in two
      // sets is no repeat. Positions 7, 7, 7 in set 2 give one kept member and two entries of 2 in
      // out_repeats.
      if (p != from && *p == *(p - 1)) {
        out_repeats[(*repeats)++] = s;
      } else {
        out_set[kept] = s;
        out_position[kept++] = *p;
      }
    }
  }
  return kept;
}

std::size_t tested_members(std::size_t members, const int* set, const int* position,
                           std::size_t count, const int* tested, int* out_set,
                           int* out_position) {
  int largest = 0;
  for (std::size_t i = 0; i < members; ++i) largest = std::max(largest, set[i]);
  // rank[s]: 1 + the first j with tested[j] == s, 0 when s is not tested.
  std::vector<int> rank(static_cast<std::size_t>(largest) + 1, 0);
  // Going backwards lets the earliest listing write last. For tested = 4, 2, 4, rank[4] is first 3
  // and ends as 1. Numbers above the largest set present have no members and are skipped, which
  // also keeps the index inside rank.
  for (std::size_t j = count; j-- > 0;) {
    if (tested[j] >= 1 && tested[j] <= largest) {
      rank[static_cast<std::size_t>(tested[j])] = static_cast<int>(j) + 1;
    }
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members; ++i) {
    if (set[i] < 1) continue;
    const int r = rank[static_cast<std::size_t>(set[i])];
    if (r == 0) continue;
    // Order follows the input, not the new numbers: with tested = 5, 2, members of sets 2 and 5
    // come out as sets 2 and 1. A set's members still stay together if they were together before.
    out_set[kept] = r;
    out_position[kept++] = position[i];
  }
  return kept;
}

void close_pairs(std::size_t members, const int* set, const int* position, const Items& items,
                 double gap_limit, int sets, int* close, int* observed) {
  std::fill(observed, observed + sets, 0);
  // Written as j + 1 < members because members - 1 would wrap round for an empty input.
  for (std::size_t j = 0; j + 1 < members; ++j) {
    const int a = position[j] - 1;
    const int b = position[j + 1] - 1;
    // The second alternative matters when the limit is not above the gap: two items both spanning
    // 5 to 5 have a gap of 0, which is not below a limit of 0, yet they count as close.
    const bool near = set[j + 1] == set[j] && items.group[b] == items.group[a] &&
                      (items.start[b] - items.end[a] < gap_limit ||
                       (items.start[b] == items.start[a] && items.end[b] == items.end[a]));
    close[j] = near ? 1 : 0;
    if (near && set[j] >= 1 && set[j] <= sets) ++observed[set[j] - 1];
  }
}

std::size_t set_runs(std::size_t members, const int* set, const int* position, const int* group,
                     int* out_set, int* out_group, int* out_size, int* out_index) {
  std::size_t kept = 0;
  int run = 0;
  for (std::size_t i = 0; i < members;) {
    const int s = set[i];
    const int g = group[position[i] - 1];
    std::size_t j = i + 1;
    while (j < members && set[j] == s && group[position[j] - 1] == g) ++j;
    // Counted before the size test, so numbers can have gaps: runs of 1, 3, 1 and 2 members report
    // run numbers 2 and 4.
    ++run;
    if (j - i >= 2) {
      out_set[kept] = s;
      out_group[kept] = g;
      out_size[kept] = static_cast<int>(j - i);
      out_index[kept++] = run;
    }
    i = j;
  }
  return kept;
}

std::size_t share_profiles(std::size_t runs, const int* run_set, const int* run_group,
                           const int* run_size, int sets, int* of_set, int* first,
                           int* from_first, std::size_t* from_first_count) {
  // Each set's runs, in run order.
  std::vector<std::size_t> start = set_starts(runs, run_set, sets);
  std::vector<std::size_t> of_run(runs);
  {
    std::vector<std::size_t> next(start);
    for (std::size_t r = 0; r < runs; ++r) {
      of_run[next[static_cast<std::size_t>(run_set[r])]++] = r;
    }
  }
  // Runs are compared place by place, so the same runs in another order do not match. Two sets
  // without runs have length 0 and are equal.
  auto same_runs = [&](int a, int b) {
    const std::size_t length = start[a + 1] - start[a];
    if (start[b + 1] - start[b] != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
      const std::size_t x = of_run[start[a] + i];
      const std::size_t y = of_run[start[b] + i];
      if (run_group[x] != run_group[y] || run_size[x] != run_size[y]) return false;
    }
    return true;
  };
  std::size_t profiles = 0;
  // Profiles by a hash of their runs; sets whose hash matches are compared.
  std::unordered_map<std::uint64_t, std::vector<int>> by_hash;
  by_hash.reserve(static_cast<std::size_t>(sets));
  for (int s = 1; s <= sets; ++s) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::size_t i = start[s]; i < start[s + 1]; ++i) {
      const std::size_t r = of_run[i];
      // FNV-1a over the runs' groups and sizes.
      hash = (hash ^ static_cast<std::uint32_t>(run_group[r])) * 1099511628211ULL;
      hash = (hash ^ static_cast<std::uint32_t>(run_size[r])) * 1099511628211ULL;
    }
    std::vector<int>& candidates = by_hash[hash];
    int profile = 0;
    for (const int p : candidates) {
      // The hash only narrows the search; this comparison decides, so a collision costs time but
      // never merges different profiles. Comparing with the profile's first set is enough, since
      // every set in it equals that one.
      if (same_runs(first[p - 1], s)) {
        profile = p;
        break;
      }
    }
    if (profile == 0) {
      first[profiles++] = s;
      profile = static_cast<int>(profiles);
      candidates.push_back(profile);
    }
    of_set[s - 1] = profile;
  }
  *from_first_count = 0;
  // A pass over the runs themselves, not over the sets, gives run order. If sets 1 and 3 match and
  // set 2 differs, of_set is 1, 2, 1 and only the runs of sets 1 and 2 are listed.
  for (std::size_t r = 0; r < runs; ++r) {
    const int s = run_set[r];
    if (first[of_set[s - 1] - 1] == s) from_first[(*from_first_count)++] = static_cast<int>(r) + 1;
  }
  return profiles;
}

void expected_counts(int n, const int* reach, std::size_t count, const int* k,
                     std::size_t sizes, LogChoose lchoose, double* out) {
  int farthest = 0;
  for (std::size_t i = 0; i < count; ++i) farthest = std::max(farthest, reach[i]);
  // Sizes four at a time, so that four sums run side by side through one
  // pass over the items; each is still added up in item order.
  constexpr std::size_t kBatch = 4;
  std::vector<double> sums[kBatch];
  for (std::size_t from = 0; from < sizes; from += kBatch) {
    const std::size_t batch = std::min(kBatch, sizes - from);
    std::size_t live[kBatch];
    std::size_t lives = 0;
    for (std::size_t b = 0; b < batch; ++b) {
      // Sizes that can have close pairs are packed to the front of sums, and live remembers their
      // places. For k = 1, 3, 5, 2 with some reach above 0, the first result is 0 and live is 1,
      // 2, 3. A refused size leaves its slot to the next one.
      if (gap_sums(n, k[from + b], farthest, lchoose, &sums[lives])) {
        live[lives++] = b;
      } else {
        out[from + b] = 0.0;
      }
    }
    long double total[kBatch] = {0.0L, 0.0L, 0.0L, 0.0L};
    if (lives == kBatch) {
      const double* s0 = sums[0].data();
      const double* s1 = sums[1].data();
      const double* s2 = sums[2].data();
      const double* s3 = sums[3].data();
      for (std::size_t i = 0; i < count; ++i) {
        const int r = reach[i];
        // The table runs to the farthest reach, so any reach from 0 up is a valid index.
        total[0] += s0[r];
        total[1] += s1[r];
        total[2] += s2[r];
        total[3] += s3[r];
      }
    } else {
      for (std::size_t b = 0; b < lives; ++b) {
        const double* s = sums[b].data();
        for (std::size_t i = 0; i < count; ++i) total[b] += s[reach[i]];
      }
    }
    for (std::size_t b = 0; b < lives; ++b) out[from + live[b]] = static_cast<double>(total[b]);
  }
}

void expected_by_runs(std::size_t runs, const int* run_set, const int* run_group,
                      const int* run_size, const int* group_first, const int* group_size,
                      const int* reach, LogChoose lchoose, int sets, double* out) {
  std::fill(out, out + sets, 0.0);
  std::unordered_map<std::uint64_t, double> made;
  for (std::size_t r = 0; r < runs; ++r) {
    const int g = run_group[r];
    // The group fills the high 32 bits and the size the low 32, so distinct pairs cannot share a
    // key. The unsigned casts prevent sign extension from spilling into the other half.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(g)) << 32) |
                              static_cast<std::uint32_t>(run_size[r]);
    auto found = made.find(key);
    if (found == made.end()) {
      double value = 0.0;
      const int first = group_first[g - 1] - 1;
      // The group is treated as a population of its own, which works because reaches are
      // differences of positions and do not depend on where the group begins. For three items with
      // reaches 2, 1, 0 and a size of 2, each gap has chance 1/3, so the items add 2/3, 1/3 and 0:
      // one expected pair.
      expected_counts(group_size[g - 1], reach + first,
                      static_cast<std::size_t>(group_size[g - 1]), &run_size[r], 1, lchoose,
                      &value);
      found = made.emplace(key, value).first;
    }
    out[run_set[r] - 1] += found->second;
  }
}

}  // namespace setup
}  // namespace quorvel
