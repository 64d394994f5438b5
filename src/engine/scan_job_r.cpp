// The R side of the scan's nested null: reads the plan that R's
// scan_plan() built, runs one job on the engine's threads
// (engine::ThreadedJob), reports progress from this thread as chunks
// finish, and answers an interrupt (interrupt_r.h). Only this thread, R's,
// calls R: the workers draw and count, nothing else. R's headers are
// included only by the engine's R-facing files (the *_r.cpp files,
// binding_checks.h, init.cpp and routines.h); its kernels have none.
//
// R's error and interrupt functions jump back into R without running
// destructors. So the job's scratch is one block from calloc and the job
// one object from new, both held by plain pointers; a progress call that
// jumps out (an error, or an interrupt inside R code) stops and joins the
// workers and frees both through R_UnwindProtect's clean-up; an interrupt
// inside the kernel is seen through R_ToplevelExec, which returns instead
// of jumping, and raised after the workers are joined and the block freed.
#define R_NO_REMAP
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "binding_checks.h"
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
  Rf_error("`engine` must have a field `%s`.", name);
}

// The plan's integer field `name`, and its first entry.
const int32_t* field_integers(SEXP list, const char* name) {
  return quorvel::engine::integers(field(list, name), name);
}

int32_t field_integer(SEXP list, const char* name) {
  return quorvel::engine::one_integer(field(list, name), name, INT_MIN + 1);
}

ScanNullPlan read_plan(SEXP engine) {
  ScanNullPlan plan{};
  plan.population = field_integer(engine, "population");
  plan.last = field_integers(engine, "last");
  plan.strata = field_integer(engine, "strata");
  plan.stratum_size = field_integers(engine, "stratum_size");
  plan.stratum_first = field_integers(engine, "stratum_first");
  plan.stratum_substream = field_integers(engine, "stratum_substream");
  plan.stratum_draws = field_integers(engine, "stratum_draws");
  plan.map.strata = plan.strata;
  plan.map.profiles = field_integer(engine, "profiles");
  plan.map.size_start = field_integers(engine, "size_start");
  plan.map.used_size = field_integers(engine, "used_size");
  plan.map.profile_start = field_integers(engine, "profile_start");
  plan.map.profile_of = field_integers(engine, "profile_of");
  plan.map.offset = field_integers(engine, "offset");
  plan.bins = field_integer(engine, "bins");
  plan.longest_runs = field_integer(engine, "longest_runs");
  return plan;
}

struct ProgressCall {
  SEXP call;
};

SEXP evaluate_progress(void* data) {
  Rf_eval(static_cast<ProgressCall*>(data)->call, R_GlobalEnv);
  return R_NilValue;
}

// The scratch of a threaded job, and the job itself once started: plain
// pointers, so a jump leaves nothing with a destructor behind, and
// release_on_jump() can stop the workers, join them and free both.
struct Running {
  void* block;
  quorvel::engine::ThreadedJob* job;
};
static_assert(std::is_trivially_destructible<Running>::value, "plain pointers");

// Frees the job when a progress call jumps out; on a normal return it
// goes on running.
void release_on_jump(void* data, Rboolean jump) {
  if (!jump) return;
  auto* running = static_cast<Running*>(data);
  delete running->job;  // stops and joins the workers
  std::free(running->block);
}

}  // namespace

// A job: replicates first..first + count - 1 of `seed` on `threads`
// threads (engine::ThreadedJob), in chunks of `block` replicates, with a
// call of progress(amount = <replicates finished>) as chunks finish
// (progress may be NULL). Returns kernel_result(): the frequency tables
// (the longest runs' after the counts', when the plan asks for them) as
// its values, or NULL and the bytes of one thread's scratch when that
// can't be had (more than `max_bytes`, or refused by the system); R raises
// that as a classed error. Fewer threads than asked run the job when their
// scratch is all that fits: the tables are the same.
extern "C" SEXP scan_null_job(SEXP engine, SEXP seed, SEXP first, SEXP count, SEXP block,
                              SEXP progress, SEXP max_bytes, SEXP threads) {
  const ScanNullPlan plan = read_plan(engine);
  const int32_t user_seed = Rf_asInteger(seed);
  const double first_replicate = Rf_asReal(first);
  const double replicates = Rf_asReal(count);
  const double per_block = Rf_asReal(block);
  const double budget = Rf_asReal(max_bytes);
  const int asked_threads = Rf_asInteger(threads);
  if (!(first_replicate >= 1) || !(replicates >= 0) || !(per_block >= 1) ||
      !(replicates < 9e15) || asked_threads == NA_INTEGER || asked_threads < 1) {
    Rf_error("%s", "`first`, `block` and `threads` must be at least 1 and `count` at least 0.");
  }
  const auto total = static_cast<int64_t>(replicates);
  const int64_t chunk = per_block > 9e15 ? total : static_cast<int64_t>(per_block);
  const int64_t chunks = chunk > 0 ? (total + chunk - 1) / chunk : 0;
  int use = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(asked_threads, chunks)));

  const auto entries = static_cast<R_xlen_t>(quorvel::engine::table_entries(plan));
  SEXP frequencies = PROTECT(Rf_allocVector(REALSXP, entries));
  std::memset(REAL(frequencies), 0, sizeof(double) * static_cast<std::size_t>(entries));
  SEXP amount = PROTECT(Rf_ScalarReal(0));
  SEXP call = PROTECT(Rf_isNull(progress) ? R_NilValue : Rf_lang2(progress, amount));
  if (!Rf_isNull(call)) SET_TAG(CDR(call), Rf_install("amount"));
  SEXP token = PROTECT(R_MakeUnwindCont());

  // As many threads as the budget and the system give scratch for.
  Running running = {nullptr, nullptr};
  std::size_t bytes = 0;
  for (;; --use) {
    bytes = quorvel::engine::ThreadedJob::bytes(plan, use);
    if (static_cast<double>(bytes) <= budget) running.block = std::calloc(bytes, 1);
    if (running.block != nullptr || use == 1) break;
  }
  if (running.block != nullptr) {
    running.job = new (std::nothrow) quorvel::engine::ThreadedJob(
        plan, running.block, use,
        quorvel::engine::replicate_stream(user_seed, static_cast<uint64_t>(first_replicate)),
        total, chunk);
    if (running.job == nullptr) {
      std::free(running.block);
      running.block = nullptr;
    }
  }
  if (running.block == nullptr) {
    UNPROTECT(4);
    return quorvel::engine::kernel_result(R_NilValue, static_cast<double>(bytes));
  }

  const quorvel::engine::StopCheck stop = {quorvel::engine::interrupt_pending, nullptr};
  while (!running.job->finished() && !running.job->stopped()) {
    const int64_t step = running.job->advance(stop);
    if (step == 0 || Rf_isNull(call)) continue;
    SETCAR(CDR(call), Rf_ScalarReal(static_cast<double>(step)));
    ProgressCall progress_call = {call};
    R_UnwindProtect(evaluate_progress, &progress_call, release_on_jump, &running, token);
  }
  const bool interrupted = running.job->stopped();
  if (!interrupted) running.job->add_tables(REAL(frequencies));
  delete running.job;
  std::free(running.block);
  if (interrupted) {
    UNPROTECT(4);
    quorvel::engine::raise_interrupt("the scan was interrupted before it finished.");
  }
  SEXP out = quorvel::engine::kernel_result(frequencies, 0.0);
  UNPROTECT(4);
  return out;
}

// The L'Ecuyer-CMRG state set.seed(seed, kind = "L'Ecuyer-CMRG") leaves,
// then `streams` jumps of parallel::nextRNGStream() and `substreams` of
// nextRNGSubStream(), as the six signed words of .Random.seed[2:7].
extern "C" SEXP lecuyer_state(SEXP seed, SEXP streams, SEXP substreams) {
  const int32_t user_seed = Rf_asInteger(seed);
  const double s = Rf_asReal(streams);
  const double g = Rf_asReal(substreams);
  if (!(s >= 0) || !(g >= 0)) Rf_error("%s", "`streams` and `substreams` must be at least 0.");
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
