// Seeding of the subtractive generator and the process-wide instance.
#include "subtractive_generator.h"

namespace quorvel {

namespace {
SubtractiveGenerator shared_generator;  // zero at load, see the header
}  // namespace

SubtractiveGenerator& process_generator() { return shared_generator; }

void SubtractiveGenerator::reseed(int32_t seed) {
  // Magnitudes in 64 bits: |INT32_MIN| does not fit in 32.
  const int64_t magnitude = seed < 0 ? -static_cast<int64_t>(seed) : seed;
  int64_t base = kSeedBase - magnitude;
  if (base < 0) base = -base;
  int32_t x = static_cast<int32_t>(base % kModulus);

  seeded = 1;
  lag_table[kTableSize] = x;
  int32_t y = 1;
  for (int i = 1; i < kTableSize; ++i) {
    const int j = (21 * i) % kTableSize;  // visits 1..54 once each
    lag_table[j] = y;
    y = x - y;
    if (y < 0) y += kModulus;
    x = lag_table[j];
  }
  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 1; i <= kTableSize; ++i) {
      lag_table[i] -= lag_table[1 + (i + 30) % kTableSize];
      if (lag_table[i] < 0) lag_table[i] += kModulus;
    }
  }
  next_pos = 0;
  lag_pos = 31;
}

}  // namespace quorvel
