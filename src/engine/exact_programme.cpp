// The exact distribution's layout and the end of its programme
// (exact_programme.h): where each layer's figures lie in the result, the
// check of the counts kept, and each layer's final division with the
// checks of its total and mean. No R here.
#include "exact_programme.h"

#include <cstdio>
#include <memory>
#include <new>

namespace quorvel {
namespace exact {

std::size_t layer_offset(const int* kept, int layer) {
  std::size_t offset = 0;
  for (int j = 1; j < layer; ++j) offset += static_cast<std::size_t>(kept[j - 1]) + kLumpFigures;
  return offset;
}

std::size_t result_length(const int* kept, int layers) { return layer_offset(kept, layers + 1); }

bool check_kept(const int* kept, int layers, char* message, std::size_t length) {
  for (int j = 1; j <= layers; ++j) {
    const int k = kept[j - 1];
    if (k < 1 || k > j) {
      std::snprintf(message, length, "layer %d keeps %d counts, not 1 to %d", j, k, j);
      return false;
    }
    if (j > 1 && k > kept[j - 2] && kept[j - 2] != j - 1) {
      std::snprintf(message, length,
                    "layer %d keeps %d counts, more than the %d of layer %d, which lumps",
                    j, k, kept[j - 2], j - 1);
      return false;
    }
  }
  return true;
}

namespace detail {
namespace {

double mean_count(int n, int j, const double* reaching, int longest) {
  if (j < 2) return 0.0;
  double chance = static_cast<double>(j) * (j - 1) / (static_cast<double>(n) * (n - 1));
  double mean = 0.0;
  for (int d = 1; d <= longest && chance > 0.0; ++d) {
    mean += reaching[d] * chance;
    chance *= static_cast<double>(n - d - j + 1) / static_cast<double>(n - d - 1);
  }
  return mean;
}

bool all_finite(const double* v, int n) {
  for (int c = 0; c < n; ++c) {
    if (!std::isfinite(v[c])) return false;
  }
  return true;
}

// Turns each layer of the far sum into a distribution, dividing it by its
// total, after checking the total against choose(n, j) and the mean

}  // namespace

// against the closed form. Returns the first failure, or done.
Outcome finish(const Programme& p, double* result, double bytes) {
  // reaching[d]: items with a close successor d positions on.
  int longest = 0;
  for (int i = 0; i < p.items; ++i) longest = std::max(longest, p.last[i] - i);
  std::unique_ptr<double[]> reaching(new (std::nothrow) double[longest + 1]());
  if (!reaching) return {Status::out_of_memory, bytes + (longest + 1.0) * sizeof(double)};
  for (int i = 0; i < p.items; ++i) reaching[p.last[i] - i] += 1.0;
  for (int d = longest - 1; d >= 1; --d) reaching[d] += reaching[d + 1];
  for (int j = 1; j <= p.layers; ++j) {
    double* layer = result + p.offset[j - 1];
    const int k = p.kept[j - 1];
    const double* down = p.down.get();
    double total = layer[k] * down[k];
    for (int c = 0; c < k; ++c) total += layer[c] * down[c];
    // total * 2^e against choose(n, j), in logs: both sides are far beyond
    // a double for the large layers.
    // The far sum is kept 2^-a below the vectors' scale.
    const double off =
        std::log2(total) + p.scale + p.exponent[j - 1] - p.log2_subsets[j - 1];
    const double ratio = std::exp2(off);
    if (!(std::fabs(ratio - 1.0) <= kCheckTolerance) || !all_finite(layer, k + kLumpFigures)) {
      return {Status::inexact, bytes, j, true, total > 0.0 ? ratio : 0.0, 1.0};
    }
    kernels::scale(layer, k + kLumpFigures, 1.0 / total);
    double mean = layer[k + 1] * down[k];
    for (int c = 1; c < k; ++c) mean += c * layer[c] * down[c];
    const double expected = mean_count(p.items, j, reaching.get(), longest);
    if (!(std::fabs(mean - expected) <= kCheckTolerance * expected)) {
      return {Status::inexact, bytes, j, false, mean, expected};
    }
  }
  return {Status::done, 0.0, 0, false, 0.0, 0.0};
}

}  // namespace detail
}  // namespace exact
}  // namespace quorvel
