# The ids and labels of a population's items, taken from their columns;
# the rule that matches ids (text or numbers) to those keys; and the keys
# that name its groups: chromosome names matched across naming styles.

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

# The population's keys, for messages: "`symbol`, `entrez_id` (numbers)".
keys_text <- function(population) {
  keys <- population$keys
  if (is.null(keys)) return("none")
  numeric <- numeric_keys(keys)
  paste0("`", names(keys), "`", ifelse(numeric, " (numbers)", ""), collapse = ", ")
}

# Ids given as text or numbers matched to positions (NA for unknown ones)
# through the population's keys: text against every key, numbers against
# the keys whose ids are all whole numbers, compared as text. Each of the
# `sets` sets (`set` gives each value's) takes the key that matches most of
# its values, the first key on ties; `key` gives it per set (NA when none
# matched). With `strict`, a set whose values match two keys (symbols and
# Entrez ids side by side) is an error naming `what`.
match_keys <- function(values, set, sets, population, what = "`items`", names = NULL,
                       strict = TRUE, call) {
  keys <- population$keys
  numbers <- is.numeric(values)
  if (numbers) check_id_numbers(values, set, what, names, call = call)
  candidates <- if (numbers) which(numeric_keys(keys)) else seq_along(keys)
  if (length(candidates) == 0L) {
    abort(what, " are numbers, but none of the population's keys holds numbers (its ",
          "keys: ", keys_text(population), "); give ids as text, or mark row numbers ",
          "with `rows()` (see ?rows).", kind = "items", call = call)
  }
  text <- as_id_text(values)
  hits <- lapply(keys[candidates], function(key) match(text, key, incomparables = NA))
  counts <- matrix(vapply(hits, function(h) tabulate(set[!is.na(h)], sets),
                          integer(sets)), nrow = sets)
  best <- max.col(counts, ties.method = "first")
  position <- rep(NA_integer_, length(values))
  for (j in unique(best)) {
    on <- best[set] == j
    position[on] <- hits[[j]][on]
  }
  if (strict && length(candidates) > 1L) {
    for (j in seq_along(candidates)) {
      other <- which(is.na(position) & !is.na(hits[[j]]))
      if (length(other) == 0L) next
      i <- other[1]
      chosen <- names(keys)[candidates[best[set[i]]]]
      given <- sum(set == set[i] & !is.na(position))
      abort(what, if (!is.null(names)) paste0(" (set ", first_few(names[set[i]]), ")"),
            " mix ids of two keys: ", given, " match `", chosen, "` and ",
            encodeString(text[i], quote = "\""), " matches `", names(keys)[candidates[j]],
            "`; give the ids of one key.", kind = "items", call = call)
    }
  }
  key <- candidates[best]
  key[rowSums(counts) == 0L] <- NA_integer_
  list(position = position, key = key)
}

# Numbers given as ids must be held exactly: past 2^53 a double stands for
# several whole numbers, so it can't name one id.
check_id_numbers <- function(values, set, what, names, call) {
  large <- which(!is.na(values) & is.finite(values) & abs(values) > id_number_max)
  if (length(large) == 0L) return(invisible())
  i <- large[1]
  abort(what, if (!is.null(names)) paste0(" (set ", first_few(names[set[i]]), ")"),
        " hold ", as_id_text(values[i]), ", too large for an id given as a number: past ",
        "2^53 (9007199254740992) numbers are not held exactly; give ids as text.",
        kind = "items", call = call)
}

# Positions of ids (text or numbers) in the population, NA for unknown ones.
id_positions <- function(ids, population, call) {
  if (is.null(population$keys)) {
    abort("`items` are ids, but the population has none; give `as_population()` its ",
          "`id` column, or use row numbers.", kind = "items", call = call)
  }
  if (is.factor(ids)) ids <- as.character(ids)
  match_keys(ids, rep(1L, length(ids)), 1L, population, strict = FALSE, call = call)$position
}

# Numbers as the text of an id: whole numbers without exponent or decimals.
as_id_text <- function(x) {
  if (is.factor(x)) return(as.character(x))
  if (!is.numeric(x)) return(as.character(x))
  if (is.integer(x)) return(as.character(x))
  whole <- !is.na(x) & is.finite(x) & x == trunc(x)
  out <- rep(NA_character_, length(x))
  out[!whole] <- as.character(x[!whole])
  # Integers write whole numbers as they are, and fast; larger ones need
  # formatC() to avoid an exponent.
  small <- whole & abs(x) <= int_max
  out[small] <- as.character(as.integer(x[small]))
  large <- whole & !small
  out[large] <- formatC(as.double(x[large]), format = "f", digits = 0)
  out
}
