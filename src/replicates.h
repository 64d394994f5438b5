// The replicate procedure, written once and run by both resamplers with
// their own source of draws.
//
// One replicate draws k distinct item numbers by rejection, orders them and
// counts the neighbouring pairs that share a group and lie closer than the
// gap limit. Every generator call is made in the same order as a plain
// "scan the accepted items, then qsort" procedure would make it, and a draw
// is accepted exactly when it is new in the replicate, so the counts and the
// generator's stream are the same; only the bookkeeping around the draws is
// faster (scratch_plan.h, bitset.h, ordering.h). A sample held in a bitset
// is read off it in order, its pairs counted on the way; any other sample is
// sorted.
#ifndef QUORVEL_REPLICATES_H
#define QUORVEL_REPLICATES_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "bitset.h"
#include "draw_sources.h"
#include "host.h"
#include "ordering.h"
#include "resample_request.h"
#include "scratch_plan.h"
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
ResampleEnd resample_replicates(const ResampleRequest& request, const ScratchPlan& plan,
                                const CallMemory& memory, Source& source_out,
                                InterruptPoll& poll_out) {
  // Local copies: the sample and bitset stores cannot alias them, so the
  // generator's cursors and the countdown stay in registers.
  Source source = source_out;
  InterruptPoll poll = poll_out;
  struct HandBack {
    Source& source_out;
    const Source& source;
    InterruptPoll& poll_out;
    const InterruptPoll& poll;
    ResampleEnd operator()(ResampleEnd outcome) const {
      source_out = source;
      poll_out = poll;
      return outcome;
    }
  } hand_back{source_out, source, poll_out, poll};
  const int32_t k = request.sample_size;
  const int32_t* const group = request.population.group;
  const int32_t* const start = request.population.start;
  const int32_t* const end = request.population.end;
  for (int32_t r = 0; r < request.replicates; ++r) {
    if (poll.stop()) return hand_back(ResampleEnd::interrupted);
    if (plan.use_bitset && plan.summary_words == 0) {
      for (int32_t filled = 0; filled < k;) {
        if (poll.stop()) return hand_back(ResampleEnd::interrupted);
        filled += insert_bit(memory.bitset, source.next());
      }
      request.counts[r] = read_off_and_count(memory.bitset, plan.bitset_words,
                                             request.population, request.gap_limit);
      continue;
    }
    if (plan.use_bitset) {
      for (int32_t filled = 0; filled < k;) {
        if (poll.stop()) return hand_back(ResampleEnd::interrupted);
        filled += insert_summarised(memory.bitset, memory.summary, source.next());
      }
      request.counts[r] =
          read_off_summarised_and_count(memory.bitset, memory.summary, plan.summary_words,
                                        request.population, request.gap_limit);
      continue;
    }
    // Without a bitset duplicates are rare, so no structure tells a draw
    // from a duplicate: the sample is drawn whole, sorted, and rid of its
    // repeats; if c distinct items are left, exactly k - c more are drawn
    // and the lot sorted again, until k are distinct. This keeps the
    // rejection procedure's sample and makes its calls: after any prefix of
    // the stream holding c < k distinct values, at least k - c more draws
    // are needed (each adds at most one new value), so a round never goes
    // past the first prefix that holds k; and when a round ends with k
    // distinct, its prefix is that one, whose distinct values are exactly
    // the items rejection accepts. A repeat within a round and one of an
    // earlier round's item are dropped alike.
    int32_t* const sample = memory.sample;
    const std::size_t size = plan.sample_size;
    if (size == 0) {
      request.counts[r] = 0;  // an empty sample has no pairs
      continue;
    }
    // The first round counts its items into buckets as it draws them: the
    // generator's chain of dependent steps leaves room for that work.
    std::memset(memory.bucket_starts, 0, 4 * plan.bucket_count);
    for (std::size_t i = 0; i < size; ++i) {
      if (poll.stop()) return hand_back(ResampleEnd::interrupted);
      const int32_t item = source.next();
      // A population this much larger than the sample rarely sits in
      // cache: start fetching what the count will read.
      __builtin_prefetch(group + item);
      __builtin_prefetch(start + item);
      __builtin_prefetch(end + item);
      ++memory.bucket_starts[bucket_of(item, plan.bucket_count, plan.bucket_shift)];
      sample[i] = item;
    }
    bucket_sort_counted(sample, size, plan.bucket_count, plan.bucket_shift, memory.sort_buffer,
                        memory.bucket_starts);
    for (std::size_t distinct = drop_repeats(sample, size); distinct < size;) {
      for (std::size_t i = distinct; i < size; ++i) {
        if (poll.stop()) return hand_back(ResampleEnd::interrupted);
        const int32_t item = source.next();
        __builtin_prefetch(group + item);
        __builtin_prefetch(start + item);
        __builtin_prefetch(end + item);
        sample[i] = item;
      }
      bucket_sort(sample, size, plan.bucket_count, plan.bucket_shift, memory.sort_buffer,
                  memory.bucket_starts);
      distinct = drop_repeats(sample, size);
    }
    request.counts[r] = count_close_pairs(sample, k, request.population, request.gap_limit);
  }
  return hand_back(ResampleEnd::finished);
}

// Takes the call's memory in one block, runs the replicates and releases
// it. The host's allocator may jump out instead of returning (R's does), and
// a jump runs no destructor: so the block is the only thing obtained, it is
// obtained before the source starts, and nothing alive in these frames has a
// destructor.
template <class Source>
ResampleEnd resample_with(const Host& host, const ResampleRequest& request, Source& source) {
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
  const ResampleEnd outcome = resample_replicates(request, plan, memory, source, poll);
  source.finish();
  host.release(block);
  return outcome;
}

}  // namespace detail
}  // namespace quorvel

#endif
