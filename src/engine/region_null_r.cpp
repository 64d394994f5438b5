// The region null's .Call routines (kernel in region_null.cpp): the exact
// distribution, its work for the budget, and the resampled counts. The
// layout is checked before anything is allocated; the kernels free what
// they hold before they return, so an interrupt or a check is raised only
// once nothing with a destructor is alive, and a failed allocation comes
// back as kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>
#include <cstdint>

#include "binding_checks.h"
#include "interrupt_r.h"
#include "region_null.h"
#include "routines.h"

namespace {

// The layout of `last` (0-based close successors), `region` (0-based, one
// an item) and `target` (the set's count in each region), checked; raises
// when it is not one the kernels take.
quorvel::region::Layout layout_of(SEXP last, SEXP region, SEXP target) {
  quorvel::engine::check_last(last);
  const R_xlen_t items = XLENGTH(last);
  quorvel::engine::integers(region, "region", items);
  quorvel::engine::integers(target, "target");
  if (XLENGTH(target) > INT_MAX) Rf_error("%s", "`target` must have at most 2^31 - 1 regions.");
  const quorvel::region::Layout layout = {static_cast<int>(items), INTEGER(last),
                                          INTEGER(region), static_cast<int>(XLENGTH(target)),
                                          INTEGER(target)};
  char message[256];
  if (!quorvel::region::check_layout(layout, message, sizeof message)) {
    Rf_error("%s.", message);
  }
  return layout;
}

int kept_of(SEXP kept, const quorvel::region::Layout& layout) {
  long long total = 0;
  for (int r = 0; r < layout.regions; ++r) total += layout.target[r];
  const int most = static_cast<int>(total < 1 ? 1 : (total > INT_MAX - 8 ? INT_MAX - 8 : total));
  return quorvel::engine::one_integer_in(kept, "kept", 1, most);
}

}  // namespace

// list(values = kept probabilities of the counts 0..kept-1 and the lump's
// three figures, tilted by `scale`, NULL unless done; bytes; failed =
// c(mass = ) when the untilted total missed 1 or a figure overflowed).
extern "C" SEXP region_exact(SEXP last, SEXP region, SEXP target, SEXP kept, SEXP scale) {
  const quorvel::region::Layout layout = layout_of(last, region, target);
  const int k = kept_of(kept, layout);
  const double tilt = quorvel::engine::one_number(scale, "scale", 0.0, 16.0);
  SEXP values = PROTECT(Rf_allocVector(REALSXP, k + quorvel::region::kLumpFigures));
  quorvel::region::Outcome outcome{quorvel::region::Status::out_of_memory};
  const bool ran = quorvel::engine::refused_bytes([&] {
    outcome = quorvel::region::run(layout, k, tilt, REAL(values),
                                   quorvel::engine::interrupt_pending, nullptr);
  }) == 0.0;
  if (ran && outcome.status == quorvel::region::Status::interrupted) {
    UNPROTECT(1);
    quorvel::engine::raise_interrupt("the region null was interrupted before it finished.");
  }
  const bool done = ran && outcome.status == quorvel::region::Status::done;
  SEXP failed = R_NilValue;
  if (ran && outcome.status == quorvel::region::Status::inexact) {
    const char* fields[] = {"mass"};
    failed = quorvel::engine::named_figures(fields, &outcome.mass, 1);
  }
  // What the programme's vectors would have asked for is not known once
  // it has thrown: NA, which the R side reports as memory.
  SEXP out = quorvel::engine::kernel_result(done ? values : R_NilValue,
                                            ran ? 0.0 : NA_REAL, failed);
  UNPROTECT(1);
  return out;
}

// The exact programme's work, in state updates.
extern "C" SEXP region_exact_work(SEXP last, SEXP region, SEXP target, SEXP kept) {
  const quorvel::region::Layout layout = layout_of(last, region, target);
  const int k = kept_of(kept, layout);
  double work = 0.0;
  if (quorvel::engine::refused_bytes([&] { work = quorvel::region::work(layout, k); }) != 0.0) {
    return Rf_ScalarReal(NA_REAL);
  }
  return Rf_ScalarReal(work);
}

// Replicates first..first + count - 1 of `seed` on `threads` threads:
// list(counts = , longest = ), each replicate's count and (with `runs`
// TRUE, else empty) its longest run of close neighbours, in close pairs.
extern "C" SEXP region_resample(SEXP last, SEXP region, SEXP target, SEXP seed, SEXP first,
                                SEXP count, SEXP runs, SEXP threads) {
  const quorvel::region::Layout layout = layout_of(last, region, target);
  if (TYPEOF(seed) != INTSXP || XLENGTH(seed) != 1 || INTEGER(seed)[0] == NA_INTEGER) {
    Rf_error("%s", "`seed` must be one integer.");
  }
  const double from = quorvel::engine::one_number(first, "first", 1.0, 4503599627370496.0);
  const double replicates = quorvel::engine::one_number(count, "count", 0.0, R_XLEN_T_MAX);
  const int with_runs = Rf_asLogical(runs);
  if (with_runs == NA_LOGICAL) Rf_error("%s", "`runs` must be TRUE or FALSE.");
  const int asked = quorvel::engine::one_integer(threads, "threads", 1);
  const R_xlen_t n = static_cast<R_xlen_t>(replicates);
  const char* names[] = {"counts", "longest"};
  SEXP out = PROTECT(quorvel::engine::named_list(2, names));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, with_runs ? n : 0));
  int64_t run = 0;
  const bool ran = quorvel::engine::refused_bytes([&] {
    run = quorvel::region::resample(layout, INTEGER(seed)[0], static_cast<int64_t>(from),
                                    static_cast<int64_t>(n), INTEGER(VECTOR_ELT(out, 0)),
                                    with_runs ? INTEGER(VECTOR_ELT(out, 1)) : nullptr, asked,
                                    quorvel::engine::interrupt_pending, nullptr);
  }) == 0.0;
  if (!ran) {
    UNPROTECT(1);
    return quorvel::engine::kernel_result(R_NilValue, NA_REAL);
  }
  if (run < static_cast<int64_t>(n)) {
    UNPROTECT(1);
    quorvel::engine::raise_interrupt("the region null's resampling was interrupted before it "
                                     "finished.");
  }
  SEXP result = quorvel::engine::kernel_result(out, 0.0);
  UNPROTECT(1);
  return result;
}
