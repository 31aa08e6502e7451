#!/usr/bin/env bash
# A private virtual desktop for tests and for headless runs: an X server
# (1920x1080x24, MIT-SHM, XFIXES, SHAPE, RANDR, XTEST), the openbox window
# manager, and a PulseAudio server in user mode with a null sink and a 440 Hz
# sine source. Everything lives in a fresh temporary folder and on a display
# number the X server picks itself, so two runs side by side never collide.
#
#   scripts/test-desktop.sh run [--no-wm] -- COMMAND [ARG ...]
#
# runs COMMAND with DISPLAY, PULSE_SERVER and XDG_RUNTIME_DIR pointing at the
# desktop, then tears the desktop down (also when COMMAND fails or the script
# is interrupted) and exits with COMMAND's status.
set -euo pipefail

usage() { echo "usage: $0 run [--no-wm] -- COMMAND [ARG ...]" >&2; exit 2; }

[ "${1:-}" = "run" ] || usage
shift
WITH_WM=1
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --no-wm) WITH_WM=0 ;;
    *) usage ;;
  esac
  shift
done
[ "${1:-}" = "--" ] || usage
shift
[ $# -gt 0 ] || usage

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-desktop.XXXXXX")
PIDS=()

cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do
    kill -TERM -- "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    for _ in $(seq 50); do
      kill -0 -- "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "$pid" 2>/dev/null || true
    case "$pid" in -*) ;; *) wait "$pid" 2>/dev/null || true ;; esac
  done
  rm -rf "$ROOT"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# X server: -displayfd makes it choose a free display number and tell us.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
  3>"$ROOT/display" >"$ROOT/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  [ -s "$ROOT/display" ] && break
  sleep 0.05
done
if [ ! -s "$ROOT/display" ]; then
  echo "test desktop: the X server did not start" >&2
  cat "$ROOT/xvfb.log" >&2 || true
  exit 1
fi
export DISPLAY=":$(head -n1 "$ROOT/display")"

# Sound server with its own runtime folder and socket.
export XDG_RUNTIME_DIR="$ROOT/runtime"
export PULSE_RUNTIME_PATH="$ROOT/pulse"
export PULSE_STATE_PATH="$ROOT/pulse-state"
mkdir -p "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH"
chmod 700 "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"
export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
HOME="$ROOT" pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n \
  --disallow-module-loading=no --use-pid-file=no \
  --load="module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1" \
  --load="module-null-sink sink_name=nullsink" \
  --load="module-sine-source source_name=sine frequency=440" \
  >"$ROOT/pulse.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
  [ -S "$PULSE_RUNTIME_PATH/native" ] && break
  sleep 0.05
done
if [ ! -S "$PULSE_RUNTIME_PATH/native" ]; then
  echo "test desktop: the sound server did not start" >&2
  cat "$ROOT/pulse.log" >&2 || true
  exit 1
fi

if [ "$WITH_WM" = 1 ]; then
  HOME="$ROOT" openbox --sm-disable >"$ROOT/openbox.log" 2>&1 &
  PIDS+=($!)
  # openbox is ready once it has claimed the window-manager selection.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

export QUORVANE_TEST_DESKTOP="$ROOT"
# The command runs in a session of its own, so that whatever it leaves behind
# (a helper server a killed test never stopped, say) can be ended with it.
setsid "$@" &
CMD_PID=$!
PIDS=("-$CMD_PID" "${PIDS[@]}")
trap 'kill -INT -- "-$CMD_PID" 2>/dev/null; exit 130' INT
trap 'kill -TERM -- "-$CMD_PID" 2>/dev/null; exit 143' TERM
set +e
wait "$CMD_PID"
status=$?
set -e
exit "$status"
