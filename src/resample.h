// The two resamplers: the replicate procedure run on the subtractive
// generator and on rand(). Plain C++, no R.
#ifndef QUORVEL_RESAMPLE_H
#define QUORVEL_RESAMPLE_H

#include <cstdint>

#include "host.h"
#include "statistic.h"

namespace quorvel {

struct ResampleRequest {
  Population population;
  int32_t sample_size;  // k
  int32_t replicates;
  int32_t gap_limit;
  int32_t* counts;  // one entry per replicate
};

// How a call ended. An interrupted call has written the counts of the
// replicates it finished and nothing else, released its memory and handed
// the generator's stream on past its draws.
enum class Outcome { finished, interrupted };

// Both expect arguments that passed check_resample, take one block of memory
// from `host` and release it before they return.
Outcome resample_subtractive(const Host& host, int32_t* seed, const ResampleRequest& request);
Outcome resample_clock(const Host& host, const ResampleRequest& request);

}  // namespace quorvel

#endif
