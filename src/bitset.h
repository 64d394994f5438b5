// The bitset that tells a new draw from a duplicate, its items read off in
// order without a sort. A bitset too sparse to scan word by word keeps a
// summary beside it, one bit per bitset word that may hold an item, so that
// only the words holding items are visited (statistic.h reads both off).
#ifndef QUORVEL_BITSET_H
#define QUORVEL_BITSET_H

#include <cstdint>

namespace quorvel {
namespace detail {

// Inserts `item` unless it is present; returns whether it was new.
inline bool insert_bit(uint64_t* bitset, int32_t item) {
  uint64_t& word = bitset[static_cast<uint32_t>(item) >> 6];
  const uint64_t bit = uint64_t{1} << (item & 63);
  if (word & bit) return false;
  word |= bit;
  return true;
}

// insert_bit, and marks the item's word in the summary. A duplicate finds
// the mark already set, so marking needs no branch.
inline bool insert_summarised(uint64_t* bitset, uint64_t* summary, int32_t item) {
  const uint32_t word = static_cast<uint32_t>(item) >> 6;
  summary[word >> 6] |= uint64_t{1} << (word & 63);
  return insert_bit(bitset, item);
}

}  // namespace detail
}  // namespace quorvel

#endif
