// The exact programme at its most straightforward, as the benchmark's
// baseline (bench/bench_exact.R builds it with R CMD SHLIB; users never
// reach it): one pass over the items, every layer up to the largest size,
// one cap for all layers (the largest any set needs, its rest lumped with
// the lump's moments), the open vectors summed into a close sum at each
// item and the layers' totals added up as they come. Then a plain
// convolution per set for the group null.
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Layer j (0-based) of a vector: cap probabilities, then the lump's
// probability and its sums of c and c^2 times the probability.
void programme(int n, const int* last, int layers, int cap, double* result) {
  const int width = cap + 3;
  const std::size_t size = static_cast<std::size_t>(layers) * width;
  std::vector<double> far(size, 0.0), close(size, 0.0), total(size, 0.0), fresh(size, 0.0);
  std::vector<std::vector<double>> open;
  std::vector<int> open_last;
  for (int b = 0; b < n; ++b) {
    for (std::size_t s = 0; s < open.size();) {
      if (open_last[s] < b) {
        for (std::size_t x = 0; x < size; ++x) far[x] += open[s][x];
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(s));
        open_last.erase(open_last.begin() + static_cast<std::ptrdiff_t>(s));
      } else {
        ++s;
      }
    }
    std::fill(close.begin(), close.end(), 0.0);
    for (const auto& v : open) {
      for (std::size_t x = 0; x < size; ++x) close[x] += v[x];
    }
    std::fill(fresh.begin(), fresh.end(), 0.0);
    fresh[0] = 1.0 / n;
    for (int j = 1; j < layers; ++j) {
      const double factor = static_cast<double>(j + 1) / static_cast<double>(n - j);
      const double* f = &far[static_cast<std::size_t>(j - 1) * width];
      const double* c = &close[static_cast<std::size_t>(j - 1) * width];
      double* t = &fresh[static_cast<std::size_t>(j) * width];
      for (int k = 0; k < cap; ++k) t[k] = factor * (f[k] + (k > 0 ? c[k - 1] : 0.0));
      const double q = c[cap - 1];
      const double m0 = f[cap] + c[cap] + q;
      const double m1 = f[cap + 1] + c[cap + 1] + c[cap] + q * cap;
      const double m2 = f[cap + 2] + c[cap + 2] + 2.0 * c[cap + 1] + c[cap] +
                        q * cap * static_cast<double>(cap);
      t[cap] = factor * m0;
      t[cap + 1] = factor * m1;
      t[cap + 2] = factor * m2;
    }
    for (std::size_t x = 0; x < size; ++x) total[x] += fresh[x];
    if (last[b] > b) {
      open.push_back(fresh);
      open_last.push_back(last[b]);
    } else {
      for (std::size_t x = 0; x < size; ++x) far[x] += fresh[x];
    }
  }
  std::copy(total.begin(), total.end(), result);
}

}  // namespace

extern "C" {

void straight_layers(int* n, int* last, int* layers, int* cap, double* result,
                     double* seconds) {
  const auto start = std::chrono::steady_clock::now();
  programme(*n, last, *layers, *cap, result);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sum s convolves parts part[from[s]] .. part[from[s + 1] - 1], each a
// distribution of kept[p] probabilities and its lump at offset[p] of
// `pool`, keeping `cap[s]` counts and the lump, into out from out_at[s].
void straight_convolve(int* sums, int* from, int* part, double* pool, int* offset,
                       int* kept, int* cap, int* out_at, double* out) {
  for (int s = 0; s < *sums; ++s) {
    const int width = cap[s];
    std::vector<double> sum(width + 1, 0.0), next(width + 1);
    sum[0] = 1.0;
    for (int i = from[s]; i < from[s + 1]; ++i) {
      const double* q = pool + offset[part[i]];
      const int k = kept[part[i]];
      std::fill(next.begin(), next.end(), 0.0);
      for (int a = 0; a <= width; ++a) {
        for (int b = 0; b <= k; ++b) {
          const bool lumped = a == width || b == k;
          next[lumped ? width : std::min(a + b, width)] += sum[a] * q[b];
        }
      }
      sum.swap(next);
    }
    std::copy(sum.begin(), sum.end(), out + out_at[s]);
  }
}

}  // extern "C"
