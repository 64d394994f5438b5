# go_sets(): GO terms with their propagated genes, sized on the population,
# on a small annotation table and on org.Hs.eg.db when it is installed;
# the errors for missing packages and bad arguments.

test_that("terms are sized on the population's genes, each gene once", {
  # One row per evidence code, as the annotation databases give them.
  table <- data.frame(set = c("GO:3", "GO:3", "GO:3", "GO:1", "GO:1", "GO:1", "GO:1",
                              "GO:2", "GO:2", "GO:2", "GO:2", "GO:2"),
                      id = c("10", "10", "20", "10", "20", "30", "40",
                             "20", "30", "50", "60", "60"))
  frame <- data.frame(chr = "chr1", start = seq(0, 500, 100), end = seq(10, 510, 100),
                      entrez = c(10L, 20L, 30L, 40L, 50L, 70L))
  population <- as_population(frame, id = "entrez")
  long <- function(set, id) data.frame(set = set, id = id, stringsAsFactors = FALSE)
  cases <- list(
    list(name = "sizes on all genes", population = NULL, min = 2, max = 3,
         want = long(c("GO:3", "GO:3"), c("10", "20"))),
    list(name = "all terms", population = NULL, min = 2, max = 4,
         want = long(rep(c("GO:1", "GO:2", "GO:3"), c(4, 4, 2)),
                     c("10", "20", "30", "40", "20", "30", "50", "60", "10", "20"))),
    list(name = "sizes on the population", population = population, min = 3, max = 3,
         want = long(rep("GO:2", 3), c("20", "30", "50")))
  )
  for (case in cases) {
    got <- Quorvel:::go_sets_from_table(table, case$population, case$min, case$max, "ENTREZID")
    expect_identical(got, case$want, label = case$name)
  }
  expect_error(Quorvel:::go_sets_from_table(table, as_population(frame, id = NA), 1, 9, "X"),
               class = "quorvel_error")
  other <- as_population(transform(frame, entrez = paste0("s", entrez)), id = "entrez")
  expect_error(Quorvel:::go_sets_from_table(table, other, 1, 9, "SYMBOL"),
               "`population` has none of the genes of the terms as ids; its ids must be `keytype` keys (SYMBOL), such as \"10\", \"20\", \"30\", ...",
               fixed = TRUE, class = "quorvel_error")
})

test_that("go_sets() reads org.Hs.eg.db's propagated GO terms for a scan", {
  skip_if_not_installed("org.Hs.eg.db")
  skip_if_not_installed("GO.db")
  genome <- as_population(human_genes, id = "entrez_id")
  go <- go_sets("org.Hs.eg.db", population = genome, min_size = 10, max_size = 40)
  expect_identical(names(go), c("set", "id", "description"))
  size <- table(go$set)
  expect_true(all(size >= 10 & size <= 40))
  expect_true(all(go$id %in% genome$id))
  expect_false(anyDuplicated(go[c("set", "id")]) > 0)
  # A few terms against select() on GOALL, restricted to the population.
  orgdb <- get("org.Hs.eg.db", envir = asNamespace("org.Hs.eg.db"))
  terms <- c("GO:0009952", "GO:0048704", names(size)[1])
  found <- suppressMessages(AnnotationDbi::select(orgdb, keys = terms, columns = "ENTREZID",
                                                  keytype = "GOALL"))
  for (term in terms) {
    want <- sort(unique(intersect(found$ENTREZID[found$GOALL == term], genome$id)))
    got <- sort(go$id[go$set == term])
    if (length(want) >= 10 && length(want) <= 40) {
      expect_identical(got, want, label = term)
    } else {
      expect_length(got, 0L)
    }
  }
  named <- suppressMessages(AnnotationDbi::select(GO.db::GO.db, keys = terms[3],
                                                  columns = "TERM", keytype = "GOID"))
  expect_identical(unique(go$description[go$set == terms[3]]), named$TERM)
  # Symbols as keys give the same terms to a population of symbols.
  symbols <- as_population(human_genes)
  by_symbol <- go_sets("org.Hs.eg.db", keytype = "SYMBOL", population = symbols,
                       min_size = 10, max_size = 40)
  as_symbols <- go
  as_symbols$id <- human_genes$symbol[match(as.integer(go$id), human_genes$entrez_id)]
  key <- function(x) sort(paste(x$set, x$id))
  expect_identical(key(by_symbol), key(as_symbols))
  # The scan takes it as it is, with the term names as descriptions.
  scan <- pair_scan(go[go$set %in% unique(go$set)[1:30], ], genome, gap_limit = 50000,
                    method = "resample", replicates = 19, seed = 1, progress = FALSE)
  expect_identical(scan$description, go$description[match(scan$set, go$set)])
})

test_that("go_sets() refuses what it can't read, naming the package to install", {
  skip_if_not_installed("AnnotationDbi")
  cases <- list(
    list(call = quote(go_sets("org.Xx.eg.db")),
         message = "`go_sets()` needs the package org.Xx.eg.db; install it (Debian: `r-bioc-org.xx.eg.db`, or `BiocManager::install(\"org.Xx.eg.db\")`).",
         class = "quorvel_error_dependency"),
    list(call = quote(go_sets(42)),
         message = "`orgdb` must be an OrgDb (such as org.Hs.eg.db), the name of its package, the path of a GAF file or a data frame of gene-term pairs, not 42.",
         class = "quorvel_error")
  )
  if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
    cases <- c(cases, list(
      list(call = quote(go_sets("org.Hs.eg.db", ontology = "XX")),
           message = "`ontology` must be one or more of \"BP\", \"MF\", \"CC\", not \"XX\".",
           class = "quorvel_error"),
      list(call = quote(go_sets("org.Hs.eg.db", keytype = "entrez")),
           message = "`keytype` must be a key type of the OrgDb (one of", class = "quorvel_error"),
      list(call = quote(go_sets("org.Hs.eg.db", min_size = 9, max_size = 3)),
           message = "`min_size` must be at most `max_size` (3), not 9.", class = "quorvel_error")
    ))
  }
  for (case in cases) {
    expect_error(eval(case$call), case$message, fixed = TRUE, class = case$class,
                 label = deparse(case$call))
  }
})
