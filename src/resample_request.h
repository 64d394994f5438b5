// What a resampler is asked to do and how its run ended: the types shared by
// the resamplers' interface (resample.h) and the replicate procedure behind
// it (replicates.h).
#ifndef QUORVEL_RESAMPLE_REQUEST_H
#define QUORVEL_RESAMPLE_REQUEST_H

#include <cstdint>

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
enum class ResampleEnd { finished, interrupted };

}  // namespace quorvel

#endif
