// What the engine's R-facing files share: the check of a population's last
// close successors and the list a kernel's result goes back to R in. Both
// run where no C++ object is alive (R's errors jump past destructors).
#pragma once

#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>

namespace quorvel {
namespace engine {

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

}  // namespace engine
}  // namespace quorvel
