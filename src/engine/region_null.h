// The region null: random sets with the set's count in every region of the
// population (a window of a chromosome, or a range a caller gives), so a
// set that lies in gene-dense stretches is weighed against sets that lie
// there too. Its exact distribution of the close-pair count, by a
// programme over the items in order, and its resampled counts, drawn
// region by region from L'Ecuyer-CMRG streams. No R in it.
#ifndef QUORVEL_ENGINE_REGION_NULL_H
#define QUORVEL_ENGINE_REGION_NULL_H

#include <cstddef>
#include <cstdint>

#include "programme_outcome.h"

namespace quorvel {
namespace region {

using programme::Status;

// The population as the region null sees it, items 0..items-1 in
// population order: `last[i]` is item i's last close successor (i when
// none; never past its group), `region[i]` its region (0..regions-1; a
// region's items need not be neighbours: the items outside every range of
// a group are one region), and `target[r]` the set's count in region r, at
// most the region's items. Pairs are counted across region edges as
// anywhere else: regions constrain the draw, not the count.
struct Layout {
  int items;
  const int* last;
  const int* region;
  int regions;
  const int* target;
};

// Whether `layout` is one run() and resample() take: last[i] in i..items-1,
// regions in range, every target from 0 to its region's items. Writes why
// not into `message` and returns false.
bool check_layout(const Layout& layout, char* message, std::size_t length);

// What run() gives back: kept probabilities of the counts 0..kept-1, then
// the counts of kept or more lumped as three figures (their probability
// and the sums of c and c^2 times it), as one layer of the population
// programme (exact_distribution.h) lays them out.
constexpr int kLumpFigures = 3;

struct Outcome {
  Status status;
  double bytes = 0.0;  // what was asked for, when out of memory
  double mass = 0.0;   // the untilted total, when inexact (must be 1)
};

// The exact distribution of the count under the region null into `result`
// (kept + kLumpFigures figures). `scale` a (0 to 16 bits, whole or not)
// tilts it as the population programme does: count c is given as its
// probability times 2^(a c), the lump at the scale of its first count, so
// that tails far below the smallest double keep their digits; a tilt the
// bulk can't bear overflows and fails the check (status inexact, with the
// total found). `poll` is called every few milliseconds and stops the run
// by returning true (may be null). Work: each item of a region holding
// some of the set, times the region states alive there (the product of
// target + 1 over the regions open at it), times the counts kept, times
// one plus the items still close ahead. Throws std::bad_alloc when its
// vectors can't be had, holding nothing once it has.
Outcome run(const Layout& layout, int kept, double scale, double* result,
            bool (*poll)(void*), void* context);

// The work run() would do, in state updates, for the budget's estimate.
double work(const Layout& layout, int kept);

// Figures of largest(): P(largest cluster >= run), then P(largest < run),
// each summed on its own side (neither is 1 minus the other).
constexpr int kLargestFigures = 2;

// The largest cluster of a set under the region null: its longest run of
// drawn items, each close to the next (in items: 1 for a set with no close
// neighbours, 0 for an empty one), the same run the resampler counts in
// close pairs. Into `result` (kLargestFigures) the chance that a random
// set holds a run of at least `run` items and the chance that it does not,
// by the programme of run() with the run ending at the last item drawn in
// place of the pair count, kept below `run`: a state's chance goes into
// the first figure the moment its run reaches `run` (every partial draw of
// nonzero chance completes with chance 1, so no state need carry on). The
// two must sum to 1 (status inexact otherwise, with the sum in `mass`).
// `poll` as for run(). Throws std::bad_alloc when its vectors can't be had.
Outcome largest(const Layout& layout, int run, double* result, bool (*poll)(void*),
                void* context);

// The work largest() would do, in state updates: as work(), `run` figures a
// state in place of the counts kept.
double largest_work(const Layout& layout, int run);

// work() or largest_work() of `sets` sets on one layout (its `target`
// unused): set s's counts are targets[s * regions ...], and it asks for
// the pair count's work with kept[s] counts when runs[s] is 0, else the
// largest cluster's with runs[s]. The regions' spans are had once for all.
void work_many(const Layout& layout, const int* targets, int sets, const int* kept,
               const int* runs, double* work);

// One programme of run_many(): the set's count in each region (`target`,
// one a region of the shared layout), and either the pair count's
// distribution (`run` 0: `kept` counts at tilt `scale`, kept +
// kLumpFigures figures into `result`) or the largest cluster's tails
// (`run` >= 1: kLargestFigures figures). `outcome` says how it ended; its
// status is out_of_memory, bytes 0, when its vectors could not be had.
struct Job {
  const int* target;
  int kept;
  double scale;
  int run;
  double* result;
  Outcome outcome;
};

// Runs `count` programmes over one population and region assignment
// (`layout`, whose `target` is not read: each job gives its own, checked
// by the caller) on `threads` threads, the caller's among them, each
// programme on one thread from start to end, so that every result is the
// same whatever the thread count. The regions' spans are found once for
// all of them. A pair count or largest cluster (run 2 or more) whose
// regions with items are each one stretch of the population joins tables
// had once for the batch (region_tables.h), its figures run()'s or
// largest()'s to rounding (a largest cluster only where its share of the
// tables' work is below its walk's, which the batch's sets decide, not
// the threads); the others are what run() and largest() give alone. `poll` is called on the
// caller's thread only, every few milliseconds, and stops every programme
// by returning true (jobs not finished then end interrupted). Throws
// nothing; every thread is joined before it returns.
void run_many(const Layout& layout, Job* jobs, int count, int threads, bool (*poll)(void*),
              void* context);

// Replicates first..first + count - 1 (1-based) of `seed`: replicate r
// draws from the r-th stream of the seed (stream 0 being the seed's own),
// region g its target of the region's items (in population order) from
// that stream's g-th substream (g counted from 1), by the draw rule of
// draws.h. Into counts[r - first] each replicate's close-pair count, and
// into longest[r - first] (when not null) its longest run of close
// neighbours, in close pairs. `threads` share the replicates in
// contiguous ranges, each from its own stream, so the figures are the same
// at any thread count. Returns the replicates run: `count`, or fewer when
// `poll` (called on the calling thread only; may be null) asked to stop.
// Throws std::bad_alloc when its scratch can't be had.
int64_t resample(const Layout& layout, int32_t seed, int64_t first, int64_t count,
                 int32_t* counts, int32_t* longest, int threads, bool (*poll)(void*),
                 void* context);

}  // namespace region
}  // namespace quorvel

#endif
