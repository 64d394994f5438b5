// The binding between R and the core: the five entry points R calls through
// .C. This is the only file that includes R's headers.
//
// R's error and interrupt functions jump straight back into R without
// running destructors, so they are called only where nothing is held:
// argument errors before the core allocates anything, an interrupt after the
// core has released everything. While the core runs, R is asked about a
// pending interrupt in a way that returns instead of jumping.
#define R_NO_REMAP
#include <R_ext/Error.h>
#include <R_ext/RS.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

#include <cstdint>

#include "contract.h"
#include "ordering.h"
#include "quorvel.h"
#include "resample.h"
#include "subtractive_generator.h"

// R's own response to a user interrupt (declared for graphics devices in
// R_ext/GraphicsDevice.h, which brings much else): it signals the interrupt
// condition and returns to the top level. This form offers no "resume"
// restart, which here would continue after a run that did not finish.
extern "C" void Rf_onintrNoResume(void);

static_assert(sizeof(int) == sizeof(int32_t), "R integers are 32-bit");

namespace {

void check_interrupt(void* /* unused */) { R_CheckUserInterrupt(); }

// R_CheckUserInterrupt jumps out when an interrupt is pending; inside
// R_ToplevelExec that jump ends the exec, which then returns FALSE.
bool r_interrupt_requested() { return R_ToplevelExec(check_interrupt, nullptr) == FALSE; }

const quorvel::Host r_host = {R_chk_calloc, R_chk_free, r_interrupt_requested};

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

// The interrupt that stopped the run, raised once the core has let go of
// everything. Should R hold it back instead (interrupts suspended), the
// call still must not return as if it had finished.
void raise_interrupt() {
  Rf_onintrNoResume();
  Rf_error("%s", "the run was interrupted before it finished.");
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
  const quorvel::ResampleEnd outcome = quorvel::resample_subtractive(
      r_host, seed,
      make_request(sample_size, population, replicates, counts, group, start, end, gap_limit));
  if (outcome == quorvel::ResampleEnd::interrupted) raise_interrupt();
}

void distribution1(int* /* seed */, int* sample_size, int* population, int* replicates,
                   int* counts, int* group, int* start, int* end, int* gap_limit) {
  char message[kMessageLength];
  if (!quorvel::check_resample(quorvel::DrawSource::clock, *sample_size, *population,
                               *replicates, message, sizeof message)) {
    Rf_error("%s", message);
  }
  const quorvel::ResampleEnd outcome = quorvel::resample_clock(
      r_host,
      make_request(sample_size, population, replicates, counts, group, start, end, gap_limit));
  if (outcome == quorvel::ResampleEnd::interrupted) raise_interrupt();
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
