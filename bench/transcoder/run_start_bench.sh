#!/usr/bin/env bash
# How quickly a recording starts: a 3 s recording of the moving picture with
# quorvane and with the ffmpeg tool's x11grab input at the same encoder
# settings, each without sound and with a sound source that delivers every
# 20 ms (a pipe source fed by the system clock, through ffmpeg's pulse input
# for the peer), and ours with the test desktop's sine source, which hands
# over its sound in blocks of two seconds. REPEATS times each (default 5),
# rotating which goes first. Prints per run and as medians: the wall time
# from the launch to the recorder's exit and from the launch to the creation
# of the output file, the ratio ours/ffmpeg of the wall time and the time
# the 20 ms source adds to ours (o+s-o).
#
#   bench/transcoder/run_start_bench.sh [BUILD_DIR] [REPEATS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
repeats=${2:-5}
seconds=3
fps=30
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  "$root/scripts/install-deps.sh" build bench
  cmake --build "$build" --target quorvane moving_picture launch_timer pipe_card >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" run --no-wm -- "$0" "$build" "$repeats"
fi

work=$(mktemp -d)
picture=
card=
trap 'kill $picture $card 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/bin/moving_picture" --hz 60 &
picture=$!
sleep 1

# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"

sine_index() { "$build/bin/quorvane" devices | awk '$2 == "sine" || index($0, "Sine") {print $1; exit}'; }
sine=$(sine_index)
[ -n "$sine" ] || { echo "run_start_bench: no sine source in the test desktop" >&2; exit 1; }
pactl load-module module-pipe-source source_name=steadycard file="$work/card.fifo" format=s16le rate=48000 \
  channels=1 source_properties=device.description=SteadyCard >/dev/null
"$build/bin/pipe_card" --fifo "$work/card.fifo" --rate 48000 --ppm 0 &
card=$!
steady=$("$build/bin/quorvane" devices | awk '/SteadyCard/ {print $1; exit}')
[ -n "$steady" ] || { echo "run_start_bench: no SteadyCard among the sound sources" >&2; exit 1; }

# Each appends "who run wall_s create_s" to $work/runs after one recording
# into a folder of its own.
timed() {
  local who=$1 run=$2 dir="$work/$1-$2"
  shift 2
  mkdir -p "$dir"
  local created wall
  read -r created wall < <("$build/bin/launch_timer" "$dir" "$@" 2>"$dir.err" >"$dir.out"; tail -1 "$dir.out")
  echo "$who $run $wall $created" >>"$work/runs"
  rm -rf "$dir"
}
# launch_timer's own line is the last of its output: the recorder's path
# comes before it.
ours() {
  local who=$1 run=$2
  shift 2
  timed "$who" "$run" "$build/bin/quorvane" record --seconds "$seconds" --fps "$fps" --format mp4 \
    --quality 2000k --watermark none --no-cursor --output "$work/$who-$run" "$@"
}
# The ffmpeg tool as recorder `who`, with the sound input options given
# after the two usual arguments.
run_ffmpeg_as() {
  local who=$1 run=$2
  shift 2
  timed "$who" "$run" ffmpeg -nostdin -y -v error -f x11grab -framerate "$fps" -video_size 1920x1080 -i "$DISPLAY" \
    "$@" -t "$seconds" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -b:v 2000k -g "$fps" "$work/$who-$run/out.mp4"
}
run_ours() { ours ours "$1" --audio 0; }
run_ours_sound() { ours ours+snd "$1" --audio "$steady"; }
run_ours_sine() { ours ours+sine "$1" --audio "$sine"; }
run_ffmpeg() { run_ffmpeg_as ffmpeg "$1"; }
# 20 ms pieces of 48 kHz stereo 16-bit sound, as ours asks for.
run_ffmpeg_sound() { run_ffmpeg_as ffmpeg+snd "$1" -f pulse -fragment_size 3840 -i steadycard; }

who_all="ours ffmpeg ours+snd ffmpeg+snd ours+sine"
fn_of() {
  case $1 in
    ours) echo run_ours ;;
    ffmpeg) echo run_ffmpeg ;;
    ours+snd) echo run_ours_sound ;;
    ffmpeg+snd) echo run_ffmpeg_sound ;;
    ours+sine) echo run_ours_sine ;;
  esac
}
header() { printf '%-11s %-4s %8s %9s\n' who run wall_s create_s; }
row() { printf '%-11s %-4s %8.3f %9.3f\n' "$@"; }
field() { grep "^$1 $2 " "$work/runs" | cut -d' ' -f"$3"; }

: >"$work/runs"
echo "load: $(uptime)"
header
read -r -a order <<<"$who_all"
for run in $(seq "$repeats"); do
  n=${#order[@]}
  for ((i = 0; i < n; i++)); do
    who=${order[$(((i + run - 1) % n))]}
    "$(fn_of "$who")" "$run"
    row $(grep "^$who $run " "$work/runs")
  done
  printf '%-11s %-4s %8.3f\n' o/ffmpeg "$run" "$(calc "$(field ours "$run" 3) / $(field ffmpeg "$run" 3)")"
  printf '%-11s %-4s %8.3f\n' o+s-o "$run" "$(calc "$(field ours+snd "$run" 3) - $(field ours "$run" 3)")"
done
echo "load: $(uptime)"

echo
echo "medians over $repeats runs of a $seconds s recording (o+s-o: the wall time with the 20 ms source less without, in s)"
header
for who in $who_all; do
  row "$who" med "$(grep "^$who " "$work/runs" | cut -d' ' -f3 | median)" \
    "$(grep "^$who " "$work/runs" | cut -d' ' -f4 | median)"
done
ratio() { join <(grep "^$1 " "$work/runs" | cut -d' ' -f2,3 | sort) <(grep "^$2 " "$work/runs" | cut -d' ' -f2,3 | sort); }
printf '%-11s %-4s %8.3f\n' o/ffmpeg med "$(ratio ours ffmpeg | awk '{ print $2 / $3 }' | median)"
printf '%-11s %-4s %8.3f\n' o+s-o med "$(ratio ours+snd ours | awk '{ print $2 - $3 }' | median)"
