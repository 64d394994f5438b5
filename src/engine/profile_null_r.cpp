// The gap-limit profiles' calibration routines (profile_null.h): a
// stratum's random draws counted at every limit, the highest count of each
// null profile at each limit, and every set's corrected p-value. Scratch
// comes from R_alloc, which R reclaims however the call ends, and no C++
// object with a destructor is alive when an error is raised.
#define R_NO_REMAP
#include <R_ext/Random.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstdint>

#include "binding_checks.h"
#include "draws.h"
#include "interrupt_r.h"
#include "profile_null.h"
#include "routines.h"

namespace {

using quorvel::engine::SetMinP;
using quorvel::engine::SetTails;
using quorvel::engine::StratumCounts;
using quorvel::engine::StratumScratch;
using quorvel::engine::integers;
using quorvel::engine::one_integer;
using quorvel::engine::scratch;

// The strata and parts, checked: every part within its stratum, every
// stratum's array replicates x sizes x limits.
StratumCounts read_strata(SEXP strata, SEXP sizes, SEXP part_start, SEXP part_stratum,
                          SEXP part_size, SEXP replicates, SEXP limits) {
  StratumCounts out{};
  out.replicates = one_integer(replicates, "replicates", 1);
  out.limits = one_integer(limits, "limits", 1);
  if (TYPEOF(strata) != VECSXP) Rf_error("`strata` must be a list.");
  const R_xlen_t count = XLENGTH(strata);
  out.sizes = integers(sizes, "sizes", count);
  const int32_t** arrays = scratch<const int32_t*>(static_cast<std::size_t>(count));
  for (R_xlen_t s = 0; s < count; ++s) {
    SEXP a = VECTOR_ELT(strata, s);
    const double cells = static_cast<double>(out.replicates) * out.limits * out.sizes[s];
    if (TYPEOF(a) != INTSXP || out.sizes[s] < 0 || static_cast<double>(XLENGTH(a)) != cells) {
      Rf_error("stratum %d must hold replicates x sizes x limits integers.",
               static_cast<int>(s + 1));
    }
    arrays[s] = INTEGER(a);
  }
  out.counts = arrays;
  const R_xlen_t profiles = XLENGTH(part_start) - 1;
  if (profiles < 0) Rf_error("`part_start` must not be empty.");
  out.profiles = static_cast<int32_t>(profiles);
  out.part_start = integers(part_start, "part_start", profiles + 1);
  const R_xlen_t parts = XLENGTH(part_stratum);
  out.part_stratum = integers(part_stratum, "part_stratum", parts);
  out.part_size = integers(part_size, "part_size", parts);
  for (R_xlen_t p = 0; p < profiles; ++p) {
    if (out.part_start[p] < 0 || out.part_start[p] > out.part_start[p + 1] ||
        out.part_start[p + 1] > parts) {
      Rf_error("`part_start` must rise from 0 to the number of parts.");
    }
  }
  for (R_xlen_t i = 0; i < parts; ++i) {
    const int32_t s = out.part_stratum[i];
    if (s < 0 || s >= count || out.part_size[i] < 0 || out.part_size[i] >= out.sizes[s]) {
      Rf_error("part %d lies outside its stratum.", static_cast<int>(i + 1));
    }
  }
  return out;
}

// The sets in profile order (`order`, `sets` entries), profile p's from
// start[p] to start[p + 1] - 1 (`start`, profiles + 1 zeroed entries).
void sets_by_profile(const int32_t* profile, R_xlen_t sets, int32_t profiles, int32_t* order,
                     int32_t* start) {
  for (R_xlen_t s = 0; s < sets; ++s) ++start[profile[s] + 1];
  for (int32_t p = 0; p < profiles; ++p) start[p + 1] += start[p];
  int32_t* next = scratch<int32_t>(static_cast<std::size_t>(profiles) + 1);
  std::copy(start, start + profiles + 1, next);
  for (R_xlen_t s = 0; s < sets; ++s) order[next[profile[s]]++] = static_cast<int32_t>(s);
}

}  // namespace

// The close pairs among the first j items of `replicates` draws from a
// stratum of `size` items, for the j in `sizes`, at every limit (`lasts`,
// an integer matrix size x limits: each item's last close successor within
// the stratum, 1-based): an integer array replicates x sizes x limits. The
// draws are `drawn` (an integer matrix k x replicates of items 1..size),
// or, when it is NULL, made here from R's generator exactly as
// sample.int(size, draw) makes them, one replicate after the other
// (a partial shuffle of 1..size by R_unif_index(), for populations below
// the 10^7 items where sample.int() starts to hash).
extern "C" SEXP profile_stratum_counts(SEXP drawn, SEXP draw, SEXP size, SEXP lasts, SEXP sizes,
                                       SEXP replicates) {
  const int32_t n = one_integer(size, "size", 1);
  const int32_t count = one_integer(replicates, "replicates", 1);
  if (TYPEOF(lasts) != INTSXP || XLENGTH(lasts) % n != 0) {
    Rf_error("`lasts` must be an integer matrix with one row per item.");
  }
  const R_xlen_t limits = XLENGTH(lasts) / n;
  const R_xlen_t taken = XLENGTH(sizes);
  const int32_t* size_of = integers(sizes, "sizes", taken);
  R_xlen_t k = one_integer(draw, "draw", 1);
  if (drawn != R_NilValue) {
    if (TYPEOF(drawn) != INTSXP || XLENGTH(drawn) % count != 0) {
      Rf_error(
          "`drawn` must be an integer matrix with one column per replicate.");
    }
    k = XLENGTH(drawn) / count;
  } else if (k > n || n > 10000000) {
    Rf_error("draws of %d of %d items are not made here.", static_cast<int>(k),
             static_cast<int>(n));
  }
  for (R_xlen_t u = 0; u < taken; ++u) {
    if (size_of[u] < 1 || size_of[u] > k) {
      Rf_error("`sizes` must lie in 1..%d.", static_cast<int>(k));
    }
  }
  int32_t* zero_based = scratch<int32_t>(static_cast<std::size_t>(k) * count);
  if (drawn != R_NilValue) {
    const int32_t* items = INTEGER(drawn);
    for (R_xlen_t i = 0; i < k * count; ++i) {
      if (items[i] == NA_INTEGER || items[i] < 1 || items[i] > n) {
        Rf_error("`drawn` must hold items 1..%d.", static_cast<int>(n));
      }
      zero_based[i] = items[i] - 1;
    }
  } else {
    int32_t* pool = scratch<int32_t>(n);
    GetRNGstate();
    for (int32_t r = 0; r < count; ++r) {
      for (int32_t i = 0; i < n; ++i) pool[i] = i;
      int32_t left = n;
      int32_t* into = zero_based + static_cast<int64_t>(k) * r;
      for (R_xlen_t i = 0; i < k; ++i) {
        const auto j = static_cast<int32_t>(R_unif_index(left));
        into[i] = pool[j];
        pool[j] = pool[--left];
      }
    }
    PutRNGstate();
  }
  const int32_t* given = INTEGER(lasts);
  int32_t** last = scratch<int32_t*>(limits);
  for (R_xlen_t l = 0; l < limits; ++l) {
    last[l] = scratch<int32_t>(n);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t value = given[static_cast<R_xlen_t>(n) * l + i];
      if (value == NA_INTEGER || value < i + 1 || value > n) {
        Rf_error("`lasts` must be in %d..%d at item %d.", i + 1, n, i + 1);
      }
      last[l][i] = value - 1;
    }
  }
  StratumScratch work{};
  work.bitmap = scratch<uint64_t>(quorvel::engine::bitmap_words(n));
  work.rank = scratch<int32_t>(n);
  work.sorted = scratch<int32_t>(k);
  work.sorted_last = scratch<int32_t>(k);
  work.before = scratch<int32_t>(k);
  work.after = scratch<int32_t>(k);
  work.prefix = scratch<int32_t>(k);
  SEXP out = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(count) * taken * limits));
  SEXP dim = PROTECT(Rf_allocVector(INTSXP, 3));
  INTEGER(dim)[0] = count;
  INTEGER(dim)[1] = static_cast<int>(taken);
  INTEGER(dim)[2] = static_cast<int>(limits);
  Rf_setAttrib(out, R_DimSymbol, dim);
  const bool distinct = quorvel::engine::stratum_counts(
      zero_based, static_cast<int32_t>(k), count, n, last, static_cast<int32_t>(limits),
      size_of, static_cast<int32_t>(taken), work, INTEGER(out));
  UNPROTECT(2);
  if (!distinct) Rf_error("a draw repeats an item.");
  return out;
}

// The highest count of each profile at each limit: an integer matrix
// limits x profiles.
extern "C" SEXP profile_null_highest(SEXP strata, SEXP sizes, SEXP part_start,
                                     SEXP part_stratum, SEXP part_size, SEXP replicates,
                                     SEXP limits) {
  const StratumCounts in =
      read_strata(strata, sizes, part_start, part_stratum, part_size, replicates, limits);
  const int64_t cells = static_cast<int64_t>(in.replicates) * in.limits;
  int32_t* counts = scratch<int32_t>(cells);
  SEXP out = PROTECT(Rf_allocMatrix(INTSXP, in.limits, in.profiles));
  int* highest = INTEGER(out);
  for (int32_t p = 0; p < in.profiles; ++p) {
    quorvel::engine::profile_counts(in, p, counts);
    for (int32_t l = 0; l < in.limits; ++l) {
      const int32_t* at = counts + static_cast<int64_t>(in.replicates) * l;
      highest[static_cast<int64_t>(in.limits) * p + l] =
          *std::max_element(at, at + in.replicates);
    }
    if (quorvel::engine::interrupt_pending(nullptr)) {
      UNPROTECT(1);
      quorvel::engine::raise_interrupt(
          "the profiles' calibration was interrupted before it finished.");
    }
  }
  UNPROTECT(1);
  return out;
}

// Every set's min-p against its replicates (profile_null.h, set_min_p()):
// list(estimate = per set, the Westfall-Young estimate; best = per set, the
// best limit, 1-based; p and log10_p = sets x limits, each set's p-value at
// each limit from the tables its replicates' were read from; minima =
// replicates x sets or NULL). Set s has profile set_profile[s] (0-based)
// and count observed[s, l]; its tail at limit l sums figure_length[s, l]
// figures of figures[[l]] from figure_base[s, l] (0-based), or comes from
// the replicates where figure_base is -1; log10_exact[s, l] is the exact
// null's log10 p-value there (NA where resampled). `room` bounds every
// tail's length.
extern "C" SEXP profile_null_min_p(SEXP strata, SEXP sizes, SEXP part_start, SEXP part_stratum,
                                   SEXP part_size, SEXP replicates, SEXP limits,
                                   SEXP set_profile, SEXP observed, SEXP figures,
                                   SEXP figure_base, SEXP figure_length, SEXP log10_exact,
                                   SEXP room, SEXP keep_minima) {
  const StratumCounts in =
      read_strata(strata, sizes, part_start, part_stratum, part_size, replicates, limits);
  const R_xlen_t sets = XLENGTH(set_profile);
  const int32_t* profile = integers(set_profile, "set_profile", sets);
  const int32_t* counts_of_set = integers(observed, "observed", sets * in.limits);
  const int32_t* base = integers(figure_base, "figure_base", sets * in.limits);
  const int32_t* length = integers(figure_length, "figure_length", sets * in.limits);
  if (TYPEOF(log10_exact) != REALSXP || XLENGTH(log10_exact) != sets * in.limits) {
    Rf_error("`log10_exact` must be a double matrix of sets x limits.");
  }
  const double* log10_given = REAL(log10_exact);
  const int32_t tail_room = one_integer(room, "room", 1);
  if (TYPEOF(figures) != VECSXP || XLENGTH(figures) != in.limits) {
    Rf_error("`figures` must be a list with one vector per limit.");
  }
  for (int32_t l = 0; l < in.limits; ++l) {
    if (TYPEOF(VECTOR_ELT(figures, l)) != REALSXP) {
      Rf_error("`figures` must hold double vectors.");
    }
  }
  for (R_xlen_t s = 0; s < sets; ++s) {
    if (profile[s] < 0 || profile[s] >= in.profiles) {
      Rf_error("set %d has no profile.", static_cast<int>(s + 1));
    }
    for (int32_t l = 0; l < in.limits; ++l) {
      const R_xlen_t at = sets * l + s;
      const R_xlen_t figures_at_limit = XLENGTH(VECTOR_ELT(figures, l));
      if (base[at] != -1 &&
          (base[at] < 0 || length[at] < 1 || base[at] > figures_at_limit - length[at])) {
        Rf_error("set %d's figures at limit %d lie outside them.",
                 static_cast<int>(s + 1), static_cast<int>(l + 1));
      }
    }
  }
  const bool minima_wanted = Rf_asLogical(keep_minima) == TRUE;
  const int64_t cells = static_cast<int64_t>(in.replicates) * in.limits;
  int32_t* counts = scratch<int32_t>(cells);
  double* tail = scratch<double>(static_cast<std::size_t>(tail_room) * in.limits);
  int64_t* seen = scratch<int64_t>(tail_room);
  const double** first = scratch<const double*>(in.limits);
  int32_t* set_length = scratch<int32_t>(in.limits);
  int32_t* set_observed = scratch<int32_t>(in.limits);
  double* set_log10 = scratch<double>(in.limits);
  double* p_at = scratch<double>(in.limits);
  double* log10_at = scratch<double>(in.limits);
  // Sets in profile order, so each profile's counts are summed once.
  int32_t* order = scratch<int32_t>(static_cast<std::size_t>(sets));
  int32_t* start = scratch<int32_t>(in.profiles + 1);
  sets_by_profile(profile, sets, in.profiles, order, start);

  const char* names[] = {"estimate", "best", "p", "log10_p", "minima", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, names));
  SEXP estimate = Rf_allocVector(REALSXP, sets);
  SET_VECTOR_ELT(out, 0, estimate);
  SEXP best = Rf_allocVector(INTSXP, sets);
  SET_VECTOR_ELT(out, 1, best);
  SEXP set_p = Rf_allocMatrix(REALSXP, sets, in.limits);
  SET_VECTOR_ELT(out, 2, set_p);
  SEXP set_log10_p = Rf_allocMatrix(REALSXP, sets, in.limits);
  SET_VECTOR_ELT(out, 3, set_log10_p);
  SEXP minima = R_NilValue;
  if (minima_wanted) {
    minima = Rf_allocMatrix(REALSXP, in.replicates, sets);
    SET_VECTOR_ELT(out, 4, minima);
  }
  for (int32_t p = 0; p < in.profiles; ++p) {
    if (start[p] == start[p + 1]) continue;
    quorvel::engine::profile_counts(in, p, counts);
    for (int32_t i = start[p]; i < start[p + 1]; ++i) {
      const R_xlen_t s = order[i];
      for (int32_t l = 0; l < in.limits; ++l) {
        const R_xlen_t at = sets * l + s;
        first[l] = base[at] == -1 ? nullptr : REAL(VECTOR_ELT(figures, l)) + base[at];
        set_length[l] = length[at];
        set_observed[l] = counts_of_set[at];
        set_log10[l] = log10_given[at];
      }
      const SetTails tails{first, set_length, set_observed, set_log10};
      SetMinP result{p_at, log10_at, 0, 0};
      const bool inside = quorvel::engine::set_min_p(
          tails, counts, in.replicates, in.limits, tail, tail_room, seen, result,
          minima_wanted ? REAL(minima) + static_cast<int64_t>(in.replicates) * s : nullptr);
      if (!inside) {
        UNPROTECT(1);
        Rf_error("a count of set %d falls outside its tails.",
                 static_cast<int>(s + 1));
      }
      REAL(estimate)[s] = result.estimate;
      INTEGER(best)[s] = result.best + 1;
      for (int32_t l = 0; l < in.limits; ++l) {
        REAL(set_p)[sets * l + s] = p_at[l];
        REAL(set_log10_p)[sets * l + s] = log10_at[l];
      }
    }
    if (quorvel::engine::interrupt_pending(nullptr)) {
      UNPROTECT(1);
      quorvel::engine::raise_interrupt(
          "the profiles' calibration was interrupted before it finished.");
    }
  }
  UNPROTECT(1);
  return out;
}
