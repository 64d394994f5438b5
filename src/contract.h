// The arguments the resamplers and the rand() draw can honour, and the one
// sentence that says why when they cannot. The binding runs these checks
// before the core allocates anything.
#ifndef QUORVEL_CONTRACT_H
#define QUORVEL_CONTRACT_H

#include <cstddef>
#include <cstdint>

#include "reachable.h"

namespace quorvel {

// Whether a run can finish and stay inside the per-item arrays. Returns true
// when it can; otherwise writes one sentence naming the argument into
// `message`. Nothing is changed either way, so the caller can report the
// failure before any work is done.
bool check_resample(DrawSource source, int32_t sample_size, int32_t population,
                    int32_t replicates, char* message, std::size_t length);

// Whether a single rand() draw has a range; same contract as above.
bool check_modulo_draw(int32_t upper, char* message, std::size_t length);

}  // namespace quorvel

#endif
