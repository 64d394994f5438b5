# The ids and labels of a population's items, taken from their columns,
# and the keys that name its groups: chromosome names matched across
# naming styles.

# AnnotationDbi::select() names its key columns ENTREZID, SYMBOL, ENSEMBL.
id_columns <- c("id", "gene_id", "gene", "symbol", "name", "entrezid", "entrez_id",
                "ensembl", "ensembl_gene_id", "gene_name")

# Ids as character, from the chosen or usual column or non-automatic row
# names; NULL when there are none.
population_ids <- function(x, chosen) {
  if (length(chosen) == 1L && is.na(chosen)) return(NULL)
  column <- if (!is.null(chosen)) find_column(x, chosen, character(0), "id") else {
    usual <- usual_column(names(x), id_columns)
    if (is.na(usual)) NULL else usual
  }
  # Whole-number row names, as a subset of rows leaves them, are not ids.
  text_names <- .row_names_info(x) > 0L && is.character(.row_names_info(x, 0L))
  ids <- if (!is.null(column)) x[[column]] else if (text_names) {
    row.names(x)
  } else {
    return(NULL)
  }
  name <- if (is.null(column)) "row names" else column
  if (!is.atomic(ids) || is.object(ids) && !is.factor(ids)) {
    abort("`", name, "` must be a vector of ids, not ", describe(ids), ".",
          kind = "population")
  }
  ids <- as.character(ids)
  repeated <- which(duplicated(ids, incomparables = NA))
  if (length(repeated) > 0L) {
    first <- which(ids == ids[repeated[1]])
    abort("`", name, "` must hold unique ids; ", encodeString(ids[repeated[1]], quote = "\""),
          " is on rows ", first[1], " and ", first[2], " (choose another column with `id`, ",
          "or `id = NA` for none).", kind = "population")
  }
  ids
}

# Labels as character, from the named column.
population_labels <- function(x, chosen) {
  column <- find_column(x, chosen, character(0), "label")
  values <- x[[column]]
  if (!is.atomic(values) || is.object(values) && !is.factor(values)) {
    abort("`", column, "` must be a vector of labels, not ", describe(values), ".",
          kind = "population")
  }
  as.character(values)
}


# The group codes of chromosome names (NA where the population has no such
# group): exact names first, then across naming styles, so that "1", "chr1"
# and "CHR1" are one chromosome and "MT", "chrM" another.
match_groups <- function(names, population) {
  names <- as.character(names)
  codes <- match(names, population$groups)
  style_free <- function(x) sub("^mt$", "m", sub("^chr", "", tolower(x)))
  loose <- style_free(population$groups)
  unique_loose <- !(duplicated(loose) | duplicated(loose, fromLast = TRUE))
  missing <- is.na(codes)
  hit <- match(style_free(names[missing]), loose)
  hit[!is.na(hit) & !unique_loose[hit]] <- NA_integer_
  codes[missing] <- hit
  codes
}
