// The R side of the scan's nested null: reads the plan that R's
// scan_plan() built, runs one job (engine::run_job_replicates) block by
// block, reports progress between blocks, and answers an interrupt
// (interrupt_r.h). R's headers are included only by the engine's R-facing
// files: the *_r.cpp files, init.cpp and routines.h; its kernels have none.
//
// R's error and interrupt functions jump back into R without running
// destructors. So the job's scratch is one block from calloc, held in a
// plain struct; a progress call that jumps out (an error, or an interrupt
// inside R code) frees it through R_UnwindProtect's clean-up; an interrupt
// inside the kernel is seen through R_ToplevelExec, which returns instead
// of jumping, and raised after the block is freed.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "interrupt_r.h"
#include "routines.h"
#include "scan_job.h"

namespace {

using quorvel::engine::JobScratch;
using quorvel::engine::LecuyerState;
using quorvel::engine::ScanNullPlan;

// Everything alive across R calls below must survive a jump untouched.
static_assert(std::is_trivially_destructible<ScanNullPlan>::value, "plain plan");
static_assert(std::is_trivially_destructible<JobScratch>::value, "plain scratch");
static_assert(std::is_trivially_destructible<LecuyerState>::value, "plain state");

SEXP field(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i) {
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  }
  Rf_error("the scan's plan has no field `%s`", name);
}

const int32_t* integers(SEXP list, const char* name) {
  SEXP value = field(list, name);
  if (TYPEOF(value) != INTSXP) Rf_error("the plan's field `%s` must be integer", name);
  return INTEGER(value);
}

int32_t integer_of(SEXP list, const char* name) { return integers(list, name)[0]; }

ScanNullPlan read_plan(SEXP engine) {
  ScanNullPlan plan{};
  plan.population = integer_of(engine, "population");
  plan.last = integers(engine, "last");
  plan.strata = integer_of(engine, "strata");
  plan.stratum_size = integers(engine, "stratum_size");
  plan.stratum_first = integers(engine, "stratum_first");
  plan.stratum_substream = integers(engine, "stratum_substream");
  plan.stratum_draws = integers(engine, "stratum_draws");
  plan.map.strata = plan.strata;
  plan.map.profiles = integer_of(engine, "profiles");
  plan.map.size_start = integers(engine, "size_start");
  plan.map.used_size = integers(engine, "used_size");
  plan.map.profile_start = integers(engine, "profile_start");
  plan.map.profile_of = integers(engine, "profile_of");
  plan.map.offset = integers(engine, "offset");
  plan.bins = integer_of(engine, "bins");
  return plan;
}

struct ProgressCall {
  SEXP call;
};

SEXP evaluate_progress(void* data) {
  Rf_eval(static_cast<ProgressCall*>(data)->call, R_GlobalEnv);
  return R_NilValue;
}

// Frees the scratch when a progress call jumps out; on a normal return
// the block stays for the next replicates.
void release_on_jump(void* block, Rboolean jump) {
  if (jump) std::free(*static_cast<void**>(block));
}

// "1.5 GiB" and the like, for messages.
void format_bytes(double bytes, char* out, std::size_t length) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 5) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(out, length, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
}

}  // namespace

// A job: replicates first..first + count - 1 of `seed`, in blocks of
// `block` replicates with a call of progress(amount = <block>) after each
// (progress may be NULL). Returns the frequency tables, or, when the
// scratch can't be had (more than `max_bytes`, or refused by the system),
// a string saying how much was asked and why; R raises that as a classed
// error.
extern "C" SEXP scan_null_job(SEXP engine, SEXP seed, SEXP first, SEXP count, SEXP block,
                              SEXP progress, SEXP max_bytes) {
  const ScanNullPlan plan = read_plan(engine);
  const int32_t user_seed = Rf_asInteger(seed);
  const double first_replicate = Rf_asReal(first);
  const double replicates = Rf_asReal(count);
  const double per_block = Rf_asReal(block);
  const double budget = Rf_asReal(max_bytes);
  if (!(first_replicate >= 1) || !(replicates >= 0) || !(per_block >= 1)) {
    Rf_error("a scan job needs first >= 1, count >= 0 and block >= 1");
  }

  SEXP frequencies = PROTECT(Rf_allocVector(REALSXP, plan.bins));
  std::memset(REAL(frequencies), 0, sizeof(double) * static_cast<std::size_t>(plan.bins));
  SEXP amount = PROTECT(Rf_ScalarReal(0));
  SEXP call = PROTECT(Rf_isNull(progress) ? R_NilValue : Rf_lang2(progress, amount));
  if (!Rf_isNull(call)) SET_TAG(CDR(call), Rf_install("amount"));
  SEXP token = PROTECT(R_MakeUnwindCont());

  const std::size_t bytes = quorvel::engine::job_scratch_bytes(plan);
  void* scratch_block = static_cast<double>(bytes) > budget ? nullptr : std::calloc(bytes, 1);
  if (scratch_block == nullptr && bytes > 0) {
    char size[32];
    char message[512];
    format_bytes(static_cast<double>(bytes), size, sizeof size);
    // The largest stratum and draw, for the message.
    int32_t largest = 0, deepest = 0;
    for (int32_t s = 0; s < plan.strata; ++s) {
      if (plan.stratum_size[s] > largest) largest = plan.stratum_size[s];
      if (plan.stratum_draws[s] > deepest) deepest = plan.stratum_draws[s];
    }
    std::snprintf(message, sizeof message,
                  "can't allocate %s of scratch for the scan's null: a reach per item of the "
                  "population (%d), a rank per item of the largest stratum (%d), a draw "
                  "of %d items and three entries per null profile (%d profile%s).",
                  size, plan.population, largest, deepest, plan.map.profiles,
                  plan.map.profiles == 1 ? "" : "s");
    UNPROTECT(4);
    return Rf_mkString(message);
  }
  JobScratch scratch = quorvel::engine::prepare_job(plan, scratch_block);
  LecuyerState stream = quorvel::engine::replicate_stream(
      user_seed, static_cast<uint64_t>(first_replicate));

  const quorvel::engine::StopCheck stop = {quorvel::engine::interrupt_pending, nullptr};
  double done = 0;
  bool interrupted = false;
  while (done < replicates) {
    const double step = replicates - done < per_block ? replicates - done : per_block;
    const int64_t want = static_cast<int64_t>(step);
    const int64_t ran = quorvel::engine::run_job_replicates(plan, scratch, stream, want,
                                                            REAL(frequencies), stop);
    done += static_cast<double>(ran);
    if (ran < want) {
      interrupted = true;
      break;
    }
    if (!Rf_isNull(call)) {
      SETCAR(CDR(call), Rf_ScalarReal(step));
      ProgressCall progress_call = {call};
      R_UnwindProtect(evaluate_progress, &progress_call, release_on_jump, &scratch_block,
                      token);
    }
  }
  if (!interrupted) quorvel::engine::finish_job(plan, scratch, done, REAL(frequencies));
  std::free(scratch_block);
  UNPROTECT(4);
  if (interrupted) {
    quorvel::engine::raise_interrupt("the scan was interrupted before it finished.");
  }
  return frequencies;
}

// The L'Ecuyer-CMRG state set.seed(seed, kind = "L'Ecuyer-CMRG") leaves,
// then `streams` jumps of parallel::nextRNGStream() and `substreams` of
// nextRNGSubStream(), as the six signed words of .Random.seed[2:7].
extern "C" SEXP lecuyer_state(SEXP seed, SEXP streams, SEXP substreams) {
  const int32_t user_seed = Rf_asInteger(seed);
  const double s = Rf_asReal(streams);
  const double g = Rf_asReal(substreams);
  if (!(s >= 0) || !(g >= 0)) Rf_error("`streams` and `substreams` must be at least 0");
  LecuyerState state = quorvel::engine::replicate_stream(user_seed, static_cast<uint64_t>(s));
  state = quorvel::engine::apply(
      quorvel::engine::jump_power(quorvel::engine::substream_jump(), static_cast<uint64_t>(g)),
      state);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, 6));
  for (int i = 0; i < 6; ++i) {
    // The words are below 2^32; R keeps them as signed 32-bit integers.
    INTEGER(out)[i] = static_cast<int32_t>(state.word[i]);
  }
  UNPROTECT(1);
  return out;
}
