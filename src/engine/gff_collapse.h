// A GTF or GFF3 file without gene rows (a GTF of transcripts and exons)
// collapsed to one span per gene_id, with no R in it: each gene's first
// line, which gives its name and biotype, and the smallest start and
// largest end of its lines. Lines without a gene_id are skipped; a gene on
// two sequences stops the collapse at its first line on the second.
#ifndef QUORVEL_ENGINE_GFF_COLLAPSE_H
#define QUORVEL_ENGINE_GFF_COLLAPSE_H

#include <cstddef>
#include <string_view>

#include "gff_attributes.h"

namespace quorvel {
namespace gff {

struct Collapse {
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  std::size_t kept = 0;         // feature lines with a gene_id
  std::size_t genes = 0;        // distinct gene_ids
  std::size_t apart = npos;     // the first line on another sequence than its gene's first
  std::size_t apart_gene = 0;   // that line's gene
};

// `lines` (`count` offsets in `text` of feature lines, in file order) by
// their gene_id (gene_id() of gff_attributes.h). Per gene, in the order of
// its first line: `first` (that line, an index into `lines`), `start` and
// `end`; each array `count` long. May throw std::bad_alloc (the ids'
// index), leaving nothing held.
Collapse collapse_by_gene(std::string_view text, Format format, const double* lines,
                          std::size_t count, std::size_t* first, double* start, double* end);

}  // namespace gff
}  // namespace quorvel

#endif
