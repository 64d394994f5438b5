// Timing kernels for bench/bench.R, built against the package's own core
// sources. Each kernel runs one method over a population and reports the
// seconds it took, the peak scratch memory it held and the generator calls
// it made:
//   method 0: the package's resampler;
//   method 1: a straightforward transcription of the replicate procedure
//             (linear scan over the accepted items, then qsort);
//   method 2: the bare generator calls alone, as many as method 1 made.
// Source 0 is the subtractive generator (items 1..N), 1 is rand() (0..N-1).
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "resample.h"
#include "subtractive_generator.h"

namespace {

std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

// A host that counts what it hands out. Each block carries its size in
// front of it.
void* counting_allocate(std::size_t count, std::size_t size) {
  const std::size_t bytes = count * size;
  auto* block = static_cast<std::size_t*>(std::calloc(1, bytes + 16));
  block[0] = bytes;
  live_bytes += bytes;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return block + 2;
}

void counting_release(void* pointer) {
  auto* block = static_cast<std::size_t*>(pointer) - 2;
  live_bytes -= block[0];
  std::free(block);
}

const quorvel::Host counting_host = {counting_allocate, counting_release};

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

int compare_ints(const void* x, const void* y) {
  const int32_t a = *static_cast<const int32_t*>(x);
  const int32_t b = *static_cast<const int32_t*>(y);
  return (a > b) - (a < b);
}

// The procedure as first written: every draw through the generator's
// seed-checking call, a linear scan for duplicates, qsort, count.
template <class Draw>
void straightforward(const quorvel::ResampleRequest& request, Draw draw, double* calls) {
  const int32_t k = request.sample_size;
  auto* drawn = static_cast<int32_t*>(counting_allocate(static_cast<std::size_t>(k), 4));
  auto* draw_cell = static_cast<int32_t*>(counting_allocate(1, 4));
  const quorvel::Population& p = request.population;
  double made = 0;
  for (int32_t r = 0; r < request.replicates; ++r) {
    int32_t filled = 0;
    while (filled < k) {
      *draw_cell = draw();
      ++made;
      int32_t i = 0;
      while (i < filled && drawn[i] != *draw_cell) ++i;
      if (i == filled) drawn[filled++] = *draw_cell;
    }
    std::qsort(drawn, static_cast<std::size_t>(k), 4, compare_ints);
    int32_t hits = 0;
    for (int32_t j = 0; j + 1 < k; ++j) {
      const int32_t a = drawn[j], b = drawn[j + 1];
      hits += p.group[b] == p.group[a] &&
              static_cast<int64_t>(p.start[b]) - p.end[a] < request.gap_limit;
    }
    request.counts[r] = hits;
  }
  counting_release(drawn);
  counting_release(draw_cell);
  *calls = made;
}

// Read-only zero pages standing in for per-item arrays too large to hold.
// Huge pages where the kernel offers them, so that the cost measured is
// that of reading spread-out memory rather than of faulting in 4 KiB pages.
const int32_t* zero_array(std::size_t entries) {
  void* pages = mmap(nullptr, entries * 4, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                     -1, 0);
  if (pages == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  madvise(pages, entries * 4, MADV_HUGEPAGE);
#endif
  return static_cast<const int32_t*>(pages);
}

}  // namespace

extern "C" void bench_run(int* method, int* source, int* seed, int* sample_size,
                          int* population, int* replicates, int* counts, int* group,
                          int* start, int* end, int* gap_limit, int* zero_arrays,
                          double* calls, double* seconds, double* peak) {
  quorvel::ResampleRequest request{{*population, group, start, end}, *sample_size,
                                   *replicates, *gap_limit, counts};
  const std::size_t entries = static_cast<std::size_t>(*population) + 1;
  if (*zero_arrays) {
    request.population.group = request.population.start = request.population.end =
        zero_array(entries);
    if (request.population.group == nullptr) {
      *seconds = -1;
      return;
    }
  }
  const int32_t upper = *population;
  quorvel::SubtractiveGenerator& generator = quorvel::process_generator();
  live_bytes = peak_bytes = 0;
  const double began = seconds_now();
  if (*method == 0) {
    if (*source == 0) quorvel::resample_subtractive(counting_host, seed, request);
    else quorvel::resample_clock(counting_host, request);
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
  *peak = static_cast<double>(peak_bytes);
  if (*zero_arrays) munmap(const_cast<int32_t*>(request.population.group), entries * 4);
}
