# Everyday tasks. `make demo` and `make test` first install whatever Debian
# packages are missing (tools/install-deps.sh).
R ?= R
RSCRIPT ?= Rscript
LIB := build/library
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)

.PHONY: deps deps-core deps-suggests deps-demo deps-site deps-bioccheck deps-coverage install test check demo layers \
  site bioccheck coverage bench docs data sanitize fuzz valgrind validate clean

deps:
	@sh tools/install-deps.sh

# What the standalone core tests, the fuzzer and valgrind need as well.
CORE_DEPS := cmake g++ libgtest-dev clang libclang-rt-14-dev valgrind
deps-core:
	@sh tools/install-deps.sh $(CORE_DEPS)

# Installs into the user's R library, like any package, from the built
# tarball so that the vignette is installed too.
install: deps
	@mkdir -p build
	cd build && $(R) CMD build .. && $(R) CMD INSTALL Quorvel_$(VERSION).tar.gz

# A private installation for the tests and the demo, so they never touch
# the user's library.
$(LIB)/Quorvel/DESCRIPTION: DESCRIPTION NAMESPACE configure $(wildcard R/*.R src/*.cpp src/*.h src/engine/*.cpp src/engine/*.h src/Makevars.in src/sources.mk tools/export-lists.sh data/*)
	@mkdir -p $(LIB)
	$(R) CMD INSTALL --preclean --no-test-load -l $(LIB) . >build/install.log 2>&1 || { cat build/install.log; exit 1; }
	@rm -f src/*.o src/*.so src/engine/*.o

test: deps $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) tools/run-tests.R

check: deps
	@mkdir -p build
	cd build && $(R) CMD build .. && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual Quorvel_$(VERSION).tar.gz

# The demo's GO sets come from org.Hs.eg.db, their term names from GO.db.
# The suggested packages the tests use when installed; CI installs them.
deps-suggests:
	@sh tools/install-deps.sh suggests

deps-demo:
	@sh tools/install-deps.sh r-bioc-org.hs.eg.db r-bioc-go.db

demo: deps deps-demo $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) tools/demo.R

# Statistical checks of the resampled nulls against exact ones, some
# minutes of one core at most (tools/validate-*.R); each prints its verdict
# and fails on a fault of the package's default generator.
validate: deps $(LIB)/Quorvel/DESCRIPTION
	@for script in tools/validate-*.R; do \
	  R_LIBS=$(abspath $(LIB)) $(RSCRIPT) $$script || exit 1; \
	done

# Fails when R files call each other in a circle (each calls only files
# below it); needs codetools, one of R's recommended packages.
layers:
	$(RSCRIPT) tools/check-layers.R

# Regenerates man/ and NAMESPACE from the roxygen comments in R/.
docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise()'

# Remakes data/human_genes.rda and data/gene_families.rda from Debian's
# r-bioc-org.hs.eg.db, which only this target needs (installed if missing).
data:
	@$(RSCRIPT) -e 'quit(status = !requireNamespace("org.Hs.eg.db", quietly = TRUE))' \
	  >/dev/null 2>&1 || sh tools/install-deps.sh r-bioc-org.hs.eg.db
	$(RSCRIPT) data-raw/make_human_genes.R

# Timings of the resamplers, of the scan and of reading an Ensembl-size GTF
# (beside read.delim() and rtracklayer), side by side in one run; not part
# of the tests. `make bench-scan` runs the scan table alone.
bench: deps $(LIB)/Quorvel/DESCRIPTION
	$(RSCRIPT) bench/bench.R .
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_scan.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_growth.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_read_gff.R

# The README's figures; timings of pair_scan() against a loop of pair_test() and per-size nulls,
# on one core and on four workers, with peak memory; the resampled null on
# 1, 2 and 4 engine threads; then the exact scan against a straightforward
# exact programme, and how far its work and time could go down; what the
# largest-cluster test adds to the scan, the gap-limit profile against a
# scan at each limit, rank_test() against pair_test() at each size, and
# scan_loci(). Not part of the tests.
.PHONY: bench-scan
bench-scan: deps $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_summary.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_scan.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_threads.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_exact.R .
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_exact_threads.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/exact_floor.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_largest.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_budget.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_profiles.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_rank.R
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) bench/bench_loci.R

# The core's unit tests, extreme inputs and stress runs, without R, under
# AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps-core
	cmake -S tests/cpp -B build/sanitize -DQUORVEL_SANITIZE=ON >build/sanitize.log
	cmake --build build/sanitize -j 4 >>build/sanitize.log || { cat build/sanitize.log; exit 1; }
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build/sanitize --output-on-failure

# libFuzzer over the generator and the resamplers; FUZZ_SECONDS=60 by default.
# New inputs go to build/fuzz/corpus; tests/cpp/corpus is the seed corpus.
FUZZ_SECONDS ?= 60
include src/sources.mk
CORE_SOURCES := $(addprefix src/,$(CORE_OBJECTS:.o=.cpp))
FUZZ_FLAGS := -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
fuzz: deps-core
	@mkdir -p build/fuzz/corpus
	clang++ $(FUZZ_FLAGS) -Isrc -Itests/cpp tests/cpp/fuzz_resample.cpp $(CORE_SOURCES) \
	  -o build/fuzz/fuzz_resample
	cd build/fuzz && ./fuzz_resample -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -rss_limit_mb=4096 -print_final_stats=1 corpus ../../tests/cpp/corpus

# The testthat suite inside R under valgrind. Fails on any memory error, and
# on any leak or error whose stack passes through the package's library;
# what R itself leaves allocated at exit is reported but not counted.
valgrind: deps-core $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(R) \
	  -d "valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
	      --suppressions=tools/valgrind-r.supp --log-file=build/valgrind.log" \
	  --vanilla --slave -f tools/run-tests.R
	sh tools/check-valgrind-log.sh build/valgrind.log

# The website, built offline from the private installation into build/site,
# then opened in headless Chromium (tests/site/check-site.mjs), which fails on
# any resource that did not load, a page without its content or an example
# that errored, and saves screenshots in build/site-shots.
deps-site:
	@sh tools/install-deps.sh r-cran-pkgdown r-cran-bslib chromium nodejs

site: deps deps-site $(LIB)/Quorvel/DESCRIPTION
	@rm -rf build/site build/site-shots
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) -e 'options(pkgdown.internet = FALSE)' \
	  -e 'pkgdown::build_site(".", install = FALSE, new_process = FALSE, preview = FALSE)' \
	  >build/site.log 2>&1 || { cat build/site.log; exit 1; }
	node tests/site/check-site.mjs build/site build/site-shots

# Bioconductor's checks, offline, on the built tarball; fails on any ERROR or
# WARNING. The NOTEs left are explained in DEVELOPMENT.md.
deps-bioccheck:
	@sh tools/install-deps.sh r-bioc-bioccheck

bioccheck: deps deps-bioccheck
	@mkdir -p build
	cd build && $(R) CMD build .. >bioccheck-build.log 2>&1 || { cat bioccheck-build.log; exit 1; }
	cd build && $(RSCRIPT) ../tools/run-bioccheck.R Quorvel_$(VERSION).tar.gz

# Line coverage of the R code and of the C++ code the R tests run, by covr.
deps-coverage:
	@sh tools/install-deps.sh r-cran-covr

coverage: deps deps-coverage
	@mkdir -p build
	$(RSCRIPT) tools/run-coverage.R

clean:
	rm -rf build
	sh cleanup
