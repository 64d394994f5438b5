// One job of the scan's nested null: replicates first..first + count - 1,
// each from its own L'Ecuyer-CMRG stream (the r-th after the seed's state,
// as parallel::nextRNGStream() applied r times gives it), each stratum from
// the stream itself (the population null) or from the stream's g-th
// substream (group g, the group null). A stratum's draw is as long as the
// largest size any profile takes from it; its prefix counts give every
// smaller size, and they go into the profiles' frequency tables, and when
// the plan asks, so do the longest runs of close neighbours. The
// scratch is one block the caller allocates and frees (nothing here
// allocates), so the caller can release it however the run ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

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
  int32_t longest_runs;           // 1: the longest runs' tables follow the counts'
};

// Entries of a job's tables: the counts' `bins`, and as many again for
// the longest runs when the plan asks for them (profile p's table of
// longest runs, in close pairs, at bins + offset[p]; its runs of 0 and 1
// pair are left for the reader, see profile_tables.h).
inline int64_t table_entries(const ScanNullPlan& plan) {
  return int64_t{plan.bins} * (plan.longest_runs != 0 ? 2 : 1);
}

// Where each part of the scratch lives in the caller's block.
struct JobScratch {
  LecuyerJump* jumps;  // per stratum: to its substream
  int32_t* last;       // per item: its last close successor, stratum-local
  uint64_t* bitmap;
  int32_t* items;
  int32_t* counts;
  int32_t* longest;    // per prefix of a draw, when the plan asks
  PrefixScratch prefix;
  RunScratch runs;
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
// counts to `frequencies` (table_entries() of them). Returns the replicates run: `count`, or fewer
// when `stop` asked to stop.
int64_t run_job_replicates(const ScanNullPlan& plan, JobScratch& scratch,
                           LecuyerState& stream, int64_t count, double* frequencies,
                           StopCheck stop);

// Ends a job that ran `replicates` in all: the profiles' zero counts.
void finish_job(const ScanNullPlan& plan, const JobScratch& scratch, double replicates,
                double* frequencies);

// A job's replicates on several threads: the calling thread and
// `threads - 1` workers take chunks of `chunk` replicates in turn, each
// thread with its own scratch and frequency tables. Replicate r's counts
// come from its own stream whichever thread runs it, and every table entry
// is a whole number of replicates (below 2^53, so exact as a double), so
// the tables added up in thread order are the same whatever the number of
// threads and whichever thread ran which chunk. Only the calling thread
// asks `stop`, so a stop check that needs R runs where R is; the workers
// see its answer through a flag. Nothing here allocates but the worker
// threads themselves (the scratch is the caller's block) and nothing
// throws: a thread the system refuses leaves the job to fewer threads.
class ThreadedJob {
 public:
  // Bytes of scratch `threads` threads need: job_scratch_bytes() and
  // tables (table_entries()) each.
  static std::size_t bytes(const ScanNullPlan& plan, int threads);

  // `block`: bytes(plan, threads) zeroed bytes aligned for any type, kept
  // until the job is destroyed. `stream`: the job's first replicate's.
  // Starts the workers.
  ThreadedJob(const ScanNullPlan& plan, void* block, int threads, const LecuyerState& stream,
              int64_t count, int64_t chunk) noexcept;
  // Stops the workers and joins them.
  ~ThreadedJob();
  ThreadedJob(const ThreadedJob&) = delete;
  ThreadedJob& operator=(const ThreadedJob&) = delete;

  // On the calling thread: runs a chunk, or when none is left waits for the
  // workers' (a few milliseconds at a time), asking `stop` every few
  // milliseconds. Returns the replicates finished, by any thread, since the
  // last call.
  int64_t advance(StopCheck stop) noexcept;
  bool finished() const { return !stopped_ && reported_ == count_; }
  bool stopped() const { return stopped_; }
  // Threads running the job, the calling one included.
  int threads() const { return started_ + 1; }

  // Tells the workers to stop and joins them; a second call does nothing.
  void stop() noexcept;

  // Once finished(): every thread's tables with their zero counts, added
  // to `frequencies` thread by thread.
  void add_tables(double* frequencies) const;

 private:
  // A cache line or more each: a thread writes its slot's counters on every
  // profile it touches, and would slow its neighbours' down otherwise.
  struct alignas(64) Slot {
    JobScratch scratch;
    double* table;
    int64_t replicates;
  };
  // Runs chunk `c` into `slot`; false when `stop` stopped it.
  bool run_chunk(Slot& slot, int64_t c, StopCheck stop);
  void work(int t) noexcept;

  const ScanNullPlan& plan_;
  LecuyerState stream_;
  int64_t count_, chunk_, chunks_;
  Slot* slots_ = nullptr;
  std::thread* workers_ = nullptr;
  int started_ = 0;
  std::atomic<int64_t> next_chunk_{0};
  std::atomic<int64_t> done_{0};
  std::atomic<bool> stop_flag_{false};
  std::mutex mutex_;
  std::condition_variable progressed_;
  int64_t reported_ = 0;
  bool stopped_ = false;
};

}  // namespace engine
}  // namespace quorvel
