// The region null's first programme, a walk that keeps one std::vector a
// drawn item and visits every item of the population: the model the
// engine's walk (region_null.cpp) must give to the bit, on the tests'
// fixtures and on random layouts. Its own copy, so that a change to the
// engine is checked against the walk as it was.
#ifndef QUORVEL_TESTS_REGION_NULL_MODEL_H
#define QUORVEL_TESTS_REGION_NULL_MODEL_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "exact_distribution.h"
#include "region_null.h"

namespace region_model {

using quorvel::region::kLumpFigures;
using quorvel::region::Layout;
using quorvel::region::Outcome;
using quorvel::region::Status;
namespace exact = quorvel::exact;
namespace programme = quorvel::programme;

constexpr double kPollEvery = 1 << 24;

// Where each region's items start and end in population order, for the
// regions the set has items in.
struct Spans {
  std::vector<int> first, last, size;
};

inline Spans spans_of(const Layout& layout) {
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
  return spans;
}

// A drawn item's vector while its close successors reach the walk.
struct OpenVector {
  int last;
  std::vector<double> figures;
};

// The regions open at the walk's item: their digits' strides and radices.
struct Digits {
  std::vector<int> region, stride, radix;
  int states = 1;
};

// Drops the digit of region `r` from every vector (`far_width` figures a
// state in the far one, `width` in the open ones), keeping the states that drew its target `t`. A kept state's new
// index is never above its old one, and both rise together, so the copy
// runs forward in place.
inline void close_digit(Digits& digits, int r, int t, int far_width, int width,
                 std::vector<double>& far, std::vector<OpenVector>& open) {
  const std::size_t at = static_cast<std::size_t>(
      std::find(digits.region.begin(), digits.region.end(), r) - digits.region.begin());
  const int d = digits.stride[at];
  const int radix = digits.radix[at];
  const int kept_states = digits.states / radix;
  const int highs = digits.states / (d * radix);
  auto collapse = [&](std::vector<double>& v, int width) {
    for (int high = 0; high < highs; ++high) {
      for (int low = 0; low < d; ++low) {
        const std::size_t to = static_cast<std::size_t>(low + high * d) * width;
        const std::size_t from = static_cast<std::size_t>(low + t * d + high * d * radix) * width;
        if (to != from) {
          std::memmove(v.data() + to, v.data() + from, sizeof(double) * width);
        }
      }
    }
    v.resize(static_cast<std::size_t>(kept_states) * width);
  };
  collapse(far, far_width);
  for (OpenVector& o : open) collapse(o.figures, width);
  for (std::size_t k = 0; k < digits.region.size(); ++k) {
    if (digits.stride[k] > d) digits.stride[k] /= radix;
  }
  digits.region.erase(digits.region.begin() + static_cast<std::ptrdiff_t>(at));
  digits.stride.erase(digits.stride.begin() + static_cast<std::ptrdiff_t>(at));
  digits.radix.erase(digits.radix.begin() + static_cast<std::ptrdiff_t>(at));
  digits.states = kept_states;
}

inline void add_into(std::vector<double>& to, const std::vector<double>& from) {
  for (std::size_t f = 0; f < from.size(); ++f) to[f] += from[f];
}

// Closes the open vectors the walk has passed at item `b` (their last
// close successor is behind it): `fold` adds each into the far vector.
template <class Fold>
inline void close_passed(int b, std::vector<OpenVector>& open, std::vector<std::vector<double>>& spare,
                  Fold fold) {
  for (std::size_t o = 0; o < open.size();) {
    if (open[o].last < b) {
      fold(open[o].figures);
      spare.push_back(std::move(open[o].figures));
      open[o] = std::move(open.back());
      open.pop_back();
    } else {
      ++o;
    }
  }
}

// Opens region `r`'s digit (radix t + 1) as the most significant one,
// growing every vector with zeroed states.
inline void open_digit(Digits& digits, int r, int t, int far_width, int width,
                std::vector<double>& far, std::vector<OpenVector>& open) {
  digits.region.push_back(r);
  digits.stride.push_back(digits.states);
  digits.radix.push_back(t + 1);
  digits.states *= t + 1;
  far.resize(static_cast<std::size_t>(digits.states) * far_width, 0.0);
  for (OpenVector& o : open) o.figures.resize(static_cast<std::size_t>(digits.states) * width, 0.0);
}

inline std::size_t digit_of(const Digits& digits, int r) {
  return static_cast<std::size_t>(
      std::find(digits.region.begin(), digits.region.end(), r) - digits.region.begin());
}

// The pair count's programme, the regions' spans given.
inline Outcome run_pairs(const Layout& layout, const Spans& spans, int kept, double scale,
                  double* result, bool (*poll)(void*), void* context) {
  const int width = kept + kLumpFigures;
  const double up = exact::tilt_power(scale, 1.0);  // 2^a: one pair more
  const double k = static_cast<double>(kept);
  std::vector<int> remaining(spans.size);
  std::vector<int> passed(static_cast<std::size_t>(layout.regions), 0);
  Digits digits;
  std::vector<double> far(static_cast<std::size_t>(width), 0.0);
  far[0] = 1.0;
  std::vector<OpenVector> open;
  std::vector<std::vector<double>> spare;  // vectors to reuse
  // Counts 0..top-1 may be nonzero: a set of D items has at most D - 1
  // pairs, D at most the targets' share of the items passed.
  int drawn = 0;
  int top = 1;
  double work = 0.0;
  for (int b = 0; b < layout.items; ++b) {
    const int r = layout.region[b];
    const int t = layout.target[r];
    if (t == 0) continue;
    close_passed(b, open, spare, [&far](const std::vector<double>& v) { add_into(far, v); });
    if (b == spans.first[r]) open_digit(digits, r, t, width, width, far, open);
    const std::size_t at = digit_of(digits, r);
    const int d = digits.stride[at];
    const int radix = digits.radix[at];
    const double m = remaining[r];
    const std::size_t figures = static_cast<std::size_t>(digits.states) * width;
    std::vector<double> mine;
    if (!spare.empty()) {
      mine = std::move(spare.back());
      spare.pop_back();
    }
    mine.assign(figures, 0.0);
    const int reach = top;
    for (int s = 0; s < digits.states; ++s) {
      const int x = (s / d) % radix;
      const std::size_t row = static_cast<std::size_t>(s) * width;
      if (x < t) {
        const double p = (t - x) / m;
        double* to = mine.data() + row + static_cast<std::size_t>(d) * width;
        const double* f = far.data() + row;
        for (int c = 0; c < reach; ++c) to[c] += p * f[c];
        for (int l = 0; l < kLumpFigures; ++l) to[kept + l] += p * f[kept + l];
        const double q = p * up;
        for (const OpenVector& o : open) {
          const double* v = o.figures.data() + row;
          const int below = std::min(reach, kept - 1);
          for (int c = 0; c < below; ++c) to[c + 1] += q * v[c];
          if (reach == kept) {
            // Count kept - 1 and a pair more: the lump's first count.
            const double joining = q * v[kept - 1];
            to[kept] += joining;
            to[kept + 1] += joining * k;
            to[kept + 2] += joining * k * k;
          }
          // Lumped counts stay lumped, each one pair higher.
          const double* w = v + kept;
          to[kept] += p * w[0];
          to[kept + 1] += p * (w[1] + w[0]);
          to[kept + 2] += p * (w[2] + 2.0 * w[1] + w[0]);
        }
      }
      // Leaving b out: the same states, weighed by its chance.
      const double leave = (m - (t - x)) / m;
      if (leave != 1.0) {
        double* f = far.data() + row;
        for (int c = 0; c < reach; ++c) f[c] *= leave;
        for (int l = 0; l < kLumpFigures; ++l) f[kept + l] *= leave;
        for (OpenVector& o : open) {
          double* v = o.figures.data() + row;
          for (int c = 0; c < reach; ++c) v[c] *= leave;
          for (int l = 0; l < kLumpFigures; ++l) v[kept + l] *= leave;
        }
      }
    }
    work += static_cast<double>(digits.states) * (reach + kLumpFigures) * (2.0 + static_cast<double>(open.size()));
    if (passed[r] < t) ++drawn;
    ++passed[r];
    top = std::min(kept, std::max(1, drawn));
    if (layout.last[b] > b) {
      open.push_back({layout.last[b], std::move(mine)});
    } else {
      add_into(far, mine);
      spare.push_back(std::move(mine));
    }
    if (--remaining[r] == 0) close_digit(digits, r, t, width, width, far, open);
    if (work >= kPollEvery) {
      work = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted};
    }
  }
  for (const OpenVector& o : open) add_into(far, o.figures);
  std::copy(far.begin(), far.begin() + width, result);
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
inline Outcome run_largest(const Layout& layout, const Spans& spans, int run, double* result,
                    bool (*poll)(void*), void* context) {
  long long total = 0;
  for (int r = 0; r < layout.regions; ++r) total += layout.target[r];
  if (run <= 1) {
    // Every set of one item or more holds a run of one.
    result[0] = total > 0 || run <= 0 ? 1.0 : 0.0;
    result[1] = 1.0 - result[0];
    return {Status::done};
  }
  const int width = run - 1;
  std::vector<int> remaining(spans.size);
  std::vector<int> passed(static_cast<std::size_t>(layout.regions), 0);
  Digits digits;
  std::vector<double> far(1, 1.0);
  std::vector<OpenVector> open;
  std::vector<std::vector<double>> spare;
  double hit = 0.0;
  // Runs of open vectors hold at most the items drawn so far.
  int drawn = 0;
  double work = 0.0;
  for (int b = 0; b < layout.items; ++b) {
    const int r = layout.region[b];
    const int t = layout.target[r];
    if (t == 0) continue;
    close_passed(b, open, spare, [&](const std::vector<double>& v) {
      for (int s = 0; s < digits.states; ++s) {
        const double* row = v.data() + static_cast<std::size_t>(s) * width;
        double sum = 0.0;
        for (int c = 0; c < width; ++c) sum += row[c];
        far[s] += sum;
      }
    });
    if (b == spans.first[r]) open_digit(digits, r, t, 1, width, far, open);
    const std::size_t at = digit_of(digits, r);
    const int d = digits.stride[at];
    const int radix = digits.radix[at];
    const double m = remaining[r];
    const std::size_t figures = static_cast<std::size_t>(digits.states) * width;
    std::vector<double> mine;
    if (!spare.empty()) {
      mine = std::move(spare.back());
      spare.pop_back();
    }
    mine.assign(figures, 0.0);
    const int reach = std::min(width, drawn);
    const int grown = std::min(reach, width - 1);
    for (int s = 0; s < digits.states; ++s) {
      const int x = (s / d) % radix;
      const std::size_t row = static_cast<std::size_t>(s) * width;
      if (x < t) {
        const double p = (t - x) / m;
        double* to = mine.data() + row + static_cast<std::size_t>(d) * width;
        to[0] += p * far[s];
        for (const OpenVector& o : open) {
          const double* v = o.figures.data() + row;
          for (int c = 0; c < grown; ++c) to[c + 1] += p * v[c];
          if (reach == width) hit += p * v[width - 1];
        }
      }
      const double leave = (m - (t - x)) / m;
      if (leave != 1.0) {
        far[s] *= leave;
        for (OpenVector& o : open) {
          double* v = o.figures.data() + row;
          for (int c = 0; c < reach; ++c) v[c] *= leave;
        }
      }
    }
    work += static_cast<double>(digits.states) * (reach + 1) * (2.0 + static_cast<double>(open.size()));
    if (passed[r] < t) ++drawn;
    ++passed[r];
    if (layout.last[b] > b) {
      open.push_back({layout.last[b], std::move(mine)});
    } else {
      for (int s = 0; s < digits.states; ++s) {
        const double* row = mine.data() + static_cast<std::size_t>(s) * width;
        double sum = 0.0;
        for (int c = 0; c < width; ++c) sum += row[c];
        far[s] += sum;
      }
      spare.push_back(std::move(mine));
    }
    if (--remaining[r] == 0) close_digit(digits, r, t, 1, width, far, open);
    if (work >= kPollEvery) {
      work = 0.0;
      if (poll != nullptr && poll(context)) return {Status::interrupted};
    }
  }
  // Every region has closed: one state is left.
  double below = far[0];
  for (const OpenVector& o : open) {
    for (int c = 0; c < width; ++c) below += o.figures[c];
  }
  result[0] = hit;
  result[1] = below;
  const double mass = hit + below;
  if (!std::isfinite(mass) || !(std::fabs(mass - 1.0) <= programme::kCheckTolerance)) {
    return {Status::inexact, 0.0, std::isfinite(mass) ? mass : 0.0};
  }
  return {Status::done};
}

// The work of a programme keeping `figures` figures a state.
inline double work_of(const Layout& layout, const Spans& spans, int figures) {
  std::vector<int> remaining(spans.size);
  std::vector<int> ends;  // last close successors of the items drawn that reach on
  double states = 1.0, total = 0.0;
  for (int b = 0; b < layout.items; ++b) {
    const int r = layout.region[b];
    const int t = layout.target[r];
    if (t == 0) continue;
    ends.erase(std::remove_if(ends.begin(), ends.end(), [b](int e) { return e < b; }),
               ends.end());
    if (b == spans.first[r]) states *= t + 1;
    total += states * figures * (2.0 + static_cast<double>(ends.size()));
    if (layout.last[b] > b) ends.push_back(layout.last[b]);
    if (--remaining[r] == 0) states /= t + 1;
  }
  return total;
}


// run() and largest() as they were.
inline Outcome run(const Layout& layout, int kept, double scale, double* result) {
  return run_pairs(layout, spans_of(layout), kept, scale, result, nullptr, nullptr);
}

inline Outcome largest(const Layout& layout, int run, double* result) {
  return run_largest(layout, spans_of(layout), run, result, nullptr, nullptr);
}

inline double work(const Layout& layout, int figures) {
  return work_of(layout, spans_of(layout), figures);
}

}  // namespace region_model

#endif
