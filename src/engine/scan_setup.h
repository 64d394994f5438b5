// The scan's set-up over its members, before any null is run: members
// sorted by set and position, the tested sets' members renumbered, the
// close neighbouring pairs and observed counts, the sets' runs on groups,
// the null profiles they share, and the exact expected counts. Each is one
// pass (or a counting sort) over the members, with no R in it; every figure
// is made by the same operations, in the same order, as the vectorised R
// it stands for (R/pair-scan-*.R), so the results are the same to the bit.
//
// Sets and positions are 1-based here, as R holds them: a member is the
// pair (set, position), set in 1..sets.
#ifndef QUORVEL_ENGINE_SCAN_SETUP_H
#define QUORVEL_ENGINE_SCAN_SETUP_H

#include <cstddef>

namespace quorvel {
namespace setup {

// Results are written to the caller's arrays, as long as they can be at
// most; the functions return how much they wrote. Their own scratch may
// throw std::bad_alloc, leaving nothing held.

// Members sorted by set, then position, with each repeat of a (set,
// position) after its first dropped: `out_set` and `out_position` the
// members kept (their number is returned), `out_repeats` the set of each
// member dropped, in sorted order (`*repeats` of them); each array
// `members` long. A counting sort by set (stable), then each set's
// positions sorted. set[i] in 1..sets.
std::size_t sort_members(std::size_t members, const int* set, const int* position, int sets,
                         int* out_set, int* out_position, int* out_repeats,
                         std::size_t* repeats);

// Members of the tested sets: `tested` lists set numbers (1..), and a member
// of set tested[j] becomes a member of set j + 1 (the first such j when a
// number is listed twice); members of other sets are dropped. Order kept;
// returns how many are kept, written to the `members`-long arrays out_set
// and out_position.
std::size_t tested_members(std::size_t members, const int* set, const int* position,
                           std::size_t count, const int* tested, int* out_set,
                           int* out_position);

// The items of the population, 1-based positions in population order.
struct Items {
  const int* group;     // group of each item
  const double* start;  // its start and end, as doubles
  const double* end;
};

// For members sorted by set and position: close[j] (j < members - 1) is 1
// when members j and j + 1 are of one set and one group, and the later
// one's start minus the earlier one's end (in doubles) is below
// `gap_limit`, or they have the same start and end; observed[s - 1] counts
// set s's close pairs (sets in 1..sets). `close` has members - 1 entries
// (none when there are fewer than two members), `observed` sets.
void close_pairs(std::size_t members, const int* set, const int* position, const Items& items,
                 double gap_limit, int sets, int* close, int* observed);

// The runs of equal (set, group of the position) among consecutive
// members that hold two members or more: their set, group, size and run
// number (1-based, counting every run, the shorter ones too), into arrays
// of members / 2 entries; returns how many.
std::size_t set_runs(std::size_t members, const int* set, const int* position, const int* group,
                     int* out_set, int* out_group, int* out_size, int* out_index);

// Sets that have the same runs (the same groups with the same sizes, in
// the same order) share a profile, numbered in order of their first set;
// sets without runs share one too. `of_set` (sets entries) is each set's
// profile, `first` the first set of each profile, `from_first` the runs
// (1-based) of those first sets, in run order. run_set[r] in 1..sets.
// `first` holds up to sets entries, `from_first` up to runs; returns the
// number of profiles, and the runs of first sets in `*from_first_count`.
std::size_t share_profiles(std::size_t runs, const int* run_set, const int* run_group,
                           const int* run_size, int sets, int* of_set, int* first,
                           int* from_first, std::size_t* from_first_count);

// R's lchoose(), passed in by the R-facing file, so this kernel has no R.
using LogChoose = double (*)(double, double);

// The exact expected count of close neighbouring pairs in a k-subset of the
// `count` items with `reach` (each item's last close successor minus its
// own position) among n items: the sum over the items of the chance, summed
// over the gaps up to its reach, that the item and one that far ahead are
// neighbours, choose(n - d - 1, k - 2) / choose(n, k). The chances are
// summed up in long double and read off as doubles, and the items' sums
// added up in long double in item order, as R's cumsum() and sum() do.
// One result per entry of k.
void expected_counts(int n, const int* reach, std::size_t count, const int* k,
                     std::size_t sizes, LogChoose lchoose, double* out);

// The group null's expected count of each of `sets` sets (0 for one
// without runs): per run (set, group, size) the expectation of `size`
// items of the group, made once per (group, size), summed over each set's
// runs in run order. group_first[g - 1] is the position of group g's first
// item, group_size[g - 1] its number of items; `reach` as above over the
// whole population.
void expected_by_runs(std::size_t runs, const int* run_set, const int* run_group,
                      const int* run_size, const int* group_first, const int* group_size,
                      const int* reach, LogChoose lchoose, int sets, double* out);

}  // namespace setup
}  // namespace quorvel

#endif
