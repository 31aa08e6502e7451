#!/usr/bin/env bash
# Records the same full-screen picture with quorvane and with its peers (the
# ffmpeg tool's x11grab input, and SimpleScreenRecorder) in one private
# desktop, several times each, rotating which goes first, and prints per run
# and as medians: CPU seconds per recorded second, peak memory, lost frames
# and the time from the stop request to the closed file, with the ratios
# ours/peer of each run for CPU and memory.
#
#   bench/transcoder/run_bench.sh [BUILD_DIR] [SECONDS] [REPEATS]
#
# QUORVANE_BENCH_FPS (default "30 60 120"; empty: none) picks the frame rates of the
# moving picture; QUORVANE_BENCH_STILL_FPS (default "30") those of a screen
# that does not change; QUORVANE_BENCH_PEERS (default "ffmpeg ssr") the peers.
# SimpleScreenRecorder runs at the moving rates up to 60 fps only.
# QUORVANE_BENCH_4K_FPS (default "30"; empty: none) picks the rates of the
# moving picture on a second, 3840x2160 screen (ours and ffmpeg only).
# QUORVANE_BENCH_X264 (default "1920x1080 3840x2160"; empty: none) picks the
# sizes at which x264 alone encodes the moving picture with our settings,
# from raw frames grabbed beforehand, once as fast as it can ("flat") and once
# fed at 30 frames a second ("paced"): the frames per second it manages and
# its CPU seconds per second of 30 fps video. Ours minus the paced row, which
# encodes in real time as ours does, is what we spend beyond the encoder.
#
# Every recorder writes H.264 (libx264, preset ultrafast) in MP4 without
# sound: ours and ffmpeg at 2000 kbit/s with a key frame every second,
# SimpleScreenRecorder at CRF 23 (it has no bit rate for H.264), without
# frame skipping. SimpleScreenRecorder's CPU time includes its window
# toolkit's start.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
repeats=${3:-3}
rates=${QUORVANE_BENCH_FPS-30 60 120}
still_rates=${QUORVANE_BENCH_STILL_FPS-30}
peers=${QUORVANE_BENCH_PEERS:-ffmpeg ssr}
uhd_rates=${QUORVANE_BENCH_4K_FPS-30}
x264_sizes=${QUORVANE_BENCH_X264-1920x1080 3840x2160}
size=1920x1080
uhd_peers=
for p in $peers; do [ "$p" = ssr ] || uhd_peers="$uhd_peers $p"; done
if [ -z "${QUORVANE_BENCH_INNER:-}" ]; then
  "$root/scripts/install-deps.sh" build bench
  cmake --build "$build" --target quorvane moving_picture x264_alone >/dev/null
  exec env QUORVANE_BENCH_INNER=1 "$root/scripts/test-desktop.sh" run --no-wm -- "$0" "$build" "$seconds" "$repeats"
fi

work=$(mktemp -d)
picture=
uhd_server=
trap 'kill $picture $uhd_server 2>/dev/null || true; rm -rf "$work"' EXIT
show_picture() {
  kill $picture 2>/dev/null || true
  wait $picture 2>/dev/null || true
  "$build/bin/moving_picture" --hz 60 "$@" &
  picture=$!
  sleep 1
}

# shellcheck source=../bench_lib.sh
. "$here/../bench_lib.sh"

# Runs "$@" under /usr/bin/time with stdin from $log.in (a pipe the stop
# step may write to); after $seconds runs the stop step ($stop, given the
# recorder's pid and the pipe's descriptor); prints "cpu_seconds peak_kb
# stop_ms" of the command.
stop_with_sigint() { kill -INT "$1"; }
stop_with_commands() { printf 'record-save\n' >&"$2"; sleep 1; printf 'quit\n' >&"$2"; }
measure() {
  local log=$1 stop=$2; shift 2
  mkfifo "$log.in"
  /usr/bin/time -v -o "$log.time" "$@" <"$log.in" >"$log.out" 2>"$log.err" &
  local pid=$!
  local fd
  exec {fd}>"$log.in"
  sleep "$seconds"
  local child
  child=$(pgrep -P "$pid" | head -1)
  local t0
  t0=$(date +%s%N)
  "$stop" "$child" "$fd"
  wait "$pid" || true
  local t1
  t1=$(date +%s%N)
  exec {fd}>&-
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$log.time")
  sys=$(awk -F': ' '/System time/ {print $2}' "$log.time")
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$log.time")
  echo "$(calc "$user + $sys") $rss $(( (t1 - t0) / 1000000 ))"
}

# Each appends "scene fps who run cpu_per_s peak_MB stop_ms dur_s frames lost_pct rep_pct" to
# $work/runs. rep_pct, the share of frames that repeat the one before, is
# measured on the 4K scene only (decoding every file costs time) and is
# "nan" elsewhere: it counts the pictures any recorder missed in the same way.
rep_pct() { if [ "$1" = 4k ]; then repeated_pct "$2"; else echo nan; fi; }
# One quorvane run as recorder `who`, with the sound options given after
# the three usual arguments.
run_quorvane() {
  local who=$1 scene=$2 fps=$3 run=$4 dir="$work/$1-$2-$3-$4"
  shift 4
  mkdir -p "$dir"
  local cpu rss stop
  read -r cpu rss stop < <(measure "$dir/log" stop_with_sigint "$build/bin/quorvane" record --fps "$fps" \
    --format mp4 --quality 2000k "$@" --watermark none --no-cursor --output "$dir")
  local file dur n lost_pct
  read -r file dur n lost_pct < <(ours_figures "$dir/log")
  echo "$scene $fps $who $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $stop $dur $n $lost_pct" \
    "$(rep_pct "$scene" "$file")" >>"$work/runs"
  rm -f "$file"
}
run_ours() { run_quorvane ours "$@" --audio 0; }
# Ours with sound, as "peers" of ours without (QUORVANE_BENCH_PEERS="onesrc
# twosrc"): the test desktop's sine source alone, and with what the
# computer plays (the null sink's monitor) mixed in.
sine_index() { "$build/bin/quorvane" devices | awk '$2 == "sine" || index($0, "Sine") {print $1; exit}'; }
run_onesrc() { run_quorvane onesrc "$@" --audio "$(sine_index)"; }
run_twosrc() { run_quorvane twosrc "$@" --audio "$(sine_index)" --system-sound; }

# The peers have no count of lost frames: the frames a file lacks for its
# length at the requested rate stand for them.
peer_row() {
  local scene=$1 fps=$2 who=$3 run=$4 file=$5 cpu=$6 rss=$7 stop=$8
  local dur n
  dur=$(duration "$file")
  n=$(frames "$file")
  # When it falls far behind, a peer's file can carry time stamps that say
  # next to nothing about its length: the wall-clock length stands in then.
  if awk "BEGIN { exit !($dur < 0.8 * $seconds) }"; then
    echo "note: $who at $fps fps wrote a file of $dur s for $seconds s of recording; using $seconds s" >&2
    dur=$seconds
  fi
  echo "$scene $fps $who $run $(calc "$cpu / $dur") $(calc "$rss / 1024") $stop $dur $n" \
    "$(calc "100 * (1 - $n / ($dur * $fps))")" "$(rep_pct "$scene" "$file")" >>"$work/runs"
  rm -f "$file"
}

run_ffmpeg() {
  local scene=$1 fps=$2 run=$3 file="$work/ffmpeg-$1-$2-$3.mp4"
  local cpu rss stop
  read -r cpu rss stop < <(measure "$work/ffmpeg-$scene-$fps-$run" stop_with_sigint ffmpeg -nostdin -y -v error \
    -f x11grab -framerate "$fps" -video_size "$size" -i "$DISPLAY" -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p -b:v 2000k -g "$fps" "$file")
  peer_row "$scene" "$fps" ffmpeg "$run" "$file" "$cpu" "$rss" "$stop"
}

run_ssr() {
  local scene=$1 fps=$2 run=$3 file="$work/ssr-$1-$2-$3.mp4" conf="$work/ssr-$1-$2-$3.conf"
  cat >"$conf" <<EOF
[input]
audio_enabled=false
audio_backend=pulseaudio
video_area=screen
video_area_screen=0
video_frame_rate=$fps
video_x=0
video_y=0
video_w=1920
video_h=1080
video_record_cursor=false
video_scale=false

[output]
file=$file
add_timestamp=false
separate_files=false
container=mp4
video_codec=h264
video_h264_crf=23
video_h264_preset=0
video_allow_frame_skipping=false
audio_codec=aac

[record]
hotkey_enable=false
show_recording_area=false
sound_notifications_enable=false

[welcome]
skip_page=true
EOF
  local cpu rss stop
  read -r cpu rss stop < <(measure "$work/ssr-$scene-$fps-$run" stop_with_commands simplescreenrecorder \
    --settingsfile="$conf" --no-systray --start-hidden --start-recording)
  if [ ! -s "$file" ]; then
    echo "note: SimpleScreenRecorder wrote no file at $fps fps; its log:" >&2
    tail -5 "$work/ssr-$scene-$fps-$run.out" >&2
    return
  fi
  peer_row "$scene" "$fps" ssr "$run" "$file" "$cpu" "$rss" "$stop"
}

# x264 alone (bin/x264_alone): one second of the moving picture at 30 fps,
# grabbed at $size as raw yuv420p beforehand (grab_frames), then encoded from
# memory with the settings ours uses. As recorder "x264" in the rounds at
# 30 fps it is fed 30 frames a second for $seconds, as a recorder feeds it,
# between the recordings of the same round, so that the machine's drift
# falls alike on both: ours less this row is what we spend beyond the
# encoder. (Fed in real time, x264's threads wait between frames and start
# each with cold caches, which costs more per frame than encoding flat out.)
# x264_rows encodes the same frames as fast as it can: the frames per second
# it manages, and the CPU seconds per second of video that costs.
frames_file() { echo "$work/frames-$size.yuv"; }
grab_frames() {
  ffmpeg -nostdin -y -v error -f x11grab -framerate 30 -video_size "$size" -i "$DISPLAY" -frames:v 30 \
    -pix_fmt yuv420p -f rawvideo "$(frames_file)"
}
run_x264() {
  local scene=$1 fps=$2 run=$3 cpu n
  read -r _ cpu _ n < <("$build/bin/x264_alone" "$(frames_file)" "$size" "$seconds" --paced)
  # Its peak memory holds the raw frames: not a figure to set beside ours.
  echo "$scene $fps x264 $run $cpu nan nan $seconds $n nan nan" >>"$work/runs"
}
x264_rows() {
  printf '%-9s %-4s %9s %9s %9s\n' x264 run enc_fps cpu_s/s peak_MB
  local run out
  for run in $(seq "$repeats"); do
    out=$("$build/bin/x264_alone" "$(frames_file)" "$size" "$seconds" | cut -d' ' -f1-3)
    # shellcheck disable=SC2086
    printf '%-9s %-4s %9.1f %9.3f %9.1f\n' "$size" "$run" $out
    echo "x264 30 $size $run $out" >>"$work/x264"
  done
}

# A second X server with one 3840x2160 screen, for the 4K scene.
start_uhd_screen() {
  local fifo="$work/uhd-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 3840x2160x24 -nolisten tcp 3>"$fifo" 2>"$work/xvfb.err" &
  uhd_server=$!
  local n
  read -r n <"$fifo"
  export DISPLAY=":$n"
  size=3840x2160
}

header() { printf '%-7s %-5s %-7s %-4s %9s %9s %8s %7s %7s %7s %7s\n' scene fps who run cpu_s/s peak_MB stop_ms dur_s frames lost% rep%; }
row() { printf '%-7s %-5s %-7s %-4s %9.3f %9.1f %8.0f %7.2f %7.0f %7.2f %7.2f\n' "$@"; }
ratio_row() { printf '%-7s %-5s %-7s %-4s %9.2f %9.2f\n' "$@"; }
field() { grep "^$1 $2 $3 $4 " "$work/runs" | cut -d' ' -f"$5"; }
mem_ratio() { if [ "$2" = nan ]; then echo nan; else calc "$1 / $2"; fi; }

# The recorders for one scene and rate: ssr only up to 60 fps, x264 alone
# at 30 fps on the moving picture when its frames were grabbed.
who_for() {
  local fps=$1 list="ours"
  for p in $peers; do
    if [ "$p" = ssr ] && [ "$fps" -gt 60 ]; then continue; fi
    list="$list $p"
  done
  if [ "$fps" = 30 ] && [ -n "$x264_frames" ]; then list="$list x264"; fi
  echo "$list"
}

one_round() {
  local scene=$1 fps=$2 run=$3
  # Rotate which recorder goes first, so that a slow moment of the shared
  # machine does not always fall on the same one.
  local order
  read -r -a order <<<"$(who_for "$fps")"
  local n=${#order[@]} i
  for ((i = 0; i < n; i++)); do
    local who=${order[$(((i + run - 1) % n))]}
    "run_$who" "$scene" "$fps" "$run"
  done
  grep "^$scene $fps [a-z0-9+]* $run " "$work/runs" | while read -r line; do row $line; done
  for who in ${order[@]:1}; do
    local o p
    o=$(field "$scene" "$fps" ours "$run" 5,6)
    p=$(field "$scene" "$fps" "$who" "$run" 5,6)
    [ -n "$o" ] && [ -n "$p" ] || continue
    ratio_row "$scene" "$fps" "o/$who" "$run" "$(calc "${o% *} / ${p% *}")" "$(mem_ratio "${o#* }" "${p#* }")"
  done
}

medians() {
  local scene=$1 fps=$2
  for who in $(who_for "$fps"); do
    col() { grep "^$scene $fps $who " "$work/runs" | cut -d' ' -f"$1" | median; }
    [ -n "$(grep "^$scene $fps $who " "$work/runs")" ] || continue
    row "$scene" "$fps" "$who" med "$(col 5)" "$(col 6)" "$(col 7)" "$(col 8)" "$(col 9)" "$(col 10)" "$(col 11)"
  done
  # Medians of the per-run ratios.
  for who in $(who_for "$fps"); do
    [ "$who" = ours ] && continue
    [ -n "$(grep "^$scene $fps $who " "$work/runs")" ] || continue
    ratios() {
      join <(grep "^$scene $fps ours " "$work/runs" | cut -d' ' -f4,"$1" | sort) \
        <(grep "^$scene $fps $who " "$work/runs" | cut -d' ' -f4,"$1" | sort) | awk '{ print $2 / $3 }' | median
    }
    local mem=nan
    [ "$who" = x264 ] || mem=$(ratios 6)
    ratio_row "$scene" "$fps" "o/$who" med "$(ratios 5)" "$mem"
  done
}

: >"$work/runs"
echo "load: $(uptime)"
header
# x264 alone runs at the sizes asked for, on the moving picture only.
x264_wanted() { [ "${x264_sizes/$size/}" != "$x264_sizes" ]; }
: >"$work/x264"
x264_frames=
show_picture
if x264_wanted; then
  grab_frames
  x264_frames=1
fi
for fps in $rates; do
  for run in $(seq "$repeats"); do one_round moving "$fps" "$run"; done
done
if [ -n "$x264_frames" ]; then x264_rows; fi
x264_frames=
if [ -n "$still_rates" ]; then
  show_picture --still
  for fps in $still_rates; do
    for run in $(seq "$repeats"); do one_round still "$fps" "$run"; done
  done
fi
if [ -n "$uhd_rates" ] || [ "$x264_sizes" != "${x264_sizes/3840x2160/}" ]; then
  kill $picture 2>/dev/null || true
  start_uhd_screen
  show_picture
  if x264_wanted; then
    grab_frames
    x264_frames=1
  fi
  all_peers=$peers
  peers=$uhd_peers
  for fps in $uhd_rates; do
    for run in $(seq "$repeats"); do one_round 4k "$fps" "$run"; done
  done
  peers=$all_peers
  if [ -n "$x264_frames" ]; then x264_rows; fi
fi
echo "load: $(uptime)"

# The medians list x264 alone wherever its rows exist.
x264_frames=1
echo
echo "medians over $repeats runs of $seconds s"
header
for fps in $rates; do medians moving "$fps"; done
for fps in $still_rates; do medians still "$fps"; done
peers=$uhd_peers
for fps in $uhd_rates; do medians 4k "$fps"; done
if [ -s "$work/x264" ]; then
  echo "x264 alone as fast as it can"
  printf '%-9s %-4s %9s %9s %9s\n' x264 run enc_fps cpu_s/s peak_MB
  for s in $x264_sizes; do
    col() { grep "^x264 30 $s " "$work/x264" | cut -d' ' -f"$1" | median; }
    [ -n "$(grep "^x264 30 $s " "$work/x264")" ] || continue
    printf '%-9s %-4s %9.1f %9.3f %9.1f\n' "$s" med "$(col 5)" "$(col 6)" "$(col 7)"
  done
fi
