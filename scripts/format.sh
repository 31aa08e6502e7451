#!/usr/bin/env bash
# Formats C++ files with clang-format (.clang-format at the top). Without
# arguments: every C++ file under src/, tests/ and bench/; with arguments:
# those files. CHECK=1 only reports the files that would change.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
fi
if [ "${CHECK:-0}" = 1 ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
