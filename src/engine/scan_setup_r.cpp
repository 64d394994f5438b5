// The scan set-up's .Call routines (kernels in scan_setup.cpp): argument
// checks, the result vectors, and R's lchoose() handed to the kernel. The
// R side (R/pair-scan-*.R) passes only what its own steps made, so a check
// that fails is a fault of the package, reported as such. R's errors are
// raised only where no C++ object is alive: the checks before a kernel
// runs. The routines whose kernels allocate run them through
// refused_bytes() and return kernel_result() (setup_call() in R/engine.R
// raises a refusal).
#define R_NO_REMAP
#include <Rinternals.h>

#include <climits>
#include <cstddef>
#include <unordered_map>

#include "binding_checks.h"
#include "routines.h"
#include "scan_setup.h"

// Last: its names (lchoose for Rf_lchoose, and the like) are macros.
#include <Rmath.h>

namespace {

namespace setup = quorvel::setup;
using quorvel::engine::check_entries;
using quorvel::engine::check_same_length;
using quorvel::engine::finished;
using quorvel::engine::integers;
using quorvel::engine::named_list;
using quorvel::engine::refused_bytes;

double log_choose(double n, double k) { return lchoose(n, k); }

// The first `length` entries of an integer vector made longer than needed.
SEXP shortened(SEXP x, std::size_t length) {
  return static_cast<R_xlen_t>(length) == XLENGTH(x)
             ? x
             : Rf_xlengthgets(x, static_cast<R_xlen_t>(length));
}

}  // namespace

// list(first, set): the first row of each distinct label (1-based, in
// order of appearance) and each row's number among them, as unique() and
// match() give them, for a long table's set column. Labels are R's cached
// strings, so one text in one encoding is one pointer: rows are compared
// by pointer (the row before first, as tables keep a set's rows together,
// then a hash of the pointers seen). NULL when the distinct labels are not
// all in one declared encoding, where one text could have two pointers and
// only R's own comparison can tell.
extern "C" SEXP setup_number_labels(SEXP labels) {
  if (TYPEOF(labels) != STRSXP) Rf_error("%s", "`labels` must be a character vector.");
  const R_xlen_t rows = XLENGTH(labels);
  if (rows > INT_MAX) Rf_error("%s", "`labels` must have at most INT_MAX rows.");
  SEXP set = PROTECT(Rf_allocVector(INTSXP, rows));
  SEXP first = PROTECT(Rf_allocVector(INTSXP, rows));
  int* number = INTEGER(set);
  int* firsts = INTEGER(first);
  int count = 0;
  bool one_encoding = true;
  const double refused = refused_bytes([&] {
    std::unordered_map<SEXP, int> seen;
    SEXP previous = nullptr;
    int previous_number = 0;
    cetype_t encoding = CE_NATIVE;
    for (R_xlen_t i = 0; i < rows && one_encoding; ++i) {
      SEXP label = STRING_ELT(labels, i);
      if (label != previous) {
        auto found = seen.find(label);
        if (found == seen.end()) {
          const cetype_t here = Rf_getCharCE(label);
          if (count == 0) encoding = here;
          one_encoding = here == encoding;
          firsts[count++] = static_cast<int>(i) + 1;
          found = seen.emplace(label, count).first;
        }
        previous = label;
        previous_number = found->second;
      }
      number[i] = previous_number;
    }
  });
  // NULL values and no bytes refused: not one encoding.
  if (refused != 0.0 || !one_encoding) return finished(R_NilValue, refused, 2);
  const char* names[] = {"first", "set"};
  SEXP out = PROTECT(named_list(2, names));
  SET_VECTOR_ELT(out, 0, shortened(first, static_cast<std::size_t>(count)));
  SET_VECTOR_ELT(out, 1, set);
  return finished(out, 0.0, 3);
}

// list(set, position, repeats): members sorted by set and position, the
// sets of the repeats dropped.
extern "C" SEXP setup_sort_members(SEXP set, SEXP position, SEXP sets) {
  integers(set, "set");
  integers(position, "position");
  check_same_length(set, position, "`set` and `position`");
  const int count = quorvel::engine::one_integer(sets, "sets", 0);
  check_entries(set, "set", 1, count);
  check_entries(position, "position", INT_MIN + 1, INT_MAX);
  const std::size_t members = static_cast<std::size_t>(XLENGTH(set));
  SEXP out_set = PROTECT(Rf_allocVector(INTSXP, XLENGTH(set)));
  SEXP out_position = PROTECT(Rf_allocVector(INTSXP, XLENGTH(set)));
  SEXP out_repeats = PROTECT(Rf_allocVector(INTSXP, XLENGTH(set)));
  std::size_t kept = 0, repeats = 0;
  const double refused = refused_bytes([&] {
    kept = setup::sort_members(members, INTEGER(set), INTEGER(position), count,
                               INTEGER(out_set), INTEGER(out_position), INTEGER(out_repeats),
                               &repeats);
  });
  if (refused != 0.0) return finished(R_NilValue, refused, 3);
  const char* names[] = {"set", "position", "repeats"};
  SEXP out = PROTECT(named_list(3, names));
  SET_VECTOR_ELT(out, 0, shortened(out_set, kept));
  SET_VECTOR_ELT(out, 1, shortened(out_position, kept));
  SET_VECTOR_ELT(out, 2, shortened(out_repeats, repeats));
  return finished(out, 0.0, 4);
}

// list(set, position): the members of the tested sets, renumbered.
extern "C" SEXP setup_tested_members(SEXP set, SEXP position, SEXP tested) {
  integers(set, "set");
  integers(position, "position");
  integers(tested, "tested");
  check_same_length(set, position, "`set` and `position`");
  check_entries(set, "set", 1, INT_MAX - 1);
  const std::size_t members = static_cast<std::size_t>(XLENGTH(set));
  SEXP out_set = PROTECT(Rf_allocVector(INTSXP, XLENGTH(set)));
  SEXP out_position = PROTECT(Rf_allocVector(INTSXP, XLENGTH(set)));
  std::size_t kept = 0;
  const double refused = refused_bytes([&] {
    kept = setup::tested_members(members, INTEGER(set), INTEGER(position),
                                 static_cast<std::size_t>(XLENGTH(tested)), INTEGER(tested),
                                 INTEGER(out_set), INTEGER(out_position));
  });
  if (refused != 0.0) return finished(R_NilValue, refused, 2);
  const char* names[] = {"set", "position"};
  SEXP out = PROTECT(named_list(2, names));
  SET_VECTOR_ELT(out, 0, shortened(out_set, kept));
  SET_VECTOR_ELT(out, 1, shortened(out_position, kept));
  return finished(out, 0.0, 3);
}

// list(observed, close): each set's close pairs, and the close flag of
// each neighbouring pair of members. `start` and `end` are doubles.
extern "C" SEXP setup_close_pairs(SEXP set, SEXP position, SEXP group, SEXP start, SEXP end,
                                  SEXP gap_limit, SEXP sets) {
  integers(set, "set");
  integers(position, "position");
  integers(group, "group");
  check_same_length(set, position, "`set` and `position`");
  if (TYPEOF(start) != REALSXP || TYPEOF(end) != REALSXP || XLENGTH(start) != XLENGTH(group) ||
      XLENGTH(end) != XLENGTH(group)) {
    Rf_error("%s", "`start` and `end` must be double vectors as long as `group`.");
  }
  if (TYPEOF(gap_limit) != REALSXP || XLENGTH(gap_limit) != 1) {
    Rf_error("%s", "`gap_limit` must be one double.");
  }
  const int count = quorvel::engine::one_integer(sets, "sets", 0);
  if (XLENGTH(group) > INT_MAX) Rf_error("%s", "`group` must have at most INT_MAX items.");
  check_entries(position, "position", 1, static_cast<int>(XLENGTH(group)));
  const std::size_t members = static_cast<std::size_t>(XLENGTH(set));
  const R_xlen_t pairs = members < 2 ? 0 : static_cast<R_xlen_t>(members) - 1;
  SEXP observed = PROTECT(Rf_allocVector(INTSXP, count));
  SEXP close = PROTECT(Rf_allocVector(LGLSXP, pairs));
  const setup::Items items{INTEGER(group), REAL(start), REAL(end)};
  setup::close_pairs(members, INTEGER(set), INTEGER(position), items, REAL(gap_limit)[0], count,
                     LOGICAL(close), INTEGER(observed));
  const char* names[] = {"observed", "close"};
  SEXP out = PROTECT(named_list(2, names));
  SET_VECTOR_ELT(out, 0, observed);
  SET_VECTOR_ELT(out, 1, close);
  UNPROTECT(3);
  return out;
}

// list(set, group, size, index): the runs of two members or more on a
// group, with their numbers among all runs.
extern "C" SEXP setup_set_runs(SEXP set, SEXP position, SEXP group) {
  integers(set, "set");
  integers(position, "position");
  integers(group, "group");
  check_same_length(set, position, "`set` and `position`");
  if (XLENGTH(group) > INT_MAX) Rf_error("%s", "`group` must have at most INT_MAX items.");
  check_entries(position, "position", 1, static_cast<int>(XLENGTH(group)));
  const std::size_t members = static_cast<std::size_t>(XLENGTH(set));
  const R_xlen_t most = static_cast<R_xlen_t>(members / 2);
  SEXP columns[4];
  for (int i = 0; i < 4; ++i) columns[i] = PROTECT(Rf_allocVector(INTSXP, most));
  const std::size_t runs =
      setup::set_runs(members, INTEGER(set), INTEGER(position), INTEGER(group),
                      INTEGER(columns[0]), INTEGER(columns[1]), INTEGER(columns[2]),
                      INTEGER(columns[3]));
  const char* names[] = {"set", "group", "size", "index"};
  SEXP out = PROTECT(named_list(4, names));
  for (int i = 0; i < 4; ++i) SET_VECTOR_ELT(out, i, shortened(columns[i], runs));
  UNPROTECT(5);
  return out;
}

// list(of_set, first, from_first): the profile of each set, the first set
// of each profile, and the runs (1-based) of those first sets.
extern "C" SEXP setup_share_profiles(SEXP run_set, SEXP run_group, SEXP run_size, SEXP sets) {
  integers(run_set, "run_set");
  integers(run_group, "run_group");
  integers(run_size, "run_size");
  check_same_length(run_set, run_group, "`run_set` and `run_group`");
  check_same_length(run_set, run_size, "`run_set` and `run_size`");
  const int count = quorvel::engine::one_integer(sets, "sets", 0);
  check_entries(run_set, "run_set", 1, count);
  const std::size_t runs = static_cast<std::size_t>(XLENGTH(run_set));
  SEXP of_set = PROTECT(Rf_allocVector(INTSXP, count));
  SEXP first = PROTECT(Rf_allocVector(INTSXP, count));
  SEXP from_first = PROTECT(Rf_allocVector(INTSXP, XLENGTH(run_set)));
  std::size_t profiles = 0, from_first_count = 0;
  const double refused = refused_bytes([&] {
    profiles = setup::share_profiles(runs, INTEGER(run_set), INTEGER(run_group),
                                     INTEGER(run_size), count, INTEGER(of_set), INTEGER(first),
                                     INTEGER(from_first), &from_first_count);
  });
  if (refused != 0.0) return finished(R_NilValue, refused, 3);
  const char* names[] = {"of_set", "first", "from_first"};
  SEXP out = PROTECT(named_list(3, names));
  SET_VECTOR_ELT(out, 0, of_set);
  SET_VECTOR_ELT(out, 1, shortened(first, profiles));
  SET_VECTOR_ELT(out, 2, shortened(from_first, from_first_count));
  return finished(out, 0.0, 4);
}

// The expected count of a k-subset of `n` items with `reach`, for each k
// of `sizes`.
extern "C" SEXP setup_expected_by_size(SEXP n, SEXP reach, SEXP sizes) {
  const int items = quorvel::engine::one_integer(n, "n", 0);
  integers(reach, "reach");
  integers(sizes, "sizes");
  check_entries(reach, "reach", 0, items > 0 ? items - 1 : 0);
  check_entries(sizes, "sizes", 0, INT_MAX);
  if (XLENGTH(reach) == 0 && XLENGTH(sizes) > 0) Rf_error("%s", "`reach` must not be empty.");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(sizes)));
  const double refused = refused_bytes([&] {
    setup::expected_counts(items, INTEGER(reach), static_cast<std::size_t>(XLENGTH(reach)),
                           INTEGER(sizes), static_cast<std::size_t>(XLENGTH(sizes)), log_choose,
                           REAL(out));
  });
  return finished(out, refused, 1);
}

// The group null's expected count of each of `sets` sets from its runs.
extern "C" SEXP setup_expected_by_runs(SEXP run_set, SEXP run_group, SEXP run_size,
                                       SEXP group_first, SEXP group_size, SEXP reach,
                                       SEXP sets) {
  integers(run_set, "run_set");
  integers(run_group, "run_group");
  integers(run_size, "run_size");
  integers(group_first, "group_first");
  integers(group_size, "group_size");
  integers(reach, "reach");
  check_same_length(run_set, run_group, "`run_set` and `run_group`");
  check_same_length(run_set, run_size, "`run_set` and `run_size`");
  check_same_length(group_first, group_size, "`group_first` and `group_size`");
  const int count = quorvel::engine::one_integer(sets, "sets", 0);
  if (XLENGTH(reach) > INT_MAX || XLENGTH(group_first) > INT_MAX) {
    Rf_error("%s", "`reach` and `group_first` must have at most INT_MAX entries.");
  }
  const int items = static_cast<int>(XLENGTH(reach));
  const int groups = static_cast<int>(XLENGTH(group_first));
  check_entries(run_set, "run_set", 1, count);
  check_entries(run_group, "run_group", 1, groups);
  check_entries(run_size, "run_size", 0, INT_MAX);
  const int* first = INTEGER(group_first);
  const int* size = INTEGER(group_size);
  for (int g = 0; g < groups; ++g) {
    if (first[g] == NA_INTEGER || size[g] == NA_INTEGER || first[g] < 1 || size[g] < 0 ||
        static_cast<long long>(first[g]) - 1 + size[g] > items) {
      Rf_error("group %d must lie within the %d items.", g + 1, items);
    }
  }
  const int* r = INTEGER(reach);
  for (int g = 0; g < groups; ++g) {
    for (int i = first[g] - 1; i < first[g] - 1 + size[g]; ++i) {
      if (r[i] == NA_INTEGER || r[i] < 0 || r[i] >= first[g] + size[g] - 1 - i) {
        Rf_error("`reach` must stay within its group, not %d at %d.", r[i], i + 1);
      }
    }
  }
  SEXP out = PROTECT(Rf_allocVector(REALSXP, count));
  const double refused = refused_bytes([&] {
    setup::expected_by_runs(static_cast<std::size_t>(XLENGTH(run_set)), INTEGER(run_set),
                            INTEGER(run_group), INTEGER(run_size), first, size, r, log_choose,
                            count, REAL(out));
  });
  return finished(out, refused, 1);
}
