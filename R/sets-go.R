# GO terms as sets: the propagated genes (GOALL) of every term of an OrgDb,
# or of a GAF file's or a data frame's direct annotations propagated here
# (sets-gaf.R), as the long table pair_scan() takes, with term names
# from GO.db.

#' Gene Ontology terms of an organism as sets for a scan
#'
#' Reads the Gene Ontology terms of an organism's annotation package (an
#' `OrgDb` such as Debian's `r-bioc-org.hs.eg.db`, `org.Hs.eg.db`) with
#' their propagated genes (`GOALL`: the genes annotated to the term or to
#' any of its descendants, at any evidence), and returns them in the long
#' form [pair_scan()] takes directly, with the terms' names from GO.db when
#' it is installed.
#'
#' With a `population`, only the genes that are among its ids count: the
#' table holds only them and the sizes are counted on them, so that
#' `min_size` and `max_size` select the terms as the scan will test them.
#' Without one, the sizes count all genes of the OrgDb.
#'
#' For an Entrez-based OrgDb (the `org.*.eg.db` packages) the table is read
#' from its database in one query (about 2 s for the human biological
#' processes); other OrgDbs and key types go through
#' `AnnotationDbi::select()`, which takes longer (tens of seconds).
#'
#' The packages are optional: AnnotationDbi (Debian: `r-bioc-annotationdbi`)
#' and the OrgDb are needed, GO.db (`r-bioc-go.db`) for the term names.
#'
#' @section Another organism: a GAF file or a table of pairs:
#' Organisms without an annotation package come with a GAF file (GO
#' Annotation File, 2.1 or 2.2, from the GO consortium, UniProt-GOA or an
#' annotation pipeline; plain or gzip-compressed): give its path as `orgdb`.
#' Its genes are named by the DB Object Symbol (`keytype = "SYMBOL"`, the
#' default) or the DB Object ID (`keytype = "ID"`); annotations with a `NOT`
#' qualifier are dropped; the ontology of each comes from the aspect column
#' (P, F, C). A data frame of direct gene-term pairs serves as well: a gene
#' column (`id`, `gene`, `gene_id`, `entrezid`, `entrez_id` or `symbol`), a
#' GO id column (`set`, `go_id`, `goid`, `go` or `term`) and optionally
#' `evidence` and `ontology` (BP, MF, CC or P, F, C; without it GO.db says).
#'
#' Such direct annotations are propagated to every ancestor of their term
#' through GO.db's ancestor maps (`GOBPANCESTOR` and its kind: `is_a`,
#' `part_of` and the `regulates` relations), as the annotation packages'
#' `GOALL` is made: org.Hs.eg.db's direct biological-process annotations,
#' given as a table, give exactly its `GOALL` sets. GO.db is then needed; a
#' missing GO.db is an error of class `quorvel_error_dependency`.
#'
#' @param orgdb An `OrgDb` object, the name of its package
#'   (`"org.Hs.eg.db"`), the path of a GAF file, or a data frame of direct
#'   gene-term pairs.
#' @param ontology One or more of `"BP"` (biological process), `"MF"`
#'   (molecular function) and `"CC"` (cellular component).
#' @param keytype The OrgDb key type of the ids (`"ENTREZID"`, `"SYMBOL"`,
#'   `"ENSEMBL"`, ...): it must be the kind of ids the population has.
#'   `NULL` is `"ENTREZID"` for an OrgDb; for a GAF file `"SYMBOL"` (the
#'   default) or `"ID"`; a data frame's gene column is taken as it is.
#' @param evidence For a GAF file or a data frame with an `evidence` column:
#'   `NULL` keeps every annotation, evidence codes (`c("EXP", "IDA")`) keep
#'   only those, codes written with a leading `"-"` (`"-IEA"`) drop those.
#' @param population `NULL`, or a population (or anything [as_population()]
#'   takes) whose ids the genes are matched to.
#' @param min_size,max_size Terms with fewer or more genes than these are
#'   left out.
#' @return A data frame with one row per gene of a term, ordered by term:
#'   `set` (the GO id), `id` (the gene's key, as text) and, when GO.db is
#'   installed, `description` (the term's name).
#' @seealso [pair_scan()], which takes the result as its `sets`.
#' @export
#' @examples
#' if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
#'   genome <- as_population(human_genes, id = "entrez_id")
#'   go <- go_sets("org.Hs.eg.db", ontology = "CC", population = genome,
#'                 min_size = 10, max_size = 40)
#'   head(go)
#' }
#'
#' # Another organism: a GTF of its genes and a GAF of their GO annotations.
#' if (requireNamespace("GO.db", quietly = TRUE)) {
#'   fly <- as_population(system.file("extdata", "drosophila_sim.gtf.gz",
#'                                    package = "Quorvel"))
#'   go <- go_sets(system.file("extdata", "drosophila_sim.gaf.gz", package = "Quorvel"),
#'                 population = fly, min_size = 3)
#'   head(go)
#' }
go_sets <- function(orgdb, ontology = "BP", keytype = NULL, population = NULL,
                    min_size = 5, max_size = 500, evidence = NULL) {
  call <- sys.call()
  # Validate arguments
  source <- go_source(orgdb)
  if (!is.character(ontology) || length(ontology) == 0L || anyNA(ontology) ||
      !all(ontology %in% c("BP", "MF", "CC"))) {
    abort("`ontology` must be one or more of \"BP\", \"MF\", \"CC\", not ",
          describe(ontology), ".", call = call)
  }
  ontology <- unique(ontology)
  if (source == "gaf") {
    if (is.null(keytype)) keytype <- "SYMBOL"
    if (!identical(keytype, "SYMBOL") && !identical(keytype, "ID")) {
      abort("`keytype` must be \"SYMBOL\" (a GAF's DB Object Symbol) or \"ID\" (its ",
            "DB Object ID) for a GAF file, not ", describe(keytype), ".", call = call)
    }
  } else if (source == "pairs") {
    if (is.null(keytype)) keytype <- "id"
  }
  if (source == "orgdb") {
    need_package("AnnotationDbi", "r-bioc-annotationdbi", "`go_sets()`", call = call)
    orgdb <- load_orgdb(orgdb, call = call)
    if (is.null(keytype)) keytype <- "ENTREZID"
    keytypes <- AnnotationDbi::keytypes(orgdb)
    if (!is.character(keytype) || length(keytype) != 1L || !(keytype %in% keytypes)) {
      abort("`keytype` must be a key type of the OrgDb (one of ", first_few(keytypes, 8L),
            "), not ", describe(keytype), ".", call = call)
    }
    if (!is.null(evidence)) {
      abort("`evidence` is for a GAF file or a data frame of pairs; an OrgDb's propagated ",
            "terms hold every evidence.", call = call)
    }
  }
  if (!is.null(population)) {
    population <- population_arg(population, call = call)
    if (is.null(population$id)) {
      abort("`population` must have ids to match the genes of the terms to; give ",
            "`as_population()` its `id` column.", kind = "items", call = call)
    }
  }
  min_size <- check_count(min_size, "min_size", 1, call = call)
  max_size <- check_count(max_size, "max_size", 1, call = call)
  if (min_size > max_size) {
    abort("`min_size` must be at most `max_size` (", max_size, "), not ", min_size, ".",
          call = call)
  }

  table <- switch(source,
    orgdb = go_table(orgdb, ontology, keytype),
    gaf = , pairs = {
      pairs <- if (source == "gaf") gaf_pairs(read_gaf(orgdb, call = call), keytype) else
        frame_pairs(orgdb, call = call)
      propagate_go(filter_evidence(pairs, evidence, call = call), ontology, call = call)
    })
  sets <- go_sets_from_table(table, population, min_size, max_size, keytype, call = call)
  names <- go_term_names(unique(sets$set))
  if (!is.null(names)) sets$description <- unname(names[sets$set])
  sets
}

# What `orgdb` is: "pairs" (a data frame of gene-term pairs), "gaf" (the
# path of a file: one that exists, or a name ending in .gaf or .gaf.gz),
# else "orgdb" (an OrgDb or the name of its package).
go_source <- function(orgdb) {
  if (is.data.frame(orgdb)) return("pairs")
  if (is.character(orgdb) && length(orgdb) == 1L && !is.na(orgdb) &&
      (grepl("\\.gaf(\\.gz)?$", orgdb, ignore.case = TRUE) ||
       file.exists(orgdb) && !dir.exists(orgdb))) {
    return("gaf")
  }
  "orgdb"
}

# An OrgDb given as itself or by the name of its package.
load_orgdb <- function(orgdb, call) {
  if (is.character(orgdb) && length(orgdb) == 1L && !is.na(orgdb)) {
    debian <- paste0("r-bioc-", tolower(orgdb))
    need_package(orgdb, debian, "`go_sets()`", call = call)
    orgdb <- get(orgdb, envir = asNamespace(orgdb))
  }
  if (!inherits(orgdb, "OrgDb")) {
    abort("`orgdb` must be an OrgDb (such as org.Hs.eg.db), the name of its package, the ",
          "path of a GAF file or a data frame of gene-term pairs, not ", describe(orgdb), ".",
          call = call)
  }
  orgdb
}

# Term and gene of every (propagated) annotation, as a data frame with
# character columns `set` and `id`; repeats (one per evidence code) left in.
go_table <- function(orgdb, ontology, keytype) {
  table <- tryCatch(go_table_query(orgdb, ontology), error = function(e) NULL)
  if (!is.null(table)) {
    if (keytype == "ENTREZID") return(table)
    return(rekey(table, orgdb, keytype))
  }
  terms <- AnnotationDbi::keys(orgdb, keytype = "GOALL")
  found <- suppressMessages(AnnotationDbi::select(orgdb, keys = terms, columns = keytype,
                                                  keytype = "GOALL"))
  found <- found[found$ONTOLOGYALL %in% ontology & !is.na(found[[keytype]]), ,
                 drop = FALSE]
  data.frame(set = as.character(found$GOALL), id = as.character(found[[keytype]]),
             stringsAsFactors = FALSE)
}

# The Entrez-based OrgDbs keep GOALL in tables go_<ontology>_all joined to
# genes by an internal key; one query per ontology reads them.
go_table_query <- function(orgdb, ontology) {
  schema <- AnnotationDbi::metadata(orgdb)
  central <- schema$value[schema$name == "CENTRALID"]
  if (!identical(central, "EG")) return(NULL)
  connection <- AnnotationDbi::dbconn(orgdb)
  parts <- lapply(tolower(ontology), function(o) {
    DBI::dbGetQuery(connection, sprintf(paste(
      "SELECT a.go_id AS 'set', g.gene_id AS id FROM go_%s_all a",
      "JOIN genes g ON a._id = g._id"), o))
  })
  do.call(rbind, parts)
}

# Entrez ids of the table replaced by another key type (one gene may have
# several keys, or none).
rekey <- function(table, orgdb, keytype) {
  genes <- unique(table$id)
  keys <- suppressMessages(AnnotationDbi::select(orgdb, keys = genes, columns = keytype,
                                                 keytype = "ENTREZID"))
  keys <- keys[!is.na(keys[[keytype]]), , drop = FALSE]
  keys <- keys[order(keys$ENTREZID, method = "radix"), , drop = FALSE]
  first <- match(table$id, keys$ENTREZID)
  count <- tabulate(match(keys$ENTREZID, keys$ENTREZID), nrow(keys))[first]
  count[is.na(count)] <- 0L
  row <- rep.int(seq_len(nrow(table)), count)
  at <- rep.int(first[count > 0L], count[count > 0L]) +
    sequence(count[count > 0L]) - 1L
  data.frame(set = table$set[row], id = as.character(keys[[keytype]][at]),
             stringsAsFactors = FALSE)
}

# The terms within min_size..max_size genes, each gene once, sorted by term
# and gene; with a population, only its genes kept and counted. `set` and
# `id` are text, or factors whose levels are sorted.
go_sets_from_table <- function(table, population, min_size, max_size, keytype,
                               call = NULL) {
  # Factors (propagate_go()'s) come coded already, their levels sorted.
  coded <- function(x) {
    if (is.factor(x)) return(list(levels = levels(x), code = as.integer(x)))
    levels <- sort(unique(x), method = "radix")
    list(levels = levels, code = match(x, levels))
  }
  term <- coded(table$set)
  gene <- coded(table$id)
  terms <- term$levels
  genes <- gene$levels
  term <- term$code
  gene <- gene$code
  if (!is.null(population)) {
    inside <- !is.na(id_positions(genes, population, call = call))
    if (!any(inside)) {
      abort("`population` has none of the genes of the terms as ids; its ids must be ",
            "`keytype` keys (", keytype, "), such as ", first_few(genes), ", but its ids ",
            "are ", first_few(population$id), " (keys: ", keys_text(population), ").",
            kind = "items", call = call)
    }
    kept <- inside[gene]
    term <- term[kept]
    gene <- gene[kept]
  }
  pairs <- unique_members(term, gene)
  size <- tabulate(pairs$set, length(terms))
  wanted <- (size >= min_size & size <= max_size)[pairs$set]
  data.frame(set = terms[pairs$set[wanted]], id = genes[pairs$position[wanted]],
             stringsAsFactors = FALSE)
}

# Term names from GO.db, named by GO id; NULL when GO.db is not installed.
go_term_names <- function(terms) {
  if (!requireNamespace("GO.db", quietly = TRUE)) return(NULL)
  if (length(terms) == 0L) return(stats::setNames(character(0), character(0)))
  found <- suppressMessages(AnnotationDbi::select(GO.db::GO.db, keys = terms,
                                                  columns = "TERM", keytype = "GOID"))
  stats::setNames(as.character(found$TERM), found$GOID)[!duplicated(found$GOID)]
}
