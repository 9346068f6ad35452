#!/usr/bin/env bash
# Writes the dynamic list of a program that loads modules: every name the
# modules leave undefined, for the linker to export from the program (those
# the program does not define are ignored).
# Usage: module-imports.sh <nm> <list> <module>...
set -euo pipefail
nm=$1
list=$2
shift 2
{
  echo "{"
  for module in "$@"; do
    "$nm" -D --undefined-only "$module" | awk '{ sub(/@.*/, "", $2); print "  " $2 ";" }'
    # An object of inline code (a function's static, an inline variable) is
    # one for the process only when the program exports its copy too.
    "$nm" -D --defined-only "$module" | awk '$2 == "u" { print "  " $3 ";" }'
  done | sort -u
  echo "};"
} > "$list.tmp"
mv "$list.tmp" "$list"
