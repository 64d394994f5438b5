// The GTF and GFF3 reader's .Call routines (kernels in gff_lines.cpp,
// gff_attributes.cpp and gff_collapse.cpp): a file's bytes, read by R in
// one piece, split into lines and classified; the chosen lines' columns
// and attribute values; the collapse by gene_id. The R side
// (R/population-gff.R) passes only what its own steps made, so a check that
// fails here is a fault of the package. Text goes back to R as UTF-8, as
// readLines(encoding = "UTF-8") marks it. R's errors are raised only
// where no C++ object is alive: the kernels' own scratch is gone when they
// return, and the results are in R's memory or R_alloc()'s.
#define R_NO_REMAP
#include <Rinternals.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "binding_checks.h"
#include "gff_attributes.h"
#include "gff_collapse.h"
#include "gff_lines.h"
#include "routines.h"

namespace {

namespace gff = quorvel::gff;
using quorvel::engine::kernel_result;
using quorvel::engine::named_list;
using quorvel::engine::refused_bytes;
using quorvel::engine::scratch;

std::string_view bytes_of(SEXP bytes) {
  if (TYPEOF(bytes) != RAWSXP) Rf_error("%s", "`bytes` must be a raw vector.");
  return std::string_view(reinterpret_cast<const char*>(RAW(bytes)),
                          static_cast<std::size_t>(XLENGTH(bytes)));
}

// Offsets of lines of `text`: a double vector of whole numbers in range.
const double* offsets_of(SEXP offsets, std::string_view text) {
  if (TYPEOF(offsets) != REALSXP) Rf_error("%s", "`starts` must be a double vector.");
  const double* at = REAL(offsets);
  for (R_xlen_t i = 0; i < XLENGTH(offsets); ++i) {
    if (!(at[i] >= 0) || at[i] >= static_cast<double>(text.size()) ||
        at[i] != static_cast<double>(static_cast<std::size_t>(at[i]))) {
      Rf_error("`starts` must be offsets of lines of `bytes`, not %g at %lld.", at[i],
               static_cast<long long>(i) + 1);
    }
  }
  return at;
}

gff::Format format_of(SEXP format) {
  return quorvel::engine::one_integer_in(format, "format", 0, 1) == 0 ? gff::Format::gtf
                                                                       : gff::Format::gff3;
}

SEXP text_of(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    Rf_error("%s", "Can't make a string of more than 2^31 - 1 bytes of a line.");
  }
  return Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
}

SEXP string_of(std::string_view text) { return Rf_ScalarString(text_of(text)); }

// The first `length` entries of a vector made longer than needed.
SEXP shortened(SEXP x, std::size_t length) {
  return static_cast<R_xlen_t>(length) == XLENGTH(x)
             ? x
             : Rf_xlengthgets(x, static_cast<R_xlen_t>(length));
}

SEXP out_of_memory(int protected_count) {
  UNPROTECT(protected_count);
  return kernel_result(R_NilValue, NA_REAL);
}

SEXP finished(SEXP values, int protected_count) {
  SEXP out = kernel_result(values, 0.0);
  UNPROTECT(protected_count);
  return out;
}

}  // namespace

// list(nul, start, type, types, comments, first_attributes, fault,
// fault_text): the first line that holds a NUL (NULL when none; when one
// does, nothing else is read),
// each line's offset and kind (gff_lines.h's scan_lines(): a feature
// type's number, 0 comment, -1 blank, -2 fault), the feature types, the
// comment lines' text, the first feature line's ninth column (NA when
// there is none), and for the first fault line c(line, why, fields) (line
// 1-based, why ColumnFault's number) and its text, NULL when none.
extern "C" SEXP gff_scan_lines(SEXP bytes) {
  const std::string_view text = bytes_of(bytes);
  const char* names[] = {"nul",      "start",            "type",  "types",
                         "comments", "first_attributes", "fault", "fault_text"};
  const std::size_t nul = gff::first_line_with_nul(text);
  if (nul != gff::LineScan::npos) {
    SEXP out = PROTECT(named_list(8, names));
    SET_VECTOR_ELT(out, 0, Rf_ScalarReal(static_cast<double>(nul) + 1));
    return finished(out, 1);
  }
  const std::size_t lines = gff::count_lines(text);
  SEXP start = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(lines)));
  SEXP type = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(lines)));
  std::size_t* type_first = scratch<std::size_t>(lines);
  gff::LineScan scan;
  const bool allocated = refused_bytes(
      [&] { scan = gff::scan_lines(text, REAL(start), INTEGER(type), type_first); }) == 0.0;
  if (!allocated) return out_of_memory(2);
  const double* at = REAL(start);
  const int* kind = INTEGER(type);

  SEXP types = PROTECT(Rf_allocVector(STRSXP, scan.types));
  for (int k = 0; k < scan.types; ++k) {
    const std::string_view line = gff::line_at(text, static_cast<std::size_t>(at[type_first[k]]));
    SET_STRING_ELT(types, k, text_of(gff::split_columns(line).field[2]));
  }
  R_xlen_t comment_count = 0;
  for (std::size_t i = 0; i < lines; ++i) comment_count += kind[i] == 0;
  SEXP comments = PROTECT(Rf_allocVector(STRSXP, comment_count));
  for (std::size_t i = 0, c = 0; i < lines; ++i) {
    if (kind[i] != 0) continue;
    SET_STRING_ELT(comments, static_cast<R_xlen_t>(c++),
                   text_of(gff::line_at(text, static_cast<std::size_t>(at[i]))));
  }
  SEXP first_attributes = PROTECT(Rf_ScalarString(NA_STRING));
  if (scan.first_feature != gff::LineScan::npos) {
    const std::string_view line =
        gff::line_at(text, static_cast<std::size_t>(at[scan.first_feature]));
    SET_STRING_ELT(first_attributes, 0, text_of(gff::split_columns(line).field[8]));
  }
  SEXP fault = R_NilValue, fault_text = R_NilValue;
  if (scan.first_fault != gff::LineScan::npos) {
    fault = Rf_allocVector(INTSXP, 3);
    PROTECT(fault);
    INTEGER(fault)[0] = static_cast<int>(scan.first_fault) + 1;
    INTEGER(fault)[1] = static_cast<int>(scan.fault);
    INTEGER(fault)[2] = static_cast<int>(std::min<std::size_t>(scan.fault_columns, INT_MAX));
    fault_text = string_of(gff::line_at(text, static_cast<std::size_t>(at[scan.first_fault])));
    PROTECT(fault_text);
  } else {
    PROTECT(fault);
    PROTECT(fault_text);
  }
  SEXP out = PROTECT(named_list(8, names));
  SET_VECTOR_ELT(out, 1, start);
  SET_VECTOR_ELT(out, 2, type);
  SET_VECTOR_ELT(out, 3, types);
  SET_VECTOR_ELT(out, 4, comments);
  SET_VECTOR_ELT(out, 5, first_attributes);
  SET_VECTOR_ELT(out, 6, fault);
  SET_VECTOR_ELT(out, 7, fault_text);
  return finished(out, 8);
}

// list(seqid, start, end, values, entrez, fault) of the feature lines
// that start at `starts`: column 1 (percent-decoded in a GFF3), columns 4
// and 5 as numbers, for each group of tags in `groups` (a list of
// character vectors, tags in order of preference) the line's value of the
// first of them it has, the Entrez Gene id of its Dbxref or db_xref (NA
// where none), and for the first line whose attributes don't parse
// list(row (1-based, in `starts`), column, text) (gff_attributes.h's
// AttributeFault), NULL when all parse. `format` is 0 for GTF, 1 for GFF3.
extern "C" SEXP gff_read_rows(SEXP bytes, SEXP starts, SEXP format, SEXP groups) {
  const std::string_view text = bytes_of(bytes);
  const double* at = offsets_of(starts, text);
  const gff::Format form = format_of(format);
  if (TYPEOF(groups) != VECSXP || XLENGTH(groups) > 64) {
    Rf_error("%s", "`groups` must be a list of at most 64 character vectors.");
  }
  const int group_count = static_cast<int>(XLENGTH(groups));
  std::size_t wanted_count = 0;
  for (int g = 0; g < group_count; ++g) {
    SEXP tags = VECTOR_ELT(groups, g);
    if (TYPEOF(tags) != STRSXP) Rf_error("`groups` must hold character vectors, not at %d.", g + 1);
    wanted_count += static_cast<std::size_t>(XLENGTH(tags));
  }
  gff::WantedTag* wanted = scratch<gff::WantedTag>(wanted_count);
  for (int g = 0, w = 0; g < group_count; ++g) {
    SEXP tags = VECTOR_ELT(groups, g);
    for (R_xlen_t r = 0; r < XLENGTH(tags); ++r, ++w) {
      SEXP tag = STRING_ELT(tags, r);
      wanted[w] = gff::WantedTag{std::string_view(CHAR(tag), static_cast<std::size_t>(LENGTH(tag))),
                                 g, static_cast<int>(r)};
    }
  }
  const R_xlen_t rows = XLENGTH(starts);
  std::size_t longest = 0;
  for (R_xlen_t i = 0; i < rows; ++i) {
    longest = std::max(longest, gff::line_at(text, static_cast<std::size_t>(at[i])).size());
  }
  // The groups' slots, the Entrez id's, the decoded tag's and the seqid's.
  const std::size_t slot = longest + 1;
  char* slots = scratch<char>(slot * static_cast<std::size_t>(group_count + 3));
  std::size_t* size = scratch<std::size_t>(static_cast<std::size_t>(group_count) + 1);
  int* rank = scratch<int>(static_cast<std::size_t>(group_count) + 1);
  const gff::LineValues values{slots, slot, size, rank,
                               slots + slot * static_cast<std::size_t>(group_count + 1)};
  char* seqid_slot = slots + slot * static_cast<std::size_t>(group_count + 2);

  SEXP seqid = PROTECT(Rf_allocVector(STRSXP, rows));
  SEXP start = PROTECT(Rf_allocVector(REALSXP, rows));
  SEXP end = PROTECT(Rf_allocVector(REALSXP, rows));
  SEXP entrez = PROTECT(Rf_allocVector(STRSXP, rows));
  SEXP found = PROTECT(Rf_allocVector(VECSXP, group_count));
  for (int g = 0; g < group_count; ++g) {
    SET_VECTOR_ELT(found, g, Rf_allocVector(STRSXP, rows));
  }
  SEXP fault = R_NilValue;
  for (R_xlen_t i = 0; i < rows; ++i) {
    const gff::Columns columns =
        gff::split_columns(gff::line_at(text, static_cast<std::size_t>(at[i])));
    if (columns.count != 9) {
      Rf_error("`starts` must be offsets of feature lines, not at %lld.",
               static_cast<long long>(i) + 1);
    }
    const gff::AttributeFault failed =
        gff::line_values(form, columns.field[8], wanted, wanted_count, group_count, values);
    if (failed.failed) {
      const char* names[] = {"row", "column", "text"};
      fault = PROTECT(named_list(3, names));
      SET_VECTOR_ELT(fault, 0, Rf_ScalarInteger(static_cast<int>(i) + 1));
      SET_VECTOR_ELT(fault, 1, string_of(columns.field[8]));
      SET_VECTOR_ELT(fault, 2, string_of(failed.text));
      UNPROTECT(1);
      break;
    }
    std::string_view name = columns.field[0];
    if (form == gff::Format::gff3) {
      name = std::string_view(seqid_slot, gff::percent_decode(name, seqid_slot));
    }
    SET_STRING_ELT(seqid, i, text_of(name));
    REAL(start)[i] = gff::whole_number(columns.field[3]);
    REAL(end)[i] = gff::whole_number(columns.field[4]);
    for (int g = 0; g < group_count; ++g) {
      SET_STRING_ELT(VECTOR_ELT(found, g), i,
                     rank[g] < 0 ? NA_STRING
                                 : text_of(std::string_view(slots + slot * static_cast<std::size_t>(g),
                                                            size[g])));
    }
    SET_STRING_ELT(entrez, i,
                   rank[group_count] < 0
                       ? NA_STRING
                       : text_of(std::string_view(
                             slots + slot * static_cast<std::size_t>(group_count),
                             size[group_count])));
  }
  PROTECT(fault);
  const char* names[] = {"seqid", "start", "end", "values", "entrez", "fault"};
  SEXP out = PROTECT(named_list(6, names));
  SET_VECTOR_ELT(out, 0, seqid);
  SET_VECTOR_ELT(out, 1, start);
  SET_VECTOR_ELT(out, 2, end);
  SET_VECTOR_ELT(out, 3, found);
  SET_VECTOR_ELT(out, 4, entrez);
  SET_VECTOR_ELT(out, 5, fault);
  return finished(out, 7);
}

// list(kept, first, id, start, end, apart) of the feature lines that
// start at `starts`, collapsed by gene_id (gff_collapse.h): how many have
// one, each gene's first line (1-based, in `starts`), its id, smallest
// start and largest end, and for the first line on another sequence than
// its gene's first list(row, id, sequence, other), NULL when none.
extern "C" SEXP gff_collapse_genes(SEXP bytes, SEXP starts, SEXP format) {
  const std::string_view text = bytes_of(bytes);
  const double* at = offsets_of(starts, text);
  const gff::Format form = format_of(format);
  const std::size_t rows = static_cast<std::size_t>(XLENGTH(starts));
  if (rows > static_cast<std::size_t>(INT_MAX)) {
    Rf_error("%s", "`starts` must have at most 2^31 - 1 lines.");
  }
  std::size_t* first = scratch<std::size_t>(rows);
  SEXP start = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows)));
  SEXP end = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(rows)));
  gff::Collapse collapse;
  const bool allocated = refused_bytes([&] {
    collapse = gff::collapse_by_gene(text, form, at, rows, first, REAL(start), REAL(end));
  }) == 0.0;
  if (!allocated) return out_of_memory(2);
  const auto id_at = [&](std::size_t row) {
    std::string_view id;
    const gff::Columns columns = gff::split_columns(gff::line_at(text, static_cast<std::size_t>(at[row])));
    gff::gene_id(form, columns.field[8], &id);
    return std::pair<std::string_view, std::string_view>(id, columns.field[0]);
  };
  SEXP first_row = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(collapse.genes)));
  SEXP id = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(collapse.genes)));
  for (std::size_t g = 0; g < collapse.genes; ++g) {
    INTEGER(first_row)[g] = static_cast<int>(first[g]) + 1;
    SET_STRING_ELT(id, static_cast<R_xlen_t>(g), text_of(id_at(first[g]).first));
  }
  SEXP apart = R_NilValue;
  if (collapse.apart != gff::Collapse::npos) {
    const char* names[] = {"row", "id", "sequence", "other"};
    apart = PROTECT(named_list(4, names));
    SET_VECTOR_ELT(apart, 0, Rf_ScalarInteger(static_cast<int>(collapse.apart) + 1));
    SET_VECTOR_ELT(apart, 1, string_of(id_at(collapse.apart).first));
    SET_VECTOR_ELT(apart, 2, string_of(id_at(first[collapse.apart_gene]).second));
    SET_VECTOR_ELT(apart, 3, string_of(id_at(collapse.apart).second));
    UNPROTECT(1);
  }
  PROTECT(apart);
  const char* names[] = {"kept", "first", "id", "start", "end", "apart"};
  SEXP out = PROTECT(named_list(6, names));
  SET_VECTOR_ELT(out, 0, Rf_ScalarInteger(static_cast<int>(collapse.kept)));
  SET_VECTOR_ELT(out, 1, first_row);
  SET_VECTOR_ELT(out, 2, id);
  SET_VECTOR_ELT(out, 3, shortened(start, collapse.genes));
  SET_VECTOR_ELT(out, 4, shortened(end, collapse.genes));
  SET_VECTOR_ELT(out, 5, apart);
  return finished(out, 6);
}

// `x` (a character vector, no NA) with GFF3's %XX escapes decoded, for the
// names a GFF3's `##sequence-region` lines give.
extern "C" SEXP gff_percent_decode(SEXP x) {
  if (TYPEOF(x) != STRSXP) Rf_error("%s", "`x` must be a character vector.");
  std::size_t longest = 0;
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    if (STRING_ELT(x, i) == NA_STRING) Rf_error("%s", "`x` must hold no NA.");
    longest = std::max(longest, static_cast<std::size_t>(LENGTH(STRING_ELT(x, i))));
  }
  char* decoded = scratch<char>(longest);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, XLENGTH(x)));
  for (R_xlen_t i = 0; i < XLENGTH(x); ++i) {
    SEXP text = STRING_ELT(x, i);
    const std::size_t size = gff::percent_decode(
        std::string_view(CHAR(text), static_cast<std::size_t>(LENGTH(text))), decoded);
    SET_STRING_ELT(out, i, text_of(std::string_view(decoded, size)));
  }
  UNPROTECT(1);
  return out;
}
