// The ninth column of GTF and GFF3 lines, with no R in it: its pairs, as
// each format writes them, and the values a reader asks for.
//
// GTF writes `key "value";` pairs: a key (no blank, quote or semicolon),
// blanks, then a value in double quotes (a backslash escapes the next
// character, so a value may hold blanks, semicolons and quotes) or a bare
// word, then blanks and a semicolon or the end of the text. Trailing blanks
// are ignored. The pairs must cover the text from its start to its end,
// so that a malformed pair can never shift a later one into its place;
// each pair's end is fixed by where it starts, so they are read in one
// pass from the left.
//
// GFF3 writes `tag=value` parts split at semicolons (blanks around a part
// dropped, empty parts skipped); a value holding commas is several values
// (Parent=a,b; a last empty one is dropped, as R's strsplit() drops it).
// Tags and values are percent-decoded after the splits, so an escaped ";",
// "=" or "," stays inside its value. A part without a tag before its "="
// is refused.
#ifndef QUORVEL_ENGINE_GFF_ATTRIBUTES_H
#define QUORVEL_ENGINE_GFF_ATTRIBUTES_H

#include <cstddef>
#include <string_view>

namespace quorvel {
namespace gff {

enum class Format : int { gtf = 0, gff3 = 1 };

// `text` with GFF3's %XX escapes (two hex digits) replaced by the bytes
// they stand for, written to `out` (room for text.size() bytes); returns
// its length. %00 is kept as written: no text R holds can contain a NUL.
std::size_t percent_decode(std::string_view text, char* out);
// A quoted GTF value's inside with each backslash dropped and the byte
// after it kept, written to `out`; returns its length.
std::size_t unescape(std::string_view text, char* out);

// Where an attribute text stops being pairs: `text`, the text that is not
// one (GTF: from the first pair that fails to the end, leading blanks
// dropped; GFF3: the part without a tag), a view into the column.
struct AttributeFault {
  bool failed = false;
  std::string_view text;
};

// The values asked of one line: `groups` lists of tags, each in order of
// preference, and for each group the first value of the first of its tags
// the line has (so a line's `gene_id` is used only when it has no
// `transcript_id`, say, when that is asked first). Besides the groups, the
// line's Entrez Gene id: the first value of a Dbxref or db_xref tag that
// starts "GeneID:", without that prefix.
struct WantedTag {
  std::string_view tag;
  int group;  // 0-based
  int rank;   // the tag's place in its group's preference, 0 first
};

// Where one line's values go, in the caller's memory: each of groups + 1
// slots (the groups', then the Entrez id's) holds `slot_size` bytes, at
// least the line's length; a value is written to its slot, with its
// length in `size` and its tag's rank in `rank` (-1 where the line has
// none). `tag` is scratch of `slot_size` bytes for a decoded tag.
struct LineValues {
  char* slots;
  std::size_t slot_size;
  std::size_t* size;
  int* rank;
  char* tag;
};

// Parses `column` (a line's ninth column) in `format` and fills `values`
// for the `count` wanted tags of `groups` groups; returns the fault (not
// failed when every pair parsed). Allocates nothing.
AttributeFault line_values(Format format, std::string_view column, const WantedTag* wanted,
                           std::size_t count, int groups, const LineValues& values);

// The text of a line's `gene_id` as the reader's collapse by gene reads it,
// before any parse of the pairs: in a GTF, the first place at the column's
// start or after a semicolon where blanks, `gene_id`, blanks, an optional
// quote, then a run of bytes other than quotes and semicolons (the id,
// taken whole), an optional quote, blanks and a semicolon or the end
// follow; in a GFF3, `gene_id=` at the start or just after a semicolon
// and the bytes up to the next semicolon, not decoded. False where there
// is none.
bool gene_id(Format format, std::string_view column, std::string_view* id);

}  // namespace gff
}  // namespace quorvel

#endif
