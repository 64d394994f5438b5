# The ids and labels of a population's items, taken from their columns,
# and the keys that name its groups: chromosome names matched across
# naming styles.

# AnnotationDbi::select() names its key columns ENTREZID, SYMBOL, ENSEMBL.
id_columns <- c("id", "gene_id", "gene", "symbol", "name", "entrezid", "entrez_id",
                "ensembl", "ensembl_gene_id", "gene_name")

# The id keys of a population, in the rows' order: a named list of
# character vectors, the primary key first (the chosen column, else the
# first usual one present, else text row names), then every other usual id
# column whose ids are unique, then text row names (a GRanges's names);
# NULL when there are none (`chosen` NA takes none). The primary key must
# hold unique ids; the others are kept only when they do.
population_keys <- function(x, chosen, call) {
  if (length(chosen) == 1L && is.na(chosen)) return(NULL)
  present <- names(x)
  usual <- present[order(match(tolower(present), tolower(id_columns)))]
  usual <- usual[tolower(usual) %in% tolower(id_columns)]
  primary <- if (!is.null(chosen)) find_column(x, chosen, character(0), "id", call = call) else
    if (length(usual)) usual[1] else NULL
  # Whole-number row names, as a subset of rows leaves them, are not ids.
  text_names <- .row_names_info(x) > 0L && is.character(.row_names_info(x, 0L))
  keys <- list()
  if (!is.null(primary)) keys[[primary]] <- key_values(x[[primary]], primary, strict = TRUE,
                                                       call = call)
  for (column in setdiff(usual, primary)) {
    values <- key_values(x[[column]], column, strict = FALSE, call = call)
    if (!is.null(values)) keys[[column]] <- values
  }
  if (text_names) keys[["row names"]] <- key_values(row.names(x), "row names", TRUE, call = call)
  if (length(keys) == 0L) NULL else keys
}

# The largest whole number an id held as a double can be: past 2^53 a
# double skips whole numbers, so two ids could read as one.
id_number_max <- 2^53

# A column's ids as text: numbers written as whole numbers (100000, not
# "1e+05"). NULL for a column that can't be a key when `strict` is FALSE
# (not a vector, or ids repeated); an error when it is TRUE. Numbers that
# are not whole, or past 2^53, are an error either way: they can't be ids.
key_values <- function(values, name, strict, call) {
  if (!is.atomic(values) || is.null(values) || is.object(values) && !is.factor(values) ||
      is.logical(values)) {
    if (!strict) return(NULL)
    abort("`", name, "` must be a vector of ids, not ", describe(values), ".",
          kind = "population", call = call)
  }
  if (is.numeric(values)) {
    bad <- which(!is.na(values) & (!is.finite(values) | values != trunc(values)))
    if (length(bad) > 0L) {
      abort("`", name, "` holds numbers as ids, so they must be whole numbers; row ",
            bad[1], " holds ", format(values[bad[1]], digits = 15), " (choose another ",
            "column with `id`, or `id = NA` for none).", kind = "population", call = call)
    }
    bad <- which(!is.na(values) & abs(values) > id_number_max)
    if (length(bad) > 0L) {
      abort("`", name, "` holds numbers as ids, and row ", bad[1], " holds ",
            format(values[bad[1]], digits = 15), ", too large to be held exactly as a ",
            "number (past 2^53, 9007199254740992); read the ids as text, choose another ",
            "column with `id`, or `id = NA` for none.", kind = "population", call = call)
    }
    values <- as_id_text(values)
  } else {
    values <- as.character(values)
  }
  repeated <- which(duplicated(values, incomparables = NA))
  if (length(repeated) > 0L) {
    if (!strict) return(NULL)
    first <- which(values == values[repeated[1]])
    abort("`", name, "` must hold unique ids; ", encodeString(values[repeated[1]], quote = "\""),
          " is on rows ", first[1], " and ", first[2], " (choose another column with `id`, ",
          "or `id = NA` for none).", kind = "population", call = call)
  }
  values
}

# Per key, whether its ids are all whole numbers written plainly (no sign,
# no leading zero) up to 2^53: the keys numbers are matched against, as
# text. A longer id written as text can't be named by a number.
numeric_keys <- function(keys) {
  vapply(keys, function(ids) {
    known <- ids[!is.na(ids)]
    # Digits of equal length compare as their numbers.
    length(known) > 0L && all(grepl("^(0|[1-9][0-9]{0,15})$", known)) &&
      all(nchar(known) < 16L | known <= "9007199254740992")
  }, NA)
}

# Labels as character, from the named column.
population_labels <- function(x, chosen, call) {
  column <- find_column(x, chosen, character(0), "label", call = call)
  values <- x[[column]]
  if (!is.atomic(values) || is.object(values) && !is.factor(values)) {
    abort("`", column, "` must be a vector of labels, not ", describe(values), ".",
          kind = "population", call = call)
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
