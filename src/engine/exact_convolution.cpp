// Sums of independent truncated counts. Every product lands either on an
// exact count of the sum or in its lump, so the figures are sums of
// products of probabilities, none subtracted: a far tail keeps its relative
// precision, as in the programme that made the parts.
#include "exact_convolution.h"

#include "count_kernels.h"
#include "exact_distribution.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace quorvel {
namespace exact {

void convolve(const Truncated* parts, int count, int kept, double* out, double* scratch,
              double scale) {
  std::fill(out, out + kept + 1, 0.0);
  out[0] = 1.0;
  if (kept == 0) return;
  // The running sum reaches no further than the counts its parts keep.
  int reach = 0;
  for (int i = 0; i < count; ++i) {
    const Truncated& part = parts[i];
    std::fill(scratch, scratch + kept + 1, 0.0);
    for (int a = 0; a <= reach; ++a) {
      const double x = out[a];
      if (x == 0.0) continue;
      if (a == kept) {
        // Lumped so far: lumped whatever is added, at the lump's scale.
        double all = tilted(part.probability[part.kept], -scale, part.kept);
        for (int b = 0; b < part.kept; ++b) all += tilted(part.probability[b], -scale, b);
        scratch[kept] += x * all;
        continue;
      }
      // Tilted counts multiply as they add (2^(s a) 2^(s b) = 2^(s (a + b)));
      // a sum that reaches the lump comes down to its scale, 2^(s kept).
      const int below = std::min(part.kept, kept - a);
      kernels::join<1>(scratch + a, part.probability, nullptr, below, x);
      for (int b = below; b < part.kept; ++b) {
        scratch[kept] += tilted(x * part.probability[b], -scale, a + b - kept);
      }
      scratch[kept] +=
          tilted(x * part.probability[part.kept], -scale, a + part.kept - kept);
    }
    reach = std::min(kept, reach + part.kept);
    std::copy(scratch, scratch + kept + 1, out);
  }
}

bool convolve_all(const Truncated* parts, const int* start, const int* part_index, int sums,
                  const int* kept, const std::size_t* out_offset, double* out, double* bytes,
                  double scale) {
  int widest = 0;
  int most_parts = 0;
  for (int s = 0; s < sums; ++s) {
    widest = std::max(widest, kept[s]);
    most_parts = std::max(most_parts, start[s + 1] - start[s]);
  }
  const std::size_t figures = static_cast<std::size_t>(widest) + 1;
  const std::size_t entries = static_cast<std::size_t>(most_parts) + 1;
  *bytes = static_cast<double>(figures * sizeof(double) + entries * sizeof(Truncated));
  std::unique_ptr<double[]> scratch(new (std::nothrow) double[figures]());
  std::unique_ptr<Truncated[]> chosen(new (std::nothrow) Truncated[entries]());
  if (!scratch || !chosen) return false;
  for (int s = 0; s < sums; ++s) {
    const int count = start[s + 1] - start[s];
    for (int i = 0; i < count; ++i) chosen[i] = parts[part_index[start[s] + i]];
    convolve(chosen.get(), count, kept[s], out + out_offset[s], scratch.get(), scale);
  }
  return true;
}

}  // namespace exact
}  // namespace quorvel
