// The engine's R interrupt; see interrupt_r.h.
#include "interrupt_r.h"

#define R_NO_REMAP
#include <R_ext/Error.h>
#include <R_ext/Utils.h>
#include <Rinternals.h>

// R's own response to a user interrupt (declared for graphics devices in
// R_ext/GraphicsDevice.h, which brings much else): it signals the interrupt
// condition and returns to the top level, offering no "resume" restart.
extern "C" void Rf_onintrNoResume(void);

namespace quorvel {
namespace engine {

namespace {
void check_interrupt(void* /* unused */) { R_CheckUserInterrupt(); }
}  // namespace

bool interrupt_pending(void* /* context */) {
  return R_ToplevelExec(check_interrupt, nullptr) == FALSE;
}

void raise_interrupt(const char* message) {
  Rf_onintrNoResume();
  Rf_error("%s", message);
}

}  // namespace engine
}  // namespace quorvel
