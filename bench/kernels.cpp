// Timing kernels for bench/bench.R, built against the package's own core
// sources. Each kernel runs one method over a population and reports the
// seconds it took, the peak scratch memory it held and the generator calls
// it made:
//   method 0: the package's resampler;
//   method 1: a straightforward transcription of the replicate procedure,
//             the core tests' model (linear scan over the accepted items,
//             then qsort);
//   method 2: the bare generator calls alone, as many as method 1 made.
// Source 0 is the subtractive generator (items 1..N), 1 is rand() (0..N-1).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "draw_sources.h"
#include "resample.h"
#include "subtractive_generator.h"
#include "support.h"

namespace {

using testing_support::counting_host;
using testing_support::ledger;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The procedure as first written (linear scan, qsort), through the
// generator's seed-checking call at every draw, counting the calls.
template <class Draw>
void straightforward(const quorvel::ResampleRequest& request, Draw draw, double* calls) {
  double made = 0;
  testing_support::model_replicates(request, [&] {
    ++made;
    return draw();
  });
  *calls = made;
}

}  // namespace

extern "C" void bench_run(int* method, int* source, int* seed, int* sample_size,
                          int* population, int* replicates, int* counts, int* group,
                          int* start, int* end, int* gap_limit, int* zero_arrays,
                          double* calls, double* seconds, double* peak) {
  quorvel::ResampleRequest request{{*population, group, start, end}, *sample_size,
                                   *replicates, *gap_limit, counts};
  // Per-item arrays too large to hold are read-only zero pages.
  const testing_support::ZeroArray zeros(*zero_arrays ? static_cast<std::size_t>(*population) + 1
                                                      : 0);
  if (*zero_arrays) {
    if (zeros.data() == nullptr) {
      *seconds = -1;
      return;
    }
    request.population.group = request.population.start = request.population.end = zeros.data();
  }
  const int32_t upper = *population;
  quorvel::SubtractiveGenerator& generator = quorvel::process_generator();
  testing_support::reset_ledger();
  const double began = seconds_now();
  if (*method == 0) {
    if (*source == 0) quorvel::resample_subtractive(counting_host(), seed, request);
    else quorvel::resample_clock(counting_host(), request);
  } else if (*method == 1) {
    if (*source == 0) {
      straightforward(request, [&] { return generator.draw(seed, upper); }, calls);
    } else {
      std::srand(static_cast<unsigned>(std::time(nullptr)));
      straightforward(request, [&] { return quorvel::modulo_draw(upper); }, calls);
    }
  } else {
    // Accumulate the draws so that none of them can be optimised away.
    int64_t sum = 0;
    const auto n = static_cast<int64_t>(*calls);
    if (*source == 0) {
      for (int64_t i = 0; i < n; ++i) sum += generator.draw(seed, upper);
    } else {
      for (int64_t i = 0; i < n; ++i) sum += quorvel::modulo_draw(upper);
    }
    counts[0] = static_cast<int>(sum & 0x7fffffff);
  }
  *seconds = seconds_now() - began;
  *peak = static_cast<double>(ledger().peak_bytes);
}
