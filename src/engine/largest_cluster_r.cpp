// The largest-cluster programme's .Call routine: argument checks, the
// result vector, and the interrupt. R's errors are raised only where no
// C++ object is alive: checks before the kernel starts, an interrupt after
// it has released everything.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "interrupt_r.h"
#include "largest_cluster.h"
#include "routines.h"

// list(values = c(P(largest >= run), P(largest < run)) for each layer in
// turn (NULL unless done), bytes = what a failed allocation asked for (0
// when none failed), failed = c(layer = , found = ) of a layer whose total
// missed choose(n, j) (NULL when none did)).
extern "C" SEXP largest_cluster_layers(SEXP last, SEXP layers, SEXP run) {
  if (TYPEOF(last) != INTSXP) Rf_error("%s", "`last` must be an integer vector.");
  if (TYPEOF(layers) != INTSXP || XLENGTH(layers) != 1 || INTEGER(layers)[0] == NA_INTEGER ||
      INTEGER(layers)[0] < 0 || TYPEOF(run) != INTSXP || XLENGTH(run) != 1 ||
      INTEGER(run)[0] == NA_INTEGER || INTEGER(run)[0] < 1) {
    Rf_error("%s", "`layers` must be one integer >= 0 and `run` one integer >= 1.");
  }
  const R_xlen_t items = XLENGTH(last);
  const int count = INTEGER(layers)[0];
  if (items > INT_MAX || count > items) {
    Rf_error("%s", "there must be at most as many layers as items.");
  }
  const int* l = INTEGER(last);
  for (R_xlen_t i = 0; i < items; ++i) {
    if (l[i] == NA_INTEGER || l[i] < i || l[i] >= items) {
      Rf_error("`last` must be in %d..%d at item %d, not %d.", static_cast<int>(i),
               static_cast<int>(items - 1), static_cast<int>(i), l[i]);
    }
  }
  SEXP values = PROTECT(Rf_allocVector(
      REALSXP, static_cast<R_xlen_t>(quorvel::largest::kLayerFigures) * count));
  const quorvel::largest::Outcome outcome =
      quorvel::largest::run(static_cast<int>(items), l, count, INTEGER(run)[0], REAL(values),
                            quorvel::engine::interrupt_pending, nullptr);
  if (outcome.status == quorvel::largest::Status::interrupted) {
    quorvel::engine::raise_interrupt(
        "the largest-cluster distribution was interrupted before it finished.");
  }
  SEXP failed = R_NilValue;
  if (outcome.status == quorvel::largest::Status::inexact) {
    failed = PROTECT(Rf_allocVector(REALSXP, 2));
    SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
    SET_STRING_ELT(names, 0, Rf_mkChar("layer"));
    SET_STRING_ELT(names, 1, Rf_mkChar("found"));
    REAL(failed)[0] = outcome.layer;
    REAL(failed)[1] = outcome.found;
    Rf_setAttrib(failed, R_NamesSymbol, names);
  }
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("values"));
  SET_STRING_ELT(names, 1, Rf_mkChar("bytes"));
  SET_STRING_ELT(names, 2, Rf_mkChar("failed"));
  const bool done = outcome.status == quorvel::largest::Status::done;
  SET_VECTOR_ELT(out, 0, done ? values : R_NilValue);
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(outcome.bytes));
  SET_VECTOR_ELT(out, 2, failed);
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(outcome.status == quorvel::largest::Status::inexact ? 5 : 3);
  return out;
}

// Several programmes over the same items at once, on `threads` threads:
// list(values = their results end to end, layers[i] * 2 figures each, NULL
// unless all are done; bytes and failed as above, of the first programme
// that failed, with `failed` naming it: c(job = , layer = , found = )).
extern "C" SEXP largest_cluster_many(SEXP last, SEXP layers, SEXP runs, SEXP threads) {
  if (TYPEOF(last) != INTSXP || TYPEOF(layers) != INTSXP || TYPEOF(runs) != INTSXP ||
      XLENGTH(layers) != XLENGTH(runs)) {
    Rf_error("%s", "`last`, `layers` and `runs` must be integer vectors, the last two alike.");
  }
  if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 || INTEGER(threads)[0] < 1) {
    Rf_error("%s", "`threads` must be one integer >= 1.");
  }
  const R_xlen_t items = XLENGTH(last);
  const R_xlen_t count = XLENGTH(layers);
  if (items > INT_MAX || count > INT_MAX) Rf_error("%s", "too many items or programmes.");
  const int* l = INTEGER(last);
  for (R_xlen_t i = 0; i < items; ++i) {
    if (l[i] == NA_INTEGER || l[i] < i || l[i] >= items) {
      Rf_error("`last` must be in %d..%d at item %d, not %d.", static_cast<int>(i),
               static_cast<int>(items - 1), static_cast<int>(i), l[i]);
    }
  }
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < count; ++i) {
    const int k = INTEGER(layers)[i];
    const int m = INTEGER(runs)[i];
    if (k == NA_INTEGER || k < 0 || k > items || m == NA_INTEGER || m < 1) {
      Rf_error("programme %d: `layers` must be in 0..%d and `run` >= 1.",
               static_cast<int>(i + 1), static_cast<int>(items));
    }
    total += static_cast<R_xlen_t>(quorvel::largest::kLayerFigures) * k;
  }
  SEXP values = PROTECT(Rf_allocVector(REALSXP, total));
  // The jobs live in an R vector, so that nothing of the routine's own is
  // left to free when R raises.
  SEXP held = PROTECT(Rf_allocVector(
      RAWSXP, static_cast<R_xlen_t>(count * sizeof(quorvel::largest::Job))));
  auto* jobs = reinterpret_cast<quorvel::largest::Job*>(RAW(held));
  R_xlen_t at = 0;
  for (R_xlen_t i = 0; i < count; ++i) {
    jobs[i] = quorvel::largest::Job{INTEGER(layers)[i], INTEGER(runs)[i], REAL(values) + at,
                                    quorvel::largest::Outcome{quorvel::largest::Status::done}};
    at += static_cast<R_xlen_t>(quorvel::largest::kLayerFigures) * INTEGER(layers)[i];
  }
  quorvel::largest::run_many(static_cast<int>(items), l, jobs, static_cast<int>(count),
                             INTEGER(threads)[0], quorvel::engine::interrupt_pending, nullptr);
  bool interrupted = false;
  R_xlen_t failed_job = -1;
  for (R_xlen_t i = 0; i < count; ++i) {
    if (jobs[i].outcome.status == quorvel::largest::Status::interrupted) interrupted = true;
    if (failed_job < 0 && jobs[i].outcome.status != quorvel::largest::Status::done) {
      failed_job = i;
    }
  }
  if (interrupted) {
    quorvel::engine::raise_interrupt(
        "the largest-cluster distributions were interrupted before they finished.");
  }
  SEXP failed = R_NilValue;
  double bytes = 0.0;
  if (failed_job >= 0) {
    const quorvel::largest::Outcome& outcome = jobs[failed_job].outcome;
    bytes = outcome.bytes;
    if (outcome.status == quorvel::largest::Status::inexact) {
      failed = Rf_allocVector(REALSXP, 3);
      PROTECT(failed);
      SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
      SET_STRING_ELT(names, 0, Rf_mkChar("job"));
      SET_STRING_ELT(names, 1, Rf_mkChar("layer"));
      SET_STRING_ELT(names, 2, Rf_mkChar("found"));
      REAL(failed)[0] = static_cast<double>(failed_job + 1);
      REAL(failed)[1] = outcome.layer;
      REAL(failed)[2] = outcome.found;
      Rf_setAttrib(failed, R_NamesSymbol, names);
      UNPROTECT(2);
    }
  }
  PROTECT(failed);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("values"));
  SET_STRING_ELT(names, 1, Rf_mkChar("bytes"));
  SET_STRING_ELT(names, 2, Rf_mkChar("failed"));
  SET_VECTOR_ELT(out, 0, failed_job < 0 ? values : R_NilValue);
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(bytes));
  SET_VECTOR_ELT(out, 2, failed);
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(5);
  return out;
}
