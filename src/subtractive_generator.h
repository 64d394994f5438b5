// The subtractive random generator: a lagged-difference generator modulo 10^9
// over a table of 55 values, seeded from one integer. Plain C++, no R.
#ifndef QUORVEL_SUBTRACTIVE_GENERATOR_H
#define QUORVEL_SUBTRACTIVE_GENERATOR_H

#include <cstdint>

namespace quorvel {

// The whole generator state. It has no constructor on purpose: an object with
// static storage duration is zero-filled before the library runs any code, so
// the process-wide instance needs no initialisation at load time.
struct SubtractiveGenerator {
  static constexpr int32_t kModulus = 1000000000;
  static constexpr int32_t kSeedBase = 161803398;
  static constexpr int kTableSize = 55;

  int32_t lag_table[kTableSize + 1];  // entries 1..55 are used, entry 0 never
  int32_t next_pos;
  int32_t lag_pos;
  int32_t seeded;

  // Refills the table from `seed`; only its magnitude matters.
  void reseed(int32_t seed);

  // Advances the stream by one step and returns the new table value, in
  // 0 .. kModulus - 1.
  int32_t next() {
    if (++next_pos == kTableSize + 1) next_pos = 1;
    if (++lag_pos == kTableSize + 1) lag_pos = 1;
    int32_t d = lag_table[next_pos] - lag_table[lag_pos];
    if (d < 0) d += kModulus;
    lag_table[next_pos] = d;
    return d;
  }

  // Scales a table value d (0 .. kModulus - 1) to an item number in
  // 1..upper (for upper >= 1). The order of the operations is part of the
  // stream's definition: unit value first, then times `upper`, then plus
  // one, all in double precision. |d * 1e-9 * upper| < 2^31 for every 32-bit
  // `upper`, so the truncation back to 32 bits is always defined. The
  // reachability count of the draw sources evaluates this same function.
  static int32_t scale(int32_t d, int32_t upper) {
    const double unit = static_cast<double>(d) * 1.0e-9;
    return static_cast<int32_t>(unit * static_cast<double>(upper) + 1.0);
  }

  // Advances the stream and returns an item number in 1..upper.
  int32_t draw(int32_t upper) { return scale(next(), upper); }

  // One call of the exported generator: seeds first when `*seed` is negative
  // or the generator was never seeded, and then writes 1 into `*seed`.
  int32_t draw(int32_t* seed, int32_t upper) {
    reseed_if_due(seed);
    return draw(upper);
  }

  void reseed_if_due(int32_t* seed) {
    if (*seed < 0 || seeded == 0) {
      reseed(*seed);
      *seed = 1;
    }
  }
};

// The generator shared by every call in the process.
SubtractiveGenerator& process_generator();

}  // namespace quorvel

#endif
