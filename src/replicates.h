// The replicate procedure, written once and run by both resamplers with
// their own source of draws.
//
// One replicate draws k distinct item numbers by rejection, orders them and
// counts the neighbouring pairs that share a group and lie closer than the
// gap limit. Every generator call is made in the same order as a plain
// "scan the accepted items, then qsort" procedure would make it, and a draw
// is accepted exactly when it is new in the replicate, so the counts and the
// generator's stream are the same; only the bookkeeping around the draws is
// faster (membership.h, ordering.h). A sample held in a bitset is read off
// it in order, its pairs counted on the way; only a sample held in a hash
// set is sorted.
#ifndef QUORVEL_REPLICATES_H
#define QUORVEL_REPLICATES_H

#include <cstdint>
#include <type_traits>

#include "draw_sources.h"
#include "host.h"
#include "membership.h"
#include "ordering.h"
#include "resample.h"
#include "statistic.h"

namespace quorvel {
namespace detail {

// Draws between two looks at the host's interrupt flag: a few milliseconds
// of work for either source, and a look costs about a microsecond.
constexpr int32_t kDrawsPerPoll = 1 << 20;

// Counts work down to the next look at the host's interrupt flag.
class InterruptPoll {
 public:
  explicit InterruptPoll(const Host& host) : ask_(host.interrupt_requested) {}
  // Charged once per draw and once per replicate; true when the call must
  // stop.
  bool stop() {
    if (--left_ > 0) return false;
    left_ = kDrawsPerPoll;
    return ask_ != nullptr && ask_();
  }

 private:
  bool (*ask_)();
  int32_t left_ = kDrawsPerPoll;
};

// `source.next()` returns one draw; it is called exactly k plus the number
// of duplicates met times per replicate.
template <class Source>
Outcome run_replicates(const ResampleRequest& request, const ScratchPlan& plan,
                       const CallMemory& memory, Source& source_out, InterruptPoll& poll_out) {
  // Local copies: the sample and bitset stores cannot alias them, so the
  // generator's cursors and the countdown stay in registers.
  Source source = source_out;
  InterruptPoll poll = poll_out;
  struct HandBack {
    Source& source_out;
    const Source& source;
    InterruptPoll& poll_out;
    const InterruptPoll& poll;
    Outcome operator()(Outcome outcome) const {
      source_out = source;
      poll_out = poll;
      return outcome;
    }
  } hand_back{source_out, source, poll_out, poll};
  const int32_t k = request.sample_size;
  for (int32_t r = 0; r < request.replicates; ++r) {
    if (poll.stop()) return hand_back(Outcome::interrupted);
    if (plan.use_bitset && plan.summary_words == 0) {
      for (int32_t filled = 0; filled < k;) {
        if (poll.stop()) return hand_back(Outcome::interrupted);
        filled += insert_bit(memory.bitset, source.next());
      }
      request.counts[r] = read_off_and_count(memory.bitset, plan.bitset_words,
                                             request.population, request.gap_limit);
      continue;
    }
    if (plan.use_bitset) {
      for (int32_t filled = 0; filled < k;) {
        if (poll.stop()) return hand_back(Outcome::interrupted);
        filled += insert_summarised(memory.bitset, memory.summary, source.next());
      }
      request.counts[r] =
          read_off_summarised_and_count(memory.bitset, memory.summary, plan.summary_words,
                                        request.population, request.gap_limit);
      continue;
    }
    int32_t* const sample = memory.sample;
    if (k > 0) {
      for (int32_t filled = 0; filled < k;) {
        if (poll.stop()) return hand_back(Outcome::interrupted);
        const int32_t item = source.next();
        if (insert_hashed(memory.hash_table, plan.hash_slots, plan.hash_shift, item)) {
          // A population this much larger than the sample rarely sits in
          // cache: start fetching what the count will read.
          __builtin_prefetch(request.population.group + item);
          __builtin_prefetch(request.population.start + item);
          __builtin_prefetch(request.population.end + item);
          sample[filled++] = item;
        }
      }
      clear_hashed(memory.hash_table, plan.hash_slots);
    }
    if (k > 1) {
      bucket_sort(sample, static_cast<std::size_t>(k), plan.bucket_count, plan.bucket_shift,
                  memory.sort_buffer, memory.bucket_starts);
    }
    request.counts[r] = count_close_pairs(sample, k, request.population, request.gap_limit);
  }
  return hand_back(Outcome::finished);
}

// Takes the call's memory in one block, runs the replicates and releases
// it. The host's allocator may jump out instead of returning (R's does), and
// a jump runs no destructor: so the block is the only thing obtained, it is
// obtained before the source starts, and nothing alive in these frames has a
// destructor.
template <class Source>
Outcome resample_with(const Host& host, const ResampleRequest& request, Source& source) {
  static_assert(std::is_trivially_destructible<Source>::value &&
                    std::is_trivially_destructible<ScratchPlan>::value &&
                    std::is_trivially_destructible<CallMemory>::value &&
                    std::is_trivially_destructible<InterruptPoll>::value &&
                    std::is_trivially_destructible<ResampleRequest>::value,
                "a long jump out of the host's allocator would skip a destructor");
  const bool due = draws_due(request.sample_size, request.replicates);
  const ScratchPlan plan = plan_scratch(due ? request.sample_size : 0, source.max_item());
  void* const block = host.allocate(call_memory_words(plan), 8);
  const CallMemory memory = carve_call_memory(block, plan);
  InterruptPoll poll(host);
  source.begin(memory.draw_cell);
  const Outcome outcome = run_replicates(request, plan, memory, source, poll);
  source.finish();
  host.release(block);
  return outcome;
}

}  // namespace detail
}  // namespace quorvel

#endif
