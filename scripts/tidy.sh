#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the top) over the program's sources, using
# the compile commands of the build folder given (default build/). With more
# arguments: only those files. Two files at a time: the machine is shared.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build}
shift || true
cd "$ROOT"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "tidy: no $BUILD/compile_commands.json; run make first" >&2
  exit 2
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  # The win32/ folders are compiled by the Windows cross-build only: the
  # compile commands here have no Windows headers to parse them with.
  mapfile -t files < <(git ls-files 'src/*.cpp' ':!src/*/win32/*')
fi
# Qt's generated files must exist before the ui sources can be parsed.
cmake --build "$BUILD" --target quorvane_ui_autogen >/dev/null 2>&1 || true
printf '%s\n' "${files[@]}" | xargs -P "${TIDY_JOBS:-2}" -n 1 clang-tidy -p "$BUILD" --quiet
