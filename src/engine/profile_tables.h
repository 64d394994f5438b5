// The read-off of one replicate's prefix counts into the null profiles'
// frequency tables. A profile draws on one or more strata (the whole
// population, or groups), at one size on each; its count in a replicate is
// the sum of its strata's prefix counts at those sizes, and its table
// counts how often each count occurs. Most counts at the small sizes most
// sets have are zero, so only nonzero counts are added, each to the
// profiles at its size, and the zeros are counted once at the end.
//
// A profile's longest run of close neighbours in a replicate (in close
// pairs) is the longest of its strata's at its sizes, and it is tabulated
// in a second set of tables laid out as the first, only when it is two
// pairs or more: it is zero exactly when the count is, so the replicates
// with a run of one pair are the rest, and entries 0 and 1 are left to
// whoever reads the tables (null_tables() in R/pair-scan-null.R). Most
// replicates of a sparse null have at most one pair in a run, and write
// no second table entry.
#pragma once

#include <cstdint>

namespace quorvel {
namespace engine {

// Which profiles take which stratum's counts: stratum s uses sizes
// used_size[size_start[s]..size_start[s + 1] - 1]; used size u goes to the
// profiles profile_of[profile_start[u]..profile_start[u + 1] - 1] (0-based).
// Profile p's table is frequencies[offset[p] + c] for counts c = 0, 1, ...
struct ProfileMap {
  int32_t strata;
  int32_t profiles;
  const int32_t* size_start;
  const int32_t* used_size;
  const int32_t* profile_start;
  const int32_t* profile_of;
  const int32_t* offset;
};

// Per-profile scratch, all zero at the start of a job: the sum so far in
// this replicate, the profiles touched in it, and the replicates in which
// each profile's count was not zero.
struct ProfileScratch {
  int32_t* sum;       // profiles entries
  int32_t* touched;   // profiles entries
  double* nonzero;    // profiles entries
  int32_t touched_count;
  int32_t* longest;   // profiles entries, when longest runs are tabulated
};

// Adds stratum s's prefix counts of one replicate (counts[j - 1]: the
// count among its first j items) to the profiles that use them.
// With `longest` (longest[j - 1]: the longest run among its first j
// items), the profiles' longest runs as well, into scratch.longest.
void add_stratum(const ProfileMap& map, int32_t s, const int32_t* counts,
                 ProfileScratch& scratch, const int32_t* longest = nullptr);

// Ends a replicate: each profile touched gets its count tabulated, and
// with `runs` (the longest runs' tables) its longest run when that is two
// pairs or more.
void end_replicate(const ProfileMap& map, ProfileScratch& scratch, double* frequencies,
                   double* runs = nullptr);

// Ends a job of `replicates` replicates: each profile's zero counts, the
// replicates in which it was not touched, tabulated at once.
void end_job(const ProfileMap& map, const ProfileScratch& scratch, double replicates,
             double* frequencies);

}  // namespace engine
}  // namespace quorvel
