// One job of the scan's nested null: replicates first..first + count - 1,
// each from its own L'Ecuyer-CMRG stream (the r-th after the seed's state,
// as parallel::nextRNGStream() applied r times gives it), each stratum from
// the stream itself (the population null) or from the stream's g-th
// substream (group g, the group null). A stratum's draw is as long as the
// largest size any profile takes from it; its prefix counts give every
// smaller size, and they go into the profiles' frequency tables. The
// scratch is one block the caller allocates and frees (nothing here
// allocates), so the caller can release it however the run ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lecuyer.h"
#include "prefix_counts.h"
#include "profile_tables.h"

namespace quorvel {
namespace engine {

// Every index of the plan is 0-based, items in population order. An item's
// `last` is the index of its last close successor: items i + 1..last[i] are
// close to item i, and last[i] == i when none is, as the exact routines take
// it. Stratum s holds items stratum_first[s]..stratum_first[s] +
// stratum_size[s] - 1; the job's scratch and the prefix counts hold `last`
// stratum-local, less the stratum's first index (a close successor shares
// its item's group, so it never leaves the stratum).
struct ScanNullPlan {
  int32_t population;             // N, the items in population order
  const int32_t* last;            // N entries: each item's last close successor
  int32_t strata;
  const int32_t* stratum_size;    // items of the stratum
  const int32_t* stratum_first;   // the index of its first item
  const int32_t* stratum_substream;  // 0: the stream itself; g: substream g
  const int32_t* stratum_draws;   // items drawn, at most its size
  ProfileMap map;
  int32_t bins;                   // entries of the frequency tables
};

// Where each part of the scratch lives in the caller's block.
struct JobScratch {
  LecuyerJump* jumps;  // per stratum: to its substream
  int32_t* last;       // per item: its last close successor, stratum-local
  uint64_t* bitmap;
  int32_t* items;
  int32_t* counts;
  PrefixScratch prefix;
  ProfileScratch profile;
};

// Bytes of scratch a job of this plan needs (replicates do not matter).
std::size_t job_scratch_bytes(const ScanNullPlan& plan);

// Lays the scratch out in `block` (job_scratch_bytes() zeroed bytes,
// aligned for any type) and fills what does not change between
// replicates.
JobScratch prepare_job(const ScanNullPlan& plan, void* block);

// The stream of replicate `replicate` (1-based) of a seed.
LecuyerState replicate_stream(int32_t seed, uint64_t replicate);

// Asked every few milliseconds of work; true stops the run.
struct StopCheck {
  bool (*requested)(void* context);
  void* context;
};

// Runs `count` replicates from `stream`, the first one's, leaving in it the
// stream of the replicate after the last one run, and adds their nonzero
// counts to `frequencies`. Returns the replicates run: `count`, or fewer
// when `stop` asked to stop.
int64_t run_job_replicates(const ScanNullPlan& plan, JobScratch& scratch,
                           LecuyerState& stream, int64_t count, double* frequencies,
                           StopCheck stop);

// Ends a job that ran `replicates` in all: the profiles' zero counts.
void finish_job(const ScanNullPlan& plan, const JobScratch& scratch, double replicates,
                double* frequencies);

}  // namespace engine
}  // namespace quorvel
