// The exact distribution's .Call routine (kernel in exact_distribution.h):
// argument checks, the result vector, and the interrupt, the only code of
// the kernel that touches R. R's errors jump without running destructors,
// so they are raised only where no C++ object is alive: checks before the
// kernel starts, an interrupt after it has released everything; a failed
// allocation comes back as kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>

#include "binding_checks.h"
#include "exact_distribution.h"
#include "interrupt_r.h"
#include "routines.h"

namespace {

// c(layer = , mass = , found = , expected = ) of a layer that failed its
// check.
SEXP failed_check(const quorvel::exact::Outcome& outcome) {
  const char* fields[] = {"layer", "mass", "found", "expected"};
  const double figures[] = {static_cast<double>(outcome.layer), outcome.mass ? 1.0 : 0.0,
                            outcome.found, outcome.expected};
  return quorvel::engine::named_figures(fields, figures, 4);
}

}  // namespace

extern "C" SEXP exact_layers(SEXP last, SEXP kept, SEXP scale, SEXP threads) {
  quorvel::engine::check_last(last);
  quorvel::engine::integers(kept, "kept");
  const double tilt = quorvel::engine::one_number(scale, "scale", 0.0, quorvel::exact::kMaxScale);
  const int asked = quorvel::engine::one_integer(threads, "threads", 1);
  const R_xlen_t items = XLENGTH(last);
  const R_xlen_t layers = XLENGTH(kept);
  if (layers > items) Rf_error("%s", "`kept` must have at most one layer per item of `last`.");
  const int* l = INTEGER(last);
  char message[256];
  if (!quorvel::exact::check_kept(INTEGER(kept), static_cast<int>(layers), message,
                                  sizeof message)) {
    Rf_error("%s", message);
  }
  const std::size_t length =
      quorvel::exact::result_length(INTEGER(kept), static_cast<int>(layers));
  SEXP values = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(length)));
  // A small programme (a group null's, a small set's) runs here alone.
  const int used = quorvel::exact::threads_for(static_cast<int>(items), INTEGER(kept),
                                               static_cast<int>(layers), asked);
  quorvel::exact::Outcome outcome{quorvel::exact::Status::out_of_memory};
  const double refused = quorvel::engine::refused_bytes([&] {
    outcome = quorvel::exact::run(static_cast<int>(items), l, static_cast<int>(layers),
                                  INTEGER(kept), tilt, REAL(values),
                                  quorvel::engine::interrupt_pending, nullptr, used);
  });
  if (refused != 0.0) return quorvel::engine::finished(R_NilValue, refused, 1);
  if (outcome.status == quorvel::exact::Status::interrupted) {
    quorvel::engine::raise_interrupt("the exact distribution was interrupted before it finished.");
  }
  const bool done = outcome.status == quorvel::exact::Status::done;
  SEXP failed = outcome.status == quorvel::exact::Status::inexact ? failed_check(outcome)
                                                                  : R_NilValue;
  SEXP out = quorvel::engine::kernel_result(done ? values : R_NilValue, outcome.bytes, failed);
  UNPROTECT(1);
  return out;
}
