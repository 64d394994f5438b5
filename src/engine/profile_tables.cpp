// Prefix counts into the profiles' frequency tables; see profile_tables.h.
#include "profile_tables.h"

namespace quorvel {
namespace engine {

void add_stratum(const ProfileMap& map, int32_t s, const int32_t* counts,
                 ProfileScratch& scratch, const int32_t* longest) {
  for (int32_t u = map.size_start[s]; u < map.size_start[s + 1]; ++u) {
    const int32_t count = counts[map.used_size[u] - 1];
    // A zero count leaves every profile at this size as it was, so the walk over them is skipped.
    if (count == 0) continue;
    const int32_t run = longest != nullptr ? longest[map.used_size[u] - 1] : 0;
    for (int32_t i = map.profile_start[u]; i < map.profile_start[u + 1]; ++i) {
      const int32_t p = map.profile_of[i];
      // The sum doubles as the mark for "not yet touched": only nonzero counts get this far, so a
      // profile joins the list at its first contribution and is not listed again.
      if (scratch.sum[p] == 0) scratch.touched[scratch.touched_count++] = p;
      scratch.sum[p] += count;
      if (longest != nullptr && run > scratch.longest[p]) scratch.longest[p] = run;
    }
  }
}

void end_replicate(const ProfileMap& map, ProfileScratch& scratch, double* frequencies,
                   double* runs) {
  for (int32_t i = 0; i < scratch.touched_count; ++i) {
    const int32_t p = scratch.touched[i];
    // With offset[p] = 10 and strata counts of 2 and 3, entry 15 gains one.
    frequencies[map.offset[p] + scratch.sum[p]] += 1;
    scratch.nonzero[p] += 1;
    scratch.sum[p] = 0;
    if (runs != nullptr) {
      if (scratch.longest[p] > 1) runs[map.offset[p] + scratch.longest[p]] += 1;
      scratch.longest[p] = 0;
    }
  }
  scratch.touched_count = 0;
}

void end_job(const ProfileMap& map, const ProfileScratch& scratch, double replicates,
             double* frequencies) {
  for (int32_t p = 0; p < map.profiles; ++p) {
    // Of 1000 replicates with 120 nonzero, entry 0 gains 880. This adds to the table, so a second
    // call would count the zeros twice.
    frequencies[map.offset[p]] += replicates - scratch.nonzero[p];
  }
}

}  // namespace engine
}  // namespace quorvel
