// One set's resampled null, replicate by replicate: the counts of
// pair_test(method = "resample") and of resample_pairs(generator =
// "lecuyer"). Each replicate draws exactly as the scan's nested null does
// (scan_job.h): replicate r from the r-th L'Ecuyer-CMRG stream of the seed,
// stratum s from that stream or its substream, the draw rule of draws.h and
// the counts of prefix_counts.h. So a set resampled here and in a scan with
// the same seed has the same count in every replicate; only the scan sums
// them into frequency tables, where this keeps each replicate's count, and
// when asked its longest run of close neighbours, as the scan tabulates it.
//
// The scratch comes from R_alloc, which R reclaims however the call ends,
// so an interrupt may jump out once the kernels have returned.
#define R_NO_REMAP
#include <Rinternals.h>

#include <algorithm>
#include <cstdint>

#include "binding_checks.h"
#include "draws.h"
#include "interrupt_r.h"
#include "lecuyer.h"
#include "prefix_counts.h"
#include "routines.h"
#include "scan_job.h"

namespace {

using quorvel::engine::LecuyerJump;
using quorvel::engine::LecuyerState;
using quorvel::engine::scratch;

// Items drawn between two looks for an interrupt: a few milliseconds.
constexpr int64_t kWorkPerCheck = int64_t{1} << 16;

// Every stratum inside the population and drawing at most its items;
// raises otherwise. The largest stratum and the most items drawn from one
// into `largest` and `deepest`, which size the scratch.
void check_strata(R_xlen_t population, R_xlen_t strata, const int32_t* from,
                  const int32_t* size, const int32_t* substream, const int32_t* draws,
                  std::size_t* largest, std::size_t* deepest) {
  for (R_xlen_t s = 0; s < strata; ++s) {
    if (from[s] < 0 || size[s] < 0 || from[s] > population - size[s] || draws[s] < 0 ||
        draws[s] > size[s] || substream[s] < 0) {
      Rf_error("stratum %d must lie inside `last` and draw at most its items.",
               static_cast<int>(s + 1));
    }
    *largest = std::max(*largest, static_cast<std::size_t>(size[s]));
    *deepest = std::max(*deepest, static_cast<std::size_t>(draws[s]));
  }
}

}  // namespace

// Replicates first..first + count - 1 of `seed`: in each, stratum s (items
// stratum_first[s]..stratum_first[s] + stratum_size[s] - 1, 0-based, drawn
// from the replicate's stream when stratum_substream[s] is 0 and from its
// substream g otherwise) gives stratum_draws[s] items, and the replicate's
// count is the sum of the strata's close neighbouring pairs. `last` holds
// each item's last close successor, 0-based (close_successor() - 1).
// Returns a list: `counts`, and with `runs` TRUE `longest`, each
// replicate's longest run of close neighbours over its strata, in close
// pairs (0 when no two items drawn are close; empty without `runs`).
extern "C" SEXP resample_set(SEXP last, SEXP stratum_first, SEXP stratum_size,
                             SEXP stratum_substream, SEXP stratum_draws, SEXP seed,
                             SEXP first, SEXP count, SEXP runs) {
  const R_xlen_t population = Rf_xlength(last);
  const int32_t* last_of = quorvel::engine::integers(last, "last");
  const R_xlen_t strata = Rf_xlength(stratum_first);
  const int32_t* from = quorvel::engine::integers(stratum_first, "stratum_first", strata);
  const int32_t* size = quorvel::engine::integers(stratum_size, "stratum_size", strata);
  const int32_t* substream = quorvel::engine::integers(stratum_substream, "stratum_substream", strata);
  const int32_t* draws = quorvel::engine::integers(stratum_draws, "stratum_draws", strata);
  const double first_replicate = Rf_asReal(first);
  const double replicates = Rf_asReal(count);
  const int with_runs = Rf_asLogical(runs);
  if (with_runs == NA_LOGICAL) Rf_error("%s", "`runs` must be TRUE or FALSE.");
  if (!(first_replicate >= 1) || !(replicates >= 0) || replicates > R_XLEN_T_MAX) {
    Rf_error("%s", "`first` must be at least 1 and `count` at least 0.");
  }
  std::size_t largest = 0, deepest = 0;
  check_strata(population, strata, from, size, substream, draws, &largest, &deepest);

  // Stratum-local close successors, as the scan's job holds them.
  int32_t* local_last = scratch<int32_t>(static_cast<std::size_t>(population));
  LecuyerJump* jumps = scratch<LecuyerJump>(static_cast<std::size_t>(strata));
  for (R_xlen_t s = 0; s < strata; ++s) {
    for (int32_t i = 0; i < size[s]; ++i) local_last[from[s] + i] = last_of[from[s] + i] - from[s];
    jumps[s] = quorvel::engine::jump_power(quorvel::engine::substream_jump(),
                                           static_cast<uint64_t>(substream[s]));
  }
  uint64_t* bitmap = scratch<uint64_t>(quorvel::engine::bitmap_words(largest));
  int32_t* items = scratch<int32_t>(deepest);
  int32_t* counts = scratch<int32_t>(deepest);
  quorvel::engine::PrefixScratch prefix = {scratch<int32_t>(largest), scratch<int32_t>(deepest),
                                           scratch<int32_t>(deepest), scratch<int32_t>(deepest),
                                           scratch<int32_t>(deepest)};
  int32_t* longest = nullptr;
  quorvel::engine::RunScratch run_scratch = {nullptr, nullptr, nullptr};
  if (with_runs) {
    longest = scratch<int32_t>(deepest);
    run_scratch = {scratch<int32_t>(deepest), scratch<int32_t>(2 * deepest),
                   scratch<int32_t>(deepest + 1)};
  }

  const R_xlen_t n = static_cast<R_xlen_t>(replicates);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 2));
  SET_VECTOR_ELT(out, 0, Rf_allocVector(INTSXP, n));
  SET_VECTOR_ELT(out, 1, Rf_allocVector(INTSXP, with_runs ? n : 0));
  int* result = INTEGER(VECTOR_ELT(out, 0));
  int* result_longest = INTEGER(VECTOR_ELT(out, 1));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 2));
  SET_STRING_ELT(names, 0, Rf_mkChar("counts"));
  SET_STRING_ELT(names, 1, Rf_mkChar("longest"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(1);
  LecuyerState stream = quorvel::engine::replicate_stream(
      Rf_asInteger(seed), static_cast<uint64_t>(first_replicate));
  int64_t work = 0;
  for (R_xlen_t r = 0; r < n; ++r) {
    if (work >= kWorkPerCheck) {
      work = 0;
      if (quorvel::engine::interrupt_pending(nullptr)) {
        UNPROTECT(1);
        quorvel::engine::raise_interrupt("the resampling was interrupted before it finished.");
      }
    }
    int64_t total = 0;
    int32_t run = 0;
    for (R_xlen_t s = 0; s < strata; ++s) {
      const uint32_t k = static_cast<uint32_t>(draws[s]);
      if (k < 2) continue;
      LecuyerState state = substream[s] == 0 ? stream : quorvel::engine::apply(jumps[s], stream);
      quorvel::engine::draw_distinct(state, static_cast<uint32_t>(size[s]), k, items, bitmap);
      if (with_runs) {
        quorvel::engine::prefix_counts(items, k, bitmap, static_cast<uint32_t>(size[s]),
                                       local_last + from[s], prefix, run_scratch, counts,
                                       longest);
        run = std::max(run, longest[k - 1]);
      } else {
        quorvel::engine::prefix_counts(items, k, bitmap, static_cast<uint32_t>(size[s]),
                                       local_last + from[s], prefix, counts);
      }
      quorvel::engine::clear_drawn(items, k, bitmap);
      total += counts[k - 1];
      work += k + 16;
    }
    result[r] = static_cast<int>(total);
    if (with_runs) result_longest[r] = run;
    stream = quorvel::engine::apply(quorvel::engine::stream_jump(), stream);
  }
  UNPROTECT(1);
  return out;
}
