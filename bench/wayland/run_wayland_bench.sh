#!/usr/bin/env bash
# Records the same moving picture on the Wayland test desktop (1280x720) with
# quorvane (ScreenCast portal and PipeWire) and with wf-recorder (wlroots
# screencopy), several times each, alternating which goes first, and prints
# per run and as medians: CPU seconds per recorded second, peak memory, lost
# frames and repeated frames, with the ratio ours/peer of each pair.
#
# "lost%" is each recorder's own figure: ours counts the frame slots it
# filled with a copy because the picture for them was grabbed late (the
# file keeps its full frame count); the peer has no such count, so its
# figure is the frames its file lacks for its length, which its fps filter
# never lets happen. "rep%" measures both files alike: the frames that
# repeat the picture before them on a screen that changes every frame.
#
#   bench/wayland/run_wayland_bench.sh [BUILD_DIR] [SECONDS] [REPEATS] [FPS]
#
# Both encode with libx264, preset ultrafast, 2000 kbit/s. wf-recorder has no
# frame-rate option: an fps filter gives it the same constant rate.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
repeats=${3:-3}
fps=${4:-30}
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  "$root/scripts/install-deps.sh" build test bench
  cmake --build "$build" --target quorvane >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" --wayland run -- "$0" "$build" "$seconds" \
    "$repeats" "$fps"
fi

work=$(mktemp -d)
trap 'swaymsg -q "[app_id=quorvane-bench] kill" 2>/dev/null || true; rm -rf "$work"' EXIT
# The moving picture: a full-screen terminal scrolling text as fast as it
# can draw, so that every frame of the output differs.
swaymsg -q 'for_window [app_id="quorvane-bench"] fullscreen enable'
swaymsg -q "exec foot --app-id=quorvane-bench sh -c 'while :; do ls -lR /usr/share/doc; done'"
sleep 2

# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"

# Runs "$@" under /usr/bin/time, SIGINT after $seconds; prints
# "cpu_seconds peak_kb" of the command.
measure() {
  local log=$1; shift
  /usr/bin/time -v -o "$log.time" "$@" >"$log.out" 2>"$log.err" &
  local pid=$!
  sleep "$seconds"
  kill -INT "$(pgrep -P "$pid" | head -1)"
  wait "$pid" || true
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$log.time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$log.time")
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$log.time")
  echo "$(calc "$user + $sys") $rss"
}

# One recording; appends "who run cpu_per_s peak_MB dur_s frames lost_pct rep_pct".
run_ours() {
  local run=$1 dir="$work/ours-$1"
  mkdir -p "$dir"
  local cpu rss
  read -r cpu rss < <(measure "$dir/log" "$build/bin/quorvane" record --backend wayland --fps "$fps" --format mp4 \
    --quality 2000k --audio 0 --watermark none --no-cursor --output "$dir")
  local file dur n lost_pct
  read -r file dur n lost_pct < <(ours_figures "$dir/log")
  echo "ours $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $dur $n $lost_pct $(repeated_pct "$file")" >>"$work/runs"
  rm -f "$file"
}

# The peer has no count of lost frames: the frames its file lacks for its
# length at the rate stand for them.
run_peer() {
  local run=$1 file="$work/peer-$1.mp4"
  local cpu rss
  read -r cpu rss < <(measure "$work/peer-$run" wf-recorder -f "$file" -c libx264 -p preset=ultrafast -p b=2000k \
    -x yuv420p -F "fps=$fps")
  local dur n
  dur=$(duration "$file")
  n=$(frames "$file")
  echo "peer $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $dur $n $(calc "100 * (1 - $n / ($dur * $fps))")" \
    "$(repeated_pct "$file")" >>"$work/runs"
  rm -f "$file"
}

header() { printf '%-6s %-4s %9s %9s %7s %7s %7s %7s\n' who run cpu_s/s peak_MB dur_s frames lost% rep%; }
row() { printf '%-6s %-4s %9.3f %9.1f %7.2f %7.0f %7.2f %7.2f\n' "$@"; }

: >"$work/runs"
echo "1280x720 at $fps fps, $seconds s per run"
header
for run in $(seq "$repeats"); do
  if [ $((run % 2)) -eq 1 ]; then
    run_ours "$run"; run_peer "$run"
  else
    run_peer "$run"; run_ours "$run"
  fi
  grep " $run " "$work/runs" | sort -r | while read -r line; do row $line; done
done

echo
echo "medians over $repeats runs"
header
for who in ours peer; do
  col() { grep "^$who " "$work/runs" | cut -d' ' -f"$1" | median; }
  row "$who" med "$(col 3)" "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)"
done
ratios() {
  join <(grep "^ours " "$work/runs" | cut -d' ' -f2,"$1" | sort) \
    <(grep "^peer " "$work/runs" | cut -d' ' -f2,"$1" | sort) | awk '{ print $2 / $3 }' | median
}
printf '%-6s %-4s %9.2f %9.2f\n' ratio med "$(ratios 3)" "$(ratios 4)"
