# GTF and GFF3 files read by path: the gene rows as items, their ids, keys,
# labels and biotypes, the header's build and lengths, RefSeq's accessions
# named by their region rows, and bad files refused by file and line.

# Writes lines (joined by `eol`) to a temporary file named `name`,
# gzip-compressed when the name ends in .gz.
gff_file <- function(lines, name, eol = "\n") {
  path <- file.path(withr::local_tempdir(.local_envir = parent.frame()), name)
  con <- if (endsWith(name, ".gz")) gzfile(path, "wb") else file(path, "wb")
  writeBin(charToRaw(paste0(paste(lines, collapse = eol), eol)), con)
  close(con)
  path
}

tab <- function(...) paste(..., sep = "\t")

# Ensembl's GTF: gene, transcript and exon rows, unversioned ids with a
# gene_version attribute.
ensembl_gtf <- c(
  "#!genome-build GRCh38.p14",
  "#!genome-version GRCh38",
  tab("7", "ensembl_havana", "gene", "27092993", "27096000", ".", "+", ".",
      'gene_id "ENSG00000105991"; gene_version "9"; gene_name "HOXA1"; gene_biotype "protein_coding";'),
  tab("7", "ensembl_havana", "transcript", "27092993", "27096000", ".", "+", ".",
      'gene_id "ENSG00000105991"; transcript_id "ENST00000343483"; gene_name "HOXA1";'),
  tab("7", "ensembl_havana", "exon", "27092993", "27093500", ".", "+", ".",
      'gene_id "ENSG00000105991"; transcript_id "ENST00000343483"; exon_number "1";'),
  tab("7", "havana", "gene", "27100000", "27101000", ".", "-", ".",
      'gene_id "ENSG00000253552"; gene_version "8"; gene_name "HOXA-AS2; \\"x\\""; gene_biotype "lncRNA";'),
  tab("1", "havana", "gene", "11869", "14409", ".", "+", ".",
      'gene_id "ENSG00000290825"; gene_version "1"; gene_biotype "lncRNA";')
)

# GENCODE's GTF: versioned ids, gene_type.
gencode_gtf <- c(
  "##description: evidence-based annotation of the human genome (GRCh38)",
  tab("chr7", "HAVANA", "gene", "27092993", "27096000", ".", "+", ".",
      'gene_id "ENSG00000105991.9"; gene_type "protein_coding"; gene_name "HOXA1"; level 2;'),
  tab("chr7", "HAVANA", "exon", "27092993", "27093500", ".", "+", ".",
      'gene_id "ENSG00000105991.9"; transcript_id "ENST00000343483.7";'),
  tab("chrX", "HAVANA", "gene", "276322", "303356", ".", "+", ".",
      'gene_id "ENSG00000182378.14"; gene_type "protein_coding"; gene_name "PLCXD1"; level 2;'),
  tab("chrY", "HAVANA", "gene", "276322", "303356", ".", "+", ".",
      'gene_id "ENSG00000182378.14_PAR_Y"; gene_type "protein_coding"; gene_name "PLCXD1"; level 2;')
)

# NCBI RefSeq's GFF3: accessions, region rows, gene- prefixes, Dbxref,
# percent escapes, ###, a FASTA section.
refseq_gff3 <- c(
  "##gff-version 3",
  "#!genome-build GRCh38.p14",
  "##sequence-region NC_000007.14 1 159345973",
  "##sequence-region NC_012920.1 1 16569",
  tab("NC_000007.14", "RefSeq", "region", "1", "159345973", ".", "+", ".",
      "ID=NC_000007.14:1..159345973;Dbxref=taxon:9606;Name=7;chromosome=7;gbkey=Src;genome=chromosome"),
  tab("NC_000007.14", "BestRefSeq", "gene", "27092993", "27096000", ".", "+", ".",
      "ID=gene-HOXA1;Dbxref=GeneID:3198,HGNC:HGNC:5099;Name=HOXA1;gene=HOXA1;gene_biotype=protein_coding"),
  tab("NC_000007.14", "BestRefSeq", "mRNA", "27092993", "27096000", ".", "+", ".",
      "ID=rna-NM_005522.5;Parent=gene-HOXA1;Dbxref=GeneID:3198;Name=NM_005522.5"),
  "###",
  tab("NT_187361.1", "RefSeq", "region", "1", "176845", ".", "+", ".",
      "ID=NT_187361.1:1..176845;Name=Unknown;chromosome=Unknown;genome=unplaced"),
  tab("NT_187362.1", "RefSeq", "region", "1", "200000", ".", "+", ".",
      "ID=NT_187362.1:1..200000;Name=Unknown;chromosome=Unknown;genome=unplaced"),
  tab("NT_187361.1", "Gnomon", "gene", "1000", "2000", ".", "-", ".",
      "ID=gene-LOC1%3B2;Dbxref=GeneID:105379;Name=LOC1%3B2;gene_biotype=lncRNA;note=a%3Db%2Cc"),
  tab("NC_012920.1", "RefSeq", "region", "1", "16569", ".", "+", ".",
      "ID=NC_012920.1:1..16569;Name=MT;genome=mitochondrion"),
  tab("NC_012920.1", "RefSeq", "gene", "3307", "4262", ".", "+", ".",
      "ID=gene-ND1;Dbxref=GeneID:4535;Name=ND1;gene_biotype=protein_coding"),
  "##FASTA",
  ">NC_012920.1",
  "GATCACAGGTCTATCACCC"
)

test_that("Ensembl, GENCODE and RefSeq files give one item per gene with ids, labels and keys", {
  population <- as_population(gff_file(ensembl_gtf, "Homo_sapiens.GRCh38.110.gtf"))
  frame <- as.data.frame(population)
  expect_identical(as.character(frame$group), c("7", "7", "1"))
  expect_identical(frame$start, c(27092993L, 27100000L, 11869L))
  expect_identical(frame$id, c("ENSG00000105991", "ENSG00000253552", "ENSG00000290825"))
  # A quoted value keeps its spaces, its semicolon and its escaped quotes.
  expect_identical(frame$label, c("HOXA1", "HOXA-AS2; \"x\"", NA))
  expect_identical(population$biotype[population$position], c("protein_coding", "lncRNA", "lncRNA"))
  expect_identical(population$genome, "GRCh38.p14")
  # The versioned id matches as well as the plain one (a set's ids match by
  # one key).
  match_one <- function(id, population) Quorvel:::id_positions(id, population, call = NULL)
  for (id in c("ENSG00000105991.9", "ENSG00000105991")) {
    expect_identical(match_one(id, population), population$position[1], label = id)
  }
  expect_identical(match_one("ENSG00000105991.8", population), NA_integer_)

  gencode <- as_population(gff_file(gencode_gtf, "gencode.v44.annotation.gtf.gz"))
  expect_identical(gencode$size, 3L)
  expect_identical(gencode$groups, c("chr7", "chrX", "chrY"))
  expect_identical(match_one("ENSG00000105991", gencode), gencode$position[1])
  expect_identical(match_one("ENSG00000182378", gencode), gencode$position[2])
  expect_identical(gencode$biotype, rep("protein_coding", 3))

  refseq <- as_population(gff_file(refseq_gff3, "GCF_000001405.40_GRCh38.p14_genomic.gff"))
  frame <- as.data.frame(refseq)
  expect_identical(as.character(frame$group), c("7", "NT_187361.1", "MT"))
  # "gene-" dropped; %3B decoded after the split, so it stays in its value.
  expect_identical(frame$id, c("HOXA1", "LOC1;2", "ND1"))
  expect_identical(refseq$keys$entrez_id[refseq$position], c("3198", "105379", "4535"))
  expect_identical(Quorvel:::id_positions(c(4535, 3198), refseq, call = NULL),
                   refseq$position[c(3, 1)])
  expect_identical(refseq$seqlengths[c("7", "MT", "NT_187361.1")],
                   c("7" = 159345973, MT = 16569, NT_187361.1 = 176845))
  # The accessions, where the user wants them.
  by_accession <- as_population(gff_file(refseq_gff3, "refseq.gff3"), group = "accession")
  expect_identical(by_accession$groups, c("NC_000007.14", "NC_012920.1", "NT_187361.1"))
  expect_identical(unname(by_accession$seqlengths), c(159345973, 16569, 176845))
})

test_that("the format comes from the extension or the ##gff-version line, plain or gzipped", {
  gff3_as_gff <- gff_file(refseq_gff3, "genes.gff.gz")
  gtf_as_gff <- gff_file(ensembl_gtf, "genes.gff")
  gtf_unnamed <- gff_file(ensembl_gtf, "genes.txt")
  expect_identical(as_population(gff3_as_gff)$size, 3L)
  expect_identical(as_population(gtf_as_gff)$size, 3L)
  expect_identical(as.data.frame(as_population(gtf_unnamed)),
                   as.data.frame(as_population(gff_file(ensembl_gtf, "genes.gtf.gz"))))
  # CR LF line ends read as LF ones, line numbers unchanged.
  crlf <- as_population(gff_file(ensembl_gtf, "crlf.gtf", eol = "\r\n"))
  expect_identical(as.data.frame(crlf), as.data.frame(as_population(gtf_unnamed)))
})

test_that("`feature` and `biotype` choose rows; a file without genes collapses by gene_id", {
  path <- gff_file(ensembl_gtf, "genes.gtf")
  transcripts <- as_population(path, feature = "transcript")
  expect_identical(transcripts$id, "ENST00000343483")
  expect_message(coding <- as_population(path, biotype = "protein_coding"),
                 "`biotype` keeps 1 of 3 genes \\(\"protein_coding\"\\); 2 dropped",
                 class = "quorvel_message_annotation")
  expect_identical(coding$id, "ENSG00000105991")
  expect_identical(coding$keys[["id with version"]], "ENSG00000105991.9")

  exons <- c(tab("2", "x", "exon", "500", "600", ".", "+", ".", 'gene_id "g1"; gene_name "A";'),
             tab("2", "x", "exon", "100", "200", ".", "+", ".", 'gene_id "g1"; gene_name "A";'),
             tab("2", "x", "exon", "900", "950", ".", "+", ".", 'gene_id "g2";'),
             tab("2", "x", "exon", "990", "999", ".", "+", ".", 'gene_id "g2";'))
  expect_message(collapsed <- as_population(gff_file(exons, "exons.gtf")),
                 "no gene rows; its 4 feature rows are collapsed to one span per `gene_id`, 2 genes",
                 class = "quorvel_message_annotation")
  expect_identical(as.data.frame(collapsed)[, c("start", "end", "id", "label")],
                   data.frame(start = c(100L, 900L), end = c(600L, 999L), id = c("g1", "g2"),
                              label = c("A", NA)))
  split <- c(exons[1], sub("^2", "3", exons[2]))
  expect_error(as_population(gff_file(split, "split.gtf")),
               "gene \"g1\" is on 2 and on 3 \\(line 2 of", class = "quorvel_error_population")
})

test_that("a bad GTF or GFF3 file is refused with its name and line", {
  gene <- tab("1", "x", "gene", "10", "20", ".", "+", ".", 'gene_id "g1";')
  cases <- list(
    list(line = tab("1", "x", "gene", "10", "20", ".", "+", 'gene_id "g2";'),
         pattern = "9 tab-separated columns on each feature line; line 3 of .* has 8"),
    list(line = tab("1", "x", "gene", "1e3", "20", ".", "+", ".", 'gene_id "g2";'),
         pattern = "whole-number starts in column 4; line 3 of .* holds \"1e3\""),
    list(line = tab("1", "x", "gene", "10", "", ".", "+", ".", 'gene_id "g2";'),
         pattern = "whole-number ends in column 5; line 3 of .* holds \"\""),
    list(line = tab("1", "x", "gene", "30", "20", ".", "+", ".", 'gene_id "g2";'),
         pattern = "start at most its end; line 3 of .* starts at 30 and ends at 20"),
    list(line = tab("1", "x", "gene", "10", "3000000000", ".", "+", ".", 'gene_id "g2";'),
         pattern = "ends of at most 2147483647 in column 5; line 3 of .* holds 3000000000"),
    list(line = tab("1", "x", "gene", "10", "20", ".", "+", ".", 'gene_id "g2; gene_name "B";'),
         pattern = "quotes are closed; line 3 of .* opens a quote"),
    # A bare word where a pair should be never lets the next pair slip in.
    list(line = tab("1", "x", "gene", "10", "20", ".", "+", ".", 'gene_id "g2"; stray; gene_name "B";'),
         pattern = "`key \"value\";` pairs; line 3 of .* holds \"stray; gene_name")
  )
  for (case in cases) {
    path <- gff_file(c("# a comment", gene, case$line), "bad.gtf")
    expect_error(as_population(path), case$pattern, class = "quorvel_error_population",
                 label = case$pattern)
    expect_error(as_population(path), basename(path), fixed = TRUE, label = case$pattern)
  }
  # The valid variant of the same lines reads silently.
  expect_silent(as_population(gff_file(c("# a comment", gene, sub("g1", "g2", gene)), "ok.gtf")))

  gff3 <- c("##gff-version 3", tab("1", "x", "gene", "10", "20", ".", "+", ".", "ID=g1;Name"))
  expect_error(as_population(gff_file(gff3, "bad.gff3")),
               "`tag=value` pairs; line 2 of .* holds \"Name\"", class = "quorvel_error_population")
  expect_error(as_population(gff_file(ensembl_gtf, "genes.gtf"), feature = "CDS"),
               "`feature` must be a feature type of .* \\(\"gene\", \"transcript\", \"exon\"\\), not \"CDS\"",
               class = "quorvel_error_argument")
  expect_error(as_population(gff_file(ensembl_gtf, "genes.gtf"), biotype = "miRNA"),
               "`biotype` must be a biotype of .*\"lncRNA\", \"protein_coding\"\\), not \"miRNA\"",
               class = "quorvel_error_argument")
  expect_error(as_population(genes, biotype = "lncRNA"),
               "`biotype` is for the path of a GTF or GFF3 file", class = "quorvel_error_argument")
  # Neither GTF, GFF3 nor BED: the file and the line the BED reader stopped at.
  neither <- gff_file(c("name,start,end", "a,1,2"), "genes.csv")
  expect_error(as_population(neither),
               "must be a GTF, GFF3 or BED file; \".*genes.csv\" is none of them: .*line 1",
               class = "quorvel_error_population")
  expect_error(as_population(gff_file(c("##gff-version 3", "# nothing else"), "empty.gff3")),
               "at least one feature line", class = "quorvel_error_population")
})

test_that("a RefSeq GFF3 as rtracklayer::import() gives it is named by its region rows too", {
  skip_if_not_installed("GenomicRanges")
  skip_if_not_installed("IRanges")
  # The GRanges import() makes of refseq_gff3's first lines: region
  # attributes as columns empty on the other rows, Dbxref of several values.
  imported <- GenomicRanges::GRanges(
    c("NC_000007.14", "NC_000007.14", "NC_000007.14", "NC_012920.1", "NC_012920.1"),
    IRanges::IRanges(c(1, 27092993, 27092993, 1, 3307), c(159345973, 27096000, 27096000, 16569, 4262)),
    source = c("RefSeq", "BestRefSeq", "BestRefSeq", "RefSeq", "RefSeq"),
    type = c("region", "gene", "mRNA", "region", "gene"),
    ID = c("NC_000007.14:1..159345973", "gene-HOXA1", "rna-NM_005522.5", "NC_012920.1:1..16569",
           "gene-ND1"),
    Name = c("7", "HOXA1", "NM_005522.5", "MT", "ND1"),
    chromosome = c("7", NA, NA, NA, NA),
    genome = c("chromosome", NA, NA, "mitochondrion", NA),
    Dbxref = IRanges::CharacterList(list("taxon:9606", c("GeneID:3198", "HGNC:HGNC:5099"),
                                         "GeneID:3198", "taxon:9606", "GeneID:4535")))
  expect_message(population <- as_population(imported), class = "quorvel_message_annotation")
  frame <- as.data.frame(population)
  expect_identical(as.character(frame$group), c("7", "MT"))
  expect_identical(frame$id, c("HOXA1", "ND1"))
  expect_identical(population$keys$entrez_id[population$position], c("3198", "4535"))
  expect_identical(population$seqlengths, c("7" = 159345973, MT = 16569))
  by_accession <- suppressMessages(as_population(imported, group = "accession"))
  expect_identical(by_accession$groups, c("NC_000007.14", "NC_012920.1"))
})

test_that("line ends, a byte-order mark, a missing last newline and ##FASTA read as readLines() reads them", {
  expected <- as.data.frame(as_population(gff_file(ensembl_gtf, "plain.gtf")))
  bytes <- charToRaw(paste(ensembl_gtf, collapse = "\n"))
  variants <- list(
    "lone CR" = charToRaw(paste(ensembl_gtf, collapse = "\r")),
    "byte-order mark" = c(as.raw(c(0xef, 0xbb, 0xbf)), bytes),
    "no last newline" = bytes,
    "FASTA after" = c(bytes, charToRaw("\n##FASTA\n>7\nACGT\tno\tcolumns\n")),
    "blank lines" = charToRaw(paste(c(ensembl_gtf[1:3], "", " \t", ensembl_gtf[-(1:3)]),
                                    collapse = "\r\n")))
  for (name in names(variants)) {
    path <- file.path(withr::local_tempdir(), "variant.gtf")
    writeBin(variants[[name]], path)
    expect_identical(as.data.frame(as_population(path)), expected, label = name)
  }
  # Line numbers count the blank lines.
  path <- gff_file(c(ensembl_gtf[1:3], "", tab("7", "x", "gene", "5", "1", ".", "+", ".",
                                                'gene_id "late";')), "late.gtf", eol = "\r\n")
  expect_error(as_population(path), "line 5 of .* starts at 5 and ends at 1",
               class = "quorvel_error_population")
})

test_that("a file with a NUL or a truncated gzip file is refused with the last line read", {
  path <- file.path(withr::local_tempdir(), "nul.gtf")
  writeBin(c(charToRaw(paste(ensembl_gtf[1:4], collapse = "\n")), as.raw(0),
             charToRaw("\n")), path)
  expect_error(as_population(path),
               "truncated or corrupt file \\(line 4 holds a NUL byte\\); it ends after line 4",
               class = "quorvel_error_population")
  many <- rep(ensembl_gtf[3], 2000)
  path <- gff_file(many, "many.gtf.gz")
  raw <- readBin(path, "raw", file.size(path))
  writeBin(raw[seq_len(length(raw) %/% 2)], path)
  expect_error(as_population(path),
               "truncated or corrupt gzip file \\(.*\\); it ends after line [0-9]+, \"7\\\\tensembl_havana",
               class = "quorvel_error_population")
})

# The attribute parsers as plain R, one regular expression per rule: the
# model the engine's parse is checked against.
gtf_pair_model <- paste0("[ \t]*([^ \t\";]+)[ \t]+(\"(?:[^\"\\\\]|\\\\.)*\"|[^ \t\";]+)",
                         "[ \t]*(?:;|$)")
gtf_value_model <- function(text, tag) {
  text <- sub("[ \t]+$", "", text, perl = TRUE)
  if (!grepl(paste0("^(?:", gtf_pair_model, ")*$"), text, perl = TRUE)) return("fault")
  m <- regmatches(text, gregexpr(gtf_pair_model, text, perl = TRUE))[[1]]
  tags <- sub(gtf_pair_model, "\\1", m, perl = TRUE)
  values <- sub(gtf_pair_model, "\\2", m, perl = TRUE)
  quoted <- startsWith(values, "\"")
  values[quoted] <- gsub("\\\\(.)", "\\1", substr(values[quoted], 2L, nchar(values[quoted]) - 1L),
                         perl = TRUE)
  values[match(tag, tags)]
}
gff3_value_model <- function(text, tag) {
  decode <- function(x) vapply(x, function(v) {
    at <- gregexpr("%[0-9A-Fa-f]{2}", v, perl = TRUE)[[1]]
    if (at[1] == -1L) return(v)
    bytes <- charToRaw(v)
    bytes[at] <- as.raw(strtoi(substring(v, at + 1L, at + 2L), 16L))
    rawToChar(bytes[-c(at + 1L, at + 2L)])
  }, "", USE.NAMES = FALSE)
  parts <- sub("^[ \t]+", "", sub("[ \t]+$", "", strsplit(text, ";", fixed = TRUE)[[1]]))
  parts <- parts[nzchar(parts)]
  equals <- regexpr("=", parts, fixed = TRUE)
  if (any(equals < 2L)) return("fault")
  tags <- decode(substr(parts, 1L, equals - 1L))
  hit <- match(tag, tags)
  if (is.na(hit)) return(NA_character_)
  first <- strsplit(substring(parts[hit], equals[hit] + 1L), ",", fixed = TRUE)[[1]][1]
  decode(if (is.na(first)) "" else first)
}

test_that("the engine's attribute values match the plain model on random columns", {
  set.seed(11)
  pieces <- list(gtf = c('gene_id', 'gene_name', ' ', ';', '"', '\\', 'a', 'b;c', '"x y"',
                         '\\"', '  ', 'x', '"g\\"1"'),
                 gff3 = c('ID', 'Name', '=', ';', ',', ' ', '%3B', '%41', '%zz', 'a', 'x=y',
                          '%3D', ''))
  for (format in c("gtf", "gff3")) {
    texts <- c(vapply(1:400, function(i) {
      paste(sample(pieces[[format]], sample(1:9, 1), TRUE), collapse = "")
    }, ""), if (format == "gtf") 'gene_id "a;b"; gene_name "\\"q\\""; x y;' else
      "ID=a%3Bb;Name=,c")
    tags <- if (format == "gtf") c("gene_id", "gene_name") else c("ID", "Name")
    lines <- paste("1", "x", "gene", "1", "2", ".", "+", ".", texts, sep = "\t")
    bytes <- charToRaw(paste(lines, collapse = "\n"))
    starts <- c(0, cumsum(nchar(lines, type = "bytes") + 1)[-length(lines)])
    for (i in seq_along(texts)) {
      got <- tryCatch(
        Quorvel:::gff_rows(bytes[seq_len(nchar(lines[i], type = "bytes")) + starts[i]], 0,
                           i, format, list(a = tags[1], b = tags[2]),
                           function(i) "here", call = NULL)$values,
        quorvel_error_population = function(e) list(a = "fault", b = "fault"))
      model <- if (format == "gtf") gtf_value_model else gff3_value_model
      expect_identical(c(got$a, got$b), c(model(texts[i], tags[1]), model(texts[i], tags[2])),
                       label = paste(format, encodeString(texts[i], quote = "'")))
    }
  }
})
