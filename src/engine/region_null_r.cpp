// The region null's .Call routines (kernel in region_null.cpp): the exact
// distribution, its work for the budget, and the resampled counts. The
// layout is checked before anything is allocated; the kernels free what
// they hold before they return, so an interrupt or a check is raised only
// once nothing with a destructor is alive, and a failed allocation comes
// back as kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include <algorithm>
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

namespace {

// The shared part of many sets' layouts (`last`, `region`) and their
// targets, an integer matrix of one column a set and one row a region,
// checked: the first set's layout whole, the others' targets against the
// regions' sizes. Raises when one is not what the kernels take.
struct ManyLayouts {
  quorvel::region::Layout layout;
  int sets;
};

ManyLayouts layouts_of(SEXP last, SEXP region, SEXP targets) {
  quorvel::engine::check_last(last);
  const R_xlen_t items = XLENGTH(last);
  quorvel::engine::integers(region, "region", items);
  quorvel::engine::integers(targets, "targets");
  if (!Rf_isMatrix(targets)) Rf_error("%s", "`targets` must be an integer matrix.");
  const int regions = Rf_nrows(targets);
  const int sets = Rf_ncols(targets);
  quorvel::region::Layout layout = {static_cast<int>(items), INTEGER(last), INTEGER(region),
                                    regions, INTEGER(targets)};
  if (sets == 0) return {layout, 0};
  char message[256];
  if (!quorvel::region::check_layout(layout, message, sizeof message)) {
    Rf_error("set 1: %s.", message);
  }
  // The regions' sizes, in an R vector so that nothing is left to free
  // when R raises.
  SEXP size = PROTECT(Rf_allocVector(INTSXP, regions));
  int* n = INTEGER(size);
  std::fill(n, n + regions, 0);
  for (R_xlen_t i = 0; i < items; ++i) ++n[INTEGER(region)[i]];
  for (int s = 1; s < sets; ++s) {
    const int* t = INTEGER(targets) + static_cast<R_xlen_t>(s) * regions;
    for (int r = 0; r < regions; ++r) {
      if (t[r] == NA_INTEGER || t[r] < 0 || t[r] > n[r]) {
        Rf_error("set %d: `target` must be in 0..%d at region %d, not %d.", s + 1, n[r], r,
                 t[r]);
      }
    }
  }
  UNPROTECT(1);
  return {layout, sets};
}

const int* target_of(const ManyLayouts& many, int set) {
  return many.layout.target + static_cast<R_xlen_t>(set) * many.layout.regions;
}

long long size_of(const ManyLayouts& many, int set) {
  long long total = 0;
  const int* t = target_of(many, set);
  for (int r = 0; r < many.layout.regions; ++r) total += t[r];
  return total;
}

// Runs the jobs (laid out in the R vector `held`) on `threads` threads and
// gives list(values = their figures, NULL when any ran out of memory;
// bytes = NA then, else 0; failed = per set the total a job that missed 1
// found, NA for the others, NULL when none did).
SEXP run_jobs(const ManyLayouts& many, SEXP held, SEXP values, int threads,
              const char* interrupted_message) {
  auto* jobs = reinterpret_cast<quorvel::region::Job*>(RAW(held));
  quorvel::region::run_many(many.layout, jobs, many.sets, threads,
                            quorvel::engine::interrupt_pending, nullptr);
  bool interrupted = false, short_of_memory = false, inexact = false;
  for (int s = 0; s < many.sets; ++s) {
    const quorvel::region::Status status = jobs[s].outcome.status;
    interrupted = interrupted || status == quorvel::region::Status::interrupted;
    short_of_memory = short_of_memory || status == quorvel::region::Status::out_of_memory;
    inexact = inexact || status == quorvel::region::Status::inexact;
  }
  if (interrupted) quorvel::engine::raise_interrupt(interrupted_message);
  SEXP failed = R_NilValue;
  if (inexact) {
    failed = PROTECT(Rf_allocVector(REALSXP, many.sets));
    for (int s = 0; s < many.sets; ++s) {
      REAL(failed)[s] = jobs[s].outcome.status == quorvel::region::Status::inexact
                            ? jobs[s].outcome.mass
                            : NA_REAL;
    }
  } else {
    PROTECT(failed);
  }
  SEXP out = quorvel::engine::kernel_result(short_of_memory ? R_NilValue : values,
                                            short_of_memory ? NA_REAL : 0.0, failed);
  UNPROTECT(1);
  return out;
}

SEXP job_block(int sets) {
  return Rf_allocVector(RAWSXP,
                        static_cast<R_xlen_t>(sets) * static_cast<R_xlen_t>(sizeof(quorvel::region::Job)));
}

}  // namespace

// Many sets' exact distributions of the count under one region assignment,
// on `threads` threads (the same figures at any count): set s (column s of
// `targets`) keeps kept[s] counts at tilt scale[s]. list(values = each
// set's kept[s] + 3 figures, end to end; bytes; failed = per set the mass
// of a run whose untilted total missed 1 or overflowed, NA for the others,
// NULL when none did).
extern "C" SEXP region_exact_many(SEXP last, SEXP region, SEXP targets, SEXP kept,
                                  SEXP scale, SEXP threads) {
  const ManyLayouts many = layouts_of(last, region, targets);
  const int* k = quorvel::engine::integers(kept, "kept", many.sets);
  if (TYPEOF(scale) != REALSXP || XLENGTH(scale) != many.sets) {
    Rf_error("`scale` must be a double vector of length %d.", many.sets);
  }
  const int asked = quorvel::engine::one_integer(threads, "threads", 1);
  R_xlen_t total = 0;
  for (int s = 0; s < many.sets; ++s) {
    const long long most = std::max(1LL, size_of(many, s));
    if (k[s] == NA_INTEGER || k[s] < 1 || k[s] > most || k[s] > INT_MAX - 8) {
      Rf_error("`kept` must be from 1 to the set's size (%lld) at set %d, not %d.", most,
               s + 1, k[s]);
    }
    const double a = REAL(scale)[s];
    if (!(a >= 0.0 && a <= 16.0)) Rf_error("`scale` must be from 0 to 16 at set %d.", s + 1);
    total += k[s] + quorvel::region::kLumpFigures;
  }
  SEXP values = PROTECT(Rf_allocVector(REALSXP, total));
  SEXP held = PROTECT(job_block(many.sets));
  auto* jobs = reinterpret_cast<quorvel::region::Job*>(RAW(held));
  R_xlen_t at = 0;
  for (int s = 0; s < many.sets; ++s) {
    jobs[s] = quorvel::region::Job{target_of(many, s), k[s], REAL(scale)[s], 0,
                                   REAL(values) + at, {quorvel::region::Status::done}};
    at += k[s] + quorvel::region::kLumpFigures;
  }
  SEXP out = run_jobs(many, held, values, asked,
                      "the region null's exact distributions were interrupted before they "
                      "finished.");
  UNPROTECT(2);
  return out;
}

// Many sets' largest-cluster tails under one region assignment, on
// `threads` threads: set s (column s of `targets`) for a run of runs[s]
// items. list(values = P(largest >= run) and P(largest < run) of each set,
// end to end; bytes; failed as region_exact_many()'s).
extern "C" SEXP region_largest_many(SEXP last, SEXP region, SEXP targets, SEXP runs,
                                    SEXP threads) {
  const ManyLayouts many = layouts_of(last, region, targets);
  const int* m = quorvel::engine::integers(runs, "runs", many.sets);
  const int asked = quorvel::engine::one_integer(threads, "threads", 1);
  for (int s = 0; s < many.sets; ++s) {
    if (m[s] == NA_INTEGER || m[s] < 1) {
      Rf_error("`runs` must be at least 1 at set %d.", s + 1);
    }
  }
  SEXP values = PROTECT(Rf_allocVector(
      REALSXP, static_cast<R_xlen_t>(many.sets) * quorvel::region::kLargestFigures));
  SEXP held = PROTECT(job_block(many.sets));
  auto* jobs = reinterpret_cast<quorvel::region::Job*>(RAW(held));
  for (int s = 0; s < many.sets; ++s) {
    jobs[s] = quorvel::region::Job{
        target_of(many, s), 1, 0.0, m[s],
        REAL(values) + static_cast<R_xlen_t>(s) * quorvel::region::kLargestFigures,
        {quorvel::region::Status::done}};
  }
  SEXP out = run_jobs(many, held, values, asked,
                      "the region null's largest-cluster distributions were interrupted "
                      "before they finished.");
  UNPROTECT(2);
  return out;
}

// Per set, the work of its programme in state updates: the count's with
// kept[s] counts where runs[s] is 0, else the largest cluster's for a run
// of runs[s]. NA for a set whose estimate could not be had.
extern "C" SEXP region_work_many(SEXP last, SEXP region, SEXP targets, SEXP kept, SEXP runs) {
  const ManyLayouts many = layouts_of(last, region, targets);
  const int* k = quorvel::engine::integers(kept, "kept", many.sets);
  const int* m = quorvel::engine::integers(runs, "runs", many.sets);
  for (int s = 0; s < many.sets; ++s) {
    if (k[s] == NA_INTEGER || k[s] < 1 || k[s] > INT_MAX - 8 || m[s] == NA_INTEGER ||
        m[s] < 0) {
      Rf_error("`kept` must be at least 1 and `runs` at least 0 at set %d.", s + 1);
    }
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, many.sets));
  double* work = REAL(out);
  const bool ran = quorvel::engine::refused_bytes([&] {
    quorvel::region::work_many(many.layout, many.layout.target, many.sets, k, m, work);
  }) == 0.0;
  if (!ran) {
    for (int s = 0; s < many.sets; ++s) work[s] = NA_REAL;
  }
  UNPROTECT(1);
  return out;
}
