#!/bin/sh
# Installs the Debian packages that building and testing Quorvel need and
# that this machine lacks. As root it runs apt-get; otherwise it prints the
# one command to run. Usage: tools/install-deps.sh [extra Debian packages]
# Without arguments it installs what `make test` and `make check` need; each
# heavier target names its own extras (see the Makefile's deps-* targets):
# the demo org.Hs.eg.db and GO.db, the website pkgdown, bslib, chromium and
# nodejs, BiocCheck r-bioc-bioccheck, coverage r-cran-covr, the core's tests
# cmake, GoogleTest, clang and valgrind.
set -eu

# The suggested packages the tests use when they are installed (and skip
# when not): `tools/install-deps.sh suggests`, as CI runs it.
suggests="r-bioc-annotationdbi r-cran-dbi r-bioc-genomeinfodb r-bioc-go.db r-bioc-gseabase r-bioc-org.hs.eg.db r-cran-parallelly r-bioc-s4vectors"
extra=""
for name in "$@"; do
  if [ "$name" = suggests ]; then extra="$extra $suggests"; else extra="$extra $name"; fi
done

needed="r-base-dev r-cran-testthat r-cran-withr r-bioc-genomicranges r-bioc-iranges binutils r-cran-future.apply r-cran-progressr r-cran-knitr r-cran-rmarkdown pandoc$extra"
missing=""
for package in $needed; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

command="apt-get update && apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends $missing
else
  echo "Missing Debian packages:$missing"
  echo "Install them as root with:"
  echo "  sudo sh -c '$command'"
  exit 1
fi
