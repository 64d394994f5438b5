// How many distinct item numbers each draw source can actually produce for
// a population, which bounds the sample a call can fill.
#ifndef QUORVEL_REACHABLE_H
#define QUORVEL_REACHABLE_H

#include <cstdint>

#include "draw_sources.h"

namespace quorvel {

// How many distinct item numbers `source` can produce for a population of
// `population` items; 0 for a population below 1. A sample larger than this
// can never be filled.
int64_t reachable_items(DrawSource source, int32_t population);

namespace detail {

// Up to this population every item number 1..N is a possible seeded draw
// (the argument is in reachable.cpp).
constexpr int32_t kEveryItemReachableUpTo = 500000000;

// The seeded draw's distinct item numbers for `population`: all of them up to
// kEveryItemReachableUpTo, and above it counted, remembered for the last few
// populations asked about.
int64_t subtractive_reachable(int32_t population);
// The count itself, from the few table values where rounding can matter.
int64_t count_subtractive_reachable(int32_t population);
// The same by scaling every one of the 10^9 table values: about a second.
int64_t walk_subtractive_reachable(int32_t population);

}  // namespace detail
}  // namespace quorvel

#endif
