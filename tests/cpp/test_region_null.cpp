// The region null against enumeration of every subset with the set's count
// in each region, on small lines of two groups, and its resampler: the
// same draws at any thread count, drawn from the enumerated support with
// its mean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "draws.h"
#include "lecuyer.h"
#include "region_null.h"
#include "region_null_model.h"
#include "region_tables.h"
#include "scan_job.h"

namespace {

using quorvel::region::kLumpFigures;
using quorvel::region::Layout;
using quorvel::region::Status;

struct Fixture {
  const char* name;
  std::vector<int> last;    // 0-based, never past its group
  std::vector<int> region;  // one an item
  std::vector<int> target;  // the set's count in each region
};

// Items 0..8 are group one, 9..15 group two (nothing reaches across).
// Regions: windows 0 (0..3), 1 (4..5, none of the set: its items are
// skipped but close pairs reach over them), 2 (6..8, forced), and on group
// two a range 3 (11..13) inside the group's outside region 4 (9, 10, 14,
// 15), which opens before it and closes after it.
std::vector<Fixture> fixtures() {
  const std::vector<int> last = {2, 3, 5, 4, 6, 7, 8, 8, 8, 11, 12, 12, 15, 15, 15, 15};
  return {
      {"windows, an empty one and a forced one", last,
       {0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3}, {2, 0, 3, 3}},
      {"a range inside its group's outside region", last,
       {0, 0, 0, 0, 1, 1, 2, 2, 2, 4, 4, 3, 3, 3, 4, 4}, {2, 1, 1, 2, 2}},
      {"one region a group, as the group null", last,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}, {4, 3}},
      {"every item its own region", {2, 2, 3, 3}, {0, 1, 2, 3}, {1, 0, 1, 1}},
  };
}

Layout layout_of(const Fixture& f) {
  return {static_cast<int>(f.last.size()), f.last.data(), f.region.data(),
          static_cast<int>(f.target.size()), f.target.data()};
}

// The chance of each count over every subset with the targets' counts.
std::vector<double> enumerate(const Fixture& f) {
  const int n = static_cast<int>(f.last.size());
  std::vector<double> ways(n + 1, 0.0);
  double total = 0.0;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::vector<int> in(f.target.size(), 0);
    for (int i = 0; i < n; ++i) {
      if (mask & (1u << i)) ++in[f.region[i]];
    }
    if (in != f.target) continue;
    int pairs = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      if (previous >= 0 && i <= f.last[previous]) ++pairs;
      previous = i;
    }
    ways[pairs] += 1.0;
    total += 1.0;
  }
  for (double& w : ways) w /= total;
  return ways;
}

// The chance of each largest cluster (in items, 0..n) over every subset
// with the targets' counts.
std::vector<double> enumerate_largest(const Fixture& f) {
  const int n = static_cast<int>(f.last.size());
  std::vector<double> ways(n + 1, 0.0);
  double total = 0.0;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::vector<int> in(f.target.size(), 0);
    for (int i = 0; i < n; ++i) {
      if (mask & (1u << i)) ++in[f.region[i]];
    }
    if (in != f.target) continue;
    int run = 0, best = 0, previous = -1;
    for (int i = 0; i < n; ++i) {
      if (!(mask & (1u << i))) continue;
      run = previous >= 0 && i <= f.last[previous] ? run + 1 : 1;
      best = std::max(best, run);
      previous = i;
    }
    ways[best] += 1.0;
    total += 1.0;
  }
  for (double& w : ways) w /= total;
  return ways;
}

// Every figure of `got` within `relative` of `want`'s (zeros exactly).
void expect_close(const std::vector<double>& got, const std::vector<double>& want,
                  double relative) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_LE(std::fabs(got[k] - want[k]), relative * std::fabs(want[k]))
        << "figure " << k << ": " << got[k] << " against " << want[k];
  }
}

TEST(RegionNull, MatchesEnumerationWithAndWithoutLumpAndTilt) {
  for (const Fixture& f : fixtures()) {
    const std::vector<double> want = enumerate(f);
    int size = 0;
    for (int t : f.target) size += t;
    for (int kept : {size, 2, 1}) {
      for (double scale : {0.0, 3.5}) {
        SCOPED_TRACE(testing::Message() << f.name << ", kept " << kept << ", tilt " << scale);
        // The walk alone, and a batch of one (the tables' join where the
        // set's regions are each one stretch of items).
        std::vector<double> walk(kept + kLumpFigures), batch(walk.size(), -1.0);
        const Layout layout = layout_of(f);
        const auto outcome =
            quorvel::region::run(layout, kept, scale, walk.data(), nullptr, nullptr);
        ASSERT_EQ(outcome.status, Status::done);
        quorvel::region::Job job{f.target.data(), kept, scale, 0, batch.data(), {}};
        quorvel::region::run_many(layout, &job, 1, 1, nullptr, nullptr);
        ASSERT_EQ(job.outcome.status, Status::done);
        expect_close(batch, walk, 1e-13);
        for (const auto* got : {&walk, &batch}) {
          for (int c = 0; c < kept; ++c) {
            EXPECT_NEAR((*got)[c] * std::exp2(-scale * c), want[c], 1e-13) << "count " << c;
          }
          double m0 = 0, m1 = 0, m2 = 0;
          for (int c = kept; c < static_cast<int>(want.size()); ++c) {
            m0 += want[c];
            m1 += c * want[c];
            m2 += static_cast<double>(c) * c * want[c];
          }
          const double lump = std::exp2(-scale * kept);
          EXPECT_NEAR((*got)[kept] * lump, m0, 1e-13);
          EXPECT_NEAR((*got)[kept + 1] * lump, m1, 1e-12);
          EXPECT_NEAR((*got)[kept + 2] * lump, m2, 1e-12);
        }
      }
    }
  }
}

TEST(RegionNull, LargestClusterMatchesEnumerationAtEveryRun) {
  std::vector<Fixture> cases = fixtures();
  // A long item reaching past shorter ones after it, and an empty set.
  cases.push_back({"a close successor that falls back", {3, 2, 2, 5, 5, 5}, {0, 0, 0, 1, 1, 1},
                   {2, 2}});
  cases.push_back({"no item drawn", {1, 1, 2}, {0, 0, 1}, {0, 0}});
  for (const Fixture& f : cases) {
    const std::vector<double> want = enumerate_largest(f);
    const int n = static_cast<int>(want.size()) - 1;
    for (int run = 0; run <= n + 1; ++run) {
      SCOPED_TRACE(testing::Message() << f.name << ", run " << run);
      double at_least = 0.0, below = 0.0;
      for (int c = 0; c <= n; ++c) {
        (c >= run ? at_least : below) += want[c];
      }
      double got[quorvel::region::kLargestFigures];
      ASSERT_EQ(quorvel::region::largest(layout_of(f), run, got, nullptr, nullptr).status,
                Status::done);
      EXPECT_NEAR(got[0], at_least, 1e-14);
      EXPECT_NEAR(got[1], below, 1e-14);
      // Each tail is summed on its own side: a tiny one keeps its digits.
      if (at_least > 0.0 && at_least < 1e-3) {
        EXPECT_NEAR(got[0] / at_least, 1.0, 1e-12);
      }
    }
  }
}

TEST(RegionNull, ManySetsGiveTheSingleRunsAtAnyThreadCount) {
  // Every fixture on the first one's items and regions, the sets' targets
  // its own and others', both statistics, some jobs tilted.
  const Fixture base = fixtures()[1];
  const std::vector<std::vector<int>> targets = {
      {2, 1, 1, 2, 2}, {1, 0, 3, 1, 4}, {4, 2, 0, 3, 0}, {0, 0, 0, 0, 1}, {3, 2, 2, 3, 3}};
  Layout layout = layout_of(base);
  struct Want {
    std::vector<double> figures;
    quorvel::region::Job job;
  };
  std::vector<Want> single;
  for (const auto& target : targets) {
    int size = 0;
    for (int t : target) size += t;
    layout.target = target.data();
    for (int run : {0, 2, 3}) {
      for (double scale : {0.0, 2.0}) {
        if (run > 0 && scale > 0.0) continue;
        const int kept = std::max(1, size / 2);
        Want w{std::vector<double>(run > 0 ? quorvel::region::kLargestFigures
                                           : kept + kLumpFigures),
               {target.data(), kept, scale, run, nullptr, {Status::done}}};
        const auto outcome =
            run > 0 ? quorvel::region::largest(layout, run, w.figures.data(), nullptr, nullptr)
                    : quorvel::region::run(layout, kept, scale, w.figures.data(), nullptr,
                                           nullptr);
        ASSERT_EQ(outcome.status, Status::done);
        single.push_back(std::move(w));
      }
    }
  }
  std::vector<std::vector<double>> at_one;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<std::vector<double>> figures;
    std::vector<quorvel::region::Job> jobs;
    for (const Want& w : single) {
      figures.emplace_back(w.figures.size(), -1.0);
      jobs.push_back(w.job);
    }
    for (std::size_t j = 0; j < jobs.size(); ++j) jobs[j].result = figures[j].data();
    quorvel::region::run_many(layout, jobs.data(), static_cast<int>(jobs.size()), threads,
                              nullptr, nullptr);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
      SCOPED_TRACE(testing::Message() << "job " << j);
      EXPECT_EQ(jobs[j].outcome.status, Status::done);
      expect_close(figures[j], single[j].figures, 1e-13);
    }
    if (threads == 1) {
      at_one = figures;
    } else {
      EXPECT_EQ(figures, at_one);
    }
  }
}

// A random line of `n` items on two groups, close successors reaching a
// few items on (some far past shorter ones after them), in windows of
// `window` items or, with `ranges`, in ranges each inside its group's
// outside region (which opens before them and closes after them); a
// random target in each region, some regions left empty and some forced.
struct RandomLayout {
  std::vector<int> last, region, target;
  Layout layout() const {
    return {static_cast<int>(last.size()), last.data(), region.data(),
            static_cast<int>(target.size()), target.data()};
  }
};

RandomLayout random_layout(unsigned seed, int n, int window, bool ranges) {
  unsigned x = seed * 2654435761u + 1u;
  auto next = [&x](int below) {
    x = x * 1103515245u + 12345u;
    return static_cast<int>((x >> 16) % static_cast<unsigned>(below));
  };
  RandomLayout l;
  const int split = n / 2;  // group one is 0..split-1
  l.last.resize(n);
  l.region.resize(n);
  for (int i = 0; i < n; ++i) {
    const int end = i < split ? split - 1 : n - 1;
    const int ahead = next(5) == 0 ? next(9) : next(3);
    l.last[i] = std::min(end, i + ahead);
  }
  int regions = 0;
  if (!ranges) {
    for (int i = 0; i < n; ++i) {
      if (i == 0 || i == split || (i - (i < split ? 0 : split)) % window == 0) ++regions;
      l.region[i] = regions - 1;
    }
  } else {
    // Regions 0 and 1 the groups' outside items; ranges from 2 on.
    regions = 2;
    for (int i = 0; i < n; ++i) l.region[i] = i < split ? 0 : 1;
    for (int i = 1; i + window < n; i += window + 1 + next(window)) {
      if ((i < split) != (i + window - 1 < split)) continue;
      for (int j = i; j < i + window; ++j) l.region[j] = regions;
      ++regions;
    }
  }
  std::vector<int> size(regions, 0);
  for (int r : l.region) ++size[r];
  l.target.resize(regions);
  for (int r = 0; r < regions; ++r) {
    const int pick = next(6);
    l.target[r] = pick == 0 ? 0 : pick == 1 ? size[r] : next(std::min(size[r], 4) + 1);
  }
  return l;
}

TEST(RegionNull, ManySetsWorkIsEachSetsWork) {
  // One pass over the regions serves every set: each set's estimate, of
  // either programme, is the one work() or largest_work() gives it alone.
  for (unsigned seed = 1; seed <= 12; ++seed) {
    const RandomLayout l = random_layout(seed, 40, 4, seed % 3 == 0);
    Layout layout = l.layout();
    std::vector<int> halved(l.target), targets;
    for (int& t : halved) t /= 2;
    const std::vector<int> kept = {1, 3, 2, 1, 4, 1};
    const std::vector<int> runs = {0, 0, 2, 3, 0, 1};
    for (std::size_t s = 0; s < kept.size(); ++s) {
      const std::vector<int>& t = s % 2 ? halved : l.target;
      targets.insert(targets.end(), t.begin(), t.end());
    }
    std::vector<double> many(kept.size());
    quorvel::region::work_many(layout, targets.data(), static_cast<int>(kept.size()),
                               kept.data(), runs.data(), many.data());
    for (std::size_t s = 0; s < kept.size(); ++s) {
      layout.target = targets.data() + s * l.target.size();
      const double alone = runs[s] > 0 ? quorvel::region::largest_work(layout, runs[s])
                                       : quorvel::region::work(layout, kept[s]);
      EXPECT_EQ(many[s], alone) << "seed " << seed << ", set " << s;
    }
  }
}

TEST(RegionNull, WalkGivesTheFirstWalksFiguresToTheBit) {
  // On random layouts of windows and of ranges inside outside regions,
  // every figure of both programmes, tilted or not, lumped or not, is the
  // first walk's, alone and in batches at any thread count; so is the
  // work estimate.
  for (unsigned seed = 1; seed <= 24; ++seed) {
    const bool ranges = seed % 3 == 0;
    const RandomLayout l = random_layout(seed, 30 + static_cast<int>(seed % 5) * 9,
                                         3 + static_cast<int>(seed % 4), ranges);
    const Layout layout = l.layout();
    char message[128];
    ASSERT_TRUE(quorvel::region::check_layout(layout, message, sizeof message)) << message;
    int size = 0;
    for (int t : l.target) size += t;
    struct Case {
      int kept, run;
      double scale;
    };
    std::vector<Case> cases;
    for (int kept : {1, 2, std::max(1, size / 3), std::max(1, size)}) {
      for (double scale : {0.0, 2.75, 9.0}) cases.push_back({kept, 0, scale});
    }
    // Each largest cluster's job many times over, so that the batch has
    // its tables (a table serving a single set costs more than its walk).
    for (int run : {2, 3, 5}) {
      for (int copy = 0; copy < 8; ++copy) cases.push_back({1, run, 0.0});
    }
    std::vector<std::vector<double>> want;
    std::vector<quorvel::region::Job> jobs;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", kept " << c.kept << ", run "
                                      << c.run << ", tilt " << c.scale);
      const std::size_t figures =
          c.run > 0 ? quorvel::region::kLargestFigures : c.kept + kLumpFigures;
      std::vector<double> model(figures), got(figures);
      const auto old = c.run > 0 ? region_model::largest(layout, c.run, model.data())
                                 : region_model::run(layout, c.kept, c.scale, model.data());
      const auto now =
          c.run > 0 ? quorvel::region::largest(layout, c.run, got.data(), nullptr, nullptr)
                    : quorvel::region::run(layout, c.kept, c.scale, got.data(), nullptr,
                                           nullptr);
      ASSERT_EQ(old.status, Status::done);
      EXPECT_EQ(now.status, Status::done);
      EXPECT_EQ(got, model);
      const double work = c.run > 0 ? quorvel::region::largest_work(layout, c.run)
                                    : quorvel::region::work(layout, c.kept);
      const int state_figures = c.run > 0 ? c.run : c.kept + kLumpFigures;
      EXPECT_EQ(work, c.run == 1 ? 0.0 : region_model::work(layout, state_figures));
      want.push_back(model);
      jobs.push_back({l.target.data(), c.kept, c.scale, c.run, nullptr, {Status::done}});
    }
    // A batch joins the tables of both programmes where its regions allow:
    // the walk's figures to rounding, and the same to the bit on any
    // threads.
    std::vector<std::vector<double>> first_batch;
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << threads << " threads");
      std::vector<std::vector<double>> got;
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        got.emplace_back(want[j].size(), -1.0);
        jobs[j].result = got[j].data();
      }
      quorvel::region::run_many(layout, jobs.data(), static_cast<int>(jobs.size()), threads,
                                nullptr, nullptr);
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        EXPECT_EQ(jobs[j].outcome.status, Status::done) << "job " << j;
        expect_close(got[j], want[j], 1e-12);
      }
      if (first_batch.empty()) {
        first_batch = got;
      } else {
        EXPECT_EQ(got, first_batch);
      }
    }
  }
}

// A poll that asks to stop at once stops every job of a batch.
bool stop_now(void*) { return true; }

TEST(RegionNull, ManySetsStopWhenThePollAsks) {
  const int n = 4000;
  std::vector<int> last(n), region(n);
  for (int i = 0; i < n; ++i) {
    last[i] = std::min(n - 1, i + 5);
    region[i] = i / 1000;
  }
  const std::vector<int> target = {300, 300, 300, 300};
  const Layout layout = {n, last.data(), region.data(), 4, target.data()};
  std::vector<std::vector<double>> figures(6, std::vector<double>(1200 + kLumpFigures));
  std::vector<quorvel::region::Job> jobs;
  for (auto& f : figures) jobs.push_back({target.data(), 1200, 0.0, 0, f.data(), {Status::done}});
  quorvel::region::run_many(layout, jobs.data(), 6, 3, stop_now, nullptr);
  for (const auto& job : jobs) EXPECT_EQ(job.outcome.status, Status::interrupted);
}

TEST(RegionNull, TooLargeATiltFailsItsCheck) {
  // 75 of 80 items all close to one another: every set has 74 pairs, which
  // a tilt of 16 bits a pair puts at 2^1184, past a double's range.
  const int n = 80;
  std::vector<int> last(n), region(n, 0);
  for (int i = 0; i < n; ++i) last[i] = n - 1;
  std::vector<int> target = {75};
  const Layout layout = {n, last.data(), region.data(), 1, target.data()};
  std::vector<double> got(75 + kLumpFigures);
  EXPECT_EQ(quorvel::region::run(layout, 75, 16.0, got.data(), nullptr, nullptr).status,
            Status::inexact);
  EXPECT_EQ(quorvel::region::run(layout, 75, 0.0, got.data(), nullptr, nullptr).status,
            Status::done);
  EXPECT_DOUBLE_EQ(got[74], 1.0);  // every set of 75 in a run of close items: 74 pairs
}

TEST(RegionNull, LayoutChecksNameTheFault) {
  const std::vector<int> last = {1, 1, 2};
  const std::vector<int> region = {0, 0, 1};
  char message[128];
  const std::vector<int> fine = {2, 1};
  EXPECT_TRUE(quorvel::region::check_layout({3, last.data(), region.data(), 2, fine.data()},
                                            message, sizeof message));
  const std::vector<int> over = {3, 1};
  EXPECT_FALSE(quorvel::region::check_layout({3, last.data(), region.data(), 2, over.data()},
                                             message, sizeof message));
  EXPECT_STREQ(message, "`target` must be in 0..2 at region 0, not 3");
  const std::vector<int> outside = {0, 0, 2};
  EXPECT_FALSE(quorvel::region::check_layout(
      {3, last.data(), outside.data(), 2, fine.data()}, message, sizeof message));
  EXPECT_STREQ(message, "`region` must be in 0..1 at item 2, not 2");
}

TEST(RegionNull, ResamplingIsTheSameOnAnyThreadsAndFollowsTheExactNull) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.name);
    const std::vector<double> want = enumerate(f);
    const int64_t replicates = 40000;
    std::vector<int32_t> one(replicates), four(replicates), longest_one(replicates),
        longest_four(replicates), tail(100);
    const Layout layout = layout_of(f);
    ASSERT_EQ(quorvel::region::resample(layout, -77, 1, replicates, one.data(),
                                        longest_one.data(), 1, nullptr, nullptr),
              replicates);
    ASSERT_EQ(quorvel::region::resample(layout, -77, 1, replicates, four.data(),
                                        longest_four.data(), 4, nullptr, nullptr),
              replicates);
    EXPECT_EQ(one, four);
    EXPECT_EQ(longest_one, longest_four);
    // A run that starts later is the same replicates from there on.
    ASSERT_EQ(quorvel::region::resample(layout, -77, replicates - 99, 100, tail.data(),
                                        nullptr, 3, nullptr, nullptr),
              100);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), one.end() - 100));
    double mean = 0.0, exact_mean = 0.0, exact_var = 0.0;
    for (int32_t c : one) {
      ASSERT_GT(want[c], 0.0) << "count " << c << " has no chance";
      mean += c;
    }
    mean /= replicates;
    for (int c = 0; c < static_cast<int>(want.size()); ++c) exact_mean += c * want[c];
    for (int c = 0; c < static_cast<int>(want.size()); ++c) {
      exact_var += (c - exact_mean) * (c - exact_mean) * want[c];
    }
    // Five standard errors of the mean.
    EXPECT_NEAR(mean, exact_mean, 5 * std::sqrt(exact_var / replicates) + 1e-12);
  }
}

}  // namespace

TEST(RegionTables, EachTableIsTheEnumeratedDrawOfItsRegion) {
  // Every window of random layouts at every target: the chance of each
  // first member class, last member class and own pair count over the
  // window's subsets, untilted and tilted.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const RandomLayout l = random_layout(seed, 24 + static_cast<int>(seed), 5 + seed % 4, false);
    const Layout layout = l.layout();
    int reach = -1;
    for (int first = 0; first < layout.items;) {
      int last = first;
      while (last + 1 < layout.items && layout.region[last + 1] == layout.region[first]) ++last;
      const int m = last - first + 1;
      for (int t = 1; t <= m; ++t) {
        for (double scale : {0.0, 3.25}) {
          SCOPED_TRACE(testing::Message() << "seed " << seed << ", items " << first << ".."
                                          << last << ", target " << t << ", tilt " << scale);
          const quorvel::region::RegionTable table =
              quorvel::region::region_table(layout, first, last, reach, t, scale, nullptr, nullptr);
          ASSERT_TRUE(table.exact);
          const int exits = static_cast<int>(table.exit.size()) + 1;
          std::vector<double> want(table.chance.size(), 0.0);
          double subsets = 0.0;
          for (unsigned mask = 0; mask < (1u << m); ++mask) {
            if (__builtin_popcount(mask) != t) continue;
            int pairs = 0, previous = -1, f = 0;
            for (int k = 0; k < m; ++k) {
              if (!(mask & (1u << k))) continue;
              const int i = first + k;
              if (previous < 0) {
                const auto at = std::find(table.entry.begin(), table.entry.end(), i);
                f = at == table.entry.end() ? 0 : static_cast<int>(at - table.entry.begin()) + 1;
                EXPECT_EQ(at != table.entry.end(), i <= reach);
              } else if (i <= layout.last[previous]) {
                ++pairs;
              }
              previous = i;
            }
            const auto at = std::find(table.exit.begin(), table.exit.end(), previous);
            EXPECT_EQ(at != table.exit.end(), layout.last[previous] > last);
            const int e =
                at == table.exit.end() ? 0 : static_cast<int>(at - table.exit.begin()) + 1;
            want[(static_cast<std::size_t>(f) * exits + e) * t + pairs] +=
                std::exp2(scale * pairs);
            subsets += 1.0;
          }
          for (double& w : want) w /= subsets;
          expect_close(table.chance, want, 1e-13);
        }
      }
      for (int i = first; i <= last; ++i) reach = std::max(reach, layout.last[i]);
      first = last + 1;
    }
  }
}

namespace {

// The resampler as first written, kept as the model of its draws: each
// region's substream had by engine::apply() from the replicate's stream,
// draw_distinct() into a bitmap of the region, the set gathered and
// sorted, its pairs counted over neighbours.
void model_resample(const Layout& layout, int32_t seed, int64_t first, int64_t count,
                    std::vector<int32_t>& counts, std::vector<int32_t>& longest) {
  namespace engine = quorvel::engine;
  std::vector<std::vector<int32_t>> of(static_cast<std::size_t>(layout.regions));
  for (int i = 0; i < layout.items; ++i) of[layout.region[i]].push_back(i);
  counts.assign(static_cast<std::size_t>(count), 0);
  longest.assign(static_cast<std::size_t>(count), 0);
  engine::LecuyerState stream = engine::replicate_stream(seed, static_cast<uint64_t>(first - 1));
  for (int64_t rep = 0; rep < count; ++rep) {
    std::vector<int32_t> set;
    for (int r = 0; r < layout.regions; ++r) {
      const uint32_t size = static_cast<uint32_t>(of[r].size());
      const uint32_t t = static_cast<uint32_t>(layout.target[r]);
      if (t == 0) continue;
      if (t == size) {
        set.insert(set.end(), of[r].begin(), of[r].end());
        continue;
      }
      engine::LecuyerState state = engine::apply(
          engine::jump_power(engine::substream_jump(), static_cast<uint64_t>(r) + 1), stream);
      std::vector<uint64_t> bitmap(engine::bitmap_words(size), 0);
      std::vector<int32_t> local(t);
      engine::draw_distinct(state, size, t, local.data(), bitmap.data());
      for (int32_t i : local) set.push_back(of[r][i]);
    }
    std::sort(set.begin(), set.end());
    int32_t run = 0;
    for (std::size_t i = 1; i < set.size(); ++i) {
      if (set[i] <= layout.last[set[i - 1]]) {
        ++counts[rep];
        longest[rep] = std::max(longest[rep], ++run);
      } else {
        run = 0;
      }
    }
    stream = engine::apply(engine::stream_jump(), stream);
  }
}

// One group of `n` items, close successors reaching 0..`reach` items on;
// region 0 items 0..4, then region 1 the first half of the rest, regions 2
// and 3 the odd and the even items of the second half (interleaved).
RandomLayout interleaved(int n, int reach, std::vector<int> target) {
  RandomLayout l;
  unsigned x = static_cast<unsigned>(n * 31 + reach);
  for (int i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    l.last.push_back(std::min(n - 1, i + static_cast<int>((x >> 16) % (reach + 1u))));
    l.region.push_back(i < 5 ? 0 : i < (n + 5) / 2 ? 1 : 2 + i % 2);
  }
  l.target = std::move(target);
  return l;
}

}  // namespace

TEST(RegionNull, ResamplerDrawsWhatItsModelDraws) {
  // The same counts and longest runs, to the integer, as the model on many
  // seeds: random lines (windows and ranges, dense targets and forced
  // regions), long lines with a few members each (the set's ranks sorted
  // from a list) or many (read from the bitmap), interleaved regions, at
  // several thread counts and starting replicates.
  std::vector<RandomLayout> layouts;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    layouts.push_back(random_layout(seed, 30 + static_cast<int>(seed) * 7, 4 + seed % 3,
                                    seed % 2 == 0));
  }
  layouts.push_back(random_layout(9, 1500, 300, false));
  layouts.push_back(random_layout(10, 1500, 40, true));
  layouts.push_back(interleaved(3000, 6, {5, 1, 1, 2}));   // few members: listed
  layouts.push_back(interleaved(3000, 6, {0, 1, 0, 1}));
  layouts.push_back(interleaved(3000, 40, {5, 300, 400, 2}));
  layouts.push_back(interleaved(200, 3, {5, 97, 0, 48}));  // nearly every item
  layouts.push_back(interleaved(40, 3, {0, 0, 0, 0}));     // an empty set
  for (std::size_t c = 0; c < layouts.size(); ++c) {
    const Layout layout = layouts[c].layout();
    char message[128];
    ASSERT_TRUE(quorvel::region::check_layout(layout, message, sizeof message)) << message;
    for (int32_t seed : {1, -77, 20270103, 123456789}) {
      for (int64_t first : {int64_t{1}, int64_t{1000003}}) {
        SCOPED_TRACE(testing::Message() << "layout " << c << ", seed " << seed << ", first "
                                        << first);
        const int64_t count = c < 8 ? 600 : 150;
        std::vector<int32_t> want, want_longest;
        model_resample(layout, seed, first, count, want, want_longest);
        for (int threads : {1, 3}) {
          std::vector<int32_t> got(count), got_longest(count);
          ASSERT_EQ(quorvel::region::resample(layout, seed, first, count, got.data(),
                                              got_longest.data(), threads, nullptr, nullptr),
                    count);
          EXPECT_EQ(got, want);
          EXPECT_EQ(got_longest, want_longest);
        }
        std::vector<int32_t> alone(count);
        ASSERT_EQ(quorvel::region::resample(layout, seed, first, count, alone.data(), nullptr,
                                            2, nullptr, nullptr),
                  count);
        EXPECT_EQ(alone, want);
      }
    }
  }
}

TEST(RegionTables, EachRunTableIsTheEnumeratedDrawOfItsRegion) {
  // Every window of random layouts at every target and run: the chance of
  // a run of `run` inside, and for the rest of each first member class,
  // last member class, head run and tail run, over the window's subsets.
  for (unsigned seed = 1; seed <= 6; ++seed) {
    const RandomLayout l = random_layout(seed, 24 + static_cast<int>(seed), 5 + seed % 4, false);
    const Layout layout = l.layout();
    int reach = -1;
    for (int first = 0; first < layout.items;) {
      int last = first;
      while (last + 1 < layout.items && layout.region[last + 1] == layout.region[first]) ++last;
      const int m = last - first + 1;
      for (int t = 1; t <= m; ++t) {
        for (int run = 2; run <= t + 1; ++run) {
          SCOPED_TRACE(testing::Message() << "seed " << seed << ", items " << first << ".."
                                          << last << ", target " << t << ", run " << run);
          const quorvel::region::RunTable table =
              quorvel::region::run_table(layout, first, last, reach, t, run, nullptr, nullptr);
          ASSERT_TRUE(table.exact);
          ASSERT_EQ(table.width, std::min(t, run - 1));
          const int exits = static_cast<int>(table.exit.size()) + 1;
          const int width = table.width;
          std::vector<double> want(table.chance.size(), 0.0);
          double want_hit = 0.0, subsets = 0.0;
          for (unsigned mask = 0; mask < (1u << m); ++mask) {
            if (__builtin_popcount(mask) != t) continue;
            subsets += 1.0;
            int previous = -1, f = 0, length = 0, head = 0, best = 0;
            for (int k = 0; k < m; ++k) {
              if (!(mask & (1u << k))) continue;
              const int i = first + k;
              if (previous < 0) {
                const auto at = std::find(table.entry.begin(), table.entry.end(), i);
                f = at == table.entry.end() ? 0 : static_cast<int>(at - table.entry.begin()) + 1;
                length = 1;
              } else if (i <= layout.last[previous]) {
                ++length;
              } else {
                if (head == 0) head = length;
                length = 1;
              }
              best = std::max(best, length);
              previous = i;
            }
            if (best >= run) {
              want_hit += 1.0;
              continue;
            }
            const auto at = std::find(table.exit.begin(), table.exit.end(), previous);
            const int e =
                at == table.exit.end() ? 0 : static_cast<int>(at - table.exit.begin()) + 1;
            // A head is kept only where something before can pair with it.
            const int h = f == 0 && head > 0 ? 1 : head;
            want[((static_cast<std::size_t>(f) * exits + e) * (width + 1) + h) * width + length -
                 1] += 1.0;
          }
          for (double& w : want) w /= subsets;
          expect_close(table.chance, want, 1e-13);
          EXPECT_NEAR(table.hit, want_hit / subsets, 1e-13 * want_hit / subsets);
        }
      }
      for (int i = first; i <= last; ++i) reach = std::max(reach, layout.last[i]);
      first = last + 1;
    }
  }
}

TEST(RegionTables, JoinedRunTablesAreTheEnumeratedLargestCluster) {
  // The fixtures whose regions with items are each one stretch, their
  // tables joined at every run, against every subset; and a batch's
  // figures the same.
  std::vector<Fixture> cases = fixtures();
  cases.push_back({"a close successor that falls back", {3, 2, 2, 5, 5, 5}, {0, 0, 0, 1, 1, 1},
                   {2, 2}});
  cases.push_back({"one run through a whole middle region", {1, 2, 4, 4, 5, 5},
                   {0, 0, 1, 1, 2, 2}, {1, 2, 1}});
  int joined = 0;
  for (const Fixture& f : cases) {
    const Layout layout = layout_of(f);
    std::vector<int> first(f.target.size(), -1), last(f.target.size(), -1),
        size(f.target.size(), 0);
    for (int i = 0; i < layout.items; ++i) {
      const int r = f.region[i];
      if (first[r] < 0) first[r] = i;
      last[r] = i;
      ++size[r];
    }
    std::vector<int> order;
    bool whole = true;
    for (int i = 0; i < layout.items; ++i) {
      const int r = f.region[i];
      if (first[r] != i || f.target[r] == 0) continue;
      order.push_back(r);
      whole = whole && last[r] - first[r] + 1 == size[r];
    }
    if (!whole) continue;
    const std::vector<double> want = enumerate_largest(f);
    const int n = static_cast<int>(want.size()) - 1;
    for (int run = 2; run <= n + 1; ++run) {
      SCOPED_TRACE(testing::Message() << f.name << ", run " << run);
      std::vector<quorvel::region::RunTable> tables;
      for (int r : order) {
        int reach = -1;
        for (int i = 0; i < first[r]; ++i) reach = std::max(reach, f.last[i]);
        tables.push_back(quorvel::region::run_table(layout, first[r], last[r], reach,
                                                    f.target[r], run, nullptr, nullptr));
      }
      std::vector<const quorvel::region::RunTable*> at;
      for (const auto& table : tables) at.push_back(&table);
      double at_least = 0.0, below = 0.0;
      for (int c = 0; c <= n; ++c) (c >= run ? at_least : below) += want[c];
      double got[quorvel::region::kLargestFigures];
      ASSERT_EQ(quorvel::region::join_runs(layout, at.data(), static_cast<int>(at.size()), got)
                    .status,
                Status::done);
      EXPECT_LE(std::fabs(got[0] - at_least), 1e-13 * at_least);
      EXPECT_LE(std::fabs(got[1] - below), 1e-13 * below);
      // A batch builds the tables its sets share enough to gain by: here
      // one set many times over, every copy the join's figures.
      const int copies = 64;
      std::vector<double> batch(copies * quorvel::region::kLargestFigures, -1.0);
      std::vector<quorvel::region::Job> jobs;
      for (int c = 0; c < copies; ++c) {
        jobs.push_back({f.target.data(), 1, 0.0, run,
                        batch.data() + c * quorvel::region::kLargestFigures, {Status::done}});
      }
      quorvel::region::run_many(layout, jobs.data(), copies, 2, nullptr, nullptr);
      for (int c = 0; c < copies; ++c) {
        ASSERT_EQ(jobs[c].outcome.status, Status::done);
        EXPECT_EQ(batch[c * 2], got[0]);
        EXPECT_EQ(batch[c * 2 + 1], got[1]);
      }
      ++joined;
    }
  }
  // The fixtures that join are not all left out.
  EXPECT_GT(joined, 0);
}
