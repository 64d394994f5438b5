# go_sets() from a GAF file or a data frame of gene-term pairs: NOT dropped,
# evidence kept or dropped, genes by symbol or id, the aspect's ontology,
# propagation to every ancestor through GO.db, and bad files refused by
# file and line.

gaf_file <- function(lines, name = "genes.gaf") {
  path <- file.path(withr::local_tempdir(.local_envir = parent.frame()), name)
  con <- if (endsWith(name, ".gz")) gzfile(path, "wb") else file(path, "wb")
  writeLines(lines, con)
  close(con)
  path
}

# One GAF 2.2 line: id, symbol, qualifier, GO id, evidence, aspect.
gaf_line <- function(id, symbol, qualifier, term, evidence, aspect) {
  paste("UniProtKB", id, symbol, qualifier, term, "PMID:1", evidence, "", aspect,
        "a protein", "", "protein", "taxon:7227", "20230101", "FlyBase", "", "", sep = "\t")
}

apoptosis <- "GO:0006915"
gaf_lines <- c(
  "!gaf-version: 2.2",
  "!generated-by: a test",
  gaf_line("Q001", "geneA", "involved_in", apoptosis, "IDA", "P"),
  gaf_line("Q002", "geneB", "involved_in", apoptosis, "IEA", "P"),
  gaf_line("Q003", "geneC", "NOT|involved_in", apoptosis, "IDA", "P"),
  gaf_line("Q003", "geneC", "enables", "GO:0003677", "IDA", "F"),
  gaf_line("Q004", "geneD", "located_in", "GO:0005634", "IDA", "C")
)

test_that("a GAF's annotations propagate to every ancestor of their terms", {
  skip_if_not_installed("GO.db")
  ancestors <- setdiff(AnnotationDbi::mget(apoptosis, GO.db::GOBPANCESTOR)[[1]], "all")
  go <- go_sets(gaf_file(gaf_lines), min_size = 1)
  # geneC's NOT annotation is no annotation; its F and geneD's C lines are
  # other ontologies.
  expect_setequal(unique(go$set), c(apoptosis, ancestors))
  expect_true(all(table(go$set) == 2L))
  expect_identical(sort(unique(go$id)), c("geneA", "geneB"))
  expect_identical(go$description[go$set == apoptosis][1], "apoptotic process")

  cases <- list(
    list(name = "by DB Object ID", args = list(keytype = "ID"), ids = c("Q001", "Q002")),
    list(name = "evidence kept", args = list(evidence = "IDA"), ids = "geneA"),
    list(name = "evidence dropped", args = list(evidence = "-IDA"), ids = "geneB"),
    list(name = "gzipped", path = gaf_file(gaf_lines, "genes.gaf.gz"), args = list(),
         ids = c("geneA", "geneB")),
    list(name = "molecular function", args = list(ontology = "MF"), ids = "geneC"),
    list(name = "cellular component", args = list(ontology = "CC"), ids = "geneD")
  )
  for (case in cases) {
    path <- if (is.null(case$path)) gaf_file(gaf_lines) else case$path
    got <- do.call(go_sets, c(list(path, min_size = 1), case$args))
    expect_identical(sort(unique(got$id)), case$ids, label = case$name)
  }
  # A data frame of the same direct pairs gives the same sets.
  pairs <- data.frame(symbol = c("geneA", "geneB"), go_id = apoptosis, aspect = "P")
  expect_identical(go_sets(pairs, min_size = 1), go)
})

test_that("org.Hs.eg.db's direct BP annotations propagated give its GOALL sets term for term", {
  skip_if_not_installed("org.Hs.eg.db")
  skip_if_not_installed("GO.db")
  connection <- AnnotationDbi::dbconn(org.Hs.eg.db::org.Hs.eg.db)
  direct <- DBI::dbGetQuery(connection, paste(
    "SELECT g.gene_id AS gene_id, a.go_id AS go_id, a.evidence AS evidence FROM go_bp a",
    "JOIN genes g ON a._id = g._id"))
  from_pairs <- go_sets(direct, ontology = "BP", min_size = 1, max_size = 1e6)
  from_package <- go_sets("org.Hs.eg.db", ontology = "BP", min_size = 1, max_size = 1e6)
  expect_gt(nrow(from_package), 1e6)
  expect_identical(from_pairs, from_package)
})

test_that("a GAF that can't be read or matched is refused, naming the file and line", {
  skip_if_not_installed("GO.db")
  good <- gaf_line("Q001", "geneA", "involved_in", apoptosis, "IDA", "P")
  cases <- list(
    list(line = sub("\tFlyBase.*$", "", good),
         pattern = "17 tab-separated columns on each annotation line; line 3 of .* has 14"),
    list(line = sub(apoptosis, "GO:6915", good, fixed = TRUE),
         pattern = "a GO ID \\(GO:0000000\\) in column 5; line 3 of .* holds \"GO:6915\""),
    list(line = sub("\tP\t", "\tX\t", good),
         pattern = "an aspect \\(P, F or C\\) in column 9; line 3 of .* holds \"X\"")
  )
  for (case in cases) {
    path <- gaf_file(c("!gaf-version: 2.2", good, case$line))
    expect_error(go_sets(path), case$pattern, class = "quorvel_error_argument",
                 label = case$pattern)
    expect_error(go_sets(path), basename(path), fixed = TRUE, label = case$pattern)
  }
  path <- gaf_file(gaf_lines)
  expect_error(go_sets(path, keytype = "ENTREZID"),
               "`keytype` must be \"SYMBOL\" (a GAF's DB Object Symbol) or \"ID\"",
               fixed = TRUE, class = "quorvel_error_argument")
  expect_error(go_sets(path, evidence = c("IDA", "-IEA")), "codes to keep or codes to drop",
               class = "quorvel_error_argument")
  expect_error(go_sets(file.path(tempdir(), "absent.gaf")), "absent.gaf\" does not exist",
               class = "quorvel_error_file")
  expect_error(go_sets(data.frame(gene = "a", what = apoptosis)),
               "must have a GO id column \\(one of `set`, `go_id`",
               class = "quorvel_error_argument")
  # Genes that are none of the population's ids: the keytype and both ids.
  population <- as_population(data.frame(chr = "1", start = c(1, 50), end = c(10, 60),
                                         id = c("FBgn1", "FBgn2")))
  expect_error(go_sets(path, population = population, min_size = 1),
               "its ids must be `keytype` keys \\(SYMBOL\\), such as \"geneA\", \"geneB\".*its ids are \"FBgn1\", \"FBgn2\"",
               class = "quorvel_error_items")
})
