// The largest-cluster programme against enumeration of every subset of
// small item lines, and on lines of 1,500 items against closed forms and a
// recursion over the last run, for every layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/largest_cluster.h"

namespace {

using quorvel::largest::kLayerFigures;
using quorvel::largest::Outcome;
using quorvel::largest::Status;

bool never(void*) { return false; }

// ways[j][m]: the j-subsets whose largest run of close neighbours holds m
// items, by enumeration of all 2^n subsets.
std::vector<std::vector<double>> enumerate(const std::vector<int>& last) {
  const int n = static_cast<int>(last.size());
  std::vector<std::vector<double>> ways(n + 1, std::vector<double>(n + 1, 0.0));
  for (unsigned mask = 1; mask < (1u << n); ++mask) {
    int size = 0, run = 0, largest = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      run = (previous >= 0 && i <= last[previous]) ? run + 1 : 1;
      largest = std::max(largest, run);
      previous = i;
      ++size;
    }
    ways[size][largest] += 1.0;
  }
  return ways;
}

// A line of n items in groups of random lengths; within a group each item
// reaches up to `reach` items on, never past its group, non-decreasing.
std::vector<int> random_line(int n, int reach, std::mt19937& rng) {
  std::vector<int> last(n);
  int group_end = -1;
  for (int i = 0; i < n; ++i) {
    if (i > group_end) group_end = std::min(n - 1, i + static_cast<int>(rng() % 7u));
    const int ahead = static_cast<int>(rng() % static_cast<unsigned>(reach + 1));
    int l = std::min(group_end, i + ahead);
    if (i > 0 && last[i - 1] >= i) l = std::max(l, last[i - 1]);
    last[i] = l;
  }
  return last;
}

std::vector<double> run_line(const std::vector<int>& last, int layers, int m,
                             Status expect = Status::done) {
  std::vector<double> result(static_cast<std::size_t>(kLayerFigures) * layers, -1.0);
  const Outcome outcome = quorvel::largest::run(static_cast<int>(last.size()), last.data(),
                                                layers, m, result.data(), never, nullptr);
  EXPECT_EQ(outcome.status, expect) << "failed at layer " << outcome.layer;
  return result;
}

double upper(const std::vector<double>& r, int j) { return r[kLayerFigures * (j - 1)]; }
double lower(const std::vector<double>& r, int j) { return r[kLayerFigures * (j - 1) + 1]; }

// Relative agreement, or both below what a double holds in full.
void expect_near_relative(double found, double want, const char* what, int j, int m) {
  const double scale = std::max(std::fabs(want), 1e-290);
  EXPECT_LE(std::fabs(found - want), 1e-10 * scale) << what << " at layer " << j << ", run "
                                                    << m << ": " << found << " vs " << want;
}

TEST(LargestCluster, EveryLayerAndRunIsEnumeration) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 70; ++trial) {
    const int n = 1 + trial % 14;
    const std::vector<int> last = random_line(n, trial % 6, rng);
    const auto ways = enumerate(last);
    for (int m = 1; m <= n + 1; ++m) {
      const auto result = run_line(last, n, m);
      for (int j = 1; j <= n; ++j) {
        double at_least = 0.0, below = 0.0, total = 0.0;
        for (int s = 0; s <= n; ++s) {
          (s >= m ? at_least : below) += ways[j][s];
          total += ways[j][s];
        }
        expect_near_relative(upper(result, j), at_least / total, "P(largest >= m)", j, m);
        expect_near_relative(lower(result, j), below / total, "P(largest < m)", j, m);
      }
    }
  }
}

// A dense line in which some items reach far past the items after them (a
// long gene over short ones), so that vectors close out of item order;
// runs of items that reach nothing lie between, and at every third item
// on average nothing reaches past, so stretches of all lengths occur.
std::vector<int> nested_line(int n, int reach, std::mt19937& rng) {
  std::vector<int> last(n);
  for (int i = 0; i < n; ++i) {
    int ahead = static_cast<int>(rng() % static_cast<unsigned>(reach + 1));
    if (rng() % 9u == 0) ahead = 4 * reach;
    if (rng() % 23u == 0) ahead = 0;
    last[i] = std::min(n - 1, i + ahead);
  }
  return last;
}

// The programme as its recurrence reads, in plain counts: every vector
// kept, read whole by every later item (close ones grow its runs, far ones
// start a run of one), no stretches, no exponents. F[b][j][s]: s = r - 1
// for a run of r < m, s = m - 1 absorbed.
std::vector<double> plain_programme(const std::vector<int>& last, int layers, int m) {
  const int n = static_cast<int>(last.size());
  std::vector<double> f(static_cast<std::size_t>(n) * (layers + 1) * m, 0.0);
  auto at = [&](int b, int j) { return f.data() + (static_cast<std::size_t>(b) * (layers + 1) + j) * m; };
  std::vector<double> result(static_cast<std::size_t>(kLayerFigures) * layers, 0.0);
  for (int b = 0; b < n; ++b) {
    at(b, 1)[0] = 1.0;
    for (int j = 2; j <= layers; ++j) {
      double* to = at(b, j);
      for (int i = 0; i < b; ++i) {
        const double* from = at(i, j - 1);
        if (last[i] >= b) {
          for (int s = 0; s + 2 < m; ++s) to[s + 1] += from[s];
          to[m - 1] += from[m - 2] + from[m - 1];
        } else {
          for (int s = 0; s + 1 < m; ++s) to[0] += from[s];
          to[m - 1] += from[m - 1];
        }
      }
    }
  }
  for (int j = 1; j <= layers; ++j) {
    double out = 0.0, in = 0.0;
    for (int b = 0; b < n; ++b) {
      for (int s = 0; s + 1 < m; ++s) out += at(b, j)[s];
      in += at(b, j)[m - 1];
    }
    result[kLayerFigures * (j - 1)] = in / (out + in);
    result[kLayerFigures * (j - 1) + 1] = out / (out + in);
  }
  return result;
}

// Dense lines whose vectors close out of order: every subset of small
// ones, and the plain programme on 400 items (past 2^32 subsets, so the
// exponents rise while the open vectors are summed in parts).
TEST(LargestCluster, DenseLinesWithLongItemsAreThePlainProgramme) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 8 + trial % 7;
    const std::vector<int> last = nested_line(n, 3 + trial % 4, rng);
    const auto ways = enumerate(last);
    for (int m = 2; m <= n; ++m) {
      const auto result = run_line(last, n, m);
      for (int j = 1; j <= n; ++j) {
        double at_least = 0.0, total = 0.0;
        for (int s = 0; s <= n; ++s) {
          if (s >= m) at_least += ways[j][s];
          total += ways[j][s];
        }
        expect_near_relative(upper(result, j), at_least / total, "P(largest >= m)", j, m);
      }
    }
  }
  const int n = 400, layers = 60;
  for (const int reach : {6, 12}) {
    const std::vector<int> last = nested_line(n, reach, rng);
    for (const int m : {2, 4, 9, 30}) {
      const auto want = plain_programme(last, layers, m);
      const auto result = run_line(last, layers, m);
      for (int j = 1; j <= layers; ++j) {
        expect_near_relative(upper(result, j), upper(want, j), "P(largest >= m)", j, m);
        expect_near_relative(lower(result, j), lower(want, j), "P(largest < m)", j, m);
      }
    }
  }
}

TEST(LargestCluster, FewerLayersThanItemsGiveTheSameLayers) {
  std::mt19937 rng(5);
  const std::vector<int> last = random_line(13, 4, rng);
  const auto all = run_line(last, 13, 3);
  const auto some = run_line(last, 5, 3);
  for (int j = 1; j <= 5; ++j) {
    EXPECT_EQ(upper(some, j), upper(all, j));
    EXPECT_EQ(lower(some, j), lower(all, j));
  }
}

// Lines whose every layer is known: nothing close (no run of two in any
// layer) and everything close (every j-subset one run of j), at 1,500 and
// 300 items, where the counts of subsets of the middle layers are far
// beyond a double.
TEST(LargestCluster, LinesWithNothingOrEverythingClose) {
  const int n = 1500;
  std::vector<int> apart(n);
  for (int i = 0; i < n; ++i) apart[i] = i;
  const auto none = run_line(apart, n, 2);
  for (int j = 1; j <= n; ++j) {
    ASSERT_EQ(upper(none, j), 0.0) << j;
    ASSERT_EQ(lower(none, j), 1.0) << j;
  }
  const auto ones = run_line(apart, n, 1);
  for (int j = 1; j <= n; ++j) ASSERT_EQ(upper(ones, j), 1.0) << j;

  const int together = 300;
  const std::vector<int> close(together, together - 1);
  for (int m : {2, 7, 40}) {
    const auto result = run_line(close, together, m);
    for (int j = 1; j <= together; ++j) {
      ASSERT_NEAR(upper(result, j), j >= m ? 1.0 : 0.0, 1e-12) << j << " " << m;
      ASSERT_NEAR(lower(result, j), j >= m ? 0.0 : 1.0, 1e-12) << j << " " << m;
      if (j < m) {
        ASSERT_EQ(upper(result, j), 0.0);
      }
    }
  }
}

// A chain of 1,500 items, each close to the next only: a run is a stretch
// of consecutive items. P(no run of m) and P(a run of m) for every layer by
// a recursion over the length t of the subset's last stretch (positions L -
// t .. L - 1 taken, L - t - 1 not), in probabilities, every term positive:
//   u(L, j) = P(last m taken) + sum over t < m of P(last stretch t) u(L - t - 1, j - t).
struct ChainTails {
  std::vector<std::vector<double>> at_least, below;
};

ChainTails chain_tails(int n, int m) {
  ChainTails tails{std::vector<std::vector<double>>(n + 1, std::vector<double>(n + 1, 0.0)),
                   std::vector<std::vector<double>>(n + 1, std::vector<double>(n + 1, 0.0))};
  for (int length = 0; length <= n; ++length) tails.below[length][0] = 1.0;
  for (int length = 1; length <= n; ++length) {
    for (int j = 1; j <= length; ++j) {
      double u = 0.0, q = 0.0;
      // P(the last t positions taken): prod over s < t of (j - s) / (length - s).
      double taken = 1.0;
      for (int t = 0; t < m && t <= j; ++t) {
        if (t == length) {
          q += taken;  // all taken, a stretch shorter than m
          break;
        }
        // ... and position length - t - 1 not.
        const double stretch = taken * (length - j) / static_cast<double>(length - t);
        u += stretch * tails.at_least[length - t - 1][j - t];
        q += stretch * tails.below[length - t - 1][j - t];
        taken *= static_cast<double>(j - t) / (length - t);
      }
      if (j >= m && m <= length) {
        double last_m = 1.0;
        for (int s = 0; s < m; ++s) last_m *= static_cast<double>(j - s) / (length - s);
        u += last_m;
      }
      tails.at_least[length][j] = u;
      tails.below[length][j] = q;
    }
  }
  return tails;
}

TEST(LargestCluster, ChainOf1500ItemsEveryLayer) {
  const int n = 1500;
  std::vector<int> chain(n);
  for (int i = 0; i < n; ++i) chain[i] = std::min(n - 1, i + 1);
  for (int m : {3, 20}) {
    const ChainTails want = chain_tails(n, m);
    const auto result = run_line(chain, n, m);
    for (int j = 1; j <= n; ++j) {
      expect_near_relative(upper(result, j), want.at_least[n][j], "P(largest >= m)", j, m);
      expect_near_relative(lower(result, j), want.below[n][j], "P(largest < m)", j, m);
    }
    // Closed forms at both ends: m consecutive items among choose(n, m)
    // subsets; the whole line; the line less one item x, whose largest run
    // is max(x, n - 1 - x).
    double log2_subsets = 0.0;
    for (int s = 0; s < m; ++s) log2_subsets += std::log2(static_cast<double>(n - s) / (m - s));
    expect_near_relative(upper(result, m), (n - m + 1) / std::exp2(log2_subsets), "j = m", m,
                         m);
    EXPECT_EQ(upper(result, m - 1), 0.0);
    EXPECT_NEAR(upper(result, n), 1.0, 1e-12);
    int reaching = 0;
    for (int x = 0; x < n; ++x) reaching += std::max(x, n - 1 - x) >= m;
    expect_near_relative(upper(result, n - 1), reaching / static_cast<double>(n), "j = n - 1",
                         n - 1, m);
  }
}

// A line of chains (each item close to the next within a chain, chains
// apart) of lengths on both sides of the longest stretch the programme
// counts alone: the subsets of the line without a run of m are those of
// its chains, so P(largest < m) at layer j is the chains' tails from the
// recursion, combined chain by chain with hypergeometric weights (in
// logs, long double).
TEST(LargestCluster, ALineOfChainsIsItsChainsCombined) {
  const std::vector<int> lengths = {3, 128, 1, 129, 60, 2, 127};
  int n = 0;
  for (int length : lengths) n += length;
  std::vector<int> line(n);
  for (int at = 0, c = 0; c < static_cast<int>(lengths.size()); at += lengths[c++]) {
    for (int i = 0; i < lengths[c]; ++i) line[at + i] = at + std::min(i + 1, lengths[c] - 1);
  }
  auto log_choose = [](int a, int b) {
    return std::lgamma(static_cast<long double>(a) + 1) - std::lgamma(static_cast<long double>(b) + 1) -
           std::lgamma(static_cast<long double>(a - b) + 1);
  };
  for (int m : {3, 20}) {
    // below[j]: P(no run of m) in a uniform j-subset of the chains so far.
    std::vector<long double> below(1, 1.0L);
    int so_far = 0;
    for (int length : lengths) {
      const ChainTails chain = chain_tails(length, m);
      std::vector<long double> next(so_far + length + 1, 0.0L);
      for (int j = 0; j <= so_far + length; ++j) {
        for (int t = std::max(0, j - so_far); t <= std::min(j, length); ++t) {
          const long double weight = std::exp(log_choose(so_far, j - t) +
                                              log_choose(length, t) -
                                              log_choose(so_far + length, j));
          next[j] += below[j - t] * weight * chain.below[length][t];
        }
      }
      below.swap(next);
      so_far += length;
    }
    const auto result = run_line(line, n, m);
    for (int j = 1; j <= n; ++j) {
      expect_near_relative(lower(result, j), static_cast<double>(below[j]), "P(largest < m)",
                           j, m);
    }
  }
}

// A chain of 10 items among 19,990 lone ones, for layers up to 5,300:
// the counts of the top layers pass what a long double holds (choose(20000,
// 5300) is about 2^16677), so the lone items' binomial counts are brought
// to each layer's exponent term by term. A j-subset holds t items of the
// chain with hypergeometric chance, and those hold a run of 3 as the
// chain's own t-subsets do (by enumeration).
TEST(LargestCluster, LoneItemsPastALongDoublesRangeAreHypergeometric) {
  const int n = 20000, chain = 10, layers = 5300, m = 3;
  std::vector<int> line(n);
  for (int i = 0; i < n; ++i) line[i] = i < chain - 1 ? i + 1 : i;
  const auto ways = enumerate(std::vector<int>(line.begin(), line.begin() + chain));
  auto log_choose = [](int a, int b) {
    return std::lgamma(static_cast<long double>(a) + 1) -
           std::lgamma(static_cast<long double>(b) + 1) -
           std::lgamma(static_cast<long double>(a - b) + 1);
  };
  const auto result = run_line(line, layers, m);
  for (int j = 1; j <= layers; j += (j < 20 ? 1 : 233)) {
    long double at_least = 0.0L, below = 0.0L;
    for (int t = 0; t <= std::min(chain, j); ++t) {
      const long double chance =
          std::exp(log_choose(chain, t) + log_choose(n - chain, j - t) - log_choose(n, j));
      double with = 0.0, without = t == 0 ? 1.0 : 0.0;  // the empty subset
      for (int s = 0; s <= chain; ++s) (s >= m ? with : without) += ways[t][s];
      at_least += chance * with / (with + without);
      below += chance * without / (with + without);
    }
    expect_near_relative(upper(result, j), static_cast<double>(at_least), "P(largest >= m)",
                         j, m);
    expect_near_relative(lower(result, j), static_cast<double>(below), "P(largest < m)", j, m);
  }
}

int polls = 0;
bool stop_at_second(void*) { return ++polls >= 2; }

TEST(LargestCluster, AStopAskedForStopsTheRun) {
  const int n = 1500;
  std::vector<int> chain(n);
  for (int i = 0; i < n; ++i) chain[i] = std::min(n - 1, i + 2);
  std::vector<double> result(static_cast<std::size_t>(kLayerFigures) * n);
  polls = 0;
  const Outcome stopped =
      quorvel::largest::run(n, chain.data(), n, 20, result.data(), stop_at_second, nullptr);
  EXPECT_EQ(stopped.status, Status::interrupted);
  EXPECT_EQ(polls, 2);
}

// Programmes run together on threads, over the whole line or over a
// stretch of it that no close successor leaves, give each what it gives
// alone over those items (numbered from 0), bit for bit, at any thread
// count.
TEST(LargestCluster, ProgrammesOnThreadsAreTheProgrammesAlone) {
  std::mt19937 rng(29);
  const int n = 700;
  const std::vector<int> last = random_line(n, 4, rng);
  // A cut near the middle that no item before it reaches past.
  int cut = n / 2;
  while (last[cut - 1] >= cut) ++cut;
  struct Case {
    int first, items, layers, run;
  };
  const std::vector<Case> cases = {{0, n, 300, 2},         {0, n, 40, 5},
                                   {0, n, 700, 3},         {cut, n - cut, 120, 9},
                                   {0, n, 2, 2},           {0, cut, cut, 4},
                                   {cut, n - cut, 9, 1},   {cut, n - cut, n - cut, 3}};
  std::vector<std::vector<double>> alone;
  for (const Case& c : cases) {
    std::vector<int> own(last.begin() + c.first, last.begin() + c.first + c.items);
    for (int& l : own) l -= c.first;
    alone.emplace_back(kLayerFigures * c.layers);
    ASSERT_EQ(quorvel::largest::run(c.items, own.data(), c.layers, c.run, alone.back().data(),
                                    never, nullptr).status,
              Status::done);
  }
  for (const int threads : {1, 2, 3, 4}) {
    std::vector<std::vector<double>> together;
    std::vector<quorvel::largest::Job> jobs;
    for (const Case& c : cases) together.emplace_back(kLayerFigures * c.layers, -1.0);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      jobs.push_back({cases[i].first, cases[i].items, cases[i].layers, cases[i].run,
                      together[i].data(), Outcome{Status::interrupted}});
    }
    quorvel::largest::run_many(last.data(), jobs.data(), static_cast<int>(jobs.size()),
                               threads, never, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(jobs[i].outcome.status, Status::done) << threads;
      EXPECT_EQ(together[i], alone[i]) << threads << " threads, programme " << i;
    }
  }
}

}  // namespace
