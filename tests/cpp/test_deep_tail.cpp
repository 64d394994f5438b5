// The long-double tail of one set size against enumeration of every subset
// of small lines, against closed forms far below any double, and its
// refusals (memory, a poll).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/deep_tail.h"
#include "engine/exact_distribution.h"

namespace {

using quorvel::exact::DeepTail;

// log2 P(count >= c) over the k-subsets of a line, by enumeration.
double enumerated_log2_tail(const std::vector<int>& last, int k, int c) {
  const int n = static_cast<int>(last.size());
  double hits = 0.0, all = 0.0;
  // Each bit of `mask` is one item, so the loop doubles with every item added and `n` must stay
  // below the width of an unsigned. The lines tested here have at most 14 items, 16,383 masks.
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    int size = 0, count = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      // Only neighbours within the subset are compared, and `last[previous]` is the furthest item
      // still close to `previous`. With last = {1, 1, 2}, the subset {0, 1} counts one pair and
      // {1, 2} none.
      if (previous >= 0 && i <= last[previous]) ++count;
      previous = i;
      ++size;
    }
    if (size != k) continue;
    all += 1.0;
    if (count >= c) hits += 1.0;
  }
  // Returning here when nothing hits also avoids 0 / 0 when no subset has size `k`.
  return hits > 0.0 ? std::log2(hits / all) : -INFINITY;
}

// Works in logarithms throughout, because the binomials themselves would overflow a double at the
// sizes used below.
double log2_choose(double n, double k) {
  return (std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1)) / std::log(2.0);
}

TEST(DeepTail, EveryTailIsEnumerations) {
  if (!quorvel::exact::deep_tail_available()) GTEST_SKIP() << "long double is a double here";
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    // Lengths run 6 to 14 and reaches 1 to 4. The cycles of 9 and 4 share no factor, so the first
    // 36 trials cover every combination.
    const int n = 6 + trial % 9;
    const int reach = 1 + trial % 4;
    std::vector<int> last(n);
    for (int i = 0; i < n; ++i) {
      // Clamped to the line's last item; an entry equal to its own index means no close successor.
      last[i] = std::min(n - 1, i + static_cast<int>(rng() % static_cast<unsigned>(reach + 1)));
    }
    for (int k = 2; k <= n; ++k) {
      // k items have at most k - 1 neighbouring pairs, so c stops there.
      for (int c = 1; c < k; ++c) {
        const DeepTail tail = quorvel::exact::deep_tail(n, last.data(), k, c, nullptr, nullptr, 1e9);
        ASSERT_EQ(tail.status, DeepTail::Status::done) << "n " << n << " k " << k << " c " << c;
        const double want = enumerated_log2_tail(last, k, c);
        // Impossible counts need their own branch: the difference of two infinities is NaN, which
        // no tolerance accepts.
        if (std::isinf(want)) {
          EXPECT_TRUE(std::isinf(tail.log2_upper)) << "n " << n << " k " << k << " c " << c;
        } else {
          EXPECT_NEAR(tail.log2_upper, want, 1e-12) << "n " << n << " k " << k << " c " << c;
        }
      }
    }
  }
}

TEST(DeepTail, PairsFarBelowAnyDoubleAreTheClosedForm) {
  if (!quorvel::exact::deep_tail_available()) GTEST_SKIP() << "long double is a double here";
  // m pairs of close items, far from each other: the first k items hold
  // k / 2 pairs, with probability choose(m, k / 2) / choose(2m, k).
  const int m = 2000;
  std::vector<int> last(2 * m);
  for (int i = 0; i < 2 * m; ++i) last[i] = i % 2 == 0 ? i + 1 : i;
  for (int k : {40, 600}) {
    // k items can hold at most k / 2 of these pairs, so the tail at k / 2 is a single probability,
    // which the closed form gives.
    const DeepTail tail =
        quorvel::exact::deep_tail(2 * m, last.data(), k, k / 2, nullptr, nullptr, 1e10);
    ASSERT_EQ(tail.status, DeepTail::Status::done) << k;
    const double want = log2_choose(m, k / 2) - log2_choose(2 * m, k);
    // The tolerance is relative, since the logarithm itself runs to about -1219.
    EXPECT_NEAR(tail.log2_upper / want, 1.0, 1e-12) << k;
  }
  // 600 of 4,000: 2^-1219, beyond the smallest double.
  EXPECT_LT(log2_choose(m, 300) - log2_choose(2 * m, 600), -1074.0);
}

TEST(DeepTail, TooMuchMemoryOrAStopComputesNothing) {
  if (!quorvel::exact::deep_tail_available()) GTEST_SKIP() << "long double is a double here";
  std::vector<int> last(3000);
  for (int i = 0; i < 3000; ++i) last[i] = std::min(2999, i + 2);
  const DeepTail small = quorvel::exact::deep_tail(3000, last.data(), 500, 300, nullptr,
                                                   nullptr, 1000.0);
  EXPECT_EQ(small.status, DeepTail::Status::out_of_memory);
  EXPECT_GT(small.bytes, 1000.0);
  auto stop = [](void*) { return true; };
  const DeepTail stopped =
      quorvel::exact::deep_tail(3000, last.data(), 500, 300, stop, nullptr, 1e10);
  EXPECT_EQ(stopped.status, DeepTail::Status::interrupted);
}

TEST(ExactProgramme, AFractionalTiltIsTheUntiltedLayersTilted) {
  // Count c of each layer 2^(a c) above its probability, a = 1.37 bits.
  std::mt19937 rng(3);
  const int n = 300, layers = 40;
  std::vector<int> last(n);
  for (int i = 0; i < n; ++i) last[i] = std::min(n - 1, i + static_cast<int>(rng() % 3));
  std::vector<int> kept(layers);
  // A set of j items has at most j - 1 pairs, so layer 3 keeps counts 0, 1 and 2; from layer 13
  // on, higher counts fall outside the 12 kept.
  for (int j = 1; j <= layers; ++j) kept[j - 1] = std::min(j, 12);
  const std::size_t length = quorvel::exact::result_length(kept.data(), layers);
  std::vector<double> plain(length), tilted(length);
  ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, kept.data(), 0.0, plain.data(), nullptr,
                                nullptr).status,
            quorvel::exact::Status::done);
  const double a = 1.37;
  ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, kept.data(), a, tilted.data(), nullptr,
                                nullptr).status,
            quorvel::exact::Status::done);
  for (int j = 1; j <= layers; ++j) {
    const std::size_t at = quorvel::exact::layer_offset(kept.data(), j);
    for (int c = 0; c < kept[j - 1]; ++c) {
      const double want = plain[at + c];
      // Undoes the tilt before comparing: count 11 is scaled by 2^-15.07. The floor of 1e-300
      // keeps the tolerance above zero where the probability is zero.
      EXPECT_NEAR(tilted[at + c] * std::exp2(-a * c), want, 1e-13 * std::max(want, 1e-300))
          << "layer " << j << " count " << c;
    }
  }
}

}  // namespace
