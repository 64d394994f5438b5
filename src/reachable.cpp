// How many distinct item numbers each draw source can produce.
//
// rand() % N yields 0 .. min(N, RAND_MAX + 1) - 1, every one of them.
//
// The seeded draw maps a table value d in 0 .. 10^9 - 1 to
// f(d) = (int)(d * 1e-9 * N + 1.0) in double. With exact arithmetic that is
// e(d) = floor(d * N / 10^9) + 1, which reaches every item 1..N while
// N <= 10^9 and 10^9 distinct items above. In double, f(d) is within 1e-6 of
// d * N / 10^9 + 1: the scale 1e-9 and the two products are each off by at
// most half an ulp (3 * 2^-53 relative, under 2^-22 absolute below 2^31),
// the sum by at most 2^-22. So f(d) differs from e(d) only where d * N / 10^9
// lies within 1e-6 of a whole number, that is where the residue
// d * N mod 10^9 is within 1000 of 0 or of 10^9, and then by one. f is
// monotone in d, as every rounding step is.
//
// Up to N = 5 * 10^8 every item is reachable: the exact values d * N / 10^9
// step by at most 1/2 and run up to N - N / 10^9, so every interval
// [i - 1 + 1e-6, i - 1e-6] for i = 1..N holds one, and that d maps to i.
//
// Above it, count the distinct values of f: e's count, min(N, 10^9), plus
// the change that the few moved table values make to the number of steps of
// the map. Those are found by solving d * N = r (mod 10^9) for the residues r
// near 0 and 10^9; with g = gcd(N, 10^9) that is about 2 * 4096 + g table
// values. Populations with a large g (10^9, 1.5 * 10^9, ...) have too many
// and are walked value by value instead, about a second once per process.
#include "reachable.h"

#include <algorithm>

namespace quorvel {

namespace detail {

namespace {

constexpr int64_t kTableValues = SubtractiveGenerator::kModulus;  // d = 0 .. 10^9 - 1
// Residues within this distance of 0 or 10^9 are examined: four times the
// 1000 that the error bound above needs.
constexpr int64_t kResidueWindow = 4096;

int64_t exact_item(int64_t d, int64_t population) { return d * population / kTableValues + 1; }

int64_t scaled_item(int64_t d, int32_t population) {
  return SubtractiveGenerator::scale(static_cast<int32_t>(d), population);
}

bool moved(int64_t d, int32_t population) {
  return scaled_item(d, population) != exact_item(d, population);
}

// How much table value d (>= 1) changes the number of steps of the map:
// whether f steps there, less whether e does.
int64_t step_change(int64_t d, int32_t population) {
  const bool f_steps = scaled_item(d, population) != scaled_item(d - 1, population);
  const bool e_steps = exact_item(d, population) != exact_item(d - 1, population);
  return static_cast<int64_t>(f_steps) - static_cast<int64_t>(e_steps);
}

int64_t gcd(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// x^-1 mod m for x coprime to m (m >= 1).
int64_t inverse_mod(int64_t x, int64_t m) {
  int64_t r0 = m, r1 = x % m, s0 = 0, s1 = 1;
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    int64_t t = r0 - q * r1;
    r0 = r1;
    r1 = t;
    t = s0 - q * s1;
    s0 = s1;
    s1 = t;
  }
  s0 %= m;
  return s0 < 0 ? s0 + m : s0;
}

struct CachedCount {
  int32_t population;  // 0: empty
  int64_t reachable;
};
// The last few populations counted. Zero at load, like the generator.
CachedCount cache[4];
unsigned cache_next;

}  // namespace

int64_t walk_subtractive_reachable(int32_t population) {
  if (population < 1) return 0;
  int64_t count = 1;
  int32_t previous = SubtractiveGenerator::scale(0, population);
  for (int32_t d = 1; d < kTableValues; ++d) {
    const int32_t item = SubtractiveGenerator::scale(d, population);
    count += item != previous;
    previous = item;
  }
  return count;
}

int64_t count_subtractive_reachable(int32_t population) {
  if (population < 1) return 0;
  const int64_t n = population;
  const int64_t step = n % kTableValues;
  const int64_t g = step == 0 ? kTableValues : gcd(step, kTableValues);
  const int64_t period = kTableValues / g;  // d and d + period share a residue
  const int64_t residues = 2 * (kResidueWindow / g) + 1;
  if (residues * g > kTableValues / 4) return walk_subtractive_reachable(population);

  // d * (step / g) = r / g (mod period) has the one solution below.
  const int64_t unit_inverse = period == 1 ? 0 : inverse_mod((step / g) % period, period);
  int64_t change = 0;
  auto examine = [&](int64_t residue) {
    const int64_t first = (residue / g) % period * unit_inverse % period;
    for (int64_t c = first; c < kTableValues; c += period) {
      if (!moved(c, population)) continue;
      // Every table value where f and e step differently is c or c + 1 for
      // a moved c; count c + 1 here only when it did not move itself, so
      // that it is not counted again as a c of its own.
      if (c >= 1) change += step_change(c, population);
      if (c + 1 < kTableValues && !moved(c + 1, population)) {
        change += step_change(c + 1, population);
      }
    }
  };
  for (int64_t r = 0; r <= kResidueWindow; r += g) examine(r);
  for (int64_t r = kTableValues - g; r >= kTableValues - kResidueWindow; r -= g) examine(r);
  return std::min<int64_t>(n, kTableValues) + change;
}

int64_t subtractive_reachable(int32_t population) {
  if (population < 1) return 0;
  if (population <= kEveryItemReachableUpTo) return population;
  for (const CachedCount& entry : cache) {
    if (entry.population == population) return entry.reachable;
  }
  const int64_t reachable = count_subtractive_reachable(population);
  cache[cache_next] = CachedCount{population, reachable};
  cache_next = (cache_next + 1) % (sizeof cache / sizeof cache[0]);
  return reachable;
}

}  // namespace detail

int64_t reachable_items(DrawSource source, int32_t population) {
  if (population < 1) return 0;
  if (source == DrawSource::subtractive) return detail::subtractive_reachable(population);
  return std::min<int64_t>(population, static_cast<int64_t>(RAND_MAX) + 1);
}

}  // namespace quorvel
