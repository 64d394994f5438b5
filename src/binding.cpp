// The binding between R and the core: the five entry points R calls through
// .C. This is the only file that includes R's headers. Errors are raised
// here, before the core allocates anything, and from frames that hold no
// object with a destructor, since Rf_error jumps straight back into R.
#include <R_ext/Error.h>
#include <R_ext/RS.h>

#include <cstdint>

#include "quorvel.h"
#include "resample.h"
#include "subtractive_generator.h"

static_assert(sizeof(int) == sizeof(int32_t), "R integers are 32-bit");

namespace {

const quorvel::Host r_host = {R_chk_calloc, R_chk_free};

constexpr std::size_t kMessageLength = 256;

quorvel::ResampleRequest make_request(int* sample_size, int* population, int* replicates,
                                      int* counts, int* group, int* start, int* end,
                                      int* gap_limit) {
  return quorvel::ResampleRequest{{*population, group, start, end},
                                  *sample_size,
                                  *replicates,
                                  *gap_limit,
                                  counts};
}

}  // namespace

extern "C" {

void distribution(int* seed, int* sample_size, int* population, int* replicates,
                  int* counts, int* group, int* start, int* end, int* gap_limit) {
  char message[kMessageLength];
  if (!quorvel::check_resample(quorvel::DrawSource::subtractive, *sample_size, *population,
                               *replicates, message, sizeof message)) {
    Rf_error("%s", message);
  }
  quorvel::resample_subtractive(
      r_host, seed,
      make_request(sample_size, population, replicates, counts, group, start, end, gap_limit));
}

void distribution1(int* /* seed */, int* sample_size, int* population, int* replicates,
                   int* counts, int* group, int* start, int* end, int* gap_limit) {
  char message[kMessageLength];
  if (!quorvel::check_resample(quorvel::DrawSource::clock, *sample_size, *population,
                               *replicates, message, sizeof message)) {
    Rf_error("%s", message);
  }
  quorvel::resample_clock(
      r_host,
      make_request(sample_size, population, replicates, counts, group, start, end, gap_limit));
}

void ran3(int* seed, int* result, int* upper) {
  *result = quorvel::process_generator().draw(seed, *upper);
}

void ran1(int* result, int* upper) {
  char message[kMessageLength];
  if (!quorvel::check_modulo_draw(*upper, message, sizeof message)) Rf_error("%s", message);
  *result = quorvel::modulo_draw(*upper);
}

int sort_function(const void* x, const void* y) { return quorvel::compare_items(x, y); }

}  // extern "C"
