// The GTF and GFF3 reader's kernels without R: lines split as readLines()
// splits them (against a plain model), the nine columns' checks, the
// attribute parsers' pairs, values and faults, percent escapes, and the
// gene_id a collapse reads.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/gff_attributes.h"
#include "engine/gff_collapse.h"
#include "engine/gff_lines.h"

namespace {

namespace gff = quorvel::gff;

// Every text tested through here is checked in three ways at once: the lines LineSplitter yields,
// line_at() reading the same line again from the offset next() reported, and count_lines()
// agreeing with how many lines came out. A change to how one of them ends a line has to be made in
// all three.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> lines;
  gff::LineSplitter splitter(text);
  std::string_view line;
  std::size_t at = 0;
  while (splitter.next(line, at)) {
    EXPECT_EQ(gff::line_at(text, at), line);
    lines.emplace_back(line);
  }
  EXPECT_EQ(gff::count_lines(text), lines.size());
  return lines;
}

// readLines(): LF, CR LF and a lone CR each end a line, byte by byte.
std::vector<std::string> split_model(std::string_view text) {
  std::vector<std::string> lines;
  // A byte order mark is dropped at the very start of the text, so it does not become part of the
  // first line.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string line;
  // True while characters have been read since the last line end. It separates "a\n", which is one
  // line, from "a\nb", whose unfinished "b" still counts; an empty text gives no line at all.
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      // Steps over the LF of a CR LF pair so that the pair ends one line. In "a\r\r\nb" the first
      // CR ends "a", the second takes the LF with it and ends an empty line, and "b" follows.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

TEST(GffLines, SplitsAsReadLinesDoes) {
  const std::vector<std::string> cases = {
      "", "a", "a\n", "a\nb", "a\r\nb\r\n", "a\rb\rc", "\n\n", "\r\n\r", "a\r\r\nb",
      "\xEF\xBB\xBF" "first\nsecond", "x\r", "no end\r\nat all"};
  for (const std::string& text : cases) {
    EXPECT_EQ(split(text), split_model(text)) << "case \"" << text << "\"";
  }
  // Every mix of the three line ends and short lines, long enough that a
  // line's end is found past another's.
  const std::string pieces[] = {"ab", "\n", "\r", "\r\n", "", "#c"};
  for (int mask = 0; mask < 6 * 6 * 6 * 6 * 6; ++mask) {
    std::string text;
    // Reads mask as five base 6 digits, the lowest first, each picking a piece. Mask 8 has the
    // digits 2, 1, 0, 0, 0 and gives "\r", "\n" and three times "ab", so a CR LF also arises from
    // two neighbouring pieces.
    for (int m = mask, k = 0; k < 5; ++k, m /= 6) text += pieces[m % 6];
    EXPECT_EQ(split(text), split_model(text)) << "mask " << mask;
  }
}

TEST(GffLines, StopsAtAFastaSection) {
  // The expected lines are written out because split_model() knows nothing of FASTA sections.
  // Neither the marker line nor anything after it is returned, and count_lines() must stop at the
  // same place.
  EXPECT_EQ(split("a\n##FASTA\n>x\nACGT\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(split("a\r\n>seq1\r\nACGT"), std::vector<std::string>{"a"});
  // Only at a line's start.
  EXPECT_EQ(split("a>b\n#x ##FASTA"), (std::vector<std::string>{"a>b", "#x ##FASTA"}));
}

TEST(GffLines, ClassifiesEachLineAndSaysWhyOneIsNoFeature) {
  struct Case {
    std::string line;
    gff::LineKind kind;
    gff::ColumnFault fault;
  };
  using K = gff::LineKind;
  using F = gff::ColumnFault;
  // A feature needs exactly nine columns, so eight and ten both give F::columns. The sequence and
  // type may not be empty, while source, score, strand, phase and attributes may. Positions are
  // plain digits: "1e3" and "-1" are refused, and an empty end is reported as F::end, not
  // F::empty.
  const std::vector<Case> cases = {
      {"1\tx\tgene\t10\t20\t.\t+\t.\tgene_id \"g\";", K::feature, F::none},
      {"1\t\tgene\t10\t20\t\t\t\t", K::feature, F::none},  // empty source and last columns
      {"#!genome-build x", K::comment, F::none},
      {"###", K::comment, F::none},
      {"", K::blank, F::none},
      {" \t ", K::blank, F::none},
      {"1\tx\tgene\t10\t20\t.\t+\tgene_id \"g\";", K::fault, F::columns},
      {"1\tx\tgene\t10\t20\t.\t+\t.\ta\tb", K::fault, F::columns},
      {"1\tx\tgene\t1e3\t20\t.\t+\t.\t", K::fault, F::start},
      {"1\tx\tgene\t-1\t20\t.\t+\t.\t", K::fault, F::start},
      {"1\tx\tgene\t10\t\t.\t+\t.\t", K::fault, F::end},
      {"\tx\tgene\t10\t20\t.\t+\t.\t", K::fault, F::empty},
      {"1\tx\t\t10\t20\t.\t+\t.\t", K::fault, F::empty}};
  for (const Case& c : cases) {
    // Starts as a fault so that classify() has to write none itself for features, comments and
    // blank lines.
    gff::ColumnFault fault = gff::ColumnFault::columns;
    EXPECT_EQ(gff::classify(c.line, gff::split_columns(c.line), &fault), c.kind) << c.line;
    EXPECT_EQ(fault, c.fault) << c.line;
  }
  // A tab at the end opens one more, empty column.
  EXPECT_EQ(gff::split_columns("a\tb\t").count, 3u);
  // Leading zeros are accepted, and the value lies beyond a 32-bit int, whose largest is
  // 2147483647, hence the double.
  EXPECT_EQ(gff::whole_number("0003000000000"), 3000000000.0);
}

TEST(GffLines, ScanNumbersTypesAndFindsTheFirstFault) {
  const std::string text =
      "##gff-version 3\r\n"
      "1\tx\tgene\t1\t9\t.\t+\t.\tID=a\r\n"
      "\r\n"
      "1\tx\texon\t1\t5\t.\t+\t.\tParent=a\r\n"
      "1\tx\tgene\t3\t4\t.\t+\t.\tID=b\r\n"
      "1\tx\tgene\t3\t4\r\n"
      "1\tx\tgene\tx\t4\t.\t+\t.\t\r\n"
      "1\tx\tmRNA\t3\t4\t.\t+\t.\tID=c";
  const std::size_t lines = gff::count_lines(text);
  // Ends the test here on a wrong count, since the arrays below are sized by it and start[7] is
  // read at the end.
  ASSERT_EQ(lines, 8u);
  std::vector<double> start(lines);
  std::vector<int> type(lines);
  std::vector<std::size_t> first(lines);
  const gff::LineScan scan = gff::scan_lines(text, start.data(), type.data(), first.data());
  // Types are numbered from 1 in order of first appearance, so the second gene line gets 1 again.
  // A comment is 0, a blank line -1 and a faulty line -2.
  EXPECT_EQ(type, (std::vector<int>{0, 1, -1, 2, 1, -2, -2, 3}));
  EXPECT_EQ(scan.types, 3);
  // The array has room for one type per line, but just the first scan.types entries are compared.
  // Each is the index, from 0, of the line where that type first occurs.
  EXPECT_EQ((std::vector<std::size_t>(first.begin(), first.begin() + 3)),
            (std::vector<std::size_t>{1, 3, 7}));
  EXPECT_EQ(scan.first_feature, 1u);
  EXPECT_EQ(scan.first_fault, 5u);
  EXPECT_EQ(scan.fault, gff::ColumnFault::columns);
  // The number of columns found on the faulty line, which happens to equal that line's index.
  EXPECT_EQ(scan.fault_columns, 5u);
  // Offsets are bytes into the text, held as doubles, and the last line is found although no line
  // end closes it.
  EXPECT_EQ(gff::line_at(text, static_cast<std::size_t>(start[7])), "1\tx\tmRNA\t3\t4\t.\t+\t.\tID=c");
}

// The values of one attribute column for groups of tags; "NA" where none,
// the Entrez id last, or the fault's text after "fault: ".
std::vector<std::string> values_of(gff::Format format, std::string_view column,
                                   const std::vector<std::vector<std::string>>& groups) {
  // Flattens the groups: each tag carries its group's index and its place in the group, where a
  // lower place is preferred.
  std::vector<gff::WantedTag> wanted;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (std::size_t r = 0; r < groups[g].size(); ++r) {
      wanted.push_back({groups[g][r], static_cast<int>(g), static_cast<int>(r)});
    }
  }
  const int count = static_cast<int>(groups.size());
  // Room for the whole column in each slot, as undoing escapes does not lengthen a value; the
  // extra byte keeps a slot from being empty when the column is.
  const std::size_t slot = column.size() + 1;
  // One slot per group, one for the Entrez id and a last one that is handed over separately as the
  // final member of LineValues. The sizes and ranks have no entry for that last slot.
  std::vector<char> slots(slot * (groups.size() + 2));
  std::vector<std::size_t> size(groups.size() + 1);
  std::vector<int> rank(groups.size() + 1);
  const gff::LineValues values{slots.data(), slot, size.data(), rank.data(),
                               slots.data() + slot * (groups.size() + 1)};
  const gff::AttributeFault fault =
      gff::line_values(format, column, wanted.data(), wanted.size(), count, values);
  if (fault.failed) return {"fault: " + std::string(fault.text)};
  std::vector<std::string> out;
  for (int g = 0; g <= count; ++g) {
    // A negative rank means no value was found. The size cannot tell this, because gene_id "" is a
    // value of length zero and must come out as "", not "NA".
    out.push_back(rank[g] < 0 ? "NA" : std::string(slots.data() + slot * g, size[g]));
  }
  return out;
}

TEST(GffAttributes, GtfPairsQuotedBareEscapedAndRepeated) {
  const std::vector<std::vector<std::string>> groups = {
      {"transcript_id", "gene_id"}, {"gene_name"}, {"tag"}, {"level"}};
  struct Case {
    std::string column;
    std::vector<std::string> values;
  };
  // Expected values are the four groups in order, then the Entrez id. After a closing quote just
  // blanks or a semicolon may follow: in gene_id "g2; gene_name "B"; the value closes before B, so
  // the fault's text starts at that gene_id.
  const std::vector<Case> cases = {
      {"gene_id \"g1\"; gene_name \"A\";", {"g1", "A", "NA", "NA", "NA"}},
      // Preference: transcript_id wins wherever it stands; the first tag
      // repeated counts.
      {"gene_id \"g1\"; transcript_id \"t1\"; tag \"x\"; tag \"y\";", {"t1", "NA", "x", "NA", "NA"}},
      // A quoted value keeps its blanks, semicolons and escaped quotes.
      {"gene_name \"HOXA-AS2; \\\"x\\\"\"; level 2", {"NA", "HOXA-AS2; \"x\"", "NA", "2", "NA"}},
      {"  gene_id   \"g\"  ;level 2 ;  ", {"g", "NA", "NA", "2", "NA"}},
      {"db_xref \"Other:1\"; db_xref \"GeneID:7157\";", {"NA", "NA", "NA", "NA", "7157"}},
      {"gene_id \"\";", {"", "NA", "NA", "NA", "NA"}},
      {"", {"NA", "NA", "NA", "NA", "NA"}},
      {"   ", {"NA", "NA", "NA", "NA", "NA"}},
      // Faults: the text from the pair that fails, its blanks dropped.
      {"gene_id \"g2\"; stray; gene_name \"B\";", {"fault: stray; gene_name \"B\";"}},
      {"gene_id \"g2; gene_name \"B\";", {"fault: gene_id \"g2; gene_name \"B\";"}},
      {"gene_id \"g\";; level 2", {"fault: ; level 2"}},
      {"gene_id \"g\" level 2;", {"fault: gene_id \"g\" level 2;"}},
      {"gene_id \"a\\\"", {"fault: gene_id \"a\\\""}},
      {"gene_id", {"fault: gene_id"}},
      {"gene_id \"a\"b;", {"fault: gene_id \"a\"b;"}}};
  for (const Case& c : cases) {
    EXPECT_EQ(values_of(gff::Format::gtf, c.column, groups), c.values) << c.column;
  }
}

TEST(GffAttributes, Gff3PartsSeveralValuesAndPercentEscapes) {
  const std::vector<std::vector<std::string>> groups = {{"ID"}, {"Name"}, {"Parent"}, {"a;b"}};
  struct Case {
    std::string column;
    std::vector<std::string> values;
  };
  // Lists are split at commas before escapes are decoded, so "a%3Db%2Cc" stays one value, "a=b,c",
  // while "p1,p2" gives "p1". The GeneID entry is found at either place in Dbxref.
  const std::vector<Case> cases = {
      {"ID=gene-HOXA1;Dbxref=GeneID:3198,HGNC:HGNC:5099;Name=HOXA1",
       {"gene-HOXA1", "HOXA1", "NA", "NA", "3198"}},
      {"ID=gene-LOC1%3B2;Name=a%3Db%2Cc;Parent=p1,p2", {"gene-LOC1;2", "a=b,c", "p1", "NA", "NA"}},
      {"Dbxref=HGNC:1,GeneID:42", {"NA", "NA", "NA", "NA", "42"}},
      // Escaped tags are decoded before they are compared; %00 stays.
      {"a%3bb=v%00w;ID= x ; ;", {" x", "NA", "NA", "v%00w", "NA"}},
      // Empty values: "" and a last empty one dropped.
      {"ID=;Parent=,a;Name=b,", {"", "b", "", "NA", "NA"}},
      {"ID=g1;Name", {"fault: Name"}},
      {"ID=g1; =x", {"fault: =x"}}};
  for (const Case& c : cases) {
    EXPECT_EQ(values_of(gff::Format::gff3, c.column, groups), c.values) << c.column;
  }
  char out[16];
  // A percent sign without two hex digits after it is copied as it is and reading goes on at the
  // next character. So "%4%" keeps its first three characters' "%4", the next "%" stays too, and
  // "%42" still becomes "B".
  const std::string escaped = "%41%4%%42%zz%";
  EXPECT_EQ(std::string(out, gff::percent_decode(escaped, out)), "A%4%B%zz%");
  const std::string quoted = "a\\\\b\\\"c\\";
  EXPECT_EQ(std::string(out, gff::unescape(quoted, out)), "a\\b\"c\\");
}

TEST(GffAttributes, GeneIdReadAsTheCollapseReadsIt) {
  struct Case {
    gff::Format format;
    std::string column;
    const char* id;  // nullptr: none
  };
  const gff::Format gtf = gff::Format::gtf, gff3 = gff::Format::gff3;
  // The id is the raw text: "G%201" is not decoded. A GTF value with an escaped quote is passed
  // over for the next candidate, and a GFF3 tag with a blank before it does not match.
  const std::vector<Case> cases = {
      {gtf, "gene_id \"g1\"; gene_name \"A\";", "g1"},
      {gtf, "transcript_id \"t\";  gene_id g2", "g2"},
      {gtf, "gene_id \"g3\"  ", "g3"},
      {gtf, "my_gene_id \"x\"; gene_id \"g4\";", "g4"},
      // A semicolon inside a quoted value starts a candidate too.
      {gtf, "note \"a;gene_id b\"; gene_id \"c\";", "b"},
      {gtf, "gene_id \"a\\\"b\"; gene_id \"c\";", "c"},
      {gtf, "gene_idx \"a\";", nullptr},
      {gtf, "gene_id\"a\";", nullptr},
      {gff3, "ID=x;gene_id=G%201;Name=y", "G%201"},
      {gff3, "ID=x; gene_id=G", nullptr},
      {gff3, "gene_id=", ""}};
  for (const Case& c : cases) {
    std::string_view id;
    const bool found = gff::gene_id(c.format, c.column, &id);
    EXPECT_EQ(found, c.id != nullptr) << c.column;
    // EXPECT_EQ lets the test go on after a mismatch, so this keeps a null id from being compared
    // as a string.
    if (found && c.id) {
      EXPECT_EQ(id, c.id) << c.column;
    }
  }
}

TEST(GffCollapse, SpansPerGeneAndTheFirstLineOnAnotherSequence) {
  const std::string text =
      "2\tx\texon\t500\t600\t.\t+\t.\tgene_id \"g1\";\n"
      "2\tx\texon\t100\t200\t.\t+\t.\tgene_id \"g1\";\n"
      "2\tx\texon\t900\t950\t.\t+\t.\tnote \"none\";\n"
      "2\tx\texon\t990\t999\t.\t+\t.\tgene_id \"g2\";\n"
      "2\tx\texon\t10\t20\t.\t+\t.\tgene_id \"g1\";\n";
  std::vector<double> lines;
  // Relies on the text ending in LF: the last step then lands on text.size(). Without it, find()
  // would return npos, and adding 1 would start again at 0.
  for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    lines.push_back(static_cast<double>(at));
  }
  // Sized for the most genes there can be, one per line.
  std::vector<std::size_t> first(lines.size());
  std::vector<double> start(lines.size()), end(lines.size());
  gff::Collapse collapse = gff::collapse_by_gene(text, gff::Format::gtf, lines.data(),
                                                 lines.size(), first.data(), start.data(),
                                                 end.data());
  // Five lines less the one without a gene_id.
  EXPECT_EQ(collapse.kept, 4u);
  ASSERT_EQ(collapse.genes, 2u);
  EXPECT_EQ(collapse.apart, gff::Collapse::npos);
  // Genes stand in order of first appearance, and first holds an index into lines, not a byte
  // offset.
  EXPECT_EQ(first[0], 0u);
  EXPECT_EQ(first[1], 3u);
  // The lowest start and highest end over the gene's lines, in whatever order they stand: 500-600,
  // 100-200 and 10-20 give 10-600.
  EXPECT_EQ(std::make_pair(start[0], end[0]), std::make_pair(10.0, 600.0));
  EXPECT_EQ(std::make_pair(start[1], end[1]), std::make_pair(990.0, 999.0));

  const std::size_t second = static_cast<std::size_t>(lines[1]);
  // Swaps the second line's sequence "2" for "3", one character for one, so the offsets in lines
  // still hold.
  const std::string split = text.substr(0, second) + "3" + text.substr(second + 1);
  collapse = gff::collapse_by_gene(split, gff::Format::gtf, lines.data(), lines.size(),
                                   first.data(), start.data(), end.data());
  EXPECT_EQ(collapse.apart, 1u);
  EXPECT_EQ(collapse.apart_gene, 0u);
}

}  // namespace
