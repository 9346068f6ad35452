#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted by the root .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
files=$(git ls-files --cached --others --exclude-standard '*.h' '*.cpp')
[[ -z "$files" ]] && exit 0
if [[ "${1:-}" == "--fix" ]]; then
  clang-format -i $files
  exit 0
fi
clang-format --dry-run -Werror $files
