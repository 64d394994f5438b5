// Draws without replacement from one L'Ecuyer-CMRG stream, by the rule of
// the scan's null: each step's z in 1..m1 is used only when
// z <= floor(m1 / N) * N, as item (z - 1) mod N (0-based), so every item is
// equally likely; repeats are skipped, and the first k distinct items are
// the draw of size k, for every k. A bitmap over the N items marks those
// drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lecuyer.h"

namespace quorvel {
namespace engine {

inline std::size_t bitmap_words(std::size_t items) { return (items + 63) / 64; }

// Draws `count` distinct items of 0..size - 1 (count <= size) from `state`,
// in draw order into `items`, and sets their bits in `bitmap`, which must
// hold bitmap_words(size) words, clear on entry at least at those items.
void draw_distinct(LecuyerState& state, uint32_t size, uint32_t count, int32_t* items,
                   uint64_t* bitmap);

// Clears the bits of `count` items again, for the next draw.
void clear_drawn(const int32_t* items, uint32_t count, uint64_t* bitmap);

}  // namespace engine
}  // namespace quorvel
