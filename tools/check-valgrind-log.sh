#!/bin/sh
# Reads a valgrind log of the test suite and fails when any error or leak
# report has a frame in the package's library, or when errors remain after
# the suppressions. Prints the summary either way.
set -eu
log=$1
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|still reachable:" "$log" || true
if grep -q "Quorvel.so" "$log"; then
  echo "valgrind: reports with frames in Quorvel.so:"
  grep -n -B12 "Quorvel.so" "$log" | head -n 80
  exit 1
fi
if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
  echo "valgrind: errors remain (see $log)"
  exit 1
fi
echo "valgrind: no errors and no leaks from the package"
