// The region null's tables and their join (region_tables.h).
//
// A table comes from a walk over its region alone, as run() walks the
// population: region items in order, each taken with chance (t - x) / m
// (x of the target drawn, m items left, counting it), so every t-subset
// is as likely. A state is (x, the first member's class, the pairs so
// far) in one vector per last member whose close successors reach the
// item at hand, and in the far vector for the rest; before any member
// there is one figure. At the region's end the vectors of items reaching
// past it give the last member's classes, the others class 0.
//
// The join holds (the last member's class of the last region joined, the
// pair count) with the counts of kept or more lumped as run() lumps them
// (their chance and the sums of c and c^2 times it, at the scale of the
// first of them), and adds the pair between regions where the next
// region's first member is within the last member's reach.
//
// The largest cluster's join holds (the last member's class, the run
// ending at it) and the chance of a run of `run` so far: a region's own
// run of `run` is its table's `hit` whatever came before, and the run
// held goes on into the region's head when the pair between them holds,
// through the whole region when its draw is one run.
#include "region_tables.h"

#include <algorithm>
#include <cmath>

#include "exact_distribution.h"

namespace quorvel {
namespace region {

namespace {

// Work between two polls, in state updates: some milliseconds.
constexpr double kPollEvery = 1 << 24;

}  // namespace

RegionTable region_table(const Layout& layout, int first, int last, int reach, int t,
                         double scale, bool (*poll)(void*), void* context) {
  RegionTable table;
  table.t = t;
  table.scale = scale;
  for (int i = first; i <= last && i <= reach; ++i) table.entry.push_back(i);
  for (int i = first; i <= last; ++i) {
    if (layout.last[i] > last) table.exit.push_back(i);
  }
  const int classes = static_cast<int>(table.entry.size()) + 1;
  const int exits = static_cast<int>(table.exit.size()) + 1;
  const double up = exact::tilt_power(scale, 1.0);
  // A vector's figure of x drawn, first member class f and c pairs.
  const std::size_t per_x = static_cast<std::size_t>(classes) * t;
  const std::size_t size = static_cast<std::size_t>(t + 1) * per_x;
  std::vector<double> far(size, 0.0);
  std::vector<std::vector<double>> pool;
  std::vector<int> open_item;
  std::vector<std::vector<double>> open;
  double none = 1.0;
  auto fresh = [&pool, size]() {
    std::vector<double> v;
    if (!pool.empty()) {
      v = std::move(pool.back());
      pool.pop_back();
    }
    v.assign(size, 0.0);
    return v;
  };
  int drawn_most = 0;  // x above this holds nothing yet
  double work = 0.0;
  for (int b = first; b <= last; ++b) {
    for (std::size_t o = 0; o < open.size();) {
      if (layout.last[open_item[o]] < b) {
        for (std::size_t k = 0; k < size; ++k) far[k] += open[o][k];
        pool.push_back(std::move(open[o]));
        open[o] = std::move(open.back());
        open_item[o] = open_item.back();
        open.pop_back();
        open_item.pop_back();
      } else {
        ++o;
      }
    }
    const double m = static_cast<double>(last - b + 1);
    std::vector<double> mine = fresh();
    const int f_of_b = b <= reach ? b - first + 1 : 0;
    // No member yet: b is the first.
    {
      const double p = t / m;
      mine[per_x + static_cast<std::size_t>(f_of_b) * t] += p * none;
      none *= (m - t) / m;
    }
    const int top = std::min(t - 1, drawn_most);
    for (int x = 1; x <= top; ++x) {
      const double p = (t - x) / m;
      const double q = p * up;
      const double leave = (m - (t - x)) / m;
      double* to = mine.data() + static_cast<std::size_t>(x + 1) * per_x;
      double* f = far.data() + static_cast<std::size_t>(x) * per_x;
      // x members hold at most x - 1 pairs.
      for (int cls = 0; cls < classes; ++cls) {
        for (int c = 0; c < x; ++c) to[cls * t + c] += p * f[cls * t + c];
      }
      for (std::vector<double>& v : open) {
        const double* w = v.data() + static_cast<std::size_t>(x) * per_x;
        for (int cls = 0; cls < classes; ++cls) {
          for (int c = 0; c < x; ++c) to[cls * t + c + 1] += q * w[cls * t + c];
        }
      }
      for (int k = 0; k < classes * t; ++k) f[k] *= leave;
      for (std::vector<double>& v : open) {
        double* w = v.data() + static_cast<std::size_t>(x) * per_x;
        for (int k = 0; k < classes * t; ++k) w[k] *= leave;
      }
    }
    drawn_most = std::min(t, drawn_most + 1);
    work += static_cast<double>(top) * top * classes * (2.0 + static_cast<double>(open.size()));
    if (work >= kPollEvery) {
      work = 0.0;
      if (poll != nullptr && poll(context)) {
        table.stopped = true;
        table.exact = false;
        return table;
      }
    }
    if (layout.last[b] > b) {
      open.push_back(std::move(mine));
      open_item.push_back(b);
    } else {
      for (std::size_t k = 0; k < size; ++k) far[k] += mine[k];
      pool.push_back(std::move(mine));
    }
  }
  table.chance.assign(static_cast<std::size_t>(classes) * exits * t, 0.0);
  auto put = [&table, classes, exits, t, per_x](const std::vector<double>& v, int l) {
    const double* at = v.data() + static_cast<std::size_t>(t) * per_x;
    for (int cls = 0; cls < classes; ++cls) {
      for (int c = 0; c < t; ++c) {
        table.chance[(static_cast<std::size_t>(cls) * exits + l) * t + c] += at[cls * t + c];
      }
    }
  };
  put(far, 0);
  for (std::size_t o = 0; o < open.size(); ++o) {
    const int item = open_item[o];
    const auto found = std::find(table.exit.begin(), table.exit.end(), item);
    put(open[o], found == table.exit.end()
                     ? 0
                     : static_cast<int>(found - table.exit.begin()) + 1);
  }
  for (double v : table.chance) table.exact = table.exact && std::isfinite(v);
  return table;
}

Outcome join_tables(const Layout& layout, const RegionTable* const* tables, int count,
                    int kept, double scale, double* result) {
  const int width = kept + kLumpFigures;
  const double up = exact::tilt_power(scale, 1.0);
  // held[l * width + figure]: the last member's class l of the regions
  // joined so far; no region yet is class 0 of none.
  std::vector<double> held(static_cast<std::size_t>(width), 0.0), next;
  held[0] = 1.0;
  int exits_held = 1;
  const RegionTable* before = nullptr;
  std::vector<double> alone, paired, untilted_alone, untilted_paired;
  for (int r = 0; r < count; ++r) {
    const RegionTable& table = *tables[r];
    const int t = table.t;
    const int classes = static_cast<int>(table.entry.size()) + 1;
    const int exits = static_cast<int>(table.exit.size()) + 1;
    next.assign(static_cast<std::size_t>(exits) * width, 0.0);
    alone.assign(static_cast<std::size_t>(exits) * t, 0.0);
    paired.assign(static_cast<std::size_t>(exits) * t, 0.0);
    untilted_alone.resize(alone.size());
    untilted_paired.resize(paired.size());
    for (int l = 0; l < exits_held; ++l) {
      const double* from = held.data() + static_cast<std::size_t>(l) * width;
      // The table summed over the first member's classes, apart for those
      // that pair with the last member held.
      std::fill(alone.begin(), alone.end(), 0.0);
      std::fill(paired.begin(), paired.end(), 0.0);
      const int reach = l == 0 ? -1 : layout.last[before->exit[l - 1]];
      bool any_paired = false;
      for (int f = 0; f < classes; ++f) {
        const bool pair = f > 0 && table.entry[f - 1] <= reach;
        any_paired = any_paired || pair;
        std::vector<double>& into = pair ? paired : alone;
        for (int e = 0; e < exits; ++e) {
          const double* row = table.chance.data() + (static_cast<std::size_t>(f) * exits + e) * t;
          for (int c = 0; c < t; ++c) into[static_cast<std::size_t>(e) * t + c] += row[c];
        }
      }
      for (std::size_t k = 0; k < alone.size(); ++k) {
        const int c = static_cast<int>(k % static_cast<std::size_t>(t));
        untilted_alone[k] = exact::tilted(alone[k], -scale, c);
        untilted_paired[k] = exact::tilted(paired[k], -scale, c);
      }
      for (int side = 0; side < (any_paired ? 2 : 1); ++side) {
        const std::vector<double>& tab = side == 0 ? alone : paired;
        const std::vector<double>& plain = side == 0 ? untilted_alone : untilted_paired;
        const int x = side;
        const double lift = side == 0 ? 1.0 : up;
        for (int e = 0; e < exits; ++e) {
          double* to = next.data() + static_cast<std::size_t>(e) * width;
          const double* row = tab.data() + static_cast<std::size_t>(e) * t;
          const double* plain_row = plain.data() + static_cast<std::size_t>(e) * t;
          for (int c = 0; c < kept; ++c) {
            const double s = from[c];
            if (s == 0.0) continue;
            for (int cb = 0; cb < t; ++cb) {
              if (row[cb] == 0.0) continue;
              const int n = c + cb + x;
              if (n < kept) {
                to[n] += s * row[cb] * lift;
              } else {
                // Into the lump, at the scale of its first count.
                const double v = c + cb <= kept
                                     ? exact::tilted(s * row[cb], scale, kept - c - cb)
                                     : exact::tilted(s, scale, kept - c) * plain_row[cb];
                const double dn = static_cast<double>(n);
                to[kept] += v;
                to[kept + 1] += v * dn;
                to[kept + 2] += v * dn * dn;
              }
            }
          }
          const double mass = from[kept], s1 = from[kept + 1], s2 = from[kept + 2];
          if (mass != 0.0 || s1 != 0.0 || s2 != 0.0) {
            for (int cb = 0; cb < t; ++cb) {
              const double u = plain_row[cb];
              if (u == 0.0) continue;
              const double d = static_cast<double>(cb + x);
              to[kept] += u * mass;
              to[kept + 1] += u * (s1 + d * mass);
              to[kept + 2] += u * (s2 + 2.0 * d * s1 + d * d * mass);
            }
          }
        }
      }
    }
    held.swap(next);
    exits_held = exits;
    before = &table;
  }
  std::fill(result, result + width, 0.0);
  for (int l = 0; l < exits_held; ++l) {
    for (int k = 0; k < width; ++k) result[k] += held[static_cast<std::size_t>(l) * width + k];
  }
  double mass = exact::tilted(result[kept], -scale, kept);
  bool finite = true;
  for (int c = 0; c < width; ++c) finite = finite && std::isfinite(result[c]);
  for (int c = 0; c < kept; ++c) mass += exact::tilted(result[c], -scale, c);
  if (!finite || !(std::fabs(mass - 1.0) <= programme::kCheckTolerance)) {
    return {Status::inexact, 0.0, finite ? mass : 0.0};
  }
  return {Status::done};
}

RunTable run_table(const Layout& layout, int first, int last, int reach, int t, int run,
                   bool (*poll)(void*), void* context) {
  // As region_table()'s walk, a state (x, the first member's class, the
  // head run h, 0 while it has not ended, the run g ending at the last
  // member), and a run that reaches `run` leaving the walk into `hit`: every
  // partial draw completes with chance 1, so its chance is the subsets'.
  RunTable table;
  table.t = t;
  table.run = run;
  table.width = std::min(t, run - 1);
  const int width = table.width, hw = width + 1;
  for (int i = first; i <= last && i <= reach; ++i) table.entry.push_back(i);
  for (int i = first; i <= last; ++i) {
    if (layout.last[i] > last) table.exit.push_back(i);
  }
  const int classes = static_cast<int>(table.entry.size()) + 1;
  const int exits = static_cast<int>(table.exit.size()) + 1;
  const std::size_t per_x = static_cast<std::size_t>(classes) * hw * width;
  const std::size_t size = static_cast<std::size_t>(t + 1) * per_x;
  std::vector<double> far(size, 0.0);
  std::vector<std::vector<double>> pool;
  std::vector<int> open_item;
  std::vector<std::vector<double>> open;
  double none = 1.0, hit = 0.0;
  auto fresh = [&pool, size]() {
    std::vector<double> v;
    if (!pool.empty()) {
      v = std::move(pool.back());
      pool.pop_back();
    }
    v.assign(size, 0.0);
    return v;
  };
  int drawn_most = 0;
  double work = 0.0;
  for (int b = first; b <= last; ++b) {
    for (std::size_t o = 0; o < open.size();) {
      if (layout.last[open_item[o]] < b) {
        for (std::size_t k = 0; k < size; ++k) far[k] += open[o][k];
        pool.push_back(std::move(open[o]));
        open[o] = std::move(open.back());
        open_item[o] = open_item.back();
        open.pop_back();
        open_item.pop_back();
      } else {
        ++o;
      }
    }
    const double m = static_cast<double>(last - b + 1);
    std::vector<double> mine = fresh();
    const int f_of_b = b <= reach ? b - first + 1 : 0;
    {
      const double p = t / m;
      mine[per_x + static_cast<std::size_t>(f_of_b) * hw * width] += p * none;
      none *= (m - t) / m;
    }
    const int top = std::min(t - 1, drawn_most);
    for (int x = 1; x <= top; ++x) {
      const double p = (t - x) / m;
      const double leave = (m - (t - x)) / m;
      double* to = mine.data() + static_cast<std::size_t>(x + 1) * per_x;
      const double* f = far.data() + static_cast<std::size_t>(x) * per_x;
      // x members hold runs of at most x.
      const int most = std::min(width, x);
      for (int cls = 0; cls < classes; ++cls) {
        const int heads = cls == 0 ? std::min(1, most) : most;
        double* into = to + static_cast<std::size_t>(cls) * hw * width;
        const double* from = f + static_cast<std::size_t>(cls) * hw * width;
        // The last member far: a run of one begins, the head has ended.
        for (int g = 1; g <= most; ++g) {
          into[(cls == 0 ? 1 : g) * width] += p * from[g - 1];
        }
        for (int h = 1; h <= heads; ++h) {
          double sum = 0.0;
          for (int g = 1; g <= most; ++g) sum += from[h * width + g - 1];
          into[h * width] += p * sum;
        }
        // The last member close: its run grows.
        for (const std::vector<double>& v : open) {
          const double* w = v.data() + static_cast<std::size_t>(x) * per_x +
                            static_cast<std::size_t>(cls) * hw * width;
          for (int h = 0; h <= heads; ++h) {
            for (int g = 1; g <= most; ++g) {
              const double u = p * w[h * width + g - 1];
              if (g + 1 >= run) {
                hit += u;
              } else {
                into[h * width + g] += u;
              }
            }
          }
        }
      }
      if (leave != 1.0) {
        double* fx = far.data() + static_cast<std::size_t>(x) * per_x;
        for (std::size_t k = 0; k < per_x; ++k) fx[k] *= leave;
        for (std::vector<double>& v : open) {
          double* w = v.data() + static_cast<std::size_t>(x) * per_x;
          for (std::size_t k = 0; k < per_x; ++k) w[k] *= leave;
        }
      }
    }
    drawn_most = std::min(t, drawn_most + 1);
    work += static_cast<double>(top) * static_cast<double>(per_x) * (2.0 + static_cast<double>(open.size()));
    if (work >= kPollEvery) {
      work = 0.0;
      if (poll != nullptr && poll(context)) {
        table.stopped = true;
        table.exact = false;
        return table;
      }
    }
    if (layout.last[b] > b) {
      open.push_back(std::move(mine));
      open_item.push_back(b);
    } else {
      for (std::size_t k = 0; k < size; ++k) far[k] += mine[k];
      pool.push_back(std::move(mine));
    }
  }
  const std::size_t cell = static_cast<std::size_t>(hw) * width;
  table.chance.assign(static_cast<std::size_t>(classes) * exits * cell, 0.0);
  auto put = [&table, classes, exits, t, per_x, cell](const std::vector<double>& v, int l) {
    const double* at = v.data() + static_cast<std::size_t>(t) * per_x;
    for (int cls = 0; cls < classes; ++cls) {
      double* into = table.chance.data() + (static_cast<std::size_t>(cls) * exits + l) * cell;
      for (std::size_t k = 0; k < cell; ++k) into[k] += at[cls * cell + k];
    }
  };
  put(far, 0);
  for (std::size_t o = 0; o < open.size(); ++o) {
    const auto found = std::find(table.exit.begin(), table.exit.end(), open_item[o]);
    put(open[o], found == table.exit.end()
                     ? 0
                     : static_cast<int>(found - table.exit.begin()) + 1);
  }
  table.hit = hit;
  table.exact = std::isfinite(hit);
  for (double v : table.chance) table.exact = table.exact && std::isfinite(v);
  return table;
}

Outcome join_runs(const Layout& layout, const RunTable* const* tables, int count,
                  double* result) {
  // held[l * run + g]: the last member's class l of the regions joined so
  // far and the run g ending at it (g 0 when l is 0: no later member pairs
  // with it, or there is none yet); `hit` the sets with a run of `run`.
  const int run = tables[0]->run;
  std::vector<double> held(static_cast<std::size_t>(run), 0.0), next, alone, paired;
  held[0] = 1.0;
  double hit = 0.0;
  int exits_held = 1;
  const RunTable* before = nullptr;
  for (int r = 0; r < count; ++r) {
    const RunTable& table = *tables[r];
    const int width = table.width, hw = width + 1;
    const int classes = static_cast<int>(table.entry.size()) + 1;
    const int exits = static_cast<int>(table.exit.size()) + 1;
    const std::size_t cell = static_cast<std::size_t>(hw) * width;
    next.assign(static_cast<std::size_t>(exits) * run, 0.0);
    alone.resize(static_cast<std::size_t>(exits) * cell);
    paired.resize(alone.size());
    for (int l = 0; l < exits_held; ++l) {
      const double* from = held.data() + static_cast<std::size_t>(l) * run;
      double total = 0.0;
      for (int g = 0; g < run; ++g) total += from[g];
      if (total == 0.0) continue;
      hit += total * table.hit;
      // The table summed over the first member's classes, apart for those
      // that pair with the last member held.
      std::fill(alone.begin(), alone.end(), 0.0);
      std::fill(paired.begin(), paired.end(), 0.0);
      const int reach = l == 0 ? -1 : layout.last[before->exit[l - 1]];
      bool any_paired = false;
      for (int f = 0; f < classes; ++f) {
        const bool pair = f > 0 && table.entry[f - 1] <= reach;
        any_paired = any_paired || pair;
        std::vector<double>& into = pair ? paired : alone;
        const double* row = table.chance.data() + static_cast<std::size_t>(f) * exits * cell;
        for (std::size_t k = 0; k < into.size(); ++k) into[k] += row[k];
      }
      for (int e = 0; e < exits; ++e) {
        double* to = next.data() + static_cast<std::size_t>(e) * run;
        for (int h = 0; h <= width; ++h) {
          const double* a = alone.data() + static_cast<std::size_t>(e) * cell + h * width;
          const double* q = paired.data() + static_cast<std::size_t>(e) * cell + h * width;
          for (int g = 1; g <= width; ++g) {
            if (a[g - 1] != 0.0) to[e == 0 ? 0 : g] += total * a[g - 1];
            if (!any_paired || q[g - 1] == 0.0) continue;
            // The held run goes on into the region's head, and through it
            // when the region's draw is one run.
            const int head = h == 0 ? g : h;
            for (int held_run = 1; held_run < run; ++held_run) {
              const double s = from[held_run];
              if (s == 0.0) continue;
              const int joined = held_run + head;
              if (joined >= run) {
                hit += s * q[g - 1];
              } else {
                to[e == 0 ? 0 : (h == 0 ? joined : g)] += s * q[g - 1];
              }
            }
          }
        }
      }
    }
    held.swap(next);
    exits_held = exits;
    before = &table;
  }
  double below = 0.0;
  for (double v : held) below += v;
  result[0] = hit;
  result[1] = below;
  const double mass = hit + below;
  if (!std::isfinite(mass) || !(std::fabs(mass - 1.0) <= programme::kCheckTolerance)) {
    return {Status::inexact, 0.0, std::isfinite(mass) ? mass : 0.0};
  }
  return {Status::done};
}

}  // namespace region
}  // namespace quorvel
