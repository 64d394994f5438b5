// The argument checks and their messages.
#include "contract.h"

#include <cstdio>

namespace quorvel {

bool check_resample(DrawSource source, int32_t sample_size, int32_t population,
                    int32_t replicates, char* message, std::size_t length) {
  // Tested before draws_due, which counts a negative size as nothing to draw and would let it
  // pass.
  if (sample_size < 0) {
    std::snprintf(message, length, "`sample_size` must be zero or positive, not %d.",
                  static_cast<int>(sample_size));
    return false;
  }
  // With size 0 or no replicates, even a population of 0 or less is accepted.
  if (!draws_due(sample_size, replicates)) return true;
  if (population < 1) {
    std::snprintf(message, length,
                  "`population` must be at least 1 when items are drawn, not %d.",
                  static_cast<int>(population));
    return false;
  }
  const int64_t reachable = reachable_items(source, population);
  // Items in a replicate are distinct, so a larger sample would wait forever for a new one: with
  // 100 reachable, 100 passes and 101 fails.
  if (sample_size <= reachable) return true;
  // Names whichever limit applies, the population itself or the generator's range.
  if (reachable == population) {
    std::snprintf(message, length,
                  "`sample_size` must be at most the population size (%d), not %d.",
                  static_cast<int>(population), static_cast<int>(sample_size));
  } else {
    std::snprintf(message, length,
                  "`sample_size` must be at most %lld, the number of distinct items the "
                  "generator can draw from a population of %d, not %d.",
                  static_cast<long long>(reachable), static_cast<int>(population),
                  static_cast<int>(sample_size));
  }
  return false;
}

bool check_modulo_draw(int32_t upper, char* message, std::size_t length) {
  // An `upper` of 1 passes and always draws 0; 0 would make modulo_draw divide by zero.
  if (upper >= 1) return true;
  std::snprintf(message, length, "`upper` must be at least 1, not %d.",
                static_cast<int>(upper));
  return false;
}

}  // namespace quorvel
