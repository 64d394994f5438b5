// The engine's registration: the .Call routines the R interface uses, and
// nothing else visible. Each routine lives in the R-facing file of its
// concern (name_r.cpp beside the kernel name.cpp).
#define R_NO_REMAP
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "routines.h"

namespace {

#define ROUTINE(name, args) {#name, reinterpret_cast<DL_FUNC>(&name), args}

const R_CallMethodDef call_routines[] = {
    QUORVEL_ENGINE_ROUTINES
    {nullptr, nullptr, 0}};

#undef ROUTINE

}  // namespace

extern "C" void R_init_QuorvelEngine(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
  R_forceSymbols(dll, TRUE);
}
