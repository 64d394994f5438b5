#!/bin/sh
# Writes the linkers' export lists of both shared objects from the names in
# src/sources.mk (ENTRY_POINTS, ENGINE_ENTRY_POINTS): a version script for
# GNU-style linkers (tools/*.map), an exported-symbols list for Apple's
# (tools/*.exp) and a module-definition file for Windows (src/*-win.def).
# configure runs it; the files stay committed, as Windows runs no
# configure. With --check it writes nothing and fails when a committed list
# differs from the names (a C++ test runs it so).
# Usage: sh tools/export-lists.sh [--check] [source directory]
set -e
check=no
if [ "$1" = "--check" ]; then check=yes; shift; fi
root=${1:-.}

# The names of a variable of sources.mk, backslashed line ends joined.
names() {
  sed -e ':a' -e '/\\$/N' -e 's/\\\n/ /' -e 'ta' "$root/src/sources.mk" |
    sed -n "s/^$1 *= *//p"
}

version_script() {
  printf '{\n  global:\n'
  for name in $1; do printf '    %s;\n' "$name"; done
  printf '  local:\n    *;\n};\n'
}
symbols_list() { for name in $1; do printf '_%s\n' "$name"; done; }
module_definition() {
  printf 'LIBRARY %s.dll\nEXPORTS\n' "$2"
  for name in $1; do printf '  %s\n' "$name"; done
}

status=0
emit() {  # emit <file> <text>
  if [ "$check" = yes ]; then
    if [ "$(cat "$root/$1" 2>/dev/null)" != "$2" ]; then
      echo "export-lists: $1 does not list the names of src/sources.mk" >&2
      status=1
    fi
  else
    printf '%s\n' "$2" > "$root/$1"
  fi
}

library=$(names ENTRY_POINTS)
engine=$(names ENGINE_ENTRY_POINTS)
if [ -z "$library" ] || [ -z "$engine" ]; then
  echo "export-lists: src/sources.mk names no entry points" >&2
  exit 1
fi
emit tools/quorvel.map "$(version_script "$library")"
emit tools/quorvel.exp "$(symbols_list "$library")"
emit src/Quorvel-win.def "$(module_definition "$library" Quorvel)"
emit tools/engine.map "$(version_script "$engine")"
emit tools/engine.exp "$(symbols_list "$engine")"
emit src/QuorvelEngine-win.def "$(module_definition "$engine" QuorvelEngine)"

# The lists' names must be the functions the binding files define with C
# linkage: the library's in binding.cpp's extern "C" block, the engine's
# in init.cpp.
if [ "$check" = yes ]; then
  defined=$(sed -n '/^extern "C" {/,/^}  \/\/ extern "C"/p' "$root/src/binding.cpp" |
    sed -n 's/^[a-z][a-z_0-9]* \([a-z_0-9]*\)(.*/\1/p' | sort | tr '\n' ' ')
  listed=$(printf '%s\n' $library | sort | tr '\n' ' ')
  if [ "$defined" != "$listed" ]; then
    echo "export-lists: src/binding.cpp defines $defined; ENTRY_POINTS lists $listed" >&2
    status=1
  fi
  for name in $engine; do
    if ! grep -q "^extern \"C\" [a-zA-Z]* $name(" "$root/src/engine/init.cpp"; then
      echo "export-lists: src/engine/init.cpp does not define $name" >&2
      status=1
    fi
  done
fi
exit $status
