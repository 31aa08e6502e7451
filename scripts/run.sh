#!/usr/bin/env bash
# Runs the program. With a display the windows open. Without one the private
# test desktop is started and shows the program at work: Quorvane's main
# window, a moving test picture beside it (a clock, a sweep and a frame
# counter), and a five-second recording of that desktop made by the command
# line. The recording's path and how to play it are printed last.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = "--on-test-desktop" ]; then
  EXE=$2 OUT=$3
  "$EXE" >"$QUORVANE_TEST_DESKTOP/quorvane-window.log" 2>&1 &
  window=$!
  ffplay -hide_banner -loglevel error -an -noborder -window_title "test picture" \
    -left 1330 -top 380 -f lavfi -i "testsrc2=size=560x316:rate=30" \
    >"$QUORVANE_TEST_DESKTOP/ffplay.log" 2>&1 &
  picture=$!
  trap 'kill "$window" "$picture" 2>/dev/null || true' EXIT
  # The main window first, so the recording starts with it on screen.
  for _ in $(seq 100); do
    xwininfo -root -tree | grep -q '"Quorvane"' && break
    sleep 0.1
  done
  sleep 1
  "$EXE" record --seconds 5 --output "$OUT"
  exit
fi

EXE=${1:?usage: run.sh PATH-TO-quorvane}
if [ -n "${DISPLAY:-}" ]; then
  exec "$EXE"
fi
OUT=${QUORVANE_RUN_OUTPUT:-$PWD/recordings}
mkdir -p "$OUT"
FILE=$("$HERE/test-desktop.sh" run -- "$HERE/run.sh" --on-test-desktop "$EXE" "$OUT" | tail -n 1)
echo
echo "The recording of the private desktop (Quorvane's window and a moving test picture):"
echo "  $FILE"
echo "Play it with:  ffplay '$FILE'   (or xdg-open, mpv, vlc)"
echo "Inspect it:    ffprobe -hide_banner '$FILE'"
