// The region null's pair count by shared tables and a join. Under the
// region null the regions are independent uniform draws, and when each
// region a set has items in is one stretch of the population, the only
// pair between two regions is the one between the last member of one
// and the first member of the next region holding members. So a region's
// draw is wholly told, for the rest of the set, by a table of the chance
// of its first member (among the items an earlier item can reach, or
// none of them), its last member (among the items that reach past the
// region, or none of them) and its own pair count; a table is had once
// for every region and target a batch asks for, and each set joins its
// regions' tables in population order. The largest cluster likewise, its
// table keeping the runs at the region's two ends and whether a run of
// the length asked for lies inside. No R in it.
#ifndef QUORVEL_ENGINE_REGION_TABLES_H
#define QUORVEL_ENGINE_REGION_TABLES_H

#include <vector>

#include "region_null.h"

namespace quorvel {
namespace region {

// One region's table at target t and tilt `scale`: entry[f - 1] the
// region's f-th item some earlier item can reach (f 0: the first member
// is none of them), exit[l - 1] its l-th item that reaches past its end
// (l 0: none of them), and chance[(f * (exits + 1) + l) * t + c] the
// chance that a uniform t-subset of the region has first member class f,
// last member class l and c pairs of its own, times 2^(scale c). `exact`
// is false when a figure is not finite (the tilt too large for it).
struct RegionTable {
  int t = 0;
  double scale = 0.0;
  std::vector<int> entry, exit;
  std::vector<double> chance;
  bool exact = true;
  bool stopped = false;
};

// The table of the stretch first..last (a whole region, in population
// order) at target t (1..its items) and tilt `scale`; `reach` is the
// largest last close successor of the items before it (-1 when none).
// `poll` (may be null) is called every few milliseconds and stops the
// walk by returning true: the table then comes back `stopped`, unusable.
// Throws std::bad_alloc when its vectors can't be had.
RegionTable region_table(const Layout& layout, int first, int last, int reach, int t,
                         double scale, bool (*poll)(void*), void* context);

// A set's distribution from its regions' tables (`tables`, the regions
// holding its items in population order): what run() gives, kept + 3
// figures into `result` at tilt `scale` (the tables' own), with the same
// check of the total. Throws std::bad_alloc when its vectors can't be had.
Outcome join_tables(const Layout& layout, const RegionTable* const* tables, int count,
                    int kept, double scale, double* result);

// One region's table of the largest cluster at target t and run `run`
// (2 or more): `hit` the chance that a uniform t-subset of the region
// holds a run of `run` members of its own, and for the rest
// chance[((f * (exits + 1) + l) * (width + 1) + h) * width + g - 1] the
// chance of first member class f and last member class l (as
// RegionTable's), a run of g members ending at the last one and one of h
// starting at the first (h 0: the draw is one run, of g = t members),
// width = min(t, run - 1). A first member of class 0 pairs with nothing
// before it, so its head is not kept: h is 0 or 1 there.
struct RunTable {
  int t = 0;
  int run = 0;
  int width = 0;
  std::vector<int> entry, exit;
  double hit = 0.0;
  std::vector<double> chance;
  bool exact = true;
  bool stopped = false;
};

// The largest cluster's table of the stretch first..last at target t and
// run `run` (2 or more), `reach`, `poll` and throws as for region_table().
RunTable run_table(const Layout& layout, int first, int last, int reach, int t, int run,
                   bool (*poll)(void*), void* context);

// A set's largest cluster from its regions' run tables (`tables`, all at
// one run, the regions holding its items in population order): what
// largest() gives, kLargestFigures figures into `result`, with the same
// check of their sum. Throws std::bad_alloc when its vectors can't be had.
Outcome join_runs(const Layout& layout, const RunTable* const* tables, int count,
                  double* result);

}  // namespace region
}  // namespace quorvel

#endif
