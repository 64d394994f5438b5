# What the benchmark scripts share: the population of human_genes, the
# Gene Ontology biological-process sets (from org.Hs.eg.db when installed,
# else random sets with the sizes of such terms), the scan's own first steps
# up to the observed counts and the null plan, the thread option, and the
# line that says which machine the figures come from. A script sources it
# after library(Quorvel), run from the package's folder:
#   source("bench/common.R")

# human_genes as a population whose ids are its symbols (the package's
# default), or its Entrez ids as text (chromosome, start and end only, so
# without the data set's genome and chromosome lengths).
bench_population <- function(id = c("symbol", "entrez_id")) {
  id <- match.arg(id)
  genes <- Quorvel::human_genes
  if (id == "symbol") return(Quorvel::as_population(genes))
  Quorvel::as_population(data.frame(chromosome = genes$chromosome, start = genes$start,
                                    end = genes$end, id = as.character(genes$entrez_id)))
}

# The GO biological-process terms with all the genes each has through its
# descendants, one row per term and gene (columns `set`, `id`), read from
# org.Hs.eg.db's GO2ALLEGS map and keyed as the population is (`key`: Entrez
# ids, or the symbols of human_genes, genes without one left out). No size
# filter: the scan picks its sizes. Without org.Hs.eg.db, `fallback_sets`
# sets with a power-law tail of sizes between 5 and 500, as GO terms have,
# and members drawn from the population at random. Attribute `source` says
# which, with the counts.
bench_go_table <- function(population, key = c("entrez_id", "symbol"),
                           fallback_sets = 9000) {
  key <- match.arg(key)
  if (requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
    go <- AnnotationDbi::toTable(org.Hs.eg.db::org.Hs.egGO2ALLEGS)
    go <- unique(go[go$Ontology == "BP", c("go_id", "gene_id")])
    id <- go$gene_id
    if (key == "symbol") {
      genes <- Quorvel::human_genes
      id <- genes$symbol[match(id, as.character(genes$entrez_id))]
    }
    long <- data.frame(set = go$go_id, id = id)[!is.na(id), ]
    source <- sprintf("GO biological process (org.Hs.eg.db %s), %s terms, %s members",
                      utils::packageVersion("org.Hs.eg.db"),
                      format(length(unique(long$set)), big.mark = ","),
                      format(nrow(long), big.mark = ","))
  } else {
    set.seed(20261)
    sizes <- sample(5:500, fallback_sets, replace = TRUE, prob = (5:500)^-1.8)
    members <- lapply(sizes, function(k) population$id[sample.int(population$size, k)])
    long <- data.frame(set = rep(sprintf("SET:%05d", seq_along(sizes)), lengths(members)),
                       id = unlist(members))
    source <- sprintf("synthetic GO-like sets (org.Hs.eg.db not installed), %s sets",
                      format(fallback_sets, big.mark = ","))
  }
  rownames(long) <- NULL
  structure(long, source = source)
}

# The same terms as go_sets() gives them to a user: only the population's
# genes kept and counted, terms of min_size to max_size of them. Needs
# org.Hs.eg.db.
bench_go_sets <- function(population, keytype = "SYMBOL", min_size = 5, max_size = 500) {
  if (!requireNamespace("org.Hs.eg.db", quietly = TRUE)) {
    stop("this benchmark needs org.Hs.eg.db (Debian: r-bioc-org.hs.eg.db)")
  }
  Quorvel::go_sets(org.Hs.eg.db::org.Hs.eg.db, "BP", keytype = keytype,
                   population = population, min_size = min_size, max_size = max_size)
}

# pair_scan()'s own steps up to the observed counts, as it runs them: its
# preparation (prepare_scan(): reading and matching the members, the sizes
# tested, the tested members `set` and `position` and their sizes; in
# `matching`, the seconds it took), the last close successor of every item
# and the observed counts.
scan_steps <- function(long, population, gap_limit, min_size = 5L, max_size = 500L) {
  ns <- asNamespace("Quorvel")
  prepared <- NULL
  matching <- system.time({
    prepared <- suppressMessages(ns$prepare_scan(long, population, "keep", as.integer(min_size),
                                                 as.integer(max_size), call = NULL))
  })[["elapsed"]]
  last <- ns$close_successor(population, gap_limit)
  observed <- ns$observed_pairs(prepared$set, prepared$position, population, gap_limit,
                                length(prepared$tested))$observed
  tested <- list(set = prepared$set, position = prepared$position)
  list(given = prepared$given, members = prepared$members, sizes = prepared$sizes,
       tested = tested, set = prepared$set, position = prepared$position,
       size = prepared$size, last = last, observed = observed, matching = matching)
}

# The resampled null's profiles and plan of a scan, as pair_scan() makes
# them from its steps.
scan_null_plan <- function(steps, population, gap_limit, null) {
  ns <- asNamespace("Quorvel")
  profiles <- ns$null_profiles(steps$set, steps$position, steps$size, population, null)
  list(profiles = profiles,
       plan = ns$scan_plan(population, gap_limit, null, profiles$pairs,
                           length(profiles$first)))
}

# The straightforward group null from a scan's runs on groups (`runs`, as
# set_runs() gives them), observed counts and last close successors: one
# plain programme per group (bench/exact_straight.cpp, loaded by the
# caller), a plain convolution per set, and the upper tails. `seconds` is
# the compiled part's time: the programmes and the convolution.
straight_group_null <- function(population, last, runs, observed) {
  pool <- list()
  at <- 0L
  part_offset <- integer(nrow(runs))
  part_kept <- integer(nrow(runs))
  seconds <- 0
  for (g in sort(unique(runs$group))) {
    on <- which(runs$group == g)
    cap <- max(observed[runs$set[on]]) + 1L
    layers <- max(runs$size[on])
    first <- population$group_first[g] - 1L
    items <- first + seq_len(population$group_size[g])
    run <- .C("straight_layers", n = population$group_size[g],
              last = as.integer(last[items] - first - 1L), layers = as.integer(layers),
              cap = as.integer(cap), result = numeric(layers * (cap + 3)), seconds = 0)
    seconds <- seconds + run$seconds
    part_offset[on] <- at + (runs$size[on] - 1L) * (cap + 3L)
    part_kept[on] <- cap
    pool[[length(pool) + 1L]] <- run$result
    at <- at + length(run$result)
  }
  kept <- observed + 1L
  out_at <- as.integer(cumsum(c(0, kept + 1L))[seq_along(kept)])
  from <- as.integer(c(0, cumsum(tabulate(runs$set, length(kept)))))
  convolution <- system.time(
    run <- .C("straight_convolve", sums = length(kept), from = from,
              part = seq_len(nrow(runs)) - 1L, pool = unlist(pool),
              offset = as.integer(part_offset), kept = as.integer(part_kept),
              cap = as.integer(kept), out_at = out_at, out = numeric(sum(kept + 1L)))
  )[["elapsed"]]
  tails <- asNamespace("Quorvel")$exact_tails(run$out, out_at, kept, observed)
  list(p = tails$upper, seconds = seconds + convolution)
}

# `code` run with the engine on `n` threads.
with_threads <- function(n, code) {
  old <- options(quorvel.threads = n)
  on.exit(options(old))
  force(code)
}

seconds <- function(code) system.time(code)[["elapsed"]]

# The cores R sees, the load average and R's version, in one line: the
# machine is shared with other jobs, so every table says what it ran on.
machine_text <- function() {
  load <- tryCatch(paste(strsplit(readLines("/proc/loadavg"), " ")[[1]][1:3], collapse = " "),
                   error = function(e) "unknown")
  available <- if (requireNamespace("parallelly", quietly = TRUE)) {
    as.integer(parallelly::availableCores())
  } else {
    NA_integer_
  }
  sprintf(paste0("%d cores seen by parallel::detectCores(), %s by parallelly::availableCores(); ",
                 "load average %s (the machine is shared with other jobs); %s"),
          parallel::detectCores(), format(available), load, R.version.string)
}

# The one compile-and-load step of the benchmarks: copies `sources` (paths;
# named ones go to that path inside the folder) into a folder of their own
# under tempdir(), so that no object file lands in bench/ or src/, builds
# them with R CMD SHLIB into `name`'s shared library, with `env` giving
# make variables (PKG_CPPFLAGS, PKG_CXXFLAGS, PKG_LIBS), loads it unless
# `load` is FALSE and returns its path. `headers` are copied beside them,
# named the same way, and not compiled.
build_library <- function(sources, name, env = character(), load = TRUE,
                          headers = character()) {
  dir <- file.path(tempdir(), name)
  to <- if (is.null(names(sources))) basename(sources) else
    ifelse(nzchar(names(sources)), names(sources), basename(sources))
  for (folder in unique(dirname(file.path(dir, to)))) {
    dir.create(folder, showWarnings = FALSE, recursive = TRUE)
  }
  stopifnot(all(file.copy(sources, file.path(dir, to), overwrite = TRUE)))
  if (length(headers)) {
    dir.create(file.path(dir, unique(dirname(names(headers)))), showWarnings = FALSE,
               recursive = TRUE)
    stopifnot(all(file.copy(headers, file.path(dir, names(headers)), overwrite = TRUE)))
  }
  out <- file.path(dir, paste0(name, .Platform$dynlib.ext))
  status <- system2(file.path(R.home("bin"), "R"),
                    c("CMD", "SHLIB", "-o", shQuote(out), shQuote(file.path(dir, to))),
                    stdout = FALSE, stderr = FALSE, env = env)
  if (status != 0) stop("could not build ", paste(basename(sources), collapse = ", "))
  if (load) dyn.load(out)
  out
}
