// The lines and the nine columns of a GTF or GFF3 file held whole in
// memory, with no R in it: the text is split into lines as R's readLines()
// splits it (LF, CR LF and a lone CR each end a line; a last line may lack
// its end; a UTF-8 byte-order mark before the first is dropped), up to the
// first line that starts a FASTA section (`##FASTA` or `>`), and each line
// is a comment (`#` first, `###` among them), blank (spaces and tabs only),
// a feature line (nine tab-separated columns: a sequence name, a source, a
// feature type, whole-number start and end, then four more) or a fault.
//
// Lines are numbered from 0 here; R adds 1.
#ifndef QUORVEL_ENGINE_GFF_LINES_H
#define QUORVEL_ENGINE_GFF_LINES_H

#include <cstddef>
#include <string_view>

namespace quorvel {
namespace gff {

// Walks the lines of `text` in order. O(size) however the lines end: the
// next LF is found once and kept until a line passes it.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text);
  // The next line (without its end) in `line`, false after the last one
  // or at the first line of a FASTA section. `at` is its first byte's
  // offset in the text.
  bool next(std::string_view& line, std::size_t& at);

 private:
  std::string_view text_;
  std::size_t position_;
  std::size_t next_lf_;
};

// The line that starts at `at` (an offset LineSplitter gave), without its end.
std::string_view line_at(std::string_view text, std::size_t at);

// Why a line that is neither a comment nor blank is no feature line, in
// the order they are checked.
enum class ColumnFault : int {
  none = 0,
  columns = 1,  // not 9 tab-separated columns
  start = 2,    // column 4 is not a whole number
  end = 3,      // column 5 is not a whole number
  empty = 4     // column 1 or 3 is empty
};

// The fields of a line split at its tabs: the first nine in `field`, and
// how many there are in all.
struct Columns {
  std::string_view field[9];
  std::size_t count = 0;
};
Columns split_columns(std::string_view line);

// Whether `text` is one or more of the digits 0-9.
bool is_whole_number(std::string_view text);
// The number a whole-number text stands for, as R's as.numeric() reads it
// (digits gathered in a long double, then rounded once).
double whole_number(std::string_view text);

enum class LineKind : int { feature, comment, blank, fault };
// What a line is, and for a fault why (ColumnFault::none otherwise).
LineKind classify(std::string_view line, const Columns& columns, ColumnFault* fault);

// The number of lines before any FASTA section.
std::size_t count_lines(std::string_view text);
// The first of those lines that holds a NUL byte, which no text R holds
// can; LineScan::npos when none does.
std::size_t first_line_with_nul(std::string_view text);

// What scan_lines() found besides its per-line arrays.
struct LineScan {
  std::size_t lines = 0;
  int types = 0;                         // distinct feature types
  std::size_t first_feature = npos;      // the first feature line
  std::size_t first_fault = npos;        // the first fault line
  ColumnFault fault = ColumnFault::none;  // why it is one
  std::size_t fault_columns = 0;         // its number of fields
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// Every line's offset (`start`, as a double: R's index type) and kind
// (`type`: the feature type's number, 1 for the first type met, 2 for the
// next new one..., 0 for a comment, -1 for a blank line, -2 for a fault),
// both count_lines() long; `type_first[k - 1]` is the first line of type
// k, an array as long as the lines too. May throw std::bad_alloc (the
// types' index), leaving nothing held.
LineScan scan_lines(std::string_view text, double* start, int* type, std::size_t* type_first);

}  // namespace gff
}  // namespace quorvel

#endif
