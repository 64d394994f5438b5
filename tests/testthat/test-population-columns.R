# Finding a population's columns by their usual names.

test_that("each usual column naming gives the same population", {
  frame <- transform(shuffled_population(), start = start + 1L, end = end + 1L)
  reference <- as_population(frame)
  namings <- list(
    plain = c("group", "start", "end", "id"),
    ucsc = c("chrom", "chromStart", "chromEnd", "name"),
    short = c("chr", "start", "end", "gene_id"),
    ranges = c("seqnames", "start", "end", "symbol"),
    gff = c("seqid", "start", "end", "gene"),
    transcripts = c("chromosome", "txStart", "txEnd", "id"),
    upper_case = c("CHR", "Start", "END", "Symbol"),
    ucsc_upper = c("chrom", "CHROMSTART", "chromEnd", "name"),
    select = c("chr", "start", "end", "ENTREZID"),
    ensembl = c("seqnames", "start", "end", "ensembl_gene_id")
  )
  for (naming in names(namings)) {
    # BED's chromStart counts from 0.
    zero_based <- tolower(namings[[naming]][2]) == "chromstart"
    renamed <- data.frame(frame$chr, frame$start - zero_based, frame$end, frame$gene)
    names(renamed) <- namings[[naming]]
    got <- as_population(renamed)
    for (field in c("group", "start", "end", "id", "row", "groups")) {
      expect_identical(got[[field]], reference[[field]], label = paste(naming, field))
    }
  }
  # Columns named explicitly, and ids from row names.
  odd <- data.frame(where = frame$chr, from = frame$start, to = frame$end,
                    row.names = frame$gene)
  got <- as_population(odd, group = "where", start = "from", end = "to")
  expect_identical(got$id, reference$id)
  expect_null(as_population(frame, id = NA)$id)
})
