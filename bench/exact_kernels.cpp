// The engine's exact programme behind a .C entry point, for
// bench/bench_exact_kernels.R, which builds it against two source trees
// (one library each) and runs both in one R session: the figures compared
// to the bit, the times side by side. `wide` picks the AVX2 copy of the
// loops (when the processor has it) or the plain one.
#include <ctime>

#include "engine/exact_distribution.h"

namespace {

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

extern "C" void exact_kernel_run(int* items, int* last, int* layers, int* kept, int* scale,
                                 int* threads, int* wide, double* result, int* status,
                                 double* seconds) {
  const double began = seconds_now();
  const quorvel::exact::Outcome outcome =
      quorvel::exact::run(*items, last, *layers, kept, *scale, result, nullptr, nullptr,
                          *threads, *wide != 0);
  *seconds = seconds_now() - began;
  *status = static_cast<int>(outcome.status);
}

extern "C" void exact_kernel_wide(int* available) {
  *available = quorvel::exact::wide_vectors_available() ? 1 : 0;
}
