# Annotations as rtracklayer::import() reads GTF and GFF3 files: a table of
# features (genes, transcripts, exons, ...) with a `type` column, of which
# the gene rows are the items, named by their gene ids and labelled by
# their gene names.

# Feature types that are genes: GTF's and GENCODE's "gene", and Ensembl
# GFF3's three kinds of gene (whose ids start with "gene:").
gene_types <- c("gene", "ncRNA_gene", "pseudogene")

# Whether a table has the columns import() gives a GTF or GFF3 file: the
# feature `type` beside its `source` or `phase`.
is_annotation <- function(x) {
  "type" %in% names(x) && any(c("source", "phase") %in% names(x)) &&
    (is.character(x$type) || is.factor(x$type))
}

# The table and the id and label columns to build a population from. For
# an annotation: its gene rows when it holds several feature types (with a
# message saying so), ids from `gene_id`, else from `ID` without its
# "gene:" prefix (Ensembl's GFF3), labels from `gene_name`, else `Name`;
# the user's `id` and `label` win. Other tables are returned as they are.
annotation_columns <- function(x, id, label, call) {
  same <- list(x = x, id = id, label = label)
  if (!is_annotation(x)) return(same)
  regions <- annotation_regions(x)
  x <- regions$x
  types <- as.character(x$type)
  ensembl_id <- if ("ID" %in% names(x) && is.atomic(x$ID)) {
    grepl("^gene[:-]", as.character(x$ID))
  } else FALSE
  kinds <- unique(types[!is.na(types)])
  genes <- types %in% gene_types | ensembl_id
  if (length(kinds) > 1L && !all(genes)) {
    if (!any(genes)) {
      abort("`x` is an annotation whose features are ", first_few(kinds, 6L),
            " but no genes: looked for rows whose `type` is ", first_few(gene_types),
            if ("ID" %in% names(x)) " or whose `ID` starts with \"gene:\"", "; take the ",
            "rows to use as items first (e.g. `x[x$type == \"", kinds[1], "\"]`).",
            kind = "population", call = call)
    }
    x <- x[genes, , drop = FALSE]
    inform("`x` holds ", length(kinds), " feature types (", first_few(kinds, 6L),
           "); its ", sum(genes), " gene rows are the items, of ", length(genes), " rows.",
           kind = "annotation", call = call)
  }
  if (is.null(id)) {
    whole <- function(column) {
      column %in% names(x) && is.atomic(x[[column]]) && nrow(x) > 0L &&
        !anyNA(x[[column]])
    }
    if ("ID" %in% names(x) && is.atomic(x$ID)) {
      x$ID <- sub("^gene[:-]", "", as.character(x$ID))
    }
    if ("Dbxref" %in% names(x) && !"entrez_id" %in% names(x)) {
      entrez <- dbxref_entrez(x$Dbxref)
      if (any(!is.na(entrez))) x$entrez_id <- entrez
    }
    id <- if (whole("gene_id")) "gene_id" else if (whole("ID")) "ID" else {
      abort("`x` is an annotation whose ", if (any(genes)) "gene rows have" else
              "rows have", " no ids: looked for a `gene_id` column and an `ID` column ",
            "(GFF3's, without its \"gene:\" prefix) with an id on every row; name the ids' ",
            "column with `id`, or `id = NA` for none.", kind = "population", call = call)
    }
  }
  if (is.null(label)) {
    named <- function(column) {
      column %in% names(x) && is.atomic(x[[column]]) && any(!is.na(x[[column]]))
    }
    label <- if (named("gene_name")) "gene_name" else if (named("Name")) "Name"
  }
  list(x = x, id = id, label = label, seqlengths = regions$seqlengths)
}
