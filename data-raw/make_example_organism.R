# Makes inst/extdata/drosophila_sim.gtf.gz and drosophila_sim.gaf.gz: an
# invented fly-like organism of 360 genes on six chromosome arms, written
# in the shapes Ensembl's GTF (gene, transcript and exon rows, a
# #!genome-build header, and the ##sequence-region lines of its GFF3 for
# the arms' lengths) and a GO consortium GAF 2.2 have. Every gene,
# coordinate and annotation is drawn here at random; the GO terms are real
# biological-process terms taken from GO.db, so that the annotations
# propagate. A few terms are given to runs of neighbouring genes, as tandem
# duplicates would be, so that a scan has something to find.
# Run from the package root: Rscript data-raw/make_example_organism.R
set.seed(20270103)

arms <- c("2L", "2R", "3L", "3R", "4", "X")
arm_length <- c(23513712, 25286936, 28110227, 32079331, 1348131, 23542271)
per_arm <- c(70L, 72L, 76L, 80L, 8L, 54L)

# Four runs of three to five neighbouring genes, a few kb apart (tandem
# duplicates), chosen before the gaps are drawn; other genes lie a few to
# a few hundred kb apart, so a 50 kb gap limit makes some pairs close by
# chance as well.
n <- sum(per_arm)
arm <- rep(seq_along(arms), per_arm)
run_first <- sort(sample.int(n - 5, 4))
runs <- lapply(run_first, function(first) seq(first, first + sample(2:4, 1)))
runs <- lapply(runs, function(r) r[arm[r] == arm[r[1]]])
in_run <- unlist(lapply(runs, `[`, -1))
lengths <- pmin(pmax(round(rlnorm(n, log(6000), 0.9)), 600), 60000)
gaps <- pmin(round(rlnorm(n, log(60000), 1.1)), 900000)
gaps[in_run] <- sample(800:4000, length(in_run), replace = TRUE)
genes <- do.call(rbind, lapply(seq_along(arms), function(i) {
  at <- which(arm == i)
  start <- 10000 + cumsum(gaps[at]) + c(0, cumsum(lengths[at])[-length(at)])
  data.frame(chrom = arms[i], start = start, end = start + lengths[at] - 1,
             strand = sample(c("+", "-"), length(at), replace = TRUE),
             stringsAsFactors = FALSE)
}))
stopifnot(all(tapply(genes$end, genes$chrom, max)[arms] < arm_length))
n <- nrow(genes)
genes$id <- sprintf("FBgn%07d", sort(sample.int(9e6, n)) + 1e6)
genes$symbol <- paste0("Sim", seq_len(n))
genes$biotype <- sample(c("protein_coding", "lncRNA", "pseudogene"), n, replace = TRUE,
                        prob = c(0.85, 0.1, 0.05))

attributes <- function(g, extra = "") {
  sprintf('gene_id "%s"; gene_name "%s"; gene_source "FlyBase"; gene_biotype "%s";%s',
          g$id, g$symbol, g$biotype, extra)
}
lines <- c("#!genome-build BDGP6.sim", "#!genome-version BDGP6", "#!genome-date 2027-01",
           "#!genebuild-last-updated 2027-01",
           sprintf("##sequence-region %s 1 %d", arms, arm_length))
for (i in seq_len(n)) {
  g <- genes[i, ]
  row <- function(type, start, end, extra = "") {
    paste(g$chrom, "FlyBase", type, start, end, ".", g$strand, ".", attributes(g, extra),
          sep = "\t")
  }
  transcript <- sprintf("FBtr%07d", 1e6 + i)
  exons <- sort(unique(c(g$start, round(seq(g$start, g$end, length.out = 4)[2:3]), g$end)))
  lines <- c(lines, row("gene", g$start, g$end),
             row("transcript", g$start, g$end, sprintf(' transcript_id "%s";', transcript)),
             row("exon", exons[1], exons[2] - 1,
                 sprintf(' transcript_id "%s"; exon_number "1";', transcript)),
             row("exon", exons[length(exons) - 1], exons[length(exons)],
                 sprintf(' transcript_id "%s"; exon_number "2";', transcript)))
}
gtf <- gzfile("inst/extdata/drosophila_sim.gtf.gz", "wb")
writeLines(lines, gtf)
close(gtf)

# GO: 40 leaf-ish biological processes with three to twelve genes each at
# random, and four given to the runs of neighbouring genes.
terms <- AnnotationDbi::keys(GO.db::GO.db)
bp <- AnnotationDbi::Ontology(terms) == "BP"
terms <- sort(terms[bp %in% TRUE])
offspring <- lengths(AnnotationDbi::as.list(GO.db::GOBPOFFSPRING)[terms])
chosen <- sample(terms[offspring <= 2], 44)
members <- lapply(chosen[1:40], function(t) sample.int(n, sample(3:12, 1)))
members[41:44] <- runs
annotation <- data.frame(gene = unlist(members), term = rep(chosen, lengths(members)))
annotation$evidence <- sample(c("IDA", "IMP", "IEA", "ISS"), nrow(annotation), replace = TRUE)
qualifier <- ifelse(runif(nrow(annotation)) < 0.03, "NOT|involved_in", "involved_in")
g <- genes[annotation$gene, ]
gaf_lines <- c("!gaf-version: 2.2", "!generated-by: Quorvel data-raw/make_example_organism.R",
               "!date-generated: 2027-01-03",
               paste("FB", g$id, g$symbol, qualifier, annotation$term, "FB_REF:0000001",
                     annotation$evidence, "", "P", g$symbol, "", "protein", "taxon:7227",
                     "20270103", "FlyBase", "", "", sep = "\t"))
gaf <- gzfile("inst/extdata/drosophila_sim.gaf.gz", "wb")
writeLines(gaf_lines, gaf)
close(gaf)
