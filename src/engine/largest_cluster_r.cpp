// The largest-cluster programmes' .Call routine: argument checks, the
// result vector, and the interrupt. R's errors are raised only where no
// C++ object is alive: checks before the kernel starts, an interrupt after
// it has released everything; a failed allocation comes back as
// kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

#include "binding_checks.h"
#include "interrupt_r.h"
#include "largest_cluster.h"
#include "routines.h"

// Programmes over stretches of the items of `last` (0-based), programme i
// over items[i] items from first[i] (0-based; no close successor may leave
// the stretch) with layers[i] layers for a run of runs[i], on `threads`
// threads: list(values = their results end to end, layers[i] * 2 figures
// each, P(largest >= run) then P(largest < run) per layer, NULL unless all
// are done; bytes = what a failed allocation asked for, 0 when none
// failed; failed = c(job = , layer = , found = ) of the first programme
// whose layer missed choose(n, j), NULL when none did).
extern "C" SEXP largest_cluster_many(SEXP last, SEXP first, SEXP items, SEXP layers,
                                     SEXP runs, SEXP threads) {
  quorvel::engine::check_last(last);
  quorvel::engine::integers(layers, "layers");
  const R_xlen_t count = XLENGTH(layers);
  quorvel::engine::integers(first, "first", count);
  quorvel::engine::integers(items, "items", count);
  quorvel::engine::integers(runs, "runs", count);
  const int asked = quorvel::engine::one_integer(threads, "threads", 1);
  if (count > INT_MAX) Rf_error("%s", "`layers` must have at most INT_MAX entries.");
  const R_xlen_t population = XLENGTH(last);
  const int* l = INTEGER(last);
  R_xlen_t total = 0;
  for (R_xlen_t i = 0; i < count; ++i) {
    const int f = INTEGER(first)[i];
    const int n = INTEGER(items)[i];
    const int k = INTEGER(layers)[i];
    const int m = INTEGER(runs)[i];
    if (f == NA_INTEGER || n == NA_INTEGER || f < 0 || n < 0 || n > population - f) {
      Rf_error("programme %d's items must lie among the %d items of `last`.",
               static_cast<int>(i + 1), static_cast<int>(population));
    }
    if (k == NA_INTEGER || k < 0 || k > n || m == NA_INTEGER || m < 1) {
      Rf_error("programme %d must have at most as many layers as items (%d), and a run of "
               "at least 1.", static_cast<int>(i + 1), n);
    }
    for (int b = f; b < f + n; ++b) {
      if (l[b] >= f + n) {
        Rf_error("programme %d's item %d: its last close successor (%d) lies past its items.",
                 static_cast<int>(i + 1), b, l[b]);
      }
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
    jobs[i] = quorvel::largest::Job{INTEGER(first)[i], INTEGER(items)[i], INTEGER(layers)[i],
                                    INTEGER(runs)[i], REAL(values) + at,
                                    quorvel::largest::Outcome{quorvel::largest::Status::done}};
    at += static_cast<R_xlen_t>(quorvel::largest::kLayerFigures) * INTEGER(layers)[i];
  }
  const double refused = quorvel::engine::refused_bytes([&] {
    quorvel::largest::run_many(l, jobs, static_cast<int>(count), asked,
                               quorvel::engine::interrupt_pending, nullptr);
  });
  if (refused != 0.0) return quorvel::engine::finished(R_NilValue, refused, 2);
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
      const char* fields[] = {"job", "layer", "found"};
      const double figures[] = {static_cast<double>(failed_job + 1),
                                static_cast<double>(outcome.layer), outcome.found};
      failed = quorvel::engine::named_figures(fields, figures, 3);
    }
  }
  SEXP out = quorvel::engine::kernel_result(failed_job < 0 ? values : R_NilValue, bytes,
                                            failed);
  UNPROTECT(2);
  return out;
}
