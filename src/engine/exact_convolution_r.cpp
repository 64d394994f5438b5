// The group null's convolution as a .Call routine (kernel in
// exact_convolution.cpp): the checks of the pool of truncated
// distributions and of the sums' descriptions, and the result vector. The
// descriptions live in an R vector, so nothing of the routine's own is left
// to free when R raises; a failed allocation of the kernel comes back as
// kernel_result()'s bytes.
#define R_NO_REMAP
#include <Rinternals.h>

#include <cstddef>

#include "binding_checks.h"
#include "exact_convolution.h"
#include "exact_distribution.h"
#include "routines.h"

// Checks a pool of truncated distributions and the lists of parts that make up each sum, then has
// convolve_all() write every sum into one double vector. All index checks come before the first
// pointer is formed, since the later steps read `pool`, `start` and `part_index` unchecked. The
// parts' descriptions and the sums' offsets share one raw vector, which the kernel reads beside
// R's own arrays.
extern "C" SEXP exact_convolve(SEXP pool, SEXP part_offset, SEXP part_kept, SEXP start,
                               SEXP part_index, SEXP kept, SEXP scale) {
  const double tilt = quorvel::engine::one_number(scale, "scale", 0.0, quorvel::exact::kMaxScale);
  if (TYPEOF(pool) != REALSXP) Rf_error("%s", "`pool` must be a double vector.");
  quorvel::engine::integers(part_offset, "part_offset");
  quorvel::engine::integers(kept, "kept");
  const R_xlen_t parts = XLENGTH(part_offset);
  const R_xlen_t sums = XLENGTH(kept);
  quorvel::engine::integers(part_kept, "part_kept", parts);
  quorvel::engine::integers(start, "start", sums + 1);
  quorvel::engine::integers(part_index, "part_index");
  if (INTEGER(start)[0] != 0 || INTEGER(start)[sums] != XLENGTH(part_index)) {
    Rf_error("%s", "`start` must run from 0 to the length of `part_index`.");
  }
  // With both ends pinned above, a start that never falls keeps each sum's range inside
  // `part_index`. Equal neighbours pass: that sum lists no parts.
  for (R_xlen_t s = 0; s < sums; ++s) {
    if (INTEGER(start)[s + 1] < INTEGER(start)[s] || INTEGER(kept)[s] < 0) {
      Rf_error("`start` must rise and `kept` must be at least 0, not at sum %d.",
               static_cast<int>(s + 1));
    }
  }
  for (R_xlen_t i = 0; i < XLENGTH(part_index); ++i) {
    const int p = INTEGER(part_index)[i];
    if (p < 0 || p >= parts) Rf_error("`part_index` must name parts that exist, not %d.", p);
  }
  for (R_xlen_t p = 0; p < parts; ++p) {
    const int o = INTEGER(part_offset)[p];
    const int k = INTEGER(part_kept)[p];
    // A part takes kept + 1 figures, the last at o + k: offset 4 with 2 kept reads 4 to 6, so the
    // pool needs 7. The sum is widened first so that it can't overflow an int.
    if (o < 0 || k < 0 || static_cast<R_xlen_t>(o) + k >= XLENGTH(pool)) {
      Rf_error("part %d must lie inside `pool`.", static_cast<int>(p + 1));
    }
  }
  SEXP described = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(
      parts * static_cast<R_xlen_t>(sizeof(quorvel::exact::Truncated)) +
      (sums + 1) * static_cast<R_xlen_t>(sizeof(std::size_t)))));
  auto* truncated = reinterpret_cast<quorvel::exact::Truncated*>(RAW(described));
  for (R_xlen_t p = 0; p < parts; ++p) {
    // Points into `pool` without copying, so the pool must outlive the kernel's call.
    truncated[p] = {REAL(pool) + INTEGER(part_offset)[p], INTEGER(part_kept)[p]};
  }
  auto* offset = reinterpret_cast<std::size_t*>(RAW(described) +
                                                parts * sizeof(quorvel::exact::Truncated));
  offset[0] = 0;
  for (R_xlen_t s = 0; s < sums; ++s) {
    // Each sum also takes kept + 1 figures: kept of 2 and 0 give offsets 0, 3, 4, and the last is
    // the result's length.
    offset[s + 1] = offset[s] + static_cast<std::size_t>(INTEGER(kept)[s]) + 1;
  }
  SEXP values = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(offset[sums])));
  double bytes = 0.0;
  bool done = false;
  const double refused = quorvel::engine::refused_bytes([&] {
    done = quorvel::exact::convolve_all(truncated, INTEGER(start), INTEGER(part_index),
                                        static_cast<int>(sums), INTEGER(kept), offset,
                                        REAL(values), &bytes, tilt);
  });
  // A refused allocation takes precedence over the kernel's own byte count, which counts only when
  // it returned false.
  return quorvel::engine::finished(values, refused != 0.0 ? refused : done ? 0.0 : bytes, 2);
}
