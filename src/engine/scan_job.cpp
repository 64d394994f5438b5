// The replicates of one job of the scan's nested null; see scan_job.h.
#include "scan_job.h"

#include <algorithm>

#include "draws.h"

namespace quorvel {
namespace engine {

namespace {

// Work between two checks for a stop: some 65,000 items drawn, a few
// milliseconds at most.
constexpr int64_t kWorkPerCheck = int64_t{1} << 16;

std::size_t aligned(std::size_t bytes) { return (bytes + 15) / 16 * 16; }

struct Layout {
  std::size_t jumps, last, bitmap, items, counts, rank, sorted, sorted_last, before, after, sum,
      touched, nonzero, total;
};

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
  at.rank = place(largest * sizeof(int32_t));
  at.sorted = place(deepest_draw * sizeof(int32_t));
  at.sorted_last = place(deepest_draw * sizeof(int32_t));
  at.before = place(deepest_draw * sizeof(int32_t));
  at.after = place(deepest_draw * sizeof(int32_t));
  at.sum = place(profiles * sizeof(int32_t));
  at.touched = place(profiles * sizeof(int32_t));
  at.nonzero = place(profiles * sizeof(double));
  at.total = end;
  return at;
}

template <class T>
T* at_offset(void* block, std::size_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(block) + offset);
}

}  // namespace

std::size_t job_scratch_bytes(const ScanNullPlan& plan) { return layout_of(plan).total; }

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
                     at_offset<double>(block, at.nonzero), 0};
  for (int32_t s = 0; s < plan.strata; ++s) {
    const int32_t first = plan.stratum_first[s];
    for (int32_t i = 0; i < plan.stratum_size[s]; ++i) {
      scratch.last[first + i] = plan.last[first + i] - first;
    }
    scratch.jumps[s] = jump_power(substream_jump(),
                                  static_cast<uint64_t>(plan.stratum_substream[s]));
  }
  return scratch;
}

LecuyerState replicate_stream(int32_t seed, uint64_t replicate) {
  return apply(jump_power(stream_jump(), replicate), seeded_state(seed));
}

int64_t run_job_replicates(const ScanNullPlan& plan, JobScratch& scratch,
                           LecuyerState& stream, int64_t count, double* frequencies,
                           StopCheck stop) {
  int64_t work = 0;
  for (int64_t r = 0; r < count; ++r) {
    if (work >= kWorkPerCheck) {
      work = 0;
      if (stop.requested != nullptr && stop.requested(stop.context)) return r;
    }
    for (int32_t s = 0; s < plan.strata; ++s) {
      const uint32_t size = static_cast<uint32_t>(plan.stratum_size[s]);
      const uint32_t draws = static_cast<uint32_t>(plan.stratum_draws[s]);
      LecuyerState state =
          plan.stratum_substream[s] == 0 ? stream : apply(scratch.jumps[s], stream);
      draw_distinct(state, size, draws, scratch.items, scratch.bitmap);
      prefix_counts(scratch.items, draws, scratch.bitmap, size,
                    scratch.last + plan.stratum_first[s], scratch.prefix, scratch.counts);
      clear_drawn(scratch.items, draws, scratch.bitmap);
      add_stratum(plan.map, s, scratch.counts, scratch.profile);
      work += draws + 16;
    }
    end_replicate(plan.map, scratch.profile, frequencies);
    stream = apply(stream_jump(), stream);
  }
  return count;
}

void finish_job(const ScanNullPlan& plan, const JobScratch& scratch, double replicates,
                double* frequencies) {
  end_job(plan.map, scratch.profile, replicates, frequencies);
}

}  // namespace engine
}  // namespace quorvel
