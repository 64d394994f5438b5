// The deep tail's .Call routine (kernel in deep_tail.cpp): argument checks
// and the interrupt. R's errors are raised only where no C++ object is
// alive: checks before the kernel starts, an interrupt after it has
// released everything; memory over `max_bytes` or refused comes back as
// kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include "binding_checks.h"
#include "deep_tail.h"
#include "interrupt_r.h"
#include "routines.h"

// list(values = log2 P(count >= count) or NULL, bytes, failed) for one set
// size; `max_bytes` caps the memory asked for, which comes back as `bytes`
// when over it. `values` is NA where long double can't hold the range.
extern "C" SEXP exact_deep_tail(SEXP last, SEXP size, SEXP count, SEXP max_bytes) {
  quorvel::engine::check_last(last);
  const int items = static_cast<int>(XLENGTH(last));
  const int k = quorvel::engine::one_integer_in(size, "size", 2, items);
  const int c = quorvel::engine::one_integer_in(count, "count", 1, k - 1);
  const double budget = quorvel::engine::one_number(max_bytes, "max_bytes", 0.0, R_PosInf);
  const int* l = INTEGER(last);
  quorvel::exact::DeepTail tail{quorvel::exact::DeepTail::Status::out_of_memory};
  const double refused = quorvel::engine::refused_bytes([&] {
    tail = quorvel::exact::deep_tail(items, l, k, c, quorvel::engine::interrupt_pending, nullptr,
                                     budget);
  });
  if (refused != 0.0) return quorvel::engine::kernel_result(R_NilValue, refused);
  using Status = quorvel::exact::DeepTail::Status;
  if (tail.status == Status::interrupted) {
    quorvel::engine::raise_interrupt("the exact tail was interrupted before it finished.");
  }
  SEXP failed = R_NilValue;
  if (tail.status == Status::inexact) {
    const char* fields[] = {"layer", "mass", "found", "expected"};
    const double figures[] = {static_cast<double>(tail.layer), 1.0, tail.found, 1.0};
    failed = quorvel::engine::named_figures(fields, figures, 4);
  }
  PROTECT(failed);
  SEXP values = R_NilValue;
  if (tail.status == Status::done || tail.status == Status::no_range) {
    values = Rf_ScalarReal(tail.status == Status::done ? tail.log2_upper : NA_REAL);
  }
  SEXP out = quorvel::engine::kernel_result(
      values, tail.status == Status::out_of_memory ? tail.bytes : 0.0, failed);
  UNPROTECT(1);
  return out;
}
