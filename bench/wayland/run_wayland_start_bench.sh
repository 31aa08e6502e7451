#!/usr/bin/env bash
# How quickly a recording starts on the Wayland test desktop once the
# ScreenCast portal's restore token is saved: a first recording asks the
# portal and keeps the token in the settings file; then REPEATS (default 5)
# recordings of 3 s, which open the session with it. Prints per run and as
# medians the wall time from the launch to the recorder's exit and from the
# launch to the creation of the output file.
#
#   bench/wayland/run_wayland_start_bench.sh [BUILD_DIR] [REPEATS]
#
# The program runs as a portable copy in a folder of its own, so the token is
# kept in that copy's settings file and the build's own stays untouched. The
# screen shows the moving picture of run_wayland_bench.sh; with
# QUORVANE_BENCH_STILL=1 it stays still, and the compositor then sends the
# screen cast's first picture only when something changes (the session's
# wait for it ends after a second).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
seconds=3
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  "$root/scripts/install-deps.sh" build test bench
  cmake --build "$build" --target quorvane launch_timer >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" --wayland run -- "$0" "$build" "$repeats"
fi

work=$(mktemp -d)
trap 'swaymsg -q "[app_id=quorvane-bench] kill" 2>/dev/null || true; rm -rf "$work"' EXIT
if [ -z "${QUORVANE_BENCH_STILL:-}" ]; then
  swaymsg -q 'for_window [app_id="quorvane-bench"] fullscreen enable'
  swaymsg -q "exec foot --app-id=quorvane-bench sh -c 'while :; do ls -lR /usr/share/doc; done'"
  sleep 2
fi
# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"

mkdir -p "$work/program" "$work/out"
cp -r "$build/bin/quorvane" "$build/bin/Libs" "$work/program/"
record() {
  "$build/bin/launch_timer" "$work/out" "$work/program/quorvane" record --backend wayland --seconds "$seconds" \
    --fps 30 --format mp4 --quality 2000k --watermark none --audio 0 --output "$work/out" 2>"$work/err" | tail -1
  rm -f "$work/out"/*
}
# The first recording asks the portal; its token goes into the settings.
record >/dev/null
grep -qi token "$work/program/quorvane.ini" || echo "note: no restore token in the settings file" >&2

echo "load: $(uptime)"
printf '%-4s %8s %9s\n' run wall_s create_s
: >"$work/runs"
for run in $(seq "$repeats"); do
  read -r created wall < <(record)
  echo "$wall $created" >>"$work/runs"
  printf '%-4s %8.3f %9.3f\n' "$run" "$wall" "$created"
done
echo "load: $(uptime)"
printf '%-4s %8.3f %9.3f\n' med "$(cut -d' ' -f1 "$work/runs" | median)" "$(cut -d' ' -f2 "$work/runs" | median)"
