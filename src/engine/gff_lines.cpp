// Lines and columns of a GTF or GFF3 text (see gff_lines.h).
#include "gff_lines.h"

#include <cstring>
#include <unordered_map>

namespace quorvel {
namespace gff {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

std::size_t byte_order_mark(std::string_view text) {
  return starts_with(text, "\xEF\xBB\xBF") ? 3 : 0;
}

}  // namespace

// Starting past the mark, instead of cutting it off, keeps every offset relative to the whole
// text, as line_at() needs: with a mark, the first line is at 3.
LineSplitter::LineSplitter(std::string_view text)
    : text_(text), position_(byte_order_mark(text)), next_lf_(0) {}

bool LineSplitter::next(std::string_view& line, std::size_t& at) {
  const std::size_t size = text_.size();
  if (position_ >= size) return false;
  const char* base = text_.data();
  // In "a\rb\rc\n" the LF at 5 is found for the first line and serves all three. 0 also stands for
  // not searched yet.
  if (next_lf_ < position_ || next_lf_ == 0) {
    const void* lf = std::memchr(base + position_, '\n', size - position_);
    next_lf_ = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size;
  }
  std::size_t end = next_lf_;
  std::size_t following = next_lf_ < size ? next_lf_ + 1 : size;
  // Looking no further than the LF keeps a file without any CR from being searched to its end for
  // each line.
  const void* cr = std::memchr(base + position_, '\r', end - position_);
  if (cr) {
    end = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
    // CR LF counts as one end: in "a\r\nb" the CR is at 1 and the next line starts at 3. Stepping
    // over the CR alone would add an empty line.
    following = end + 1 < size && base[end + 1] == '\n' ? end + 2 : end + 1;
  }
  line = text_.substr(position_, end - position_);
  if (starts_with(line, "##FASTA") || starts_with(line, ">")) {
    // Moving to the end makes later calls return false too, so the sequence text is never read as
    // lines.
    position_ = size;
    return false;
  }
  at = position_;
  position_ = following;
  return true;
}

std::string_view line_at(std::string_view text, std::size_t at) {
  // `at` must not exceed the text's size, or substr() throws.
  std::string_view rest = text.substr(at);
  const std::size_t end = rest.find_first_of("\r\n");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

Columns split_columns(std::string_view line) {
  Columns columns;
  std::size_t from = 0;
  while (true) {
    const std::size_t tab = line.find('\t', from);
    const std::size_t stop = tab == std::string_view::npos ? line.size() : tab;
    // Fields past the ninth are counted but not stored, so a count of 9 means exactly nine. An
    // empty line has one empty field, and a tab at the end adds an empty last one.
    if (columns.count < 9) columns.field[columns.count] = line.substr(from, stop - from);
    ++columns.count;
    if (tab == std::string_view::npos) break;
    from = tab + 1;
  }
  return columns;
}

bool is_whole_number(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Digits are taken on trust, so call is_whole_number() first; an empty text would give 0.
double whole_number(std::string_view text) {
  long double value = 0;
  for (const char c : text) value = 10 * value + (c - '0');
  return static_cast<double>(value);
}

LineKind classify(std::string_view line, const Columns& columns, ColumnFault* fault) {
  *fault = ColumnFault::none;
  if (starts_with(line, "#")) return LineKind::comment;
  ColumnFault why = ColumnFault::none;
  // The first check that fails names the fault, so a line with too few columns is reported for its
  // count and not for a missing start.
  if (columns.count != 9) {
    why = ColumnFault::columns;
  } else if (!is_whole_number(columns.field[3])) {
    why = ColumnFault::start;
  } else if (!is_whole_number(columns.field[4])) {
    why = ColumnFault::end;
  } else if (columns.field[0].empty() || columns.field[2].empty()) {
    why = ColumnFault::empty;
  }
  if (why == ColumnFault::none) return LineKind::feature;
  // Looked at only once a check has failed, which spares feature lines the search. No blank line
  // is missed: even with nine fields, its start holds no digits.
  if (line.find_first_not_of(" \t") == std::string_view::npos) return LineKind::blank;
  *fault = why;
  return LineKind::fault;
}

std::size_t count_lines(std::string_view text) {
  LineSplitter lines(text);
  std::string_view line;
  std::size_t at = 0, count = 0;
  while (lines.next(line, at)) ++count;
  return count;
}

std::size_t first_line_with_nul(std::string_view text) {
  // One search of the whole text settles the usual case; the walk runs only to number the line. A
  // NUL inside a FASTA section still gives npos, as the walk stops before it.
  if (std::memchr(text.data(), '\0', text.size()) == nullptr) return LineScan::npos;
  LineSplitter lines(text);
  std::string_view line;
  std::size_t at = 0;
  for (std::size_t i = 0; lines.next(line, at); ++i) {
    if (line.find('\0') != std::string_view::npos) return i;
  }
  return LineScan::npos;
}

// Writes one entry per line with no bounds check. The arrays fit because count_lines() walks the
// same text with the same splitter.
LineScan scan_lines(std::string_view text, double* start, int* type, std::size_t* type_first) {
  LineScan scan;
  std::unordered_map<std::string_view, int> numbers;
  // Files keep a gene's rows together, so the type before usually repeats.
  std::string_view previous;
  int previous_number = 0;
  LineSplitter lines(text);
  std::string_view line;
  std::size_t at = 0;
  for (std::size_t i = 0; lines.next(line, at); ++i) {
    start[i] = static_cast<double>(at);
    ++scan.lines;
    if (starts_with(line, "#")) {
      type[i] = 0;
      continue;
    }
    const Columns columns = split_columns(line);
    ColumnFault fault = ColumnFault::none;
    const LineKind kind = classify(line, columns, &fault);
    if (kind == LineKind::blank) {
      type[i] = -1;
      continue;
    }
    if (kind == LineKind::fault) {
      type[i] = -2;
      // Later faults are still marked -2 in `type`, but only the first keeps its reason and field
      // count.
      if (scan.first_fault == LineScan::npos) {
        scan.first_fault = i;
        scan.fault = fault;
        scan.fault_columns = columns.count;
      }
      continue;
    }
    if (scan.first_feature == LineScan::npos) scan.first_feature = i;
    const std::string_view name = columns.field[2];
    // Type numbers start at 1, so 0 here means no feature line has been met yet.
    if (previous_number == 0 || name != previous) {
      auto found = numbers.find(name);
      if (found == numbers.end()) {
        // The index is used before the count grows, so type 1 goes to entry 0. Lines of gene,
        // exon, gene get types 1, 2, 1, with `type_first` 0, 1.
        type_first[scan.types] = i;
        found = numbers.emplace(name, ++scan.types).first;
      }
      previous = name;
      previous_number = found->second;
    }
    type[i] = previous_number;
  }
  return scan;
}

}  // namespace gff
}  // namespace quorvel
