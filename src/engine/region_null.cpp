// The region null's exact programme and resampler (region_null.h).
//
// The programme walks the population in order with the chance of every
// partial draw, not a count of subsets: region r, with x of its target t
// drawn and m of its items still to come (item b among them), takes b with
// chance (t - x) / m and leaves it with chance (m - t + x) / m, which makes
// every t-subset of the region equally likely. So no figure grows past 1
// (the population programme's exponents are not needed), a state that
// can't reach its target gets exactly 0 (leaving b when m = t - x has
// chance 0), and no figure is ever subtracted.
//
// A state is (the count drawn so far in each region still open, the pair
// count c), held in one vector per "last item drawn": the far vector for
// sets whose last item has no close successor left (or no item yet), and
// an open vector for each drawn item i whose close successors reach the
// item at hand (b <= last[i]). Taking b adds a pair to the sets of an
// open vector and none to the far one's; b's own vector opens, and a
// vector joins the far one once the walk passes its last close successor.
// An item the set leaves out changes nothing of the pairs: the pair is
// between neighbouring members, so an open vector stays open across it
// whatever its region, as it does across region edges.
//
// The regions' counts are digits of a mixed-radix state index: a region
// opens at its first item as the most significant digit (every held state
// is digit 0 of it, so the vectors only grow), and closes after its last,
// keeping only the states that drew its whole target. Windows open one at
// a time; a range inside the items outside every range of its group opens
// beside that region. Regions the set has no item in hold no digit and
// their items are not drawn: the walk visits only the stretches of items
// of the set's regions.
//
// A step touches only the states that can be nonzero: none above the
// count of the region's items passed, none holding the whole target (they
// take no more), and in a drawn item's vector none without that item in
// its region's count, nor above the count passed when it was drawn. What
// it skips would add and scale only zeros, so every figure is the one a
// walk over every state and item gives, to the bit (tests/cpp keeps such
// a walk as the model). One thread's vectors are kept from one programme
// to the next.
//
// Pair counts are tilted as the population programme tilts them: count c
// held 2^(a c) above its chance, the lump at the scale of its first count.
//
// A batch's pair counts and largest clusters are had otherwise where the
// sets' regions allow: each region's draw once, as a table, and each set
// a join of its regions' tables (region_tables.h), whose work a set grows
// with its regions' items near their edges, not with all their items; the
// walk is left the sets whose regions are not each one stretch of items.
#include "region_null.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "draws.h"
#include "exact_distribution.h"
#include "job_pool.h"
#include "lecuyer.h"
#include "region_tables.h"
#include "scan_job.h"

namespace quorvel {
namespace region {

bool check_layout(const Layout& layout, char* message, std::size_t length) {
  if (layout.items < 0 || layout.regions < 0) {
    std::snprintf(message, length, "%s", "the layout must have no negative sizes");
    return false;
  }
  std::vector<int> size(static_cast<std::size_t>(layout.regions), 0);
  for (int i = 0; i < layout.items; ++i) {
    if (layout.last[i] < i || layout.last[i] >= layout.items) {
      std::snprintf(message, length, "`last` must be in %d..%d at item %d, not %d", i,
                    layout.items - 1, i, layout.last[i]);
      return false;
    }
    const int r = layout.region[i];
    if (r < 0 || r >= layout.regions) {
      std::snprintf(message, length, "`region` must be in 0..%d at item %d, not %d",
                    layout.regions - 1, i, r);
      return false;
    }
    ++size[r];
  }
  for (int r = 0; r < layout.regions; ++r) {
    if (layout.target[r] < 0 || layout.target[r] > size[r]) {
      std::snprintf(message, length, "`target` must be in 0..%d at region %d, not %d",
                    size[r], r, layout.target[r]);
      return false;
    }
  }
  return true;
}

namespace {

// Work between two polls: some milliseconds.
constexpr double kPollEvery = 1 << 24;

// Where each region's items start and end in population order, and the
// regions that have items by their first one.
struct Spans {
  std::vector<int> first, last, size;
  std::vector<int> order;
};

Spans spans_of(const Layout& layout) {
  Spans spans;
  const std::size_t regions = static_cast<std::size_t>(layout.regions);
  spans.first.assign(regions, -1);
  spans.last.assign(regions, -1);
  spans.size.assign(regions, 0);
  for (int i = 0; i < layout.items; ++i) {
    const int r = layout.region[i];
    if (spans.first[r] < 0) spans.first[r] = i;
    spans.last[r] = i;
    ++spans.size[r];
  }
  for (int r = 0; r < layout.regions; ++r) {
    if (spans.size[r] > 0) spans.order.push_back(r);
  }
  std::sort(spans.order.begin(), spans.order.end(),
            [&spans](int a, int b) { return spans.first[a] < spans.first[b]; });
  return spans;
}

// The regions open at the walk's item: their digits' strides and radices.
struct Digits {
  std::vector<int> region, stride, radix;
  int states = 1;
};

// One thread's scratch, kept from one programme to the next so that its
// vectors are had once a batch: the far vector, the drawn items' vectors
// (open, or free to reuse) and the walk's tallies.
struct Workspace {
  std::vector<double> far;
  std::vector<std::vector<double>> slot;
  std::vector<int> free;
  // The open vectors in the order the walk keeps them (it decides the
  // order of every sum): their slots and last close successors.
  std::vector<int> open_slot, open_last;
  // Each open vector's item's region while it is open, and the counts of
  // it the vector can hold (from, to): the item is drawn, so none below
  // 1, and none above those passed when it was. -1 once its region closes.
  std::vector<int> open_region, open_from, open_to;
  std::vector<double*> open_data;
  std::vector<int> remaining, passed;
  // Stretches of items (first, last) holding every region the set has
  // items in: the walk visits nothing else.
  std::vector<int> walk;
  Digits digits;
};

// The stretches of items (first, last, end to end) that hold every region
// the set has items in, in population order.
void walk_of(const Layout& layout, const Spans& spans, std::vector<int>& walk) {
  walk.clear();
  for (int r : spans.order) {
    if (layout.target[r] == 0) continue;
    if (!walk.empty() && spans.first[r] <= walk.back() + 1) {
      walk.back() = std::max(walk.back(), spans.last[r]);
    } else {
      walk.push_back(spans.first[r]);
      walk.push_back(spans.last[r]);
    }
  }
}

// Readies `ws` for a programme with `far_width` figures a state in the far
// vector.
void begin(Workspace& ws, const Layout& layout, const Spans& spans, int far_width) {
  ws.far.assign(static_cast<std::size_t>(far_width), 0.0);
  ws.free.clear();
  for (int s = static_cast<int>(ws.slot.size()) - 1; s >= 0; --s) ws.free.push_back(s);
  ws.open_slot.clear();
  ws.open_last.clear();
  ws.open_region.clear();
  ws.open_from.clear();
  ws.open_to.clear();
  ws.remaining.assign(spans.size.begin(), spans.size.end());
  ws.passed.assign(static_cast<std::size_t>(layout.regions), 0);
  walk_of(layout, spans, ws.walk);
  ws.digits.region.clear();
  ws.digits.stride.clear();
  ws.digits.radix.clear();
  ws.digits.states = 1;
}

// A free vector of `figures` figures, zeros unless `any` (then only its
// size is right).
int take_slot(Workspace& ws, std::size_t figures, bool any) {
  int s;
  if (ws.free.empty()) {
    s = static_cast<int>(ws.slot.size());
    ws.slot.emplace_back();
  } else {
    s = ws.free.back();
    ws.free.pop_back();
  }
  if (any) {
    ws.slot[s].resize(figures);
  } else {
    ws.slot[s].assign(figures, 0.0);
  }
  return s;
}

// Drops the digit of region `r` from every vector (`far_width` figures a
// state in the far one, `width` in the open ones), keeping the states that
// drew its target `t`. A kept state's new index is never above its old
// one, and both rise together, so the copy runs forward in place.
void close_digit(Workspace& ws, int r, int t, int far_width, int width) {
  Digits& digits = ws.digits;
  const std::size_t at = static_cast<std::size_t>(
      std::find(digits.region.begin(), digits.region.end(), r) - digits.region.begin());
  const int d = digits.stride[at];
  const int radix = digits.radix[at];
  const int kept_states = digits.states / radix;
  const int highs = digits.states / (d * radix);
  auto collapse = [&](std::vector<double>& v, int width) {
    for (int high = 0; high < highs; ++high) {
      const std::size_t to = static_cast<std::size_t>(high * d) * width;
      const std::size_t from = static_cast<std::size_t>(t * d + high * d * radix) * width;
      if (to != from) std::memmove(v.data() + to, v.data() + from, sizeof(double) * width * d);
    }
    v.resize(static_cast<std::size_t>(kept_states) * width);
  };
  collapse(ws.far, far_width);
  for (int s : ws.open_slot) collapse(ws.slot[s], width);
  for (int& region : ws.open_region) {
    if (region == r) region = -1;
  }
  for (std::size_t k = 0; k < digits.region.size(); ++k) {
    if (digits.stride[k] > d) digits.stride[k] /= radix;
  }
  digits.region.erase(digits.region.begin() + static_cast<std::ptrdiff_t>(at));
  digits.stride.erase(digits.stride.begin() + static_cast<std::ptrdiff_t>(at));
  digits.radix.erase(digits.radix.begin() + static_cast<std::ptrdiff_t>(at));
  digits.states = kept_states;
}

// Opens region `r`'s digit (radix t + 1) as the most significant one,
// growing every vector with zeroed states.
void open_digit(Workspace& ws, int r, int t, int far_width, int width) {
  Digits& digits = ws.digits;
  digits.region.push_back(r);
  digits.stride.push_back(digits.states);
  digits.radix.push_back(t + 1);
  digits.states *= t + 1;
  ws.far.resize(static_cast<std::size_t>(digits.states) * far_width, 0.0);
  for (int s : ws.open_slot) {
    ws.slot[s].resize(static_cast<std::size_t>(digits.states) * width, 0.0);
  }
}

// Closes the open vectors the walk has passed at item `b` (their last
// close successor is behind it), in the walk's order: `fold` adds each
// into the far vector, and its slot is free again.
template <class Fold>
void close_passed(Workspace& ws, int b, Fold fold) {
  for (std::size_t o = 0; o < ws.open_slot.size();) {
    if (ws.open_last[o] < b) {
      fold(ws.slot[ws.open_slot[o]]);
      ws.free.push_back(ws.open_slot[o]);
      ws.open_slot[o] = ws.open_slot.back();
      ws.open_last[o] = ws.open_last.back();
      ws.open_region[o] = ws.open_region.back();
      ws.open_from[o] = ws.open_from.back();
      ws.open_to[o] = ws.open_to.back();
      ws.open_slot.pop_back();
      ws.open_last.pop_back();
      ws.open_region.pop_back();
      ws.open_from.pop_back();
      ws.open_to.pop_back();
    } else {
      ++o;
    }
  }
}

// Opens item b's vector (`slot`, its last close successor `last`), of
// region r with 1..to of it drawn.
void open_mine(Workspace& ws, int slot, int last, int r, int to) {
  ws.open_slot.push_back(slot);
  ws.open_last.push_back(last);
  ws.open_region.push_back(r);
  ws.open_from.push_back(1);
  ws.open_to.push_back(to);
}

// Where region r's digit is, the counts x drawn of it that can still
// take its item (0..top) and the items of it left (m, counting it).
struct Step {
  int d, radix, highs, top;
  double m;
};

inline Step step_of(Workspace& ws, int r, int t) {
  const Digits& digits = ws.digits;
  std::size_t at = 0;
  while (digits.region[at] != r) ++at;
  Step step;
  step.d = digits.stride[at];
  step.radix = digits.radix[at];
  step.highs = digits.states / (step.d * step.radix);
  // Counts above those of the region's items passed hold nothing yet, and
  // a state holding the whole target takes no more.
  step.top = std::min(t - 1, ws.passed[r]);
  step.m = ws.remaining[r];
  if (ws.open_data.size() < ws.open_slot.size()) ws.open_data.resize(ws.open_slot.size());
  for (std::size_t o = 0; o < ws.open_slot.size(); ++o) {
    ws.open_data[o] = ws.slot[ws.open_slot[o]].data();
  }
  return step;
}

// The states a vector of region `region`'s item holding from..to of it
// covers, while the region is open, as stretches [first, end) in
// ascending order, each given to `each`.
template <class Each>
void held_states(const Workspace& ws, int region, int from, int to, Each each) {
  const Digits& digits = ws.digits;
  std::size_t at = 0;
  while (digits.region[at] != region) ++at;
  const int d = digits.stride[at];
  const int block = d * digits.radix[at];
  for (int high = 0; high < digits.states; high += block) {
    each(high + from * d, high + (to + 1) * d);
  }
}

// Whether open vector o can hold sets with x drawn in region r (the
// walk's): a state it can't hold is 0 in it, so every step skips it, and
// skipping adds and scales only zeros.
inline bool holds(const Workspace& ws, std::size_t o, int r, int x) {
  return ws.open_region[o] != r || (x >= ws.open_from[o] && x <= ws.open_to[o]);
}

void add_into(std::vector<double>& to, const std::vector<double>& from) {
  for (std::size_t f = 0; f < from.size(); ++f) to[f] += from[f];
}

// The pair count's programme, the regions' spans given.
Outcome run_pairs(const Layout& layout, const Spans& spans, int kept, double scale,
                  double* result, bool (*poll)(void*), void* context, Workspace& ws) {
  const int width = kept + kLumpFigures;
  const double up = exact::tilt_power(scale, 1.0);  // 2^a: one pair more
  const double k = static_cast<double>(kept);
  begin(ws, layout, spans, width);
  ws.far[0] = 1.0;
  // Counts 0..top-1 may be nonzero: a set of D items has at most D - 1
  // pairs, D at most the targets' share of the items passed. The lump is
  // 0 everywhere until a count first reaches it: no step need touch it.
  int drawn = 0;
  int top = 1;
  bool lumped = false;
  double work = 0.0;
  for (std::size_t stretch = 0; stretch < ws.walk.size(); stretch += 2) {
    for (int b = ws.walk[stretch]; b <= ws.walk[stretch + 1]; ++b) {
      const int r = layout.region[b];
      const int t = layout.target[r];
      if (t == 0) continue;
      close_passed(ws, b, [&ws](const std::vector<double>& v) { add_into(ws.far, v); });
      if (b == spans.first[r]) open_digit(ws, r, t, width, width);
      const Step step = step_of(ws, r, t);
      const int d = step.d;
      // An item with no close successor has its vector only to add into
      // the far one: of that only the states it can hold need be had.
      const bool alone = layout.last[b] == b;
      const int mine_slot =
          take_slot(ws, static_cast<std::size_t>(ws.digits.states) * width, alone);
      double* const mine = ws.slot[mine_slot].data();
      if (alone) {
        held_states(ws, r, 1, step.top + 1, [mine, width](int first, int end) {
          std::fill(mine + static_cast<std::size_t>(first) * width,
                    mine + static_cast<std::size_t>(end) * width, 0.0);
        });
      }
      double* const far = ws.far.data();
      const int reach = top;
      const int below = std::min(reach, kept - 1);
      lumped = lumped || reach == kept;
      const std::size_t opens = ws.open_slot.size();
      double* const* const open = ws.open_data.data();
      for (int high = 0; high < step.highs; ++high) {
        for (int x = 0; x <= step.top; ++x) {
          // Drawing b with chance (t - x) / m, leaving it with the rest.
          const double p = (t - x) / step.m;
          const double q = p * up;
          const double leave = (step.m - (t - x)) / step.m;
          for (int low = 0; low < d; ++low) {
            const std::size_t row =
                static_cast<std::size_t>(low + x * d + high * d * step.radix) * width;
            double* to = mine + row + static_cast<std::size_t>(d) * width;
            double* f = far + row;
            for (int c = 0; c < reach; ++c) to[c] += p * f[c];
            if (lumped) {
              for (int l = 0; l < kLumpFigures; ++l) to[kept + l] += p * f[kept + l];
            }
            for (std::size_t o = 0; o < opens; ++o) {
              if (!holds(ws, o, r, x)) continue;
              const double* v = open[o] + row;
              for (int c = 0; c < below; ++c) to[c + 1] += q * v[c];
              if (reach == kept) {
                // Count kept - 1 and a pair more: the lump's first count.
                const double joining = q * v[kept - 1];
                to[kept] += joining;
                to[kept + 1] += joining * k;
                to[kept + 2] += joining * k * k;
              }
              if (lumped) {
                // Lumped counts stay lumped, each one pair higher.
                const double* w = v + kept;
                to[kept] += p * w[0];
                to[kept + 1] += p * (w[1] + w[0]);
                to[kept + 2] += p * (w[2] + 2.0 * w[1] + w[0]);
              }
            }
            // Leaving b out: the same states, weighed by its chance.
            if (leave != 1.0) {
              for (int c = 0; c < reach; ++c) f[c] *= leave;
              if (lumped) {
                for (int l = 0; l < kLumpFigures; ++l) f[kept + l] *= leave;
              }
              for (std::size_t o = 0; o < opens; ++o) {
                if (!holds(ws, o, r, x)) continue;
                double* v = open[o] + row;
                for (int c = 0; c < reach; ++c) v[c] *= leave;
                if (lumped) {
                  for (int l = 0; l < kLumpFigures; ++l) v[kept + l] *= leave;
                }
              }
            }
          }
        }
      }
      work += static_cast<double>(ws.digits.states) * (reach + kLumpFigures) *
              (2.0 + static_cast<double>(opens));
      if (ws.passed[r] < t) ++drawn;
      ++ws.passed[r];
      top = std::min(kept, std::max(1, drawn));
      if (layout.last[b] > b) {
        open_mine(ws, mine_slot, layout.last[b], r, step.top + 1);
      } else {
        held_states(ws, r, 1, step.top + 1, [&ws, mine, width](int first, int end) {
          for (std::size_t f = static_cast<std::size_t>(first) * width;
               f < static_cast<std::size_t>(end) * width; ++f) {
            ws.far[f] += mine[f];
          }
        });
        ws.free.push_back(mine_slot);
      }
      if (--ws.remaining[r] == 0) close_digit(ws, r, t, width, width);
      if (work >= kPollEvery) {
        work = 0.0;
        if (poll != nullptr && poll(context)) return {Status::interrupted};
      }
    }
  }
  for (int s : ws.open_slot) add_into(ws.far, ws.slot[s]);
  std::copy(ws.far.begin(), ws.far.begin() + width, result);
  // The untilted total must be 1, and every figure finite: a tilt too
  // large for the bulk overflows.
  double mass = exact::tilted(result[kept], -scale, kept);
  bool finite = true;
  for (int c = 0; c < width; ++c) finite = finite && std::isfinite(result[c]);
  for (int c = 0; c < kept; ++c) mass += exact::tilted(result[c], -scale, c);
  if (!finite || !(std::fabs(mass - 1.0) <= programme::kCheckTolerance)) {
    return {Status::inexact, 0.0, finite ? mass : 0.0};
  }
  return {Status::done};
}

// The largest cluster's programme, the regions' spans given. Open vectors
// hold the run ending at their item, 1..run - 1 items (figure r - 1 for a
// run of r); the far vector one figure a state, the sets whose run has
// ended (or not begun): the next item drawn starts a run of one. A run
// that reaches `run` leaves the programme into `hit`.
Outcome run_largest(const Layout& layout, const Spans& spans, int run, double* result,
                    bool (*poll)(void*), void* context, Workspace& ws) {
  long long total = 0;
  for (int r = 0; r < layout.regions; ++r) total += layout.target[r];
  if (run <= 1) {
    // Every set of one item or more holds a run of one.
    result[0] = total > 0 || run <= 0 ? 1.0 : 0.0;
    result[1] = 1.0 - result[0];
    return {Status::done};
  }
  const int width = run - 1;
  begin(ws, layout, spans, 1);
  ws.far[0] = 1.0;
  // A drawn item's vector into the far one, each state's runs summed.
  auto fold = [&ws, width](const std::vector<double>& v) {
    for (int s = 0; s < ws.digits.states; ++s) {
      const double* row = v.data() + static_cast<std::size_t>(s) * width;
      double sum = 0.0;
      for (int c = 0; c < width; ++c) sum += row[c];
      ws.far[s] += sum;
    }
  };
  double hit = 0.0;
  // Runs of open vectors hold at most the items drawn so far.
  int drawn = 0;
  double work = 0.0;
  for (std::size_t stretch = 0; stretch < ws.walk.size(); stretch += 2) {
    for (int b = ws.walk[stretch]; b <= ws.walk[stretch + 1]; ++b) {
      const int r = layout.region[b];
      const int t = layout.target[r];
      if (t == 0) continue;
      close_passed(ws, b, fold);
      if (b == spans.first[r]) open_digit(ws, r, t, 1, width);
      const Step step = step_of(ws, r, t);
      const int d = step.d;
      // An item with no close successor has its vector only to add into
      // the far one: of that only the states it can hold need be had.
      const bool alone = layout.last[b] == b;
      const int mine_slot =
          take_slot(ws, static_cast<std::size_t>(ws.digits.states) * width, alone);
      double* const mine = ws.slot[mine_slot].data();
      if (alone) {
        held_states(ws, r, 1, step.top + 1, [mine, width](int first, int end) {
          std::fill(mine + static_cast<std::size_t>(first) * width,
                    mine + static_cast<std::size_t>(end) * width, 0.0);
        });
      }
      double* const far = ws.far.data();
      const int reach = std::min(width, drawn);
      const int grown = std::min(reach, width - 1);
      const std::size_t opens = ws.open_slot.size();
      double* const* const open = ws.open_data.data();
      for (int high = 0; high < step.highs; ++high) {
        for (int x = 0; x <= step.top; ++x) {
          // Drawing b with chance (t - x) / m, leaving it with the rest.
          const double p = (t - x) / step.m;
          const double leave = (step.m - (t - x)) / step.m;
          for (int low = 0; low < d; ++low) {
            const int s = low + x * d + high * d * step.radix;
            const std::size_t row = static_cast<std::size_t>(s) * width;
            double* to = mine + row + static_cast<std::size_t>(d) * width;
            to[0] += p * far[s];
            for (std::size_t o = 0; o < opens; ++o) {
              if (!holds(ws, o, r, x)) continue;
              const double* v = open[o] + row;
              for (int c = 0; c < grown; ++c) to[c + 1] += p * v[c];
              if (reach == width) hit += p * v[width - 1];
            }
            if (leave != 1.0) {
              far[s] *= leave;
              for (std::size_t o = 0; o < opens; ++o) {
                if (!holds(ws, o, r, x)) continue;
                double* v = open[o] + row;
                for (int c = 0; c < reach; ++c) v[c] *= leave;
              }
            }
          }
        }
      }
      work += static_cast<double>(ws.digits.states) * (reach + 1) *
              (2.0 + static_cast<double>(opens));
      if (ws.passed[r] < t) ++drawn;
      ++ws.passed[r];
      if (layout.last[b] > b) {
        open_mine(ws, mine_slot, layout.last[b], r, step.top + 1);
      } else {
        held_states(ws, r, 1, step.top + 1, [&ws, mine, width](int first, int end) {
          for (int s = first; s < end; ++s) {
            const double* row = mine + static_cast<std::size_t>(s) * width;
            double sum = 0.0;
            for (int c = 0; c < width; ++c) sum += row[c];
            ws.far[s] += sum;
          }
        });
        ws.free.push_back(mine_slot);
      }
      if (--ws.remaining[r] == 0) close_digit(ws, r, t, 1, width);
      if (work >= kPollEvery) {
        work = 0.0;
        if (poll != nullptr && poll(context)) return {Status::interrupted};
      }
    }
  }
  // Every region has closed: one state is left.
  double below = ws.far[0];
  for (int s : ws.open_slot) {
    for (int c = 0; c < width; ++c) below += ws.slot[s][c];
  }
  result[0] = hit;
  result[1] = below;
  const double mass = hit + below;
  if (!std::isfinite(mass) || !(std::fabs(mass - 1.0) <= programme::kCheckTolerance)) {
    return {Status::inexact, 0.0, std::isfinite(mass) ? mass : 0.0};
  }
  return {Status::done};
}

// The work of a programme keeping `figures` figures a state: each item the
// walk visits, its states times the figures times two and the vectors open
// there, summed in the walk's order.
double work_of(const Layout& layout, const Spans& spans, int figures) {
  std::vector<int> remaining(spans.size);
  std::vector<int> ends;  // last close successors of the items drawn that reach on
  double states = 1.0, total = 0.0;
  std::vector<int> walk;
  walk_of(layout, spans, walk);
  for (std::size_t stretch = 0; stretch < walk.size(); stretch += 2) {
    for (int b = walk[stretch]; b <= walk[stretch + 1]; ++b) {
      const int r = layout.region[b];
      const int t = layout.target[r];
      if (t == 0) continue;
      std::size_t kept_ends = 0;
      for (int e : ends) {
        if (e >= b) ends[kept_ends++] = e;
      }
      ends.resize(kept_ends);
      if (b == spans.first[r]) states *= t + 1;
      total += states * figures * (2.0 + static_cast<double>(ends.size()));
      if (layout.last[b] > b) ends.push_back(layout.last[b]);
      if (--remaining[r] == 0) states /= t + 1;
    }
  }
  return total;
}
}  // namespace

Outcome run(const Layout& layout, int kept, double scale, double* result,
            bool (*poll)(void*), void* context) {
  Workspace ws;
  return run_pairs(layout, spans_of(layout), kept, scale, result, poll, context, ws);
}

Outcome largest(const Layout& layout, int run, double* result, bool (*poll)(void*),
                void* context) {
  Workspace ws;
  return run_largest(layout, spans_of(layout), run, result, poll, context, ws);
}

double work(const Layout& layout, int kept) {
  return work_of(layout, spans_of(layout), kept + kLumpFigures);
}

double largest_work(const Layout& layout, int run) {
  return run <= 1 ? 0.0 : work_of(layout, spans_of(layout), run);
}

void work_many(const Layout& layout, const int* targets, int sets, const int* kept,
               const int* runs, double* work) {
  const Spans spans = spans_of(layout);
  Layout one = layout;
  for (int s = 0; s < sets; ++s) {
    one.target = targets + static_cast<std::ptrdiff_t>(s) * layout.regions;
    if (runs[s] > 0) {
      work[s] = runs[s] <= 1 ? 0.0 : work_of(one, spans, runs[s]);
    } else {
      work[s] = work_of(one, spans, kept[s] + kLumpFigures);
    }
  }
}

// ---- Many sets ---------------------------------------------------------------------

namespace {

// The tables of a batch and which jobs join them: job j's
// regions' tables (population order) are tables[first[j]..first[j] +
// many[j] - 1]; first[j] -1 for a job the walk runs, and `first` empty
// when there are no tables.
struct Joins {
  std::vector<int> first, many;
  std::vector<RegionTable> built;
  std::vector<RunTable> built_runs;
  // tables[u] for a pair count's job, runs[u] for a largest cluster's.
  std::vector<const RegionTable*> tables;
  std::vector<const RunTable*> runs;
};

// Fills `joins` for `jobs`, building the tables on `threads` threads;
// false when `poll` (called on the caller's thread only) asked to stop.
bool joins_of(const Layout& layout, const Spans& spans, const Job* jobs, int count,
              int threads, bool (*poll)(void*), void* context, Joins& joins) {
  // The tables, one for every region, target and tilt (pair counts) or
  // run (largest clusters) the jobs ask for, had here once for them all
  // (each on one thread, so the same at any thread count); a job whose
  // regions are not each one stretch of the population (a group's items
  // outside its ranges), or whose table a tilt overflows, runs the walk.
  std::vector<int>& first = joins.first;
  std::vector<int>& many = joins.many;
  std::vector<RegionTable>& built = joins.built;
  std::vector<RunTable>& built_runs = joins.built_runs;
  std::vector<const RegionTable*>& tables = joins.tables;
  std::vector<const RunTable*>& runs = joins.runs;
  try {
    first.assign(static_cast<std::size_t>(count), -1);
    many.assign(first.size(), 0);
    std::vector<int> reach(static_cast<std::size_t>(layout.items) + 1, -1);
    for (int i = 0; i < layout.items; ++i) reach[i + 1] = std::max(reach[i], layout.last[i]);
    // (region, target, tilt, run): run 0 a pair count's table, else the
    // largest cluster's at that run.
    std::map<std::tuple<int, int, double, int>, int> known;
    std::vector<std::tuple<int, int, double, int>> wanted;
    std::vector<int> uses;
    for (int j = 0; j < count; ++j) {
      // A run of 1 or less is had at once by the walk.
      if (jobs[j].run == 1) continue;
      bool whole = true;
      for (int r : spans.order) {
        if (jobs[j].target[r] > 0 && spans.last[r] - spans.first[r] + 1 != spans.size[r]) {
          whole = false;
        }
      }
      if (!whole) continue;
      first[j] = static_cast<int>(uses.size());
      for (int r : spans.order) {
        const int t = jobs[j].target[r];
        if (t == 0) continue;
        const auto key = jobs[j].run > 0 ? std::make_tuple(r, t, 0.0, jobs[j].run)
                                         : std::make_tuple(r, t, jobs[j].scale, 0);
        const auto found = known.emplace(key, static_cast<int>(wanted.size())).first;
        if (found->second == static_cast<int>(wanted.size())) wanted.push_back(key);
        uses.push_back(found->second);
      }
      many[j] = static_cast<int>(uses.size()) - first[j];
    }
    // A largest cluster's table keeps the runs at both ends of the region
    // for each first member class, some classes times the run squared a
    // state where the walk keeps the run: a job joins tables only where
    // its share of their work (each table's split among the jobs joining
    // it) is below its own walk over those regions, and runs the walk
    // otherwise (its tables then serve fewer jobs: a few rounds of that).
    // The choice is the batch's, not the threads'.
    std::vector<double> shared(wanted.size(), 0.0), cost(wanted.size(), 0.0),
        walk(wanted.size(), 0.0);
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      const int run = std::get<3>(wanted[k]);
      if (run == 0) continue;
      const int r = std::get<0>(wanted[k]), t = std::get<1>(wanted[k]);
      const int width = std::min(t, run - 1);
      int classes = 1;
      for (int i = spans.first[r]; i <= spans.last[r] && i <= reach[spans.first[r]]; ++i) {
        ++classes;
      }
      cost[k] = static_cast<double>(spans.size[r]) * t * classes * (width + 1.0) * width;
      walk[k] = static_cast<double>(spans.size[r]) * (t + 1.0) * run;
    }
    for (int j = 0; j < count; ++j) {
      for (int u = first[j]; first[j] >= 0 && u < first[j] + many[j]; ++u) shared[uses[u]] += 1;
    }
    for (int round = 0; round < 8; ++round) {
      std::vector<int> dropping;
      for (int j = 0; j < count; ++j) {
        if (first[j] < 0 || jobs[j].run == 0) continue;
        double share = 0.0, own = 0.0;
        for (int u = first[j]; u < first[j] + many[j]; ++u) {
          share += cost[uses[u]] / shared[uses[u]];
          own += walk[uses[u]];
        }
        if (share > own) dropping.push_back(j);
      }
      if (dropping.empty()) break;
      for (int j : dropping) {
        for (int u = first[j]; u < first[j] + many[j]; ++u) shared[uses[u]] -= 1;
        first[j] = -1;
      }
    }
    built.resize(wanted.size());
    built_runs.resize(wanted.size());
    std::atomic<int> next{0};
    std::atomic<bool> failed{false}, stop{false};
    // The caller's poll stops every builder; the others read its stop.
    struct Stopping {
      std::atomic<bool>* stop;
      bool (*poll)(void*);
      void* context;
    };
    Stopping by_caller{&stop, poll, context}, by_others{&stop, nullptr, nullptr};
    auto stop_or_poll = [](void* data) {
      Stopping* s = static_cast<Stopping*>(data);
      if (s->stop->load(std::memory_order_relaxed)) return true;
      if (s->poll != nullptr && s->poll(s->context)) {
        s->stop->store(true, std::memory_order_relaxed);
        return true;
      }
      return false;
    };
    bool (*const stop_poll)(void*) = stop_or_poll;
    auto build = [&](Stopping* stopping) {
      int since = 0;
      for (;;) {
        const int k = next.fetch_add(1);
        if (k >= static_cast<int>(wanted.size()) || stop.load(std::memory_order_relaxed)) {
          return;
        }
        const int r = std::get<0>(wanted[k]), t = std::get<1>(wanted[k]);
        if (std::get<3>(wanted[k]) > 0 && shared[k] == 0) continue;  // no job joins it
        try {
          if (std::get<3>(wanted[k]) > 0) {
            built_runs[k] = run_table(layout, spans.first[r], spans.last[r],
                                      reach[spans.first[r]], t, std::get<3>(wanted[k]),
                                      stop_poll, stopping);
          } else {
            built[k] = region_table(layout, spans.first[r], spans.last[r],
                                    reach[spans.first[r]], t, std::get<2>(wanted[k]),
                                    stop_poll, stopping);
          }
        } catch (const std::bad_alloc&) {
          failed.store(true);
          return;
        }
        // Between tables too, for a batch of many small ones.
        if (stopping->poll != nullptr && ++since % 64 == 0 && stop_poll(stopping)) return;
      }
    };
    std::vector<std::thread> builders;
    const int helpers = std::max(1, std::min(threads, static_cast<int>(wanted.size()))) - 1;
    for (int h = 0; h < helpers; ++h) {
      try {
        builders.emplace_back(build, &by_others);
      } catch (const std::exception&) {
        break;  // fewer threads, the same tables
      }
    }
    build(&by_caller);
    for (std::thread& builder : builders) builder.join();
    if (stop.load()) return false;
    if (failed.load()) throw std::bad_alloc();
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (std::get<3>(wanted[k]) > 0 && shared[k] == 0) built_runs[k].exact = false;
    }
    tables.resize(uses.size());
    runs.resize(uses.size());
    for (std::size_t u = 0; u < uses.size(); ++u) {
      tables[u] = &built[uses[u]];
      runs[u] = &built_runs[uses[u]];
    }
    for (int j = 0; j < count; ++j) {
      // No regions with items (an empty set): the walk has it at once.
      if (many[j] == 0) first[j] = -1;
      for (int u = first[j]; first[j] >= 0 && u < first[j] + many[j]; ++u) {
        if (!(jobs[j].run > 0 ? runs[u]->exact : tables[u]->exact)) first[j] = -1;
      }
    }
  } catch (const std::bad_alloc&) {
    // No tables: every job runs the walk.
    first.clear();
  }
  return true;
}

}  // namespace

void run_many(const Layout& layout, Job* jobs, int count, int threads, bool (*poll)(void*),
              void* context) {
  if (count <= 0) return;
  std::vector<int> order;
  Spans spans;
  try {
    spans = spans_of(layout);
    // The largest programmes first, so that no thread is left with one at
    // the end: a programme's work is about its regions' items times their
    // states times its figures.
    std::vector<double> cost(static_cast<std::size_t>(count), 0.0);
    for (int j = 0; j < count; ++j) {
      const int figures = jobs[j].run > 0 ? jobs[j].run : jobs[j].kept + kLumpFigures;
      for (int r = 0; r < layout.regions; ++r) {
        const int t = jobs[j].target[r];
        if (t > 0) cost[j] += static_cast<double>(spans.size[r]) * (t + 1) * figures;
      }
    }
    order.resize(static_cast<std::size_t>(count));
    for (int j = 0; j < count; ++j) order[j] = j;
    std::stable_sort(order.begin(), order.end(),
                     [&cost](int a, int b) { return cost[a] > cost[b]; });
  } catch (const std::bad_alloc&) {
    for (int j = 0; j < count; ++j) jobs[j].outcome = Outcome{Status::out_of_memory};
    return;
  }
  Joins joins;
  if (!joins_of(layout, spans, jobs, count, threads, poll, context, joins)) {
    for (int j = 0; j < count; ++j) jobs[j].outcome = Outcome{Status::interrupted};
    return;
  }
  const auto make_runner = [&layout, &spans, &joins, jobs] {
    // One scratch for every programme this thread runs.
    return [&layout, &spans, &joins, jobs, ws = Workspace()](
               int j, bool (*poll)(void*), void* context) mutable {
      Job& job = jobs[j];
      Layout own = layout;
      own.target = job.target;
      try {
        const int at_table = joins.first.empty() ? -1 : joins.first[j];
        if (at_table >= 0) {
          const int many = joins.many[j];
          job.outcome = job.run > 0
                          ? join_runs(own, joins.runs.data() + at_table, many, job.result)
                          : join_tables(own, joins.tables.data() + at_table, many, job.kept,
                                        job.scale, job.result);
        }
        // A join whose check fails goes to the walk, whose outcome stands.
        if (at_table < 0 || job.outcome.status != Status::done) {
          job.outcome = job.run > 0
                          ? run_largest(own, spans, job.run, job.result, poll, context, ws)
                          : run_pairs(own, spans, job.kept, job.scale, job.result, poll,
                                      context, ws);
        }
      } catch (const std::bad_alloc&) {
        job.outcome = Outcome{Status::out_of_memory};
      }
    };
  };
  engine::run_pool(order.data(), count, threads, poll, context, make_runner,
                   [jobs](int j) { jobs[j].outcome = Outcome{Status::interrupted}; });
}

// ---- Resampling -----------------------------------------------------------------

namespace {

// The replicates' draws land in one bitmap over the items of the regions
// the set has items in, by their place among those items ("rank", in
// population order): the bit of a drawn item tells a repeat within its
// region (regions share no items), and reading the set bits in order gives
// the set sorted, with no sort. A close pair between neighbouring members
// a < b is b <= reach[a] in ranks. A set thin on its regions' items (many
// more words than members) keeps its ranks in a list and sorts that in
// place of reading every word. Each region's substream is its jump matrix
// times the replicate's stream, taken with the moduli's folds (2^32 is 209
// mod m1 and 22853 mod m2) in place of 64-bit remainders; every draw is
// the one draws.h's rule makes.

// A region to draw (neither empty nor forced): its items' ranks from
// `start` in population order, its target, the draw's bound on z, the
// reciprocal of its size for the remainder, and its substream's jump.
struct Region {
  int start;
  uint32_t size, target;
  uint64_t limit, reciprocal;
  engine::LecuyerJump jump;
};

struct Drawn {
  std::vector<Region> regions;
  std::vector<int32_t> rank;      // the regions' items' ranks, region by region
  std::vector<int32_t> reach;     // by rank: the last rank close to it
  std::vector<int32_t> forced;    // the ranks of forced regions' items, in order
  std::vector<uint64_t> base;     // the forced items' bits
  int total = 0;                  // the set's size
  bool listed = false;            // sort a list of ranks in place of reading the bitmap
};

// x mod size for x < 2^32 by Lemire's remainder: reciprocal is
// floor((2^64 - 1) / size) + 1, and the remainder the high word of the
// product of size and the low word of reciprocal x, had from 32-bit halves.
inline uint32_t remainder_of(uint32_t x, uint64_t reciprocal, uint32_t size) {
  const uint64_t low = reciprocal * x;
  const uint64_t high_part = (low >> 32) * size;
  const uint64_t low_part = ((low & 0xffffffffu) * size) >> 32;
  return static_cast<uint32_t>((high_part + low_part) >> 32);
}

// x mod m1 for x below 2^43, folding 2^32 to 209 twice.
inline uint32_t fold_m1(uint64_t x) {
  x = (x >> 32) * 209u + (x & 0xffffffffu);
  x = (x >> 32) * 209u + (x & 0xffffffffu);
  return static_cast<uint32_t>(x >= engine::kM1 ? x - engine::kM1 : x);
}

// x mod m2 for x below 2^49, folding 2^32 to 22853 twice.
inline uint32_t fold_m2(uint64_t x) {
  x = (x >> 32) * 22853u + (x & 0xffffffffu);
  x = (x >> 32) * 22853u + (x & 0xffffffffu);
  return static_cast<uint32_t>(x >= engine::kM2 ? x - engine::kM2 : x);
}

// A product below 2^64 folded once: below 2^41 for m1, 2^47 for m2.
inline uint64_t part_m1(uint64_t a, uint64_t b) {
  const uint64_t p = a * b;
  return (p >> 32) * 209u + (p & 0xffffffffu);
}
inline uint64_t part_m2(uint64_t a, uint64_t b) {
  const uint64_t p = a * b;
  return (p >> 32) * 22853u + (p & 0xffffffffu);
}

// engine::apply() to the same words.
inline engine::LecuyerState jumped(const engine::LecuyerJump& jump,
                                   const engine::LecuyerState& s) {
  engine::LecuyerState out;
  for (int i = 0; i < 3; ++i) {
    const uint64_t* row = jump.matrix[0][i];
    out.word[i] = fold_m1(part_m1(row[0], s.word[0]) + part_m1(row[1], s.word[1]) +
                          part_m1(row[2], s.word[2]));
  }
  for (int i = 0; i < 3; ++i) {
    const uint64_t* row = jump.matrix[1][i];
    out.word[3 + i] = fold_m2(part_m2(row[0], s.word[3]) + part_m2(row[1], s.word[4]) +
                              part_m2(row[2], s.word[5]));
  }
  return out;
}

Drawn drawn_regions(const Layout& layout) {
  Drawn drawn;
  // Ranks: the items of regions with a target, in population order; upto[i]
  // the count of them at or before item i.
  std::vector<int32_t> rank_of(static_cast<std::size_t>(layout.items), -1);
  std::vector<int32_t> upto(static_cast<std::size_t>(layout.items));
  std::vector<std::vector<int32_t>> of(static_cast<std::size_t>(layout.regions));
  int32_t ranks = 0;
  for (int i = 0; i < layout.items; ++i) {
    if (layout.target[layout.region[i]] > 0) {
      of[layout.region[i]].push_back(ranks);
      rank_of[i] = ranks++;
    }
    upto[i] = ranks;
  }
  drawn.reach.resize(static_cast<std::size_t>(ranks));
  for (int i = 0; i < layout.items; ++i) {
    if (rank_of[i] >= 0) drawn.reach[rank_of[i]] = upto[layout.last[i]] - 1;
  }
  drawn.base.assign(engine::bitmap_words(static_cast<std::size_t>(ranks)), 0);
  for (int r = 0; r < layout.regions; ++r) {
    const uint32_t t = static_cast<uint32_t>(layout.target[r]);
    if (t == 0) continue;
    drawn.total += layout.target[r];
    const uint32_t size = static_cast<uint32_t>(of[r].size());
    if (t == size) {
      for (int32_t k : of[r]) {
        drawn.forced.push_back(k);
        drawn.base[k >> 6] |= uint64_t{1} << (k & 63);
      }
      continue;
    }
    Region g;
    g.start = static_cast<int>(drawn.rank.size());
    g.size = size;
    g.target = t;
    g.limit = engine::kM1 / size * size;
    g.reciprocal = ~uint64_t{0} / size + 1;
    g.jump = engine::jump_power(engine::substream_jump(), static_cast<uint64_t>(r) + 1);
    drawn.rank.insert(drawn.rank.end(), of[r].begin(), of[r].end());
    drawn.regions.push_back(g);
  }
  std::sort(drawn.forced.begin(), drawn.forced.end());
  drawn.listed = drawn.base.size() > 4 * static_cast<std::size_t>(drawn.total);
  return drawn;
}

// Draws region g's target into `bitmap` by the rule of draws.h, its ranks
// also into `list` from list[have] when `list` is not null; returns have
// past them.
inline std::size_t draw_region(const Drawn& drawn, const Region& g,
                               const engine::LecuyerState& stream, uint64_t* bitmap,
                               int32_t* list, std::size_t have) {
  engine::LecuyerState state = jumped(g.jump, stream);
  const int32_t* rank = drawn.rank.data() + g.start;
  for (uint32_t got = 0; got < g.target;) {
    const uint64_t z = engine::lecuyer_step(state);
    if (z > g.limit) continue;
    const int32_t k = rank[remainder_of(static_cast<uint32_t>(z - 1), g.reciprocal, g.size)];
    uint64_t& word = bitmap[k >> 6];
    const uint64_t bit = uint64_t{1} << (k & 63);
    if (word & bit) continue;
    word |= bit;
    ++got;
    if (list != nullptr) list[have++] = k;
  }
  return have;
}

// Runs replicates from `stream` (the first one's) into counts and longest,
// `count` of them, stopping early when `stop` is set.
void run_replicates(const Drawn& drawn, engine::LecuyerState stream, int64_t count,
                    int32_t* counts, int32_t* longest, const std::atomic<bool>& stop) {
  // Listed draws clear their bits by the list and read no forced ones.
  std::vector<uint64_t> bitmap(drawn.listed ? std::vector<uint64_t>(drawn.base.size(), 0)
                                            : drawn.base);
  std::vector<int32_t> list(drawn.listed ? static_cast<std::size_t>(drawn.total) : 0);
  const int32_t* reach = drawn.reach.data();
  const std::size_t words = bitmap.size();
  for (int64_t rep = 0; rep < count; ++rep) {
    if ((rep & 255) == 0 && stop.load(std::memory_order_relaxed)) return;
    int32_t pairs = 0, run = 0, best = 0;
    // The previous member's reach: none before the first.
    int32_t previous = -1;
    auto member = [&](int32_t k) {
      if (k <= previous) {
        ++pairs;
        best = std::max(best, ++run);
      } else {
        run = 0;
      }
      previous = reach[k];
    };
    if (!drawn.listed) {
      for (const Region& g : drawn.regions) {
        draw_region(drawn, g, stream, bitmap.data(), nullptr, 0);
      }
      for (std::size_t w = 0; w < words; ++w) {
        uint64_t bits = bitmap[w];
        bitmap[w] = drawn.base[w];
        while (bits != 0) {
          member(static_cast<int32_t>(w * 64 + static_cast<unsigned>(__builtin_ctzll(bits))));
          bits &= bits - 1;
        }
      }
    } else {
      std::size_t have = 0;
      for (const Region& g : drawn.regions) {
        have = draw_region(drawn, g, stream, bitmap.data(), list.data(), have);
      }
      for (std::size_t i = 0; i < have; ++i) bitmap[list[i] >> 6] = 0;
      std::copy(drawn.forced.begin(), drawn.forced.end(), list.begin() + have);
      std::sort(list.begin(), list.end());
      for (int32_t k : list) member(k);
    }
    counts[rep] = pairs;
    if (longest != nullptr) longest[rep] = best;
    stream = jumped(engine::stream_jump(), stream);
  }
}

}  // namespace

int64_t resample(const Layout& layout, int32_t seed, int64_t first, int64_t count,
                 int32_t* counts, int32_t* longest, int threads, bool (*poll)(void*),
                 void* context) {
  if (count <= 0) return 0;
  const Drawn drawn = drawn_regions(layout);
  const int64_t used = std::max<int64_t>(1, std::min<int64_t>(threads, count));
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  // Thread w takes replicates from[w]..from[w + 1] - 1 (0-based within the
  // run), each from its own stream: the same figures at any thread count.
  std::vector<int64_t> from(static_cast<std::size_t>(used) + 1);
  for (int64_t w = 0; w <= used; ++w) from[w] = count * w / used;
  auto work = [&](int64_t w) {
    const engine::LecuyerState stream = engine::replicate_stream(
        seed, static_cast<uint64_t>(first + from[w] - 1));
    int32_t* into_longest = longest != nullptr ? longest + from[w] : nullptr;
    run_replicates(drawn, stream, from[w + 1] - from[w], counts + from[w], into_longest,
                   stop);
    finished.fetch_add(1);
  };
  std::vector<std::thread> others;
  for (int64_t w = 1; w < used; ++w) {
    try {
      others.emplace_back(work, w);
    } catch (const std::system_error&) {
      // No more threads: the calling thread runs the rest in turn.
      for (int64_t rest = w; rest < used; ++rest) work(rest);
      break;
    }
  }
  work(0);
  // Polls while the other threads run: the calling thread has finished its own.
  while (finished.load() < used && !stop.load()) {
    if (poll != nullptr && poll(context)) stop.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  for (std::thread& t : others) t.join();
  return stop.load() ? 0 : count;
}

}  // namespace region
}  // namespace quorvel
