# Annotations as rtracklayer::import() gives GTF and GFF3 files: the gene
# rows are the items, named by gene id and labelled by gene name.

test_that("imported GTF and GFF3 files give their genes, by gene id and name", {
  skip_if_not_installed("GenomicRanges")
  # Per format: the ids the genes get, and how many feature rows and types.
  cases <- list(
    ensembl_gtf = list(ids = c("ENSG00000223972", "ENSG00000227232", "ENSG00000243485"),
                       rows = 12L, types = '"gene", "transcript", "exon"'),
    gencode_gtf = list(ids = c("ENSG00000223972.5", "ENSG00000227232.5",
                               "ENSG00000243485.5"), rows = 12L,
                       types = '"gene", "transcript", "exon"'),
    ensembl_gff3 = list(ids = c("ENSG00000223972", "ENSG00000227232", "ENSG00000243485"),
                        rows = 14L, types = '"chromosome", "gene", "lnc_RNA", "exon", "ncRNA_gene"'),
    gencode_gff3 = list(ids = c("ENSG00000223972.5", "ENSG00000227232.5",
                                "ENSG00000243485.5"), rows = 12L,
                        types = '"gene", "transcript", "exon"')
  )
  for (format in names(cases)) {
    case <- cases[[format]]
    ranges <- annotation_ranges(format)
    n_types <- length(strsplit(case$types, ", ")[[1]])
    expect_message(population <- as_population(ranges),
                   sprintf("`x` holds %d feature types (%s); its 3 gene rows are the items, of %d rows.",
                           n_types, case$types, case$rows),
                   fixed = TRUE, class = "quorvel_message_annotation", label = format)
    expect_identical(population$size, 3L, label = format)
    expect_identical(population$id, case$ids, label = format)
    expect_identical(population$label, c("DDX11L1", "WASH7P", "MIR1302-2HG"), label = format)
    expect_identical(population$start, c(11869L, 14404L, 50000L), label = format)
    # The first two genes overlap: one close pair, named by id or by name.
    expect_identical(suppressMessages(adjacent_pairs(case$ids[1:2], ranges, 0)), 1L,
                     label = format)
    expect_identical(adjacent_pairs(c("DDX11L1", "WASH7P"), population, 0), 1L,
                     label = format)
    # Already filtered to genes: the same population, and no message.
    genes <- ranges[ranges$type %in% c("gene", "ncRNA_gene")]
    expect_silent(filtered <- as_population(genes))
    expect_identical(filtered$id, case$ids, label = format)
    expect_identical(filtered$label, population$label, label = format)
  }
  # The user's choice of columns wins.
  chosen <- suppressMessages(as_population(annotation_ranges("ensembl_gtf"),
                                           id = "gene_name", label = "gene_biotype"))
  expect_identical(chosen$id, c("DDX11L1", "WASH7P", "MIR1302-2HG"))
  expect_identical(chosen$label[1], "transcribed_unprocessed_pseudogene")
  # Without gene_id, Ensembl's GFF3 ids come from ID, its "gene:" prefix cut.
  ranges <- annotation_ranges("ensembl_gff3")
  ranges$gene_id <- NULL
  population <- suppressMessages(as_population(ranges))
  expect_identical(population$id, cases$ensembl_gff3$ids)
})

test_that("annotations without gene rows or without gene ids are errors naming what was looked for", {
  skip_if_not_installed("GenomicRanges")
  gtf <- annotation_ranges("gencode_gtf")
  expect_error(as_population(gtf[gtf$type != "gene"]),
               "`x` is an annotation whose features are \"transcript\", \"exon\" but no genes: looked for rows whose `type` is \"gene\", \"ncRNA_gene\", \"pseudogene\"; take the rows to use as items first (e.g. `x[x$type == \"transcript\"]`).",
               fixed = TRUE, class = "quorvel_error_population")
  gff3 <- annotation_ranges("gencode_gff3")
  gff3$gene_id <- NULL
  gff3$ID[gff3$type == "gene"] <- NA
  expect_error(suppressMessages(as_population(gff3)),
               "`x` is an annotation whose gene rows have no ids: looked for a `gene_id` column and an `ID` column (GFF3's, without its \"gene:\" prefix) with an id on every row; name the ids' column with `id`, or `id = NA` for none.",
               fixed = TRUE, class = "quorvel_error_population")
  # `id = NA` takes the genes without ids.
  expect_null(suppressMessages(as_population(gff3, id = NA))$id)
})
