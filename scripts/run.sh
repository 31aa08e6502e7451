#!/usr/bin/env bash
# Runs the program. With a display the windows open; without one the private
# test desktop is started and the program's main job runs there: a five-second
# recording of that desktop, whose file path is printed last.
set -euo pipefail
EXE=${1:?usage: run.sh PATH-TO-quorvane}
HERE=$(cd "$(dirname "$0")" && pwd)
if [ -n "${DISPLAY:-}" ]; then
  exec "$EXE"
fi
OUT=${QUORVANE_RUN_OUTPUT:-$PWD/recordings}
mkdir -p "$OUT"
exec "$HERE/test-desktop.sh" run -- "$EXE" record --seconds 5 --output "$OUT"
