#!/bin/sh
# Reads a valgrind log of the test suite and fails when any error or leak
# report has a frame in the package, or when errors remain after
# the suppressions. Prints the summary either way.
set -eu
log=$1
grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:|still reachable:" "$log" || true
# A frame of the package shows as its library, or, with debug information,
# as a function of the core or a line of one of its sources.
own='Quorvel\.so|quorvel::|\((binding|resample|subtractive_generator)\.cpp:[0-9]+\)'
if grep -qE "$own" "$log"; then
  echo "valgrind: reports with frames in the package:"
  grep -nE -B12 "$own" "$log" | head -n 80
  exit 1
fi
if ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
  echo "valgrind: errors remain (see $log)"
  exit 1
fi
echo "valgrind: no errors and no leaks from the package"
