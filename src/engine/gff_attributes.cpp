// GTF and GFF3 attribute columns (see gff_attributes.h).
#include "gff_attributes.h"

#include <cstring>

namespace quorvel {
namespace gff {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Returns -1 for a byte that is no hex digit, so a caller can tell it from the digit 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte a GTF key or bare value may hold.
bool is_word(char c) { return !is_blank(c) && c != '"' && c != ';'; }

// A view into the caller's text; an all-blank input gives an empty view, because both scans stop
// where they meet.
std::string_view trim(std::string_view text) {
  std::size_t from = 0, to = text.size();
  while (from < to && is_blank(text[from])) ++from;
  while (to > from && is_blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// How a raw value becomes the value: copied, unescaped or percent-decoded.
enum class Decoding { copy, unescape, percent };

// Returns the bytes written, which is at most raw.size() in each of the three cases. Nothing here
// checks the room at `out`, so the caller must provide that much.
std::size_t decode(Decoding decoding, std::string_view raw, char* out) {
  switch (decoding) {
    case Decoding::unescape:
      return unescape(raw, out);
    case Decoding::percent:
      return percent_decode(raw, out);
    case Decoding::copy:
      break;
  }
  // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!raw.empty()) std::memcpy(out, raw.data(), raw.size());
  return raw.size();
}

constexpr std::string_view entrez_prefix = "GeneID:";

// Offers one pair to the wanted tags and to the Entrez id.
void offer(std::string_view tag, std::string_view raw, Decoding decoding,
           const WantedTag* wanted, std::size_t count, int groups, const LineValues& values) {
  // The loop runs on after a match, as one tag may be wanted by several groups.
  for (std::size_t i = 0; i < count; ++i) {
    if (wanted[i].tag != tag) continue;
    const int g = wanted[i].group;
    // A lower rank wins whatever the order on the line: rank 0 replaces a held rank 1, not the
    // reverse. On equal ranks the first value met stays.
    if (values.rank[g] != -1 && values.rank[g] <= wanted[i].rank) continue;
    char* slot = values.slots + static_cast<std::size_t>(g) * values.slot_size;
    values.size[g] = decode(decoding, raw, slot);
    values.rank[g] = wanted[i].rank;
  }
  // Slot `groups`, one past the wanted groups, holds the Entrez id; the first reference with the
  // prefix fills it.
  if (values.rank[groups] == -1 && (tag == "Dbxref" || tag == "db_xref")) {
    char* slot = values.slots + static_cast<std::size_t>(groups) * values.slot_size;
    const std::size_t size = decode(decoding, raw, slot);
    // Tested after decoding, so an escaped colon still matches. On a mismatch the slot's bytes are
    // leftovers, but rank -1 and size 0 still mark it as unfilled.
    if (std::string_view(slot, size).substr(0, entrez_prefix.size()) == entrez_prefix) {
      const std::size_t rest = size - entrez_prefix.size();
      // Source and target overlap in the slot, hence memmove: "GeneID:7157" is 11 bytes, and the
      // last 4 move to the front.
      std::memmove(slot, slot + entrez_prefix.size(), rest);
      values.size[groups] = rest;
      values.rank[groups] = 0;
    }
  }
}

// Reads `key value;` pairs from left to right, offering each as soon as it is complete. A fault
// ends the scan, and what earlier pairs stored remains in `values`.
AttributeFault gtf_values(std::string_view column, const WantedTag* wanted, std::size_t count,
                          int groups, const LineValues& values) {
  // Without this cut, the blank after the last semicolon in `a 1; ` would start another pair and
  // fail for want of a key.
  std::size_t size = column.size();
  while (size > 0 && is_blank(column[size - 1])) --size;
  const std::string_view text = column.substr(0, size);
  std::size_t at = 0;
  while (at < size) {
    const std::size_t pair = at;
    // The fault shows the text from the start of the broken pair, its leading blanks skipped, to
    // the end of the column.
    const auto fail = [&] {
      std::size_t from = pair;
      while (from < size && is_blank(text[from])) ++from;
      return AttributeFault{true, text.substr(from)};
    };
    while (at < size && is_blank(text[at])) ++at;
    const std::size_t key = at;
    while (at < size && is_word(text[at])) ++at;
    if (at == key) return fail();
    const std::string_view tag = text.substr(key, at - key);
    const std::size_t gap = at;
    while (at < size && is_blank(text[at])) ++at;
    if (at == gap || at == size) return fail();
    std::string_view raw;
    Decoding decoding = Decoding::copy;
    if (text[at] == '"') {
      // A backslash takes the next byte with it, so an escaped quote does not close the value.
      // That step can land one past the end, which is why the test below is >= and not ==.
      const std::size_t inside = ++at;
      while (at < size && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      if (at >= size) return fail();
      raw = text.substr(inside, at - inside);
      decoding = Decoding::unescape;
      ++at;
    } else {
      const std::size_t word = at;
      while (at < size && is_word(text[at])) ++at;
      if (at == word) return fail();
      raw = text.substr(word, at - word);
    }
    while (at < size && is_blank(text[at])) ++at;
    if (at < size) {
      // Only a semicolon may follow a value: `a "b" c` is a fault, while the last pair may go
      // without one.
      if (text[at] != ';') return fail();
      ++at;
    }
    offer(tag, raw, decoding, wanted, count, groups, values);
  }
  return AttributeFault{};
}

AttributeFault gff3_values(std::string_view column, const WantedTag* wanted, std::size_t count,
                           int groups, const LineValues& values) {
  std::size_t from = 0;
  // `from` may equal the size (empty column, or a closing semicolon), which gives an empty part
  // that is skipped; after the last part it is size + 1 and the loop ends.
  while (from <= column.size()) {
    std::size_t stop = column.find(';', from);
    if (stop == std::string_view::npos) stop = column.size();
    const std::string_view part = trim(column.substr(from, stop - from));
    from = stop + 1;
    if (part.empty()) continue;
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos || equals == 0) return AttributeFault{true, part};
    // The decoded tag lives in the scratch buffer values.tag, so this view holds only until the
    // next part is decoded. Splitting at '=' comes first, so an escaped '=' stays inside the key.
    const std::string_view tag(values.tag, percent_decode(part.substr(0, equals), values.tag));
    const std::string_view value = part.substr(equals + 1);
    // The loop below makes no pass over an empty value, so it is offered here: `ID=` counts as a
    // value that is present and empty.
    if (value.empty()) {
      offer(tag, value, Decoding::percent, wanted, count, groups, values);
      continue;
    }
    // Several values; strsplit() drops a last empty one ("a," is "a").
    std::size_t piece = 0;
    while (piece < value.size()) {
      std::size_t comma = value.find(',', piece);
      if (comma == std::string_view::npos) comma = value.size();
      // Commas are split before decoding, so %2C stays within its value. The pieces share one tag
      // and rank, so a group keeps the first, while the Entrez id may come from a later one, as in
      // `Dbxref=X:1,GeneID:7`.
      offer(tag, value.substr(piece, comma - piece), Decoding::percent, wanted, count, groups,
            values);
      piece = comma + 1;
    }
  }
  return AttributeFault{};
}

}  // namespace

std::size_t percent_decode(std::string_view text, char* out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
      // %00 stays as three literal characters, so decoding never produces a NUL byte. A malformed
      // escape is likewise copied as it stands.
      if (high >= 0 && low >= 0 && (high | low) != 0) {
        out[written++] = static_cast<char>(high * 16 + low);
        // Skips the two digits, so decoded output is not decoded again: %2541 becomes %41, not A.
        i += 2;
        continue;
      }
    }
    out[written++] = text[i];
  }
  return written;
}

std::size_t unescape(std::string_view text, char* out) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The byte after a backslash is taken literally, so \n gives the letter n and a doubled
    // backslash gives one. A lone backslash at the end is kept.
    if (text[i] == '\\' && i + 1 < text.size()) ++i;
    out[written++] = text[i];
  }
  return written;
}

AttributeFault line_values(Format format, std::string_view column, const WantedTag* wanted,
                           std::size_t count, int groups, const LineValues& values) {
  // Runs to `groups` inclusive for the Entrez slot, so rank and size need groups + 1 entries.
  // offer() relies on this reset, or values of the previous line would outrank this one's.
  for (int g = 0; g <= groups; ++g) {
    values.rank[g] = -1;
    values.size[g] = 0;
  }
  return format == Format::gtf ? gtf_values(column, wanted, count, groups, values)
                               : gff3_values(column, wanted, count, groups, values);
}

// A lighter scan for the one key, which reports no faults. `*id` is a view into `column`, neither
// unescaped nor percent-decoded, and is left untouched when the result is false.
bool gene_id(Format format, std::string_view column, std::string_view* id) {
  const std::size_t size = column.size();
  constexpr std::string_view key = "gene_id";
  for (std::size_t from = 0; from <= size;) {
    std::size_t at = from;
    if (format == Format::gff3) {
      // The key must stand directly at the start of a part, and the '=' in the comparison keeps
      // longer keys such as gene_id_x from matching.
      if (column.substr(at, key.size() + 1) == "gene_id=") {
        const std::size_t value = at + key.size() + 1;
        const std::size_t stop = column.find(';', value);
        *id = column.substr(value, (stop == std::string_view::npos ? size : stop) - value);
        return true;
      }
    } else {
      while (at < size && is_blank(column[at])) ++at;
      if (column.substr(at, key.size()) == key) {
        at += key.size();
        const std::size_t gap = at;
        while (at < size && is_blank(column[at])) ++at;
        // At least one blank must follow the key, so `gene_id_x "1"` is passed over.
        if (at > gap) {
          if (at < size && column[at] == '"') ++at;
          const std::size_t value = at;
          while (at < size && column[at] != '"' && column[at] != ';') ++at;
          const std::string_view found = column.substr(value, at - value);
          if (at < size && column[at] == '"') ++at;
          while (at < size && is_blank(column[at])) ++at;
          // Accepted only if the pair ends here; otherwise the search goes on after the next
          // semicolon.
          if (at == size || column[at] == ';') {
            *id = found;
            return true;
          }
        }
      }
    }
    const std::size_t semicolon = column.find(';', from);
    if (semicolon == std::string_view::npos) break;
    from = semicolon + 1;
  }
  return false;
}

}  // namespace gff
}  // namespace quorvel
