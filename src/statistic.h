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

// Whether neighbours a < b of the ordered sample make a close pair.
inline int32_t is_close_pair(const Population& population, int32_t a, int32_t b,
                             int32_t gap_limit) {
  // The gap is taken in 64 bits: the difference of two 32-bit coordinates
  // can exceed the 32-bit range, and wrapping it would turn far into close.
  const int64_t gap = static_cast<int64_t>(population.start[b]) - population.end[a];
  return (population.group[b] == population.group[a]) & (gap < gap_limit);
}

inline int32_t count_close_pairs(const int32_t* sorted, int32_t k, const Population& population,
                                 int32_t gap_limit) {
  int32_t hits = 0;
  for (int32_t j = 0; j + 1 < k; ++j) {
    hits += is_close_pair(population, sorted[j], sorted[j + 1], gap_limit);
  }
  return hits;
}

// Reads a sample held in a bitset off in ascending order, counting its close
// pairs and clearing the bitset as it goes. `previous` is the last item read
// so far, -1 before the first.
class BitsetReader {
 public:
  BitsetReader(const Population& population, int32_t gap_limit)
      : population_(population), gap_limit_(gap_limit) {}

  // Takes the items of bitset word `w` and empties it.
  void take_word(uint64_t* bitset, std::size_t w) {
    uint64_t bits = bitset[w];
    bitset[w] = 0;
    const int32_t base = static_cast<int32_t>(w * 64);
    if (previous_ < 0) {
      previous_ = base + __builtin_ctzll(bits);
      bits &= bits - 1;
    }
    for (; bits != 0; bits &= bits - 1) {
      const int32_t item = base + __builtin_ctzll(bits);
      hits_ += is_close_pair(population_, previous_, item, gap_limit_);
      previous_ = item;
    }
  }
  int32_t hits() const { return hits_; }

 private:
  const Population& population_;
  int32_t gap_limit_;
  int32_t hits_ = 0;
  int32_t previous_ = -1;
};

// A bitset dense enough that scanning all its words is cheap.
inline int32_t read_off_and_count(uint64_t* bitset, std::size_t words,
                                  const Population& population, int32_t gap_limit) {
  BitsetReader reader(population, gap_limit);
  for (std::size_t w = 0; w < words; ++w) {
    if (bitset[w] != 0) reader.take_word(bitset, w);
  }
  return reader.hits();
}

// A sparse bitset, visiting only the words its summary marks (see
// membership.h); clears the summary too.
inline int32_t read_off_summarised_and_count(uint64_t* bitset, uint64_t* summary,
                                             std::size_t summary_words,
                                             const Population& population, int32_t gap_limit) {
  BitsetReader reader(population, gap_limit);
  for (std::size_t s = 0; s < summary_words; ++s) {
    uint64_t marks = summary[s];
    summary[s] = 0;
    for (; marks != 0; marks &= marks - 1) {
      reader.take_word(bitset, s * 64 + __builtin_ctzll(marks));
    }
  }
  return reader.hits();
}

}  // namespace detail
}  // namespace quorvel

#endif
