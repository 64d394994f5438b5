// The resampling core: argument checks and the two resamplers that run the
// replicate procedure, one on the subtractive generator, one on rand().
// Plain C++, no R.
#ifndef QUORVEL_RESAMPLE_H
#define QUORVEL_RESAMPLE_H

#include <cstddef>
#include <cstdint>

#include "host.h"

namespace quorvel {

// The population as the caller lays it out: per-item arrays indexed by item
// number, read only.
struct Population {
  int32_t size;  // N
  const int32_t* group;
  const int32_t* start;
  const int32_t* end;
};

struct ResampleRequest {
  Population population;
  int32_t sample_size;  // k
  int32_t replicates;
  int32_t gap_limit;
  int32_t* counts;  // one entry per replicate
};

enum class DrawSource { subtractive, clock };

// How many distinct item numbers a source can produce for a population of
// `population` items (1..N for the subtractive generator, 0..N-1 for rand()).
int64_t distinct_draws(DrawSource source, int32_t population);

// Checks the arguments that decide whether a run can finish and stay inside
// the per-item arrays. Returns true when the run can go ahead; otherwise
// writes one sentence naming the argument into `message`. Nothing is changed
// either way, so the caller can report the failure before any work is done.
bool check_resample(DrawSource source, int32_t sample_size, int32_t population,
                    int32_t replicates, char* message, std::size_t length);

// Checks the range of a single rand() draw; same contract as above.
bool check_modulo_draw(int32_t upper, char* message, std::size_t length);

// The two resamplers. Both expect arguments that passed check_resample and
// take their scratch memory from `host`, releasing it before they return.
void resample_subtractive(const Host& host, int32_t* seed,
                          const ResampleRequest& request);
void resample_clock(const Host& host, const ResampleRequest& request);

// One rand() draw reduced modulo `upper` (upper >= 1).
int32_t modulo_draw(int32_t upper);

// qsort comparator over two signed 32-bit integers: -1, 0 or 1.
int compare_items(const void* x, const void* y);

}  // namespace quorvel

#endif
