// The two resamplers: the replicate procedure run on the subtractive
// generator and on rand(). Plain C++, no R.
#ifndef QUORVEL_RESAMPLE_H
#define QUORVEL_RESAMPLE_H

#include <cstdint>

#include "host.h"
#include "resample_request.h"

namespace quorvel {

// Both expect arguments that passed check_resample, take one block of memory
// from `host` and release it before they return.
ResampleEnd resample_subtractive(const Host& host, int32_t* seed, const ResampleRequest& request);
ResampleEnd resample_clock(const Host& host, const ResampleRequest& request);

}  // namespace quorvel

#endif
