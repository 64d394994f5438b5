// The exact distributions' .Call routines: argument checks, the result
// vectors, and the interrupt, the only code of these kernels that touches
// R. R's errors jump without running destructors, so they are raised only
// where no C++ object is alive: checks before the kernel starts, an
// interrupt or a failed allocation after it has released everything.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>
#include <cstddef>
#include <cstdio>

#include "binding_checks.h"
#include "deep_tail.h"
#include "exact_convolution.h"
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

// The tilt in bits, a double from 0 to kMaxScale (whole or not).
double tilt_of(SEXP scale) {
  if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != 1 || !(REAL(scale)[0] >= 0.0) ||
      REAL(scale)[0] > quorvel::exact::kMaxScale) {
    Rf_error("`scale` must be one number from 0 to %d.", quorvel::exact::kMaxScale);
  }
  return REAL(scale)[0];
}

}  // namespace

extern "C" SEXP exact_layers(SEXP last, SEXP kept, SEXP scale, SEXP threads) {
  quorvel::engine::check_last(last);
  if (TYPEOF(kept) != INTSXP) Rf_error("%s", "`kept` must be an integer vector.");
  const double tilt = tilt_of(scale);
  if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || INTEGER(threads)[0] == NA_INTEGER ||
      INTEGER(threads)[0] < 1) {
    Rf_error("%s", "`threads` must be one integer of at least 1.");
  }
  const R_xlen_t items = XLENGTH(last);
  const R_xlen_t layers = XLENGTH(kept);
  if (layers > items) Rf_error("%s", "there must be at most as many layers as items.");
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
                                               static_cast<int>(layers), INTEGER(threads)[0]);
  const quorvel::exact::Outcome outcome =
      quorvel::exact::run(static_cast<int>(items), l, static_cast<int>(layers),
                          INTEGER(kept), tilt, REAL(values),
                          quorvel::engine::interrupt_pending, nullptr, used);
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

extern "C" SEXP exact_convolve(SEXP pool, SEXP part_offset, SEXP part_kept, SEXP start,
                               SEXP part_index, SEXP kept, SEXP scale) {
  const double tilt = tilt_of(scale);
  if (TYPEOF(pool) != REALSXP || TYPEOF(part_offset) != INTSXP ||
      TYPEOF(part_kept) != INTSXP || TYPEOF(start) != INTSXP ||
      TYPEOF(part_index) != INTSXP || TYPEOF(kept) != INTSXP) {
    Rf_error("%s", "exact_convolve() takes a double pool and integer descriptions.");
  }
  const R_xlen_t parts = XLENGTH(part_offset);
  const R_xlen_t sums = XLENGTH(kept);
  if (XLENGTH(part_kept) != parts || XLENGTH(start) != sums + 1 ||
      INTEGER(start)[0] != 0 || INTEGER(start)[sums] != XLENGTH(part_index)) {
    Rf_error("%s", "exact_convolve(): the descriptions do not match.");
  }
  for (R_xlen_t s = 0; s < sums; ++s) {
    if (INTEGER(start)[s + 1] < INTEGER(start)[s] || INTEGER(kept)[s] < 0) {
      Rf_error("exact_convolve(): sum %d is out of order.", static_cast<int>(s + 1));
    }
  }
  for (R_xlen_t i = 0; i < XLENGTH(part_index); ++i) {
    const int p = INTEGER(part_index)[i];
    if (p < 0 || p >= parts) Rf_error("exact_convolve(): part %d does not exist.", p);
  }
  for (R_xlen_t p = 0; p < parts; ++p) {
    const int o = INTEGER(part_offset)[p];
    const int k = INTEGER(part_kept)[p];
    if (o < 0 || k < 0 || static_cast<R_xlen_t>(o) + k >= XLENGTH(pool)) {
      Rf_error("exact_convolve(): part %d lies outside the pool.", static_cast<int>(p + 1));
    }
  }
  SEXP described = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(
      parts * static_cast<R_xlen_t>(sizeof(quorvel::exact::Truncated)) +
      (sums + 1) * static_cast<R_xlen_t>(sizeof(std::size_t)))));
  auto* truncated = reinterpret_cast<quorvel::exact::Truncated*>(RAW(described));
  for (R_xlen_t p = 0; p < parts; ++p) {
    truncated[p] = {REAL(pool) + INTEGER(part_offset)[p], INTEGER(part_kept)[p]};
  }
  auto* offset = reinterpret_cast<std::size_t*>(RAW(described) +
                                                parts * sizeof(quorvel::exact::Truncated));
  offset[0] = 0;
  for (R_xlen_t s = 0; s < sums; ++s) {
    offset[s + 1] = offset[s] + static_cast<std::size_t>(INTEGER(kept)[s]) + 1;
  }
  SEXP values = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(offset[sums])));
  double bytes = 0.0;
  const bool done = quorvel::exact::convolve_all(
      truncated, INTEGER(start), INTEGER(part_index), static_cast<int>(sums), INTEGER(kept),
      offset, REAL(values), &bytes, tilt);
  SEXP out = quorvel::engine::kernel_result(done ? values : R_NilValue, done ? 0.0 : bytes);
  UNPROTECT(2);
  return out;
}

// list(values = log2 P(count >= count) or NULL, bytes, failed) for one set
// size; `max_bytes` caps the memory asked for, which comes back as `bytes`
// when over it. `values` is NA where long double can't hold the range.
extern "C" SEXP exact_deep_tail(SEXP last, SEXP size, SEXP count, SEXP max_bytes) {
  quorvel::engine::check_last(last);
  const int items = static_cast<int>(XLENGTH(last));
  if (TYPEOF(size) != INTSXP || XLENGTH(size) != 1 || INTEGER(size)[0] < 2 ||
      INTEGER(size)[0] > items) {
    Rf_error("`size` must be one integer from 2 to %d.", items);
  }
  const int k = INTEGER(size)[0];
  if (TYPEOF(count) != INTSXP || XLENGTH(count) != 1 || INTEGER(count)[0] < 1 ||
      INTEGER(count)[0] > k - 1) {
    Rf_error("`count` must be one integer from 1 to %d.", k - 1);
  }
  if (TYPEOF(max_bytes) != REALSXP || XLENGTH(max_bytes) != 1 || !(REAL(max_bytes)[0] >= 0)) {
    Rf_error("%s", "`max_bytes` must be one non-negative number.");
  }
  const int c = INTEGER(count)[0];
  const int* l = INTEGER(last);
  const quorvel::exact::DeepTail tail = quorvel::exact::deep_tail(
      items, l, k, c, quorvel::engine::interrupt_pending, nullptr, REAL(max_bytes)[0]);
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
