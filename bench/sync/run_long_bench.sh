#!/usr/bin/env bash
# A long recording with sound (one hour by default) of the flashing screen
# and its clicks, sampling the recorder's memory, threads and open files every
# minute, then checking the file: every frame there for its length, the
# frames the recorder counted lost, both streams as long as each other, and
# the sound's offset against the picture over the whole hour (median, spread,
# trend of the flash-and-click pairs).
#
#   bench/sync/run_long_bench.sh [BUILD_DIR] [SECONDS] [FPS]
#
# Prints one line per minute ("min rss_MB threads fds") as it goes, then
# the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-3600}
fps=${3:-30}
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  "$root/scripts/install-deps.sh" build test
  cmake --build "$build" --target quorvane sync_flasher >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" run --no-wm -- "$0" "$build" "$seconds" "$fps"
fi

# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"
out=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-long.XXXXXX")
trap 'kill $flasher $recorder 2>/dev/null || true; rm -rf "$out"' EXIT

# The clicks come through a card whose clock is exactly the system's: a pipe
# source that sync_flasher feeds by the system clock. Through the null sink
# they would follow that sink's own pace (a few hundredths of a percent off
# the system clock), which the recording rightly follows too, and the trend
# over the hour would measure the sink instead of the recorder.
pactl load-module module-pipe-source source_name=clockcard file="$out/card.fifo" \
  format=s16le rate=44100 channels=1 source_properties=device.description=ClockCard >/dev/null
index=$("$build/bin/quorvane" devices | awk '/ClockCard/ {print $1; exit}')
[ -n "$index" ] || { echo "no ClockCard among the sound sources" >&2; exit 1; }
period=2.31
count=$(( (seconds - 8) * 100 / 231 ))
"$build/bin/sync_flasher" --pipe "$out/card.fifo" --ppm 0 --delay 6 --period $period --count $count >"$out/events.txt" &
flasher=$!
"$build/bin/quorvane" record --seconds "$seconds" --audio "$index" --format mp4 --fps "$fps" --quality 2000k \
  --no-cursor --watermark none --output "$out" >"$out/record.out" 2>"$out/record.err" &
recorder=$!
echo "load at start: $(uptime)"

sample() {
  local rss threads fds
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$recorder/status" 2>/dev/null) || return 1
  threads=$(awk '/^Threads/ {print $2}' "/proc/$recorder/status" 2>/dev/null) || return 1
  fds=$(find "/proc/$recorder/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  [ -n "$rss" ] || return 1
  echo "$1 $(calc "$rss / 1024") $threads $fds"
}
printf '%5s %8s %8s %6s\n' min rss_MB threads fds
: >"$out/samples"
for ((m = 1; m * 60 < seconds; m++)); do
  sleep 60
  line=$(sample "$m") || break
  echo "$line" >>"$out/samples"
  printf '%5s %8.1f %8s %6s\n' $line
done
wait "$recorder" || { cat "$out/record.err" >&2; exit 1; }
recorder=
wait "$flasher" || true
echo "load at end: $(uptime)"

file=$(tail -1 "$out/record.out")
dur=$(duration "$file")
n=$(frames "$file")
lost=$(sed -n 's/.* \([0-9]*\) lost$/\1/p' "$out/record.err")
stream_len() {
  ffprobe -v error -select_streams "$1" -show_entries stream=duration -of default=nw=1:nk=1 "$file"
}
vlen=$(stream_len v:0)
alen=$(stream_len a:0)
first=$(sed -n 1p "$out/samples")
last=$(tail -1 "$out/samples")
echo
echo "file: $dur s, $n frames for $(calc "$dur * $fps") expected at $fps fps, $lost counted lost by the recorder"
echo "streams: video $vlen s, sound $alen s, difference $(calc "($alen - $vlen) * 1000") ms"
awk -v f="$first" -v l="$last" 'BEGIN {
  split(f, a, " "); split(l, b, " ");
  printf "from minute %d to minute %d: rss %.1f -> %.1f MB (growth %.1f MB), threads %d -> %d, open files %d -> %d\n",
    a[1], b[1], a[2], b[2], b[2] - a[2], a[3], b[3], a[4], b[4] }'
echo
echo "sound against picture over the recording (flash and click pairs):"
# The summary: the sound's own error (frame sampling and the helper's delays
# taken out, when every flash and click was found), the picture's, and the
# offset as a viewer sees it.
python3 "$here/analyse_sync.py" "$file" "$out/events.txt" |
  grep -E "^(white frames|helper's own|picture origin|sound against|picture against|viewer's offset|half a frame)"
