// The scan null's draw rule on one stream; see draws.h.
#include "draws.h"

namespace quorvel {
namespace engine {

void draw_distinct(LecuyerState& state, uint32_t size, uint32_t count, int32_t* items,
                   uint64_t* bitmap) {
  if (count == 0) return;
  // The largest multiple of N not above m1: z past it would favour the
  // first items, and is skipped.
  const uint64_t limit = kM1 / size * size;
  uint32_t have = 0;
  while (have < count) {
    const uint64_t z = lecuyer_step(state);
    if (z > limit) continue;
    // z - 1 is below 2^32: a 32-bit remainder, quicker than a 64-bit one.
    const uint32_t item = static_cast<uint32_t>(z - 1) % size;
    uint64_t& word = bitmap[item >> 6];
    const uint64_t bit = uint64_t{1} << (item & 63u);
    if (word & bit) continue;
    word |= bit;
    items[have++] = static_cast<int32_t>(item);
  }
}

void clear_drawn(const int32_t* items, uint32_t count, uint64_t* bitmap) {
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t item = static_cast<uint32_t>(items[i]);
    bitmap[item >> 6] &= ~(uint64_t{1} << (item & 63u));
  }
}

}  // namespace engine
}  // namespace quorvel
