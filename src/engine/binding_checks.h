// What the engine's R-facing files (the *_r.cpp files) share: the checks of
// their arguments, the scratch they take from R, the wrapper that turns a
// kernel's failed allocation into a figure, and the list a kernel's result
// goes back to R in. R's errors jump past destructors, so every check here
// runs, and every error is raised, where no C++ object is alive.
//
// One style for the errors: one sentence, no prefix, naming the argument in
// backticks and saying what it must be ("`sizes` must be an integer vector
// of length 3."), or naming the item at fault ("stratum 2 must ...");
// an interrupt says "the <run> was interrupted before it finished.". The
// errors are faults of the package (the R side passes only what its own
// steps made), so the R side does not class them. Running out of memory is
// no fault: a routine returns it as kernel_result(NULL, bytes), and R
// (engine_values() in R/engine.R) raises the classed error, its size in
// R's one byte formatter. Every routine whose kernel may allocate calls it
// through refused_bytes(), the routines' one try/catch; the kernels that
// take all their memory from their routine (R_alloc scratch in draws_r.cpp
// and profile_null_r.cpp, one calloc block in scan_job_r.cpp) run bare.
#pragma once

#define R_NO_REMAP
#include <R_ext/Arith.h>
#include <R_ext/Memory.h>
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quorvel {
namespace engine {

// An integer vector's entries; raises unless `x` is one, of `length`
// entries when `length` is not negative.
inline const int* integers(SEXP x, const char* name, R_xlen_t length = -1) {
  if (TYPEOF(x) != INTSXP) Rf_error("`%s` must be an integer vector.", name);
  if (length >= 0 && XLENGTH(x) != length) {
    Rf_error("`%s` must be an integer vector of length %lld, not %lld.", name,
             static_cast<long long>(length), static_cast<long long>(XLENGTH(x)));
  }
  return INTEGER(x);
}

// Every entry of the integer vector `x` in lower..upper (no NA); raises
// otherwise, naming the first entry that is not (1-based).
inline void check_entries(SEXP x, const char* name, int lower, int upper) {
  const int* v = integers(x, name);
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    if (v[i] == NA_INTEGER || v[i] < lower || v[i] > upper) {
      Rf_error("`%s` must be in %d..%d, not %d at %lld.", name, lower, upper, v[i],
               static_cast<long long>(i) + 1);
    }
  }
}

// `a` and `b` (named `names`, "`a` and `b`") of one length; raises otherwise.
inline void check_same_length(SEXP a, SEXP b, const char* names) {
  if (XLENGTH(a) != XLENGTH(b)) Rf_error("%s must have the same length.", names);
}

// One integer of at least `least` (no NA); raises otherwise.
inline int one_integer(SEXP x, const char* name, int least) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER ||
      INTEGER(x)[0] < least) {
    Rf_error("`%s` must be one integer of at least %d.", name, least);
  }
  return INTEGER(x)[0];
}

// One integer from `lower` to `upper` (no NA); raises otherwise.
inline int one_integer_in(SEXP x, const char* name, int lower, int upper) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != 1 || INTEGER(x)[0] == NA_INTEGER ||
      INTEGER(x)[0] < lower || INTEGER(x)[0] > upper) {
    Rf_error("`%s` must be one integer from %d to %d.", name, lower, upper);
  }
  return INTEGER(x)[0];
}

// One double from `lower` to `upper` (no NA or NaN; `upper` may be
// infinite); raises otherwise.
inline double one_number(SEXP x, const char* name, double lower, double upper) {
  if (TYPEOF(x) != REALSXP || XLENGTH(x) != 1 || !(REAL(x)[0] >= lower) ||
      REAL(x)[0] > upper) {
    if (upper == R_PosInf) Rf_error("`%s` must be one number of at least %g.", name, lower);
    Rf_error("`%s` must be one number from %g to %g.", name, lower, upper);
  }
  return REAL(x)[0];
}

// `entries` zeroed entries of T (one at least) from R_alloc, which R
// reclaims however the call ends: a routine holding only these may raise.
template <class T>
T* scratch(std::size_t entries) {
  const std::size_t count = std::max<std::size_t>(entries, 1);
  void* block = R_alloc(count, sizeof(T));
  std::memset(block, 0, count * sizeof(T));
  return static_cast<T*>(block);
}

// Runs `kernel` (a callable without arguments), catching a failed
// allocation (std::bad_alloc, or std::length_error from a container asked
// for more than it can hold): 0 when it ran to its end, NA when it threw
// (an exception does not say how much was asked; R reports "Can't allocate
// memory ..."), by then unwound, so that its routine returns
// kernel_result(R_NilValue, that). The routines' one try/catch: every
// routine calls its kernel through it, and no C++ exception crosses into
// R's C frames. A kernel that reports what it asked for (an Outcome's
// bytes) does so on top of this. `kernel` must not raise R errors.
template <class Kernel>
double refused_bytes(Kernel&& kernel) {
  try {
    kernel();
  } catch (const std::bad_alloc&) {
    return NA_REAL;
  } catch (const std::length_error&) {
    return NA_REAL;
  }
  return 0.0;
}

// `last` (0-based, item i's last close successor) must be an integer
// vector of at most INT_MAX items with last[i] in i..n-1; raises otherwise.
inline void check_last(SEXP last) {
  if (TYPEOF(last) != INTSXP) Rf_error("%s", "`last` must be an integer vector.");
  const R_xlen_t items = XLENGTH(last);
  if (items > INT_MAX) Rf_error("%s", "`last` must have at most 2^31 - 1 items.");
  const int* l = INTEGER(last);
  for (R_xlen_t i = 0; i < items; ++i) {
    if (l[i] == NA_INTEGER || l[i] < i || l[i] >= items) {
      Rf_error("`last` must be in %d..%d at item %d, not %d.", static_cast<int>(i),
               static_cast<int>(items - 1), static_cast<int>(i), l[i]);
    }
  }
}

// A double vector of `count` figures named `fields`.
inline SEXP named_figures(const char* const* fields, const double* figures, int count) {
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) {
    SET_STRING_ELT(names, i, Rf_mkChar(fields[i]));
    REAL(out)[i] = figures[i];
  }
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(2);
  return out;
}

// A list of `count` elements named `names`, its elements NULL.
inline SEXP named_list(int count, const char* const* names) {
  SEXP out = PROTECT(Rf_allocVector(VECSXP, count));
  SEXP labels = PROTECT(Rf_allocVector(STRSXP, count));
  for (int i = 0; i < count; ++i) SET_STRING_ELT(labels, i, Rf_mkChar(names[i]));
  Rf_setAttrib(out, R_NamesSymbol, labels);
  UNPROTECT(2);
  return out;
}

// list(values = values, bytes = bytes, failed = failed): `values` NULL
// unless the kernel finished, `bytes` what an allocation that failed asked
// for (0 when none failed), `failed` what a layer that failed its check
// found (NULL when none did), for the R side's classed errors.
inline SEXP kernel_result(SEXP values, double bytes, SEXP failed = R_NilValue) {
  PROTECT(values);
  PROTECT(failed);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(names, 0, Rf_mkChar("values"));
  SET_STRING_ELT(names, 1, Rf_mkChar("bytes"));
  SET_STRING_ELT(names, 2, Rf_mkChar("failed"));
  SET_VECTOR_ELT(out, 0, values);
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(bytes));
  SET_VECTOR_ELT(out, 2, failed);
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(4);
  return out;
}

// kernel_result() of a kernel run through refused_bytes(): `values` when
// `refused` is 0, else NULL and `refused`; then drops the routine's
// `protected_count` protections (its own vectors, `values` among them).
inline SEXP finished(SEXP values, double refused, int protected_count) {
  SEXP out = kernel_result(refused == 0.0 ? values : R_NilValue, refused);
  UNPROTECT(protected_count);
  return out;
}

}  // namespace engine
}  // namespace quorvel
