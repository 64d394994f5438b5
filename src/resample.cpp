// The two resamplers: the replicate procedure on each draw source.
#include "resample.h"

#include "draw_sources.h"
#include "replicates.h"

namespace quorvel {

ResampleEnd resample_subtractive(const Host& host, int32_t* seed, const ResampleRequest& request) {
  // The same draws_due test sizes the scratch plan in resample_with, so source and plan agree on
  // whether this call draws.
  detail::SubtractiveSource source(seed, request.population.size,
                                   draws_due(request.sample_size, request.replicates));
  return detail::resample_with(host, request, source);
}

ResampleEnd resample_clock(const Host& host, const ResampleRequest& request) {
  detail::ClockSource source(request.population.size,
                             draws_due(request.sample_size, request.replicates));
  // The source lives in this frame and is begun only once the host's block has been obtained.
  return detail::resample_with(host, request, source);
}

}  // namespace quorvel
