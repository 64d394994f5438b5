// The exact programme and the convolution against enumeration of every
// subset of small item lines, with lumps, polls and bad layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <random>
#include <vector>

#include "engine/exact_convolution.h"
#include "engine/exact_distribution.h"

namespace {

using quorvel::exact::Outcome;
using quorvel::exact::Status;

// P[j][c] for every subset size j and count c, by enumeration of all 2^n
// subsets: a subset's count is the number of its neighbours b after a
// with b <= last[a].
std::vector<std::vector<double>> enumerate(const std::vector<int>& last) {
  const int n = static_cast<int>(last.size());
  std::vector<std::vector<double>> ways(n + 1, std::vector<double>(n + 1, 0.0));
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    int size = 0, count = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      if (previous >= 0 && i <= last[previous]) ++count;
      previous = i;
      ++size;
    }
    ways[size][count] += 1.0;
  }
  for (int j = 1; j <= n; ++j) {
    double total = 0.0;
    for (double w : ways[j]) total += w;
    for (double& w : ways[j]) w /= total;
  }
  return ways;
}

// A line of n items whose close successors reach up to `reach` items on,
// some of them none.
std::vector<int> random_last(int n, int reach, std::mt19937& rng) {
  std::vector<int> last(n);
  for (int i = 0; i < n; ++i) {
    const int ahead = static_cast<int>(rng() % static_cast<unsigned>(reach + 1));
    last[i] = std::min(n - 1, i + ahead);
  }
  return last;
}

std::vector<int> kept_for(const std::vector<int>& need) {
  const int layers = static_cast<int>(need.size());
  std::vector<int> kept(layers);
  int above = 1;
  for (int j = layers; j >= 1; --j) {
    above = std::max(above, need[j - 1]);
    kept[j - 1] = std::min(above, j);
  }
  return kept;
}

bool never(void*) { return false; }

// Small random lines against enumeration, layer by layer: every count kept
// or the higher ones lumped with their moments, untilted or tilted (count
// c given as its probability times 2^(a c), the lump at the scale of its
// first count). A layer that keeps all its j counts has an empty lump.
TEST(ExactProgramme, EveryLayerIsEnumerationWithItsLumpAndTilt) {
  struct Case {
    const char* name;
    unsigned seed;
    int trials;
    int smallest, sizes;  // n = smallest + trial % sizes
    int reach_from;       // reach = reach_from + trial % (reach_to + 1 - reach_from)
    int reach_to;
    bool lumped;          // kept from random needs, else every count
    int scales;           // scale = trial % scales, shifted to 1.. when tilted
    double relative;      // the counts' tolerance beyond 1e-14, relative
  };
  const std::vector<Case> cases = {
      {"every count kept", 7, 60, 1, 12, 0, 4, false, 0, 1e-13},
      {"lumped", 11, 40, 6, 7, 1, 4, true, 0, 0.0},
      {"lumped and tilted", 17, 30, 6, 7, 1, 4, true, 5, 0.0},
      // Up to seven open vectors at an item (beyond the two that the pass
      // making its layer reads; the rest are added two at a time) and
      // several vectors closing at once (joined to the far sum in pairs).
      {"far reaches", 23, 30, 9, 5, 5, 7, true, 3, 1e-13}};
  for (const Case& test : cases) {
    std::mt19937 rng(test.seed);
    for (int trial = 0; trial < test.trials; ++trial) {
      const int n = test.smallest + trial % test.sizes;
      const int scale = test.scales > 0 ? 1 + trial % test.scales : 0;
      const std::vector<int> last =
          random_last(n, test.reach_from + trial % (test.reach_to + 1 - test.reach_from), rng);
      const auto want = enumerate(last);
      std::vector<int> kept(n);
      for (int j = 1; j <= n; ++j) kept[j - 1] = j;
      if (test.lumped) {
        std::vector<int> need(n);
        for (int& x : need) x = static_cast<int>(rng() % static_cast<unsigned>(n / 2 + 1));
        kept = kept_for(need);
      }
      char message[128];
      ASSERT_TRUE(quorvel::exact::check_kept(kept.data(), n, message, sizeof message))
          << test.name << ", trial " << trial << ": " << message;
      std::vector<double> result(quorvel::exact::result_length(kept.data(), n));
      const Outcome outcome = quorvel::exact::run(n, last.data(), n, kept.data(), scale,
                                                  result.data(), never, nullptr);
      ASSERT_EQ(outcome.status, Status::done) << test.name << ", trial " << trial;
      for (int j = 1; j <= n; ++j) {
        const std::string where = std::string(test.name) + ", trial " + std::to_string(trial) +
                                  ", layer " + std::to_string(j);
        const double* layer = result.data() + quorvel::exact::layer_offset(kept.data(), j);
        const int k = kept[j - 1];
        double m0 = 0.0, m1 = 0.0, m2 = 0.0;
        for (int c = 0; c < j; ++c) {
          if (c < k) {
            EXPECT_NEAR(std::ldexp(layer[c], -scale * c), want[j][c],
                        1e-14 + test.relative * want[j][c])
                << where << ", count " << c;
          } else {
            m0 += want[j][c];
            m1 += c * want[j][c];
            m2 += static_cast<double>(c) * c * want[j][c];
          }
        }
        EXPECT_NEAR(std::ldexp(layer[k], -scale * k), m0, 1e-13) << where;
        EXPECT_NEAR(std::ldexp(layer[k + 1], -scale * k), m1, 1e-12) << where;
        EXPECT_NEAR(std::ldexp(layer[k + 2], -scale * k), m2, 1e-11) << where;
        if (k == j) {
          EXPECT_EQ(layer[k], 0.0) << where << ": a j-subset has at most j - 1 pairs";
        }
      }
    }
  }
}

TEST(ExactProgramme, LongLinesSpanSeveralBlocksAndManyOpenVectors) {
  // Items that all reach far: more open vectors than the usual few, and
  // more items than a block, checked by the distribution's sums and by a
  // run with all counts kept against one with lumps.
  std::mt19937 rng(3);
  const int n = 300;
  const std::vector<int> last = random_last(n, 12, rng);
  const int layers = 40;
  std::vector<int> full(layers), need(layers, 0);
  for (int j = 1; j <= layers; ++j) full[j - 1] = j;
  need[layers - 1] = 6;
  const std::vector<int> lumped = kept_for(need);
  std::vector<double> a(quorvel::exact::result_length(full.data(), layers));
  std::vector<double> b(quorvel::exact::result_length(lumped.data(), layers));
  ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, full.data(), 0, a.data(), never, nullptr)
                .status,
            Status::done);
  ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, lumped.data(), 0, b.data(), never,
                                nullptr).status,
            Status::done);
  for (int j = 1; j <= layers; ++j) {
    const double* x = a.data() + quorvel::exact::layer_offset(full.data(), j);
    const double* y = b.data() + quorvel::exact::layer_offset(lumped.data(), j);
    double total = 0.0, tail = 0.0;
    for (int c = 0; c < j; ++c) {
      total += x[c];
      if (c >= lumped[j - 1]) tail += x[c];
    }
    EXPECT_NEAR(total, 1.0, 1e-12) << "layer " << j;
    for (int c = 0; c < lumped[j - 1]; ++c) EXPECT_NEAR(x[c], y[c], 1e-15 + 1e-12 * x[c]);
    EXPECT_NEAR(y[lumped[j - 1]], tail, 1e-13) << "layer " << j;
  }
}

// Lines whose answer is known for every subset size: no two items close
// (the count is 0 for sure), or every two items close (j - 1 for sure).
// Past about a thousand items the smallest states of the middle layers lie
// below a double's range while the large layers are made of them; every
// layer must still be a whole distribution with the right mean.
TEST(ExactProgramme, LinesWithAKnownCountHoldAtEverySize) {
  struct Case {
    int n;
    bool all_close;
  };
  for (const Case test : {Case{1300, false}, Case{2100, false}, Case{4000, false},
                          Case{700, true}}) {
    const int n = test.n;
    std::vector<int> last(n);
    for (int i = 0; i < n; ++i) last[i] = test.all_close ? n - 1 : i;
    std::vector<int> kept(n, 1);
    std::vector<double> result(quorvel::exact::result_length(kept.data(), n));
    const Outcome outcome =
        quorvel::exact::run(n, last.data(), n, kept.data(), 0, result.data(), never, nullptr);
    const std::string line =
        std::to_string(n) + (test.all_close ? " items all close" : " items none close");
    ASSERT_EQ(outcome.status, Status::done) << line << ", layer " << outcome.layer;
    for (int j = 1; j <= n; ++j) {
      const double* layer = result.data() + quorvel::exact::layer_offset(kept.data(), j);
      const double pairs = test.all_close ? j - 1.0 : 0.0;
      if (pairs == 0.0) {
        // Count 0 for sure, and nothing lumped.
        ASSERT_NEAR(layer[0], 1.0, 1e-12) << line << ", layer " << j;
        for (int m = 1; m <= 3; ++m) ASSERT_EQ(layer[m], 0.0) << line << ", layer " << j;
      } else {
        // All of it lumped, at count j - 1.
        ASSERT_EQ(layer[0], 0.0) << line << ", layer " << j;
        ASSERT_NEAR(layer[1], 1.0, 1e-12) << line << ", layer " << j;
        ASSERT_NEAR(layer[2], pairs, 1e-12 * pairs) << line << ", layer " << j;
        ASSERT_NEAR(layer[3], pairs * pairs, 1e-12 * pairs * pairs) << line << ", layer " << j;
      }
    }
  }
}

// The mean count of a uniform j-subset, in long double: the sum over close
// pairs (i, b) of the chance that both are in it and nothing between them.
long double mean_by_pairs(const std::vector<int>& last, int j) {
  const int n = static_cast<int>(last.size());
  long double mean = 0.0L;
  for (int i = 0; i < n; ++i) {
    long double chance = static_cast<long double>(j) * (j - 1) / (static_cast<long double>(n) * (n - 1));
    for (int d = 1; d <= last[i] - i; ++d) {
      mean += chance;
      chance *= static_cast<long double>(n - d - j + 1) / (n - d - 1);
    }
  }
  return mean;
}

// A random line of 2,000 items with its largest layers asked for, where
// the smallest states of the middle layers lie below a double's range:
// each layer asked for is a whole distribution with the mean that the
// close pairs give, and the layer's kept counts agree with a run on the
// line reversed, which meets the small states in the other order.
TEST(ExactProgramme, LargeLayersKeepTheirMassAndMean) {
  std::mt19937 rng(13);
  const int n = 2000;
  std::vector<int> last = random_last(n, 3, rng);
  // Close successors nested as closeness by gap nests them, so that the
  // reversed line is a line of the same kind.
  for (int i = 1; i < n; ++i) last[i] = std::max(last[i], last[i - 1]);
  std::vector<int> reversed(n);
  for (int i = 0; i < n; ++i) reversed[i] = i;
  for (int i = 0; i < n; ++i) {
    for (int b = i + 1; b <= last[i]; ++b) {
      reversed[n - 1 - b] = std::max(reversed[n - 1 - b], n - 1 - i);
    }
  }
  const int layers = 1800;
  std::vector<int> need(layers, 0);
  need[layers - 1] = 40;
  need[1199] = 40;
  const std::vector<int> kept = kept_for(need);
  std::vector<double> a(quorvel::exact::result_length(kept.data(), layers));
  std::vector<double> b(a.size());
  const Outcome forward =
      quorvel::exact::run(n, last.data(), layers, kept.data(), 0, a.data(), never, nullptr);
  ASSERT_EQ(forward.status, Status::done) << "layer " << forward.layer;
  const Outcome backward =
      quorvel::exact::run(n, reversed.data(), layers, kept.data(), 0, b.data(), never, nullptr);
  ASSERT_EQ(backward.status, Status::done) << "layer " << backward.layer;
  for (const int j : {2, 500, 1200, 1800}) {
    const std::size_t at = quorvel::exact::layer_offset(kept.data(), j);
    const int k = kept[j - 1];
    double total = a[at + k], mean = a[at + k + 1];
    for (int c = 0; c < k; ++c) {
      total += a[at + c];
      mean += c * a[at + c];
    }
    EXPECT_NEAR(total, 1.0, 1e-12) << "layer " << j;
    const double want = static_cast<double>(mean_by_pairs(last, j));
    EXPECT_NEAR(mean, want, 1e-11 * want) << "layer " << j;
    for (int c = 0; c < k + quorvel::exact::kLumpFigures; ++c) {
      EXPECT_NEAR(a[at + c], b[at + c], 1e-300 + 1e-10 * std::fabs(a[at + c]))
          << "layer " << j << " figure " << c;
    }
  }
}

// Items close only to the next one, every count kept: a j-subset has j - 1
// pairs only when it is j items in a row, with probability
// (n - j + 1) / choose(n, j), some 1.7e-324 for 250 of 2,000, below the
// smallest double.
struct DeepTail {
  int n = 2000, layers = 250;
  std::vector<int> last, kept;
  DeepTail() : last(n), kept(layers) {
    for (int i = 0; i < n; ++i) last[i] = std::min(i + 1, n - 1);
    for (int j = 1; j <= layers; ++j) kept[j - 1] = j;
  }
  Outcome run(int scale, std::vector<double>* result, int threads = 1) const {
    result->assign(quorvel::exact::result_length(kept.data(), layers), 0.0);
    return quorvel::exact::run(n, last.data(), layers, kept.data(), scale, result->data(),
                               never, nullptr, threads);
  }
};

// Tilted by 2^(4c), the deep tail keeps its digits.
TEST(ExactProgramme, ATiltKeepsTailsBelowTheSmallestDouble) {
  const DeepTail line;
  std::vector<double> result;
  const int scale = 4;
  const Outcome outcome = line.run(scale, &result);
  ASSERT_EQ(outcome.status, Status::done) << "layer " << outcome.layer;
  const int n = line.n;
  for (const int j : {100, 200, 250}) {
    const double* layer = result.data() + quorvel::exact::layer_offset(line.kept.data(), j);
    const double log2_got = std::log2(layer[j - 1]) - scale * (j - 1.0);
    const double log2_want =
        (std::log(n - j + 1.0) - (std::lgamma(n + 1.0) - std::lgamma(j + 1.0) -
                                  std::lgamma(n - j + 1.0))) / std::log(2.0);
    EXPECT_NEAR(log2_got, log2_want, 1e-10 * std::fabs(log2_want)) << "layer " << j;
  }
}

// Threads share the layers as a wavefront over blocks of items, and the
// loops may run on wide vectors; every figure must be the one a single
// thread makes on the plain path, to the bit, on lines that exercise each
// part of it: many open vectors and several closing at one item, lumps, a
// tilt, exponents raised often (large layers), a line that ends on a whole
// block and one that ends inside one, and more threads than a small
// programme has blocks. (Without wide vectors here, both paths are plain.)
TEST(ExactThreads, EveryThreadCountGivesTheSameBits) {
  struct Line {
    const char* name;
    int n, reach;
    bool nested;  // close successors non-decreasing, as a gap makes them
    int layers;
    int lumped_from;  // layers from here on keep `keep` counts; 0: all kept
    int keep;
    int scale;
  };
  const std::vector<Line> lines = {
      {"many open vectors, all kept", 300, 12, false, 40, 0, 0, 0},
      {"many open vectors, lumped", 301, 12, false, 40, 10, 6, 0},
      {"wide reach, tilted", 416, 30, false, 60, 20, 12, 3},
      {"a whole number of blocks", 512, 3, true, 200, 30, 20, 0},
      {"large layers", 2000, 3, true, 1800, 40, 40, 0},
      {"deep tail, tilted", 2000, 1, true, 250, 0, 0, 4},
      {"one item a block", 17, 2, false, 17, 0, 0, 0}};
  std::mt19937 rng(29);
  for (const Line& line : lines) {
    std::vector<int> last = random_last(line.n, line.reach, rng);
    if (line.nested) {
      for (int i = 1; i < line.n; ++i) last[i] = std::max(last[i], last[i - 1]);
    }
    std::vector<int> kept(line.layers);
    for (int j = 1; j <= line.layers; ++j) {
      kept[j - 1] = line.lumped_from > 0 && j >= line.lumped_from ? std::min(j, line.keep) : j;
    }
    char message[128];
    ASSERT_TRUE(quorvel::exact::check_kept(kept.data(), line.layers, message, sizeof message))
        << line.name << ": " << message;
    const std::size_t length = quorvel::exact::result_length(kept.data(), line.layers);
    std::vector<double> one(length);
    const Outcome alone = quorvel::exact::run(line.n, last.data(), line.layers, kept.data(),
                                              line.scale, one.data(), never, nullptr, 1, false);
    ASSERT_EQ(alone.status, Status::done) << line.name << ", layer " << alone.layer;
    for (const bool wide : {false, true}) {
      for (const int threads : {1, 2, 3, 4, 7}) {
        if (!wide && threads == 1) continue;
        const std::string run = std::string(line.name) + ", " + std::to_string(threads) +
                                " threads" + (wide ? ", wide vectors" : "");
        std::vector<double> many(length, -1.0);
        const Outcome outcome =
            quorvel::exact::run(line.n, last.data(), line.layers, kept.data(), line.scale,
                                many.data(), never, nullptr, threads, wide);
        ASSERT_EQ(outcome.status, Status::done) << run;
        EXPECT_EQ(std::memcmp(one.data(), many.data(), length * sizeof(double)), 0) << run;
      }
    }
  }
}

// Too steep a tilt for the bulk overflows and is reported, never returned,
// and the same way on threads: the same layer, the same figures.
TEST(ExactThreads, AFailedCheckIsTheSameOnThreads) {
  const DeepTail line;
  std::vector<double> result;
  const Outcome alone = line.run(16, &result);
  ASSERT_EQ(alone.status, Status::inexact);
  for (const int threads : {2, 4}) {
    const Outcome outcome = line.run(16, &result, threads);
    EXPECT_EQ(outcome.status, Status::inexact) << threads << " threads";
    EXPECT_EQ(outcome.layer, alone.layer) << threads << " threads";
    EXPECT_EQ(outcome.mass, alone.mass) << threads << " threads";
    EXPECT_EQ(outcome.found, alone.found) << threads << " threads";
  }
}

int polls = 0;
bool stop_at_second_poll(void*) { return ++polls >= 2; }

// A stop asked on the calling thread ends a threaded run: every thread
// returns (the test would hang otherwise), and the next run is whole.
TEST(ExactThreads, AStopEndsEveryThreadAndTheNextRunIsWhole) {
  std::mt19937 rng(5);
  const int n = 4000;
  const std::vector<int> last = random_last(n, 3, rng);
  const int layers = 400;
  std::vector<int> kept(layers);
  for (int j = 1; j <= layers; ++j) kept[j - 1] = std::min(j, 60);
  const std::size_t length = quorvel::exact::result_length(kept.data(), layers);
  std::vector<double> want(length), got(length);
  ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, kept.data(), 0, want.data(), never,
                                nullptr, 1).status,
            Status::done);
  for (const int threads : {2, 4}) {
    polls = 0;
    const Outcome outcome = quorvel::exact::run(n, last.data(), layers, kept.data(), 0,
                                                got.data(), stop_at_second_poll, nullptr,
                                                threads);
    EXPECT_EQ(outcome.status, Status::interrupted) << threads << " threads";
    EXPECT_EQ(polls, 2) << threads << " threads";
    ASSERT_EQ(quorvel::exact::run(n, last.data(), layers, kept.data(), 0, got.data(), never,
                                  nullptr, threads).status,
              Status::done);
    EXPECT_EQ(std::memcmp(want.data(), got.data(), length * sizeof(double)), 0)
        << threads << " threads";
  }
}

// Small programmes stay on the calling thread; large ones are offered no
// more threads than they have layers to share.
TEST(ExactThreads, SmallProgrammesRunOnOneThread) {
  const std::vector<int> small(10, 1);
  EXPECT_EQ(quorvel::exact::threads_for(100, small.data(), 10, 4), 1);
  std::vector<int> large(400);
  for (int j = 1; j <= 400; ++j) large[j - 1] = std::min(j, 60);
  EXPECT_EQ(quorvel::exact::threads_for(19282, large.data(), 400, 4), 4);
  EXPECT_EQ(quorvel::exact::threads_for(19282, large.data(), 400, 1), 1);
  EXPECT_LE(quorvel::exact::threads_for(19282, large.data(), 16, 64), 2);
}

TEST(ExactProgramme, LayoutsThatWouldLoseCountsAreRefused) {
  struct Case {
    std::vector<int> kept;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{1, 2, 0}, "layer 3 keeps 0 counts, not 1 to 3"},
      {{1, 3}, "layer 2 keeps 3 counts, not 1 to 2"},
      {{1, 2, 2, 3}, "layer 4 keeps 3 counts, more than the 2 of layer 3, which lumps"}};
  for (const Case& c : cases) {
    char message[128] = "";
    EXPECT_FALSE(quorvel::exact::check_kept(c.kept.data(), static_cast<int>(c.kept.size()),
                                            message, sizeof message));
    EXPECT_STREQ(message, c.message);
  }
  const std::vector<int> fine = {1, 2, 3, 3, 2, 2, 1};
  char message[128];
  EXPECT_TRUE(quorvel::exact::check_kept(fine.data(), 7, message, sizeof message));
}

TEST(ExactConvolution, SumsOfTruncatedCountsAreTheFullSumTruncated) {
  // Full distributions, then the same truncated with their tails lumped.
  const std::vector<double> p = {0.5, 0.3, 0.15, 0.05};
  const std::vector<double> q = {0.6, 0.3, 0.1};
  const std::vector<double> r = {0.9, 0.1};
  std::vector<double> full(p.size() + q.size() + r.size() - 2, 0.0);
  for (std::size_t a = 0; a < p.size(); ++a)
    for (std::size_t b = 0; b < q.size(); ++b)
      for (std::size_t c = 0; c < r.size(); ++c) full[a + b + c] += p[a] * q[b] * r[c];
  for (int kept = 0; kept <= 3; ++kept) {
    // Each part keeps `kept` counts or all of its own, its rest lumped.
    auto truncate = [kept](const std::vector<double>& d) {
      std::vector<double> t;
      const int k = std::min<int>(kept, static_cast<int>(d.size()));
      double rest = 0.0;
      for (int c = 0; c < static_cast<int>(d.size()); ++c) {
        if (c < k) t.push_back(d[c]); else rest += d[c];
      }
      t.push_back(rest);
      return t;
    };
    double tail = 0.0;
    for (std::size_t c = kept; c < full.size(); ++c) tail += full[c];
    // Untilted, and tilted parts (count c times 2^(3 c), a lump at its
    // first count's scale), which give the tilted sum.
    for (const int s : {0, 3}) {
      auto tilt = [s](std::vector<double> t) {
        const int k = static_cast<int>(t.size()) - 1;
        for (int c = 0; c <= k; ++c) t[c] = std::ldexp(t[c], s * c);
        return t;
      };
      const std::vector<double> tp = tilt(truncate(p)), tq = tilt(truncate(q)),
                                tr = tilt(truncate(r));
      const quorvel::exact::Truncated parts[] = {
          {tp.data(), static_cast<int>(tp.size()) - 1},
          {tq.data(), static_cast<int>(tq.size()) - 1},
          {tr.data(), static_cast<int>(tr.size()) - 1}};
      std::vector<double> out(kept + 1), scratch(kept + 1);
      quorvel::exact::convolve(parts, 3, kept, out.data(), scratch.data(), s);
      for (int c = 0; c < kept; ++c) {
        EXPECT_NEAR(std::ldexp(out[c], -s * c), full[c], 1e-16)
            << "scale " << s << ", kept " << kept;
      }
      EXPECT_NEAR(std::ldexp(out[kept], -s * kept), tail, 1e-15)
          << "scale " << s << ", kept " << kept;
    }
  }
  // No part: the sum is 0.
  std::vector<double> out(3), scratch(3);
  quorvel::exact::convolve(nullptr, 0, 2, out.data(), scratch.data());
  EXPECT_EQ(out, (std::vector<double>{1.0, 0.0, 0.0}));
}

TEST(ExactConvolution, ManySumsAtOnceMatchOneAtATime) {
  const std::vector<double> pool = {0.7, 0.2, 0.1, 0.5, 0.5, 0.0, 0.25, 0.75};
  const quorvel::exact::Truncated parts[] = {{pool.data(), 2}, {pool.data() + 3, 2},
                                             {pool.data() + 6, 1}};
  const int start[] = {0, 2, 2, 5};
  const int index[] = {0, 1, 2, 0, 1};
  const int kept[] = {2, 1, 2};
  const std::size_t offset[] = {0, 3, 5};
  std::vector<double> out(8, -1.0);
  double bytes = 0.0;
  ASSERT_TRUE(quorvel::exact::convolve_all(parts, start, index, 3, kept, offset, out.data(),
                                           &bytes));
  for (int s = 0; s < 3; ++s) {
    std::vector<quorvel::exact::Truncated> chosen;
    for (int i = start[s]; i < start[s + 1]; ++i) chosen.push_back(parts[index[i]]);
    std::vector<double> one(kept[s] + 1), scratch(kept[s] + 1);
    quorvel::exact::convolve(chosen.data(), static_cast<int>(chosen.size()), kept[s],
                             one.data(), scratch.data());
    for (int c = 0; c <= kept[s]; ++c) EXPECT_DOUBLE_EQ(out[offset[s] + c], one[c]);
  }
  EXPECT_DOUBLE_EQ(out[3], 1.0);  // the sum without parts
}

}  // namespace
