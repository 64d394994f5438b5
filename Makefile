# Everyday tasks. `make demo` and `make test` first install whatever Debian
# packages are missing (tools/install-deps.sh).
R ?= R
RSCRIPT ?= Rscript
LIB := build/library
VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)

.PHONY: deps install test check demo bench docs clean

deps:
	@sh tools/install-deps.sh

# Installs into the user's R library, like any package.
install: deps
	$(R) CMD INSTALL .

# A private installation for the tests and the demo, so they never touch
# the user's library.
$(LIB)/Quorvel/DESCRIPTION: DESCRIPTION NAMESPACE configure $(wildcard R/*.R src/*.cpp src/*.h src/Makevars.in tools/*.map data/*)
	@mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load -l $(LIB) . >build/install.log 2>&1 || { cat build/install.log; exit 1; }

test: deps $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) tools/run-tests.R

check: deps
	@mkdir -p build
	cd build && $(R) CMD build .. && _R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual Quorvel_$(VERSION).tar.gz

demo: deps $(LIB)/Quorvel/DESCRIPTION
	R_LIBS=$(abspath $(LIB)) $(RSCRIPT) tools/demo.R

# Regenerates man/ and NAMESPACE from the roxygen comments in R/.
docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise()'

# Timings of the resamplers, side by side in one run; not part of the tests.
bench: deps
	$(RSCRIPT) bench/bench.R .

clean:
	rm -rf build
	sh cleanup
