// The distribution of a sum of independent counts, each given as its first
// probabilities and a lumped rest: the group null of a set from the exact
// distributions of its groups. No R in it.
#ifndef QUORVEL_ENGINE_EXACT_CONVOLUTION_H
#define QUORVEL_ENGINE_EXACT_CONVOLUTION_H

#include <cstddef>

namespace quorvel {
namespace exact {

// A distribution given as kept probabilities of the counts 0 .. kept - 1,
// followed by the probability of kept or more.
struct Truncated {
  const double* probability;
  int kept;
};

// The sum's distribution as `kept` probabilities and its lumped rest, into
// out[0 .. kept]. Each part must keep at least `kept` counts or have an
// empty lump, so that everything lumped in a part is lumped in the sum.
// `scratch` holds kept + 1 figures. No part: the sum is 0. With `scale` s,
// parts and sum are tilted as the exact programme tilts its layers (count
// c times 2^(s c), a lump at the scale of its first count).
void convolve(const Truncated* parts, int count, int kept, double* out, double* scratch,
              double scale = 0);

// Many sums at once: sum s adds the parts part_index[start[s] .. start[s + 1]
// - 1] of `parts`, keeping kept[s] counts, into `out` from out_offset[s].
// Returns false, with the bytes asked for, when scratch can't be had.
bool convolve_all(const Truncated* parts, const int* start, const int* part_index, int sums,
                  const int* kept, const std::size_t* out_offset, double* out, double* bytes,
                  double scale = 0);

}  // namespace exact
}  // namespace quorvel

#endif
