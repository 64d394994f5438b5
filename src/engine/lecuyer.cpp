// The seeding and the jumps of R's L'Ecuyer-CMRG generator; the step is
// inline in lecuyer.h.
#include "lecuyer.h"

namespace quorvel {
namespace engine {

namespace {

constexpr uint64_t kModulus[2] = {kM1, kM2};

// The jump matrices of package parallel (and of L'Ecuyer's RngStreams):
// each component's one-step matrix raised to 2^127 and to 2^76.
constexpr LecuyerJump kStream = {{{{2427906178u, 3580155704u, 949770784u},
                                    {226153695u, 1230515664u, 3580155704u},
                                    {1988835001u, 986791581u, 1230515664u}},
                                   {{1464411153u, 277697599u, 1610723613u},
                                    {32183930u, 1464411153u, 1022607788u},
                                    {2824425944u, 32183930u, 2093834863u}}}};
constexpr LecuyerJump kSubstream = {{{{82758667u, 1871391091u, 4127413238u},
                                       {3672831523u, 69195019u, 1871391091u},
                                       {3672091415u, 3528743235u, 69195019u}},
                                      {{1511326704u, 3759209742u, 1610795712u},
                                       {4292754251u, 1511326704u, 3889917532u},
                                       {3859662829u, 4292754251u, 3708466080u}}}};

// (a * b) mod m for a, b < m < 2^32: the product stays below 2^64.
inline uint64_t mul_mod(uint64_t a, uint64_t b, uint64_t m) { return a * b % m; }

LecuyerJump identity() {
  LecuyerJump out{};
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 3; ++i) out.matrix[c][i][i] = 1;
  }
  return out;
}

}  // namespace

LecuyerState seeded_state(int32_t seed) {
  // R scrambles the seed 50 times with the 32-bit congruential generator
  // 69069 s + 1, then takes one word per further step, skipping values of
  // m2 or more so that every word is valid for both components. Unsigned
  // arithmetic wraps modulo 2^32, as R's does.
  uint32_t s = static_cast<uint32_t>(seed);
  for (int j = 0; j < 50; ++j) s = 69069u * s + 1u;
  LecuyerState state{};
  for (int j = 0; j < 6; ++j) {
    s = 69069u * s + 1u;
    while (s >= kM2) s = 69069u * s + 1u;
    state.word[j] = s;
  }
  return state;
}

const LecuyerJump& stream_jump() { return kStream; }
const LecuyerJump& substream_jump() { return kSubstream; }

LecuyerJump compose(const LecuyerJump& first, const LecuyerJump& second) {
  LecuyerJump out{};
  for (int c = 0; c < 2; ++c) {
    const uint64_t m = kModulus[c];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        uint64_t sum = 0;
        for (int k = 0; k < 3; ++k) {
          sum = (sum + mul_mod(second.matrix[c][i][k], first.matrix[c][k][j], m)) % m;
        }
        out.matrix[c][i][j] = sum;
      }
    }
  }
  return out;
}

LecuyerJump jump_power(const LecuyerJump& jump, uint64_t times) {
  LecuyerJump out = identity();
  LecuyerJump square = jump;
  while (times > 0) {
    if (times & 1u) out = compose(out, square);
    times >>= 1u;
    if (times > 0) square = compose(square, square);
  }
  return out;
}

LecuyerState apply(const LecuyerJump& jump, const LecuyerState& state) {
  LecuyerState out{};
  for (int c = 0; c < 2; ++c) {
    const uint64_t m = kModulus[c];
    for (int i = 0; i < 3; ++i) {
      uint64_t sum = 0;
      for (int k = 0; k < 3; ++k) {
        sum = (sum + mul_mod(jump.matrix[c][i][k], state.word[3 * c + k], m)) % m;
      }
      out.word[3 * c + i] = static_cast<uint32_t>(sum);
    }
  }
  return out;
}

}  // namespace engine
}  // namespace quorvel
