// The replicates of one job of the scan's nested null; see scan_job.h.
#include "scan_job.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "draws.h"

namespace quorvel {
namespace engine {

namespace {

// Work between two checks for a stop: some 65,000 items drawn, a few
// milliseconds at most.
constexpr int64_t kWorkPerCheck = int64_t{1} << 16;

// Rounds up to a multiple of 16, so 20 becomes 32 and 0 stays 0. Each array then starts at a
// multiple of 16 from the block's start, enough for the doubles and 64-bit words.
std::size_t aligned(std::size_t bytes) { return (bytes + 15) / 16 * 16; }

// Byte offsets of the arrays within one job's block, and the block's total size.
struct Layout {
  std::size_t jumps, last, bitmap, items, counts, longest, rank, sorted, sorted_last, before,
      after, run_of, run_size, runs_of_size, sum, touched, nonzero, profile_longest, total;
};

// Both job_scratch_bytes() and prepare_job() go through this function, so the size asked for and
// the pointers handed out agree. Strata are worked one after another in the same arrays, which are
// therefore sized for the largest stratum and the deepest draw, not for the sum over strata.
Layout layout_of(const ScanNullPlan& plan) {
  std::size_t largest = 0;
  std::size_t deepest_draw = 0;
  for (int32_t s = 0; s < plan.strata; ++s) {
    largest = std::max(largest, static_cast<std::size_t>(plan.stratum_size[s]));
    deepest_draw = std::max(deepest_draw, static_cast<std::size_t>(plan.stratum_draws[s]));
  }
  const std::size_t strata = static_cast<std::size_t>(plan.strata);
  const std::size_t profiles = static_cast<std::size_t>(plan.map.profiles);
  Layout at{};
  std::size_t end = 0;
  auto place = [&end](std::size_t bytes) {
    const std::size_t start = end;
    end += aligned(bytes);
    return start;
  };
  at.jumps = place(strata * sizeof(LecuyerJump));
  at.last = place(static_cast<std::size_t>(plan.population) * sizeof(int32_t));
  at.bitmap = place(bitmap_words(largest) * sizeof(uint64_t));
  at.items = place(deepest_draw * sizeof(int32_t));
  at.counts = place(deepest_draw * sizeof(int32_t));
  // The longest runs' scratch only when the plan asks for them.
  const std::size_t runs = plan.longest_runs != 0 ? 1 : 0;
  // With `runs` 0 this takes no bytes and shares its offset with the next array, which is why
  // prepare_job() leaves the pointer null in that case.
  at.longest = place(runs * deepest_draw * sizeof(int32_t));
  at.rank = place(largest * sizeof(int32_t));
  at.sorted = place(deepest_draw * sizeof(int32_t));
  at.sorted_last = place(deepest_draw * sizeof(int32_t));
  at.before = place(deepest_draw * sizeof(int32_t));
  at.after = place(deepest_draw * sizeof(int32_t));
  at.run_of = place(runs * deepest_draw * sizeof(int32_t));
  at.run_size = place(runs * 2 * deepest_draw * sizeof(int32_t));
  at.runs_of_size = place(runs * (deepest_draw + 1) * sizeof(int32_t));
  at.sum = place(profiles * sizeof(int32_t));
  at.touched = place(profiles * sizeof(int32_t));
  at.nonzero = place(profiles * sizeof(double));
  at.profile_longest = place(runs * profiles * sizeof(int32_t));
  at.total = end;
  return at;
}

template <class T>
T* at_offset(void* block, std::size_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(block) + offset);
}

}  // namespace

std::size_t job_scratch_bytes(const ScanNullPlan& plan) { return layout_of(plan).total; }

// Writes only `last` and `jumps`. The zero start that the profile scratch needs must already be in
// the block.
JobScratch prepare_job(const ScanNullPlan& plan, void* block) {
  const Layout at = layout_of(plan);
  JobScratch scratch{};
  scratch.jumps = at_offset<LecuyerJump>(block, at.jumps);
  scratch.last = at_offset<int32_t>(block, at.last);
  scratch.bitmap = at_offset<uint64_t>(block, at.bitmap);
  scratch.items = at_offset<int32_t>(block, at.items);
  scratch.counts = at_offset<int32_t>(block, at.counts);
  scratch.prefix = {at_offset<int32_t>(block, at.rank), at_offset<int32_t>(block, at.sorted),
                    at_offset<int32_t>(block, at.sorted_last),
                    at_offset<int32_t>(block, at.before), at_offset<int32_t>(block, at.after)};
  scratch.profile = {at_offset<int32_t>(block, at.sum), at_offset<int32_t>(block, at.touched),
                     at_offset<double>(block, at.nonzero), 0, nullptr};
  if (plan.longest_runs != 0) {
    scratch.longest = at_offset<int32_t>(block, at.longest);
    scratch.runs = {at_offset<int32_t>(block, at.run_of), at_offset<int32_t>(block, at.run_size),
                    at_offset<int32_t>(block, at.runs_of_size)};
    scratch.profile.longest = at_offset<int32_t>(block, at.profile_longest);
  }
  for (int32_t s = 0; s < plan.strata; ++s) {
    const int32_t first = plan.stratum_first[s];
    for (int32_t i = 0; i < plan.stratum_size[s]; ++i) {
      // Successors become positions within the stratum: with first = 100, a successor at 104 is
      // stored as 4. The kernels are given the stratum's own part of the array and number its
      // items from 0.
      scratch.last[first + i] = plan.last[first + i] - first;
    }
    // Raised to its power once here, so that a replicate pays only one apply() per stratum.
    scratch.jumps[s] = jump_power(substream_jump(),
                                  static_cast<uint64_t>(plan.stratum_substream[s]));
  }
  return scratch;
}

// Reaches the replicate's stream in one combined jump from the seed, without passing through the
// streams before it one at a time.
LecuyerState replicate_stream(int32_t seed, uint64_t replicate) {
  return apply(jump_power(stream_jump(), replicate), seeded_state(seed));
}

// Returns how many replicates were completed, fewer than `count` only when stopped, and leaves
// `stream` at the replicate that would come next.
int64_t run_job_replicates(const ScanNullPlan& plan, JobScratch& scratch,
                           LecuyerState& stream, int64_t count, double* frequencies,
                           StopCheck stop) {
  // The longest runs' tables, when the plan asks, follow the counts'.
  double* runs = plan.longest_runs != 0 ? frequencies + plan.bins : nullptr;
  int64_t work = 0;
  for (int64_t r = 0; r < count; ++r) {
    // The look comes between replicates, so a stop never leaves one half added. Since `work`
    // starts at 0, the first replicate of a call runs without a check.
    if (work >= kWorkPerCheck) {
      work = 0;
      if (stop.requested != nullptr && stop.requested(stop.context)) return r;
    }
    for (int32_t s = 0; s < plan.strata; ++s) {
      const uint32_t size = static_cast<uint32_t>(plan.stratum_size[s]);
      const uint32_t draws = static_cast<uint32_t>(plan.stratum_draws[s]);
      // The draw consumes this local state, not `stream`, which has to stay at the replicate's
      // start for the strata that follow.
      LecuyerState state =
          plan.stratum_substream[s] == 0 ? stream : apply(scratch.jumps[s], stream);
      draw_distinct(state, size, draws, scratch.items, scratch.bitmap);
      const int32_t* stratum_last = scratch.last + plan.stratum_first[s];
      if (runs != nullptr) {
        prefix_counts(scratch.items, draws, scratch.bitmap, size, stratum_last, scratch.prefix,
                      scratch.runs, scratch.counts, scratch.longest);
      } else {
        prefix_counts(scratch.items, draws, scratch.bitmap, size, stratum_last, scratch.prefix,
                      scratch.counts);
      }
      // The strata share one bitmap, so this draw's marks are removed before the next draw, while
      // `items` still lists them.
      clear_drawn(scratch.items, draws, scratch.bitmap);
      add_stratum(plan.map, s, scratch.counts, scratch.profile,
                  runs != nullptr ? scratch.longest : nullptr);
      // The 16 stands for a stratum's fixed cost, so small draws also move towards a check. One
      // stratum drawing 48 items adds 64 a replicate, which gives a check every 1024 replicates.
      work += draws + 16;
    }
    end_replicate(plan.map, scratch.profile, frequencies, runs);
    // One whole stream jump, however many numbers the draws used. This is what lets a chunk start
    // at any replicate and still draw the same items.
    stream = apply(stream_jump(), stream);
  }
  return count;
}

void finish_job(const ScanNullPlan& plan, const JobScratch& scratch, double replicates,
                double* frequencies) {
  end_job(plan.map, scratch.profile, replicates, frequencies);
}

namespace {

// Threads' parts of the block start on cache lines of their own.
constexpr std::size_t kLine = 64;
std::size_t line_aligned(std::size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; }

// A thread's share of the block: its scratch, then its table.
std::size_t slot_bytes(const ScanNullPlan& plan) {
  // The constructor places the table with the same aligned() expression, and the two must stay
  // equal.
  return line_aligned(aligned(job_scratch_bytes(plan)) +
                      static_cast<std::size_t>(table_entries(plan)) * sizeof(double));
}

// Relaxed order is enough because the flag carries no data with it; stop() joins the threads
// before anything relies on their having ended.
bool flag_set(void* flag) {
  return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed);
}

// How long the calling thread waits for the workers between two checks for
// a stop, once no chunk is left for it.
constexpr std::chrono::milliseconds kWait{20};

}  // namespace

std::size_t ThreadedJob::bytes(const ScanNullPlan& plan, int threads) {
  const auto n = static_cast<std::size_t>(std::max(threads, 1));
  // Room to move the block's start onto a cache line.
  return kLine + line_aligned(n * sizeof(Slot)) + n * slot_bytes(plan);
}

ThreadedJob::ThreadedJob(const ScanNullPlan& plan, void* block, int threads,
                         const LecuyerState& stream, int64_t count, int64_t chunk) noexcept
    : plan_(plan), stream_(stream), count_(count), chunk_(std::max<int64_t>(chunk, 1)) {
  // Rounds up: 1000 replicates in chunks of 300 make 4 chunks, the last of 100.
  chunks_ = (count_ + chunk_ - 1) / chunk_;
  // No more threads than chunks, but at least one, so slot 0 exists even when `count` is 0.
  threads = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(threads, chunks_)));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  // Moves the start by at most 63 bytes, which the extra kLine in bytes() covers.
  char* base = static_cast<char*>(block) + (line_aligned(start) - start);
  slots_ = reinterpret_cast<Slot*>(base);
  char* at = base + line_aligned(static_cast<std::size_t>(threads) * sizeof(Slot));
  for (int t = 0; t < threads; ++t) {
    // Every slot is filled before the first thread starts. Slot 0 belongs to the calling thread,
    // slots 1 and up to the workers.
    slots_[t].scratch = prepare_job(plan_, at);
    slots_[t].table = reinterpret_cast<double*>(at + aligned(job_scratch_bytes(plan_)));
    slots_[t].replicates = 0;
    at += slot_bytes(plan_);
  }
  if (threads == 1) return;
  workers_ = new (std::nothrow) std::thread[static_cast<std::size_t>(threads - 1)];
  // Without workers the job still completes, as advance() runs chunks on the calling thread.
  if (workers_ == nullptr) return;
  for (int t = 1; t < threads; ++t) {
    try {
      workers_[t - 1] = std::thread(&ThreadedJob::work, this, t);
    } catch (const std::system_error&) {
      break;  // the system has no more threads for us: the rest run the job
    }
    // Raised only once the thread exists, so stop() looks at no entry beyond those started.
    ++started_;
  }
}

ThreadedJob::~ThreadedJob() {
  // Joined first, because destroying a std::thread that is still joinable ends the program.
  stop();
  delete[] workers_;
}

void ThreadedJob::stop() noexcept {
  stop_flag_.store(true, std::memory_order_relaxed);
  for (int t = 0; t < started_; ++t) {
    // The test lets stop() run again, as it does when the destructor follows a stopped advance().
    if (workers_[t].joinable()) workers_[t].join();
  }
}

// The chunk's stream is found from its index alone, so the draws don't depend on which thread
// takes it: with chunks of 300, chunk 2 starts 600 jumps after stream_. When cut short it returns
// false and its replicates go uncounted, although those completed are already in the slot's table.
bool ThreadedJob::run_chunk(Slot& slot, int64_t c, StopCheck stop) {
  const int64_t start = c * chunk_;
  const int64_t want = std::min(chunk_, count_ - start);
  LecuyerState stream =
      apply(jump_power(stream_jump(), static_cast<uint64_t>(start)), stream_);
  const int64_t ran =
      run_job_replicates(plan_, slot.scratch, stream, want, slot.table, stop);
  if (ran < want) return false;
  slot.replicates += ran;
  // Pairs with the acquire load in advance(): a caller that sees this count also sees the table
  // entries behind it.
  done_.fetch_add(ran, std::memory_order_release);
  return true;
}

void ThreadedJob::work(int t) noexcept {
  const StopCheck stop = {flag_set, &stop_flag_};
  while (!stop_flag_.load(std::memory_order_relaxed)) {
    // The atomic increment gives each chunk to one thread only; workers and the calling thread
    // draw on the same counter.
    const int64_t c = next_chunk_.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks_) break;
    if (!run_chunk(slots_[t], c, stop)) break;
    // The lock orders the count's update before the calling thread's wait.
    { std::lock_guard<std::mutex> hold(mutex_); }
    // Without the lock above, the update could fall between the waiter's test and its sleep, and
    // this notice would be missed until kWait ran out.
    progressed_.notify_one();
  }
}

// Returns the replicates all threads have finished since the last call. A 0 can mean finished,
// stopped, or merely a wait in which no chunk ended. The caller's `stop` is polled on the calling
// thread alone; workers watch stop_flag_.
int64_t ThreadedJob::advance(StopCheck stop) noexcept {
  if (stopped_ || reported_ == count_) return 0;
  const int64_t c = next_chunk_.fetch_add(1, std::memory_order_relaxed);
  if (c < chunks_) {
    if (!run_chunk(slots_[0], c, stop)) {
      stopped_ = true;
      this->stop();
      return 0;
    }
  } else {
    std::unique_lock<std::mutex> hold(mutex_);
    // The wait is bounded so that the caller's stop is still polled while long chunks run.
    progressed_.wait_for(hold, kWait, [this] {
      return done_.load(std::memory_order_acquire) != reported_;
    });
    // Released before any stop: stop() joins the workers, and a worker finishing a chunk needs
    // this mutex, so holding it would deadlock.
    hold.unlock();
    if (stop.requested != nullptr && stop.requested(stop.context)) {
      stopped_ = true;
      this->stop();
      return 0;
    }
  }
  const int64_t done = done_.load(std::memory_order_acquire);
  const int64_t step = done - reported_;
  reported_ = done;
  return step;
}

// For use once, after all replicates are done: finish_job() adds the zeros into the slot's own
// table, and a second call would add them again.
void ThreadedJob::add_tables(double* frequencies) const {
  for (int t = 0; t < threads(); ++t) {
    const Slot& slot = slots_[t];
    // Each slot's zeros come from its own replicates, since its `nonzero` figures cover only the
    // chunks it ran.
    finish_job(plan_, slot.scratch, static_cast<double>(slot.replicates), slot.table);
    for (int64_t i = 0; i < table_entries(plan_); ++i) frequencies[i] += slot.table[i];
  }
}

}  // namespace engine
}  // namespace quorvel
