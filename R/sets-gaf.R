# GO annotations held outside an annotation package: a GAF file (GO
# Annotation File, 2.1 or 2.2, plain or gzip-compressed) or a data frame of
# gene-term pairs, made into the direct pairs go_sets() propagates. A GAF
# line has 17 tab-separated columns; those read here are 2 (DB Object ID),
# 3 (DB Object Symbol), 4 (Qualifier), 5 (GO ID), 7 (Evidence Code) and 9
# (Aspect: P, F or C).

gaf_aspects <- c(P = "BP", F = "MF", C = "CC")

# A GAF file's annotation lines as a data frame with columns id, symbol,
# qualifier, term, evidence, ontology (BP, MF, CC) and attribute "lines".
# Lines starting with "!" are comments (the `!gaf-version` header among
# them); a line with another number of columns, a GO ID that is not one or
# an aspect other than P, F or C is refused, naming the file and line.
read_gaf <- function(path, call) {
  kind <- c("file", "population")
  if (!file.exists(path) || dir.exists(path)) {
    abort("`orgdb` must be an OrgDb, the name of its package, the path of an existing GAF ",
          "file or a data frame; ", encodeString(path, quote = "\""),
          if (dir.exists(path)) " is a directory." else " does not exist.",
          kind = "file", call = call)
  }
  close(open_file(base::file, path, "rb", "Can't read `orgdb`", call = call))
  lines <- suppressWarnings({
    con <- gzfile(path, "rt")
    on.exit(close(con))
    readLines(con, warn = FALSE, encoding = "UTF-8")
  })
  where <- function(i) sprintf("line %d of %s", i, encodeString(path, quote = "\""))
  data <- which(!startsWith(lines, "!") & nzchar(lines))
  if (length(data) == 0L) {
    abort("`orgdb` must be a GAF file with at least one annotation line; ",
          encodeString(path, quote = "\""), " holds none.", kind = "argument", call = call)
  }
  text <- lines[data]
  shaped <- grepl("^([^\t]*\t){16}[^\t]*$", text, perl = TRUE)
  if (!all(shaped)) {
    i <- which(!shaped)[1]
    width <- lengths(strsplit(paste0(text[i], "\tx"), "\t", fixed = TRUE)) - 1L
    abort("`orgdb` must be a GAF file with 17 tab-separated columns on each annotation ",
          "line; ", where(data[i]), " has ", width, ": ", encodeString(text[i], quote = "\""),
          ".", call = call)
  }
  # Every line has 17 fields, checked above, so scan() splits them as
  # strsplit() would, reading only the six needed (in half strsplit()'s time).
  what <- rep(list(NULL), 17L)
  what[c(2L, 3L, 4L, 5L, 7L, 9L)] <- list("")
  cells <- scan(text = text, what = what, sep = "\t", quote = "", comment.char = "",
                na.strings = character(0), quiet = TRUE, multi.line = FALSE,
                blank.lines.skip = FALSE)
  field <- function(f) cells[[f]]
  term <- field(5L)
  bad <- which(!grepl("^GO:[0-9]{7}$", term, perl = TRUE))
  if (length(bad)) {
    abort("`orgdb` must be a GAF file with a GO ID (GO:0000000) in column 5; ",
          where(data[bad[1]]), " holds ", encodeString(term[bad[1]], quote = "\""), ".",
          call = call)
  }
  aspect <- field(9L)
  ontology <- unname(gaf_aspects[aspect])
  bad <- which(is.na(ontology))
  if (length(bad)) {
    abort("`orgdb` must be a GAF file with an aspect (P, F or C) in column 9; ",
          where(data[bad[1]]), " holds ", encodeString(aspect[bad[1]], quote = "\""), ".",
          call = call)
  }
  frame <- data.frame(id = field(2L), symbol = field(3L), qualifier = field(4L),
                      term = term, evidence = field(7L), ontology = ontology,
                      stringsAsFactors = FALSE)
  attr(frame, "lines") <- data
  frame
}

# Whether a qualifier (GAF's column 4, "NOT|enables", "NOT") negates.
is_negated <- function(qualifier) {
  grepl("(^|\\|)NOT($|\\|)", qualifier, perl = TRUE)
}

# The direct gene-term pairs of a GAF, as a data frame with columns set,
# id, evidence and ontology: NOT annotations dropped, genes named by the
# keytype's column.
gaf_pairs <- function(gaf, keytype) {
  kept <- !is_negated(gaf$qualifier)
  id <- if (keytype == "SYMBOL") gaf$symbol else gaf$id
  data.frame(set = gaf$term[kept], id = id[kept], evidence = gaf$evidence[kept],
             ontology = gaf$ontology[kept], stringsAsFactors = FALSE)
}

# Column names of a data frame of gene-term pairs, matched without regard
# to case.
pair_gene_columns <- c("id", "gene", "gene_id", "entrezid", "entrez_id", "symbol")
pair_term_columns <- c("set", "go_id", "goid", "go", "term")

# A data frame of gene-term pairs (a gene column and a GO id column, an
# optional evidence column and an optional ontology column holding BP, MF,
# CC or GAF's P, F, C) as the direct pairs; NA ontology where it does not
# say (GO.db tells it later).
frame_pairs <- function(x, call) {
  lower <- tolower(names(x))
  pick <- function(choices, role) {
    hit <- match(choices, lower)
    hit <- hit[!is.na(hit)]
    if (length(hit) == 0L) {
      abort("`orgdb` is a data frame, so it must have a ", role, " column (one of ",
            backticked(choices), "); its columns are ", backticked(names(x)), ".",
            call = call)
    }
    x[[hit[1]]]
  }
  gene <- pick(pair_gene_columns, "gene")
  term <- as.character(pick(pair_term_columns, "GO id"))
  evidence <- if ("evidence" %in% lower) as.character(x[[match("evidence", lower)]]) else
    rep(NA_character_, nrow(x))
  ontology <- rep(NA_character_, nrow(x))
  at <- match(c("ontology", "aspect"), lower)
  at <- at[!is.na(at)]
  if (length(at)) {
    given <- as.character(x[[at[1]]])
    ontology <- ifelse(given %in% names(gaf_aspects), gaf_aspects[given], given)
  }
  keep <- !is.na(term) & !is.na(gene)
  data.frame(set = term[keep], id = as_id_text(gene[keep]), evidence = evidence[keep],
             ontology = unname(ontology[keep]), stringsAsFactors = FALSE)
}

# Pairs kept by `evidence`: NULL keeps all; codes keep those, codes
# written with a leading "-" ("-IEA") drop those.
filter_evidence <- function(pairs, evidence, call) {
  if (is.null(evidence)) return(pairs)
  if (!is.character(evidence) || length(evidence) == 0L || anyNA(evidence)) {
    abort("`evidence` must be evidence codes (such as \"EXP\", or \"-IEA\" to drop IEA), ",
          "not ", describe(evidence), ".", call = call)
  }
  dropping <- startsWith(evidence, "-")
  if (any(dropping) && !all(dropping)) {
    abort("`evidence` must be codes to keep or codes to drop (with \"-\"), not both: ",
          first_few(evidence), ".", call = call)
  }
  if (all(is.na(pairs$evidence))) {
    abort("`evidence` can't be applied: `orgdb` has no evidence codes.", call = call)
  }
  codes <- sub("^-", "", evidence)
  kept <- if (all(dropping)) !pairs$evidence %in% codes else pairs$evidence %in% codes
  pairs[kept, , drop = FALSE]
}

# The direct pairs of the ontologies asked for, each term with its genes,
# then every ancestor of each term with them too (GO.db's ancestor maps:
# is_a, part_of and the regulates relations, as the annotation packages'
# GOALL). Pairs whose ontology is not known take it from GO.db. Returns
# columns set and id as factors with sorted levels, repeats left in
# (go_sets_from_table() keeps each gene once per term).
propagate_go <- function(pairs, ontology, call) {
  need_package("GO.db", "r-bioc-go.db", "Propagating GO annotations to their ancestor terms",
               call = call)
  unknown <- is.na(pairs$ontology)
  if (any(unknown)) {
    terms <- unique(pairs$set[unknown])
    found <- suppressMessages(AnnotationDbi::select(GO.db::GO.db, keys = terms,
                                                    columns = "ONTOLOGY", keytype = "GOID"))
    pairs$ontology[unknown] <- found$ONTOLOGY[match(pairs$set[unknown], found$GOID)]
  }
  # Terms and genes as codes into sorted levels: the propagated table runs
  # to ten million rows or more, which go_sets_from_table() then takes as
  # factors without matching text again.
  maps <- lapply(ontology, function(o) {
    table <- AnnotationDbi::toTable(get(paste0("GO", o, "ANCESTOR"),
                                        envir = asNamespace("GO.db")))
    keep <- table[[2]] != "all"
    list(child = table[[1]][keep], parent = table[[2]][keep])
  })
  wanted <- pairs$ontology %in% ontology
  terms <- sort(unique(c(pairs$set[wanted], unlist(lapply(maps, `[[`, "parent")))),
                method = "radix")
  genes <- sort(unique(pairs$id[wanted]), method = "radix")
  parts <- lapply(seq_along(ontology), function(k) {
    direct <- pairs$ontology %in% ontology[k]
    spread_to(match(pairs$set[direct], terms), match(pairs$id[direct], genes),
              match(maps[[k]]$child, terms), match(maps[[k]]$parent, terms))
  })
  as_codes <- function(code, levels) structure(code, levels = levels, class = "factor")
  data.frame(set = as_codes(unlist(lapply(parts, `[[`, "set"), use.names = FALSE), terms),
             id = as_codes(unlist(lapply(parts, `[[`, "id"), use.names = FALSE), genes))
}

# Each pair (set, id) and, for every parent of its set in the (child,
# parent) table, the pair (parent, id): a list of the two columns. All
# four are integer codes.
spread_to <- function(set, id, child, parent) {
  order_child <- order(child, method = "radix")
  child <- child[order_child]
  parent <- parent[order_child]
  first <- match(set, child)
  count <- tabulate(match(child, child), length(child))[first]
  count[is.na(count)] <- 0L
  has <- count > 0L
  at <- rep.int(first[has], count[has]) + sequence(count[has]) - 1L
  list(set = c(set, parent[at]), id = c(id, rep.int(id[has], count[has])))
}
