// The statistic of one replicate: how many neighbours of the ordered sample
// share a group and lie closer than the gap limit.
#ifndef QUORVEL_STATISTIC_H
#define QUORVEL_STATISTIC_H

#include <cstddef>
#include <cstdint>

namespace quorvel {

// The population as the caller lays it out: per-item arrays indexed by item
// number, read only.
struct Population {
  int32_t size;  // N
  const int32_t* group;
  const int32_t* start;
  const int32_t* end;
};

namespace detail {

// Counts the close pairs among items fed to it in ascending order, each
// compared with the one before. The last item's group and end stay in
// registers, so each item is read once.
class PairCounter {
 public:
  PairCounter(const Population& population, int32_t gap_limit)
      : group_(population.group),
        start_(population.start),
        end_(population.end),
        gap_limit_(gap_limit) {}

  void add(int32_t item) {
    const int32_t group = group_[item];
    // The gap is taken in 64 bits: the difference of two 32-bit coordinates
    // can exceed the 32-bit range, and wrapping it would turn far into close.
    const int64_t gap = static_cast<int64_t>(start_[item]) - last_end_;
    hits_ += (group == last_group_) & (gap < gap_limit_);
    last_group_ = group;
    last_end_ = end_[item];
  }
  int32_t hits() const { return hits_; }

 private:
  // Before the first item: an end so far left that no item is close to it
  // (the gap is at least 2^33 - 2^31, above any 32-bit limit), whatever the
  // group, so the first item needs no test of its own.
  static constexpr int64_t kFarLeft = -(int64_t{1} << 33);

  const int32_t* group_;
  const int32_t* start_;
  const int32_t* end_;
  int32_t gap_limit_;
  int32_t hits_ = 0;
  int32_t last_group_ = 0;
  int64_t last_end_ = kFarLeft;
};

inline int32_t count_close_pairs(const int32_t* sorted, int32_t k, const Population& population,
                                 int32_t gap_limit) {
  PairCounter counter(population, gap_limit);
  for (int32_t j = 0; j < k; ++j) counter.add(sorted[j]);
  return counter.hits();
}

// Feeds the items of bitset word `w` to `counter` in order and empties it.
inline void take_word(uint64_t* bitset, std::size_t w, PairCounter& counter) {
  uint64_t bits = bitset[w];
  bitset[w] = 0;
  const int32_t base = static_cast<int32_t>(w * 64);
  for (; bits != 0; bits &= bits - 1) counter.add(base + __builtin_ctzll(bits));
}

// Counts the close pairs of the sample held in a bitset dense enough that
// scanning every word is cheap, reading it off in order and clearing it.
inline int32_t read_off_and_count(uint64_t* bitset, std::size_t words,
                                  const Population& population, int32_t gap_limit) {
  PairCounter counter(population, gap_limit);
  for (std::size_t w = 0; w < words; ++w) {
    if (bitset[w] != 0) take_word(bitset, w, counter);
  }
  return counter.hits();
}

// The same for a sparse bitset, visiting only the words its summary marks
// (see bitset.h); clears the summary too.
inline int32_t read_off_summarised_and_count(uint64_t* bitset, uint64_t* summary,
                                             std::size_t summary_words,
                                             const Population& population, int32_t gap_limit) {
  PairCounter counter(population, gap_limit);
  for (std::size_t s = 0; s < summary_words; ++s) {
    uint64_t marks = summary[s];
    summary[s] = 0;
    for (; marks != 0; marks &= marks - 1) {
      take_word(bitset, s * 64 + __builtin_ctzll(marks), counter);
    }
  }
  return counter.hits();
}

}  // namespace detail
}  // namespace quorvel

#endif
