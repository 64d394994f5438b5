# Chromosome names for sequence accessions. NCBI's RefSeq GFF3 files name
# sequences by accession (NC_000007.14) and give each a `region` row whose
# `chromosome=` (or `Name=`) attribute is the chromosome's name (7); the
# same rows give the sequences' lengths. Both the file reader and
# annotations from rtracklayer::import() map through here.

# Kinds of sequence (the region's `genome=` attribute) that are a whole
# chromosome or organelle; unplaced scaffolds and alternate loci keep their
# accessions, since several of them share one chromosome name.
placed_genomes <- c("chromosome", "mitochondrion", "chloroplast", "plastid", "apicoplast")

# The names of accessions from their region rows: a character vector of
# names, named by accession. A region counts when it starts at 1 (it is the
# whole sequence), its `genome` (when given) is a placed kind, and its name
# belongs to no other such region: "Unknown" or "7" of many alternate loci
# is no name. `genome` may be NULL when the rows do not say.
region_names <- function(seqid, start, chromosome, name, genome = NULL) {
  seqid <- as.character(seqid)
  label <- as.character(chromosome)
  label[is.na(label) | !nzchar(label)] <- as.character(name)[is.na(label) | !nzchar(label)]
  keep <- start %in% 1 & !is.na(label) & nzchar(label) & label != seqid
  if (!is.null(genome)) {
    genome <- as.character(genome)
    keep <- keep & (is.na(genome) | genome %in% placed_genomes)
  }
  seqid <- seqid[keep]
  label <- label[keep]
  first <- !duplicated(seqid)
  seqid <- seqid[first]
  label <- label[first]
  shared <- label %in% label[duplicated(label)]
  stats::setNames(label[!shared], seqid[!shared])
}

# Names mapped where the map has them, others as they are.
rename_seqids <- function(seqid, map) {
  seqid <- as.character(seqid)
  hit <- match(seqid, names(map))
  seqid[!is.na(hit)] <- map[hit[!is.na(hit)]]
  seqid
}

# Chromosome lengths named by accession, renamed by the map; where a name
# gets two lengths the first is kept.
rename_seqlengths <- function(lengths, map) {
  if (is.null(lengths) || length(lengths) == 0L) return(lengths)
  names(lengths) <- rename_seqids(names(lengths), map)
  lengths[!duplicated(names(lengths))]
}

# An annotation from rtracklayer::import() (a data frame of its rows) with
# region rows: its `seqnames` renamed by their `chromosome` or `Name`, the
# accession kept in `accession`, and the region attributes' columns
# removed, so that the per-region `chromosome` column (empty on every other
# row) is never taken as the group. Also the sequences' lengths from the
# regions, under both names. Returned as list(x, seqlengths); x as it was
# when there are no region rows naming sequences.
annotation_regions <- function(x) {
  same <- list(x = x, seqlengths = NULL)
  if (!"seqnames" %in% names(x) || !any(c("chromosome", "Name") %in% names(x))) return(same)
  region <- which(as.character(x$type) %in% "region")
  if (length(region) == 0L) return(same)
  column <- function(name) if (name %in% names(x)) as.character(x[[name]][region])
  seqid <- as.character(x$seqnames[region])
  map <- region_names(seqid, x$start[region], column("chromosome"), column("Name"),
                      column("genome"))
  whole <- x$start[region] %in% 1
  lengths <- stats::setNames(as.double(x$end[region][whole]), seqid[whole])
  lengths <- lengths[!duplicated(names(lengths))]
  lengths <- c(rename_seqlengths(lengths, map), lengths)
  accession <- as.character(x$seqnames)
  x$seqnames <- rename_seqids(accession, map)
  if (any(x$seqnames != accession)) x$accession <- accession
  x$chromosome <- NULL
  list(x = x, seqlengths = lengths[!duplicated(names(lengths))])
}

# The Entrez Gene id in each row's cross-references (a Dbxref column of
# text, or of several per row, as import() gives it), NA where none.
dbxref_entrez <- function(dbxref) {
  values <- if (is.list(dbxref) || isS4(dbxref)) as.list(dbxref) else as.list(as.character(dbxref))
  vapply(values, function(v) {
    hit <- grep("^GeneID:", unlist(strsplit(as.character(v), ",", fixed = TRUE)), value = TRUE)
    if (length(hit)) substring(hit[1], 8L) else NA_character_
  }, "")
}
