// R's L'Ecuyer-CMRG generator (MRG32k3a): its state as R's .Random.seed
// holds it after the kind, one step as runif() takes it, the seeding of
// set.seed(seed, kind = "L'Ecuyer-CMRG"), and the jumps of package
// parallel to the next stream (2^127 steps on) and substream (2^76 steps).
#pragma once

#include <cstdint>

namespace quorvel {
namespace engine {

constexpr uint64_t kM1 = 4294967087u;
constexpr uint64_t kM2 = 4294944443u;

// Words 0-2 are the first component (each below kM1), 3-5 the second
// (each below kM2), in the order of .Random.seed[2:7].
struct LecuyerState {
  uint32_t word[6];
};

// A linear jump of both components: the state's component c becomes
// matrix[c] times it, modulo its modulus.
struct LecuyerJump {
  uint64_t matrix[2][3][3];
};

// The state set.seed(seed, kind = "L'Ecuyer-CMRG") leaves.
LecuyerState seeded_state(int32_t seed);

// One step: the whole number z in 1..kM1 behind runif()'s z / (kM1 + 1).
inline uint32_t lecuyer_step(LecuyerState& s) {
  // The combinations lie within (-810728 kM1, 1403580 kM1): signed 64-bit.
  int64_t p1 = 1403580 * static_cast<int64_t>(s.word[1]) -
               810728 * static_cast<int64_t>(s.word[0]);
  p1 %= static_cast<int64_t>(kM1);
  if (p1 < 0) p1 += static_cast<int64_t>(kM1);
  s.word[0] = s.word[1];
  s.word[1] = s.word[2];
  s.word[2] = static_cast<uint32_t>(p1);
  int64_t p2 = 527612 * static_cast<int64_t>(s.word[5]) -
               1370589 * static_cast<int64_t>(s.word[3]);
  p2 %= static_cast<int64_t>(kM2);
  if (p2 < 0) p2 += static_cast<int64_t>(kM2);
  s.word[3] = s.word[4];
  s.word[4] = s.word[5];
  s.word[5] = static_cast<uint32_t>(p2);
  return static_cast<uint32_t>(p1 > p2 ? p1 - p2 : p1 - p2 + static_cast<int64_t>(kM1));
}

// parallel::nextRNGStream() and nextRNGSubStream() as jumps.
const LecuyerJump& stream_jump();
const LecuyerJump& substream_jump();

// The jump `times` times `jump` (the identity for 0).
LecuyerJump jump_power(const LecuyerJump& jump, uint64_t times);
// The jump `first` then `second`.
LecuyerJump compose(const LecuyerJump& first, const LecuyerJump& second);
LecuyerState apply(const LecuyerJump& jump, const LecuyerState& state);

}  // namespace engine
}  // namespace quorvel
