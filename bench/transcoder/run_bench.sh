#!/usr/bin/env bash
# Records the same moving picture with quorvane and with the peer
# (ffmpeg -f x11grab) one after the other in one private desktop, and prints
# CPU seconds per recorded second, peak memory, lost frames and the time from
# the stop signal to the closed file, with the ratios ours/peer.
#
#   bench/transcoder/run_bench.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  cmake --build "$build" --target quorvane moving_picture >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" run --no-wm -- "$0" "$build" "$seconds"
fi

work=$(mktemp -d)
trap 'kill $picture 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bin/moving_picture" --hz 60 &
picture=$!
sleep 1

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

calc() { awk "BEGIN { print $* }"; }
duration() { ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1"; }
frames() { ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of default=nw=1:nk=1 "$1"; }

printf '%-5s %-8s %10s %10s %10s %8s %8s %10s\n' fps who cpu_s/s peak_MB stop_ms dur_s frames lost
for fps in 30 60 120; do
  mkdir -p "$work/ours$fps"
  read -r ocpu orss ostop < <(measure "$work/ours$fps/log" "$build/bin/quorvane" record --fps "$fps" --format mp4 \
    --quality 2000k --audio 0 --watermark none --no-cursor --output "$work/ours$fps")
  ofile=$(tail -1 "$work/ours$fps/log.out")
  odur=$(duration "$ofile")
  olost=$(sed -n 's/.* \([0-9]*\) lost$/\1/p' "$work/ours$fps/log.err")
  oframes=$(frames "$ofile")
  read -r pcpu prss pstop < <(measure "$work/peer$fps" ffmpeg -nostdin -y -v error -f x11grab -framerate "$fps" \
    -video_size 1920x1080 -i "$DISPLAY" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 2000k -g "$fps" \
    "$work/peer$fps.mp4")
  pdur=$(duration "$work/peer$fps.mp4")
  pframes=$(frames "$work/peer$fps.mp4")
  ocps=$(calc "$ocpu / $odur")
  pcps=$(calc "$pcpu / $pdur")
  printf '%-5s %-8s %10.3f %10.1f %10d %8.2f %8d %10s\n' "$fps" ours "$ocps" "$(calc "$orss/1024")" "$ostop" "$odur" "$oframes" "$olost"
  printf '%-5s %-8s %10.3f %10.1f %10d %8.2f %8d %10s\n' "$fps" peer "$pcps" "$(calc "$prss/1024")" "$pstop" "$pdur" "$pframes" "-"
  printf '%-5s %-8s %10.2f %10.2f\n' "$fps" ratio "$(calc "$ocps / $pcps")" "$(calc "$orss / $prss")"
  # Real time: frames the file should hold for its wall-clock length.
  printf '%-5s ours lost %.2f%% of %d frames\n' "$fps" "$(calc "100 * ${olost:-0} / $oframes")" "$oframes"
done
