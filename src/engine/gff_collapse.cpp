// The collapse of a file's feature lines by gene_id (see gff_collapse.h).
#include "gff_collapse.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "gff_lines.h"

namespace quorvel {
namespace gff {

// Numbers genes from 0 in the order they first appear; that number indexes `first`, `start`, `end`
// and `sequence` alike. The map's keys are views into `text`, not copies, and are gone on return.
Collapse collapse_by_gene(std::string_view text, Format format, const double* lines,
                          std::size_t count, std::size_t* first, double* start, double* end) {
  Collapse collapse;
  std::unordered_map<std::string_view, std::size_t> genes;
  std::vector<std::string_view> sequence;
  // A gene's lines come together, so the gene before usually repeats.
  std::string_view previous;
  std::size_t previous_gene = Collapse::npos;
  for (std::size_t i = 0; i < count; ++i) {
    const Columns columns = split_columns(line_at(text, static_cast<std::size_t>(lines[i])));
    std::string_view id;
    if (columns.count != 9 || !gene_id(format, columns.field[8], &id)) continue;
    ++collapse.kept;
    // whole_number() checks no digits, so `lines` must hold only lines already classified as
    // features.
    const double from = whole_number(columns.field[3]), to = whole_number(columns.field[4]);
    std::size_t gene = previous_gene;
    // A skipped line leaves `previous` alone, so the shortcut survives it.
    if (gene == Collapse::npos || id != previous) {
      auto found = genes.find(id);
      if (found == genes.end()) {
        gene = collapse.genes++;
        found = genes.emplace(id, gene).first;
        sequence.push_back(columns.field[0]);
        first[gene] = i;
        start[gene] = from;
        end[gene] = to;
      }
      gene = found->second;
      previous = id;
      previous_gene = gene;
    }
    // A gene just added passes, its sequence having been stored above. A line that fails is
    // already counted in `kept` but doesn't widen the span.
    if (columns.field[0] != sequence[gene]) {
      collapse.apart = i;
      collapse.apart_gene = gene;
      break;
    }
    start[gene] = std::min(start[gene], from);
    end[gene] = std::max(end[gene], to);
  }
  return collapse;
}

}  // namespace gff
}  // namespace quorvel
