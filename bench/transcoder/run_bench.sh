#!/usr/bin/env bash
# Records the same moving picture with quorvane and with the peer
# (ffmpeg -f x11grab) in one private desktop, several times each, alternating
# which of the two goes first, and prints per run and as medians: CPU seconds
# per recorded second, peak memory, lost frames and the time from the stop
# signal to the closed file, with the ratios ours/peer of each pair.
#
#   bench/transcoder/run_bench.sh [BUILD_DIR] [SECONDS] [REPEATS]
#
# QUORVANE_BENCH_FPS (default "30 60 120") picks the frame rates.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
repeats=${3:-3}
rates=${QUORVANE_BENCH_FPS:-30 60 120}
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target quorvane moving_picture >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" run --no-wm -- "$0" "$build" "$seconds" "$repeats"
fi

work=$(mktemp -d)
trap 'kill $picture 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bin/moving_picture" --hz 60 &
picture=$!
sleep 1

# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"

# Runs "$@" under /usr/bin/time; SIGINT after $seconds; prints
# "cpu_seconds peak_kb stop_ms" of the command.
measure() {
  local log=$1; shift
  /usr/bin/time -v -o "$log.time" "$@" >"$log.out" 2>"$log.err" &
  local pid=$!
  sleep "$seconds"
  local child
  child=$(pgrep -P "$pid" | head -1)
  local t0
  t0=$(date +%s%N)
  kill -INT "$child"
  wait "$pid" || true
  local t1
  t1=$(date +%s%N)
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$log.time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$log.time")
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$log.time")
  echo "$(calc "$user + $sys") $rss $(( (t1 - t0) / 1000000 ))"
}

# One recording; appends "fps who run cpu_per_s peak_MB stop_ms dur_s frames lost_pct" to $work/runs.
run_ours() {
  local fps=$1 run=$2 dir="$work/ours$1-$2"
  mkdir -p "$dir"
  local cpu rss stop
  read -r cpu rss stop < <(measure "$dir/log" "$build/bin/quorvane" record --fps "$fps" --format mp4 \
    --quality 2000k --audio 0 --watermark none --no-cursor --output "$dir")
  local file dur n lost_pct
  read -r file dur n lost_pct < <(ours_figures "$dir/log")
  echo "$fps ours $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $stop $dur $n $lost_pct" >>"$work/runs"
  rm -f "$file"
}

# The peer has no count of lost frames: the frames its file lacks for its
# length at the requested rate stand for them.
run_peer() {
  local fps=$1 run=$2 file="$work/peer$1-$2.mp4"
  local cpu rss stop
  read -r cpu rss stop < <(measure "$work/peer$fps-$run" ffmpeg -nostdin -y -v error -f x11grab -framerate "$fps" \
    -video_size 1920x1080 -i "$DISPLAY" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 2000k -g "$fps" \
    "$file")
  local dur n
  dur=$(duration "$file")
  n=$(frames "$file")
  # When it falls far behind, the peer's file can carry time stamps that say
  # next to nothing about its length: the wall-clock length stands in then.
  if awk "BEGIN { exit !($dur < 0.8 * $seconds) }"; then
    echo "note: peer at $fps fps wrote a file of $dur s for $seconds s of recording; using $seconds s" >&2
    dur=$seconds
  fi
  echo "$fps peer $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $stop $dur $n $(calc "100 * (1 - $n / ($dur * $fps))")" >>"$work/runs"
  rm -f "$file"
}

header() { printf '%-5s %-6s %-4s %9s %9s %8s %7s %7s %7s\n' fps who run cpu_s/s peak_MB stop_ms dur_s frames lost%; }
row() { printf '%-5s %-6s %-4s %9.3f %9.1f %8.0f %7.2f %7.0f %7.2f\n' "$@"; }

: >"$work/runs"
header
for fps in $rates; do
  for run in $(seq "$repeats"); do
    # Alternate which goes first, so that a slow moment of the shared
    # machine does not always fall on the same side.
    if [ $((run % 2)) -eq 1 ]; then
      run_ours "$fps" "$run"; run_peer "$fps" "$run"
    else
      run_peer "$fps" "$run"; run_ours "$fps" "$run"
    fi
    grep "^$fps [a-z]* $run " "$work/runs" | sort -k2,2r | while read -r line; do row $line; done
    o=$(grep "^$fps ours $run " "$work/runs")
    p=$(grep "^$fps peer $run " "$work/runs")
    printf '%-5s %-6s %-4s %9.2f %9.2f\n' "$fps" ratio "$run" \
      "$(calc "$(echo "$o" | cut -d' ' -f4) / $(echo "$p" | cut -d' ' -f4)")" \
      "$(calc "$(echo "$o" | cut -d' ' -f5) / $(echo "$p" | cut -d' ' -f5)")"
  done
done

echo
echo "medians over $repeats runs of $seconds s"
header
for fps in $rates; do
  for who in ours peer; do
    col() { grep "^$fps $who " "$work/runs" | cut -d' ' -f"$1" | median; }
    row "$fps" "$who" med "$(col 4)" "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)" "$(col 9)"
  done
  # Median of the per-pair ratios.
  ratios() {
    join <(grep "^$fps ours " "$work/runs" | cut -d' ' -f3,"$1" | sort) \
      <(grep "^$fps peer " "$work/runs" | cut -d' ' -f3,"$1" | sort) | awk '{ print $2 / $3 }' | median
  }
  printf '%-5s %-6s %-4s %9.2f %9.2f\n' "$fps" ratio med "$(ratios 4)" "$(ratios 5)"
done
