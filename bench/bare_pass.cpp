// The exact programme's recurrence stripped to its figures, for
// bench/exact_floor.R: on the programme's own shape (items, layers, the
// counts each layer keeps plus its three lump figures), blocks of 16 items
// made layer by layer, each item's next layer one pass over the far sum
// and the item before it, that item joining the far sum in the same pass.
// No lumps, reach, exponents, plans or threads: what any programme that
// touches each kept figure once per item pays, at R's compiler flags, with
// AVX2 where the processor has it, as the engine uses it.
#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kBlock = 16;

template <bool Wide>
struct Pass;

#define BARE_PASS_BODY                                                                \
  int c = 1;                                                                          \
  to[0] = s * f[0];                                                                   \
  for (; c + 1 < n; c += 2) {                                                         \
    const double y0 = f[c] + join * e[c], y1 = f[c + 1] + join * e[c + 1];            \
    f[c] = y0;                                                                        \
    f[c + 1] = y1;                                                                    \
    to[c] = s * (y0 + e[c - 1]);                                                      \
    to[c + 1] = s * (y1 + e[c]);                                                      \
  }                                                                                   \
  for (; c < n; ++c) {                                                                \
    const double y = f[c] + join * e[c];                                              \
    f[c] = y;                                                                         \
    to[c] = s * (y + e[c - 1]);                                                       \
  }

void pass_plain(double* __restrict to, double* __restrict f, const double* __restrict e, int n,
                double s, double join) {
  BARE_PASS_BODY
}

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
__attribute__((target("avx2"))) void pass_wide(double* __restrict to, double* __restrict f,
                                               const double* __restrict e, int n, double s,
                                               double join) {
  BARE_PASS_BODY
}
#endif

}  // namespace

extern "C" void bare_pass_run(int* items, int* layers, int* kept, int* wide, double* seconds,
                              double* checksum) {
  const int n_items = *items, n_layers = *layers;
  std::vector<std::size_t> offset(n_layers + 1, 0);
  int widest = 0;
  for (int j = 0; j < n_layers; ++j) {
    offset[j + 1] = offset[j] + kept[j] + 3;
    widest = std::max(widest, kept[j] + 3);
  }
  std::vector<double> far(offset[n_layers], 0.0);
  // Two layers of rows per item of the block, as the engine keeps them.
  std::vector<double> rows(static_cast<std::size_t>(2) * (kBlock + 1) * widest, 1e-3);
  void (*pass)(double*, double*, const double*, int, double, double) = pass_plain;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
  if (*wide && __builtin_cpu_supports("avx2")) pass = pass_wide;
#endif
  auto row = [&](int parity, int i) {
    return rows.data() + (static_cast<std::size_t>(parity) * (kBlock + 1) + i) * widest;
  };
  const auto start = std::chrono::steady_clock::now();
  for (int first = 0; first < n_items; first += kBlock) {
    const int count = std::min(kBlock, n_items - first);
    for (int j = 0; j + 1 < n_layers; ++j) {
      const int n = std::min(kept[j], kept[j + 1]) + 3;
      for (int i = 0; i < count; ++i) {
        pass(row((j + 1) & 1, i + 1), far.data() + offset[j], row(j & 1, i), n, 0.5, 0.25);
      }
    }
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  double sum = 0.0;
  for (double x : far) sum += x;
  *checksum = sum;
}
