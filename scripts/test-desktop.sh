#!/usr/bin/env bash
# A private virtual desktop for tests and for headless runs: an X server
# (1920x1080x24, MIT-SHM, XFIXES, SHAPE, RANDR, XTEST), the openbox window
# manager, and a PulseAudio server in user mode with a null sink and a 440 Hz
# sine source. Everything lives in a fresh temporary folder and on a display
# number the X server picks itself, so two runs side by side never collide.
#
#   scripts/test-desktop.sh [--wayland] run [--no-wm] [--wayland] [--two-monitors] [--second-left]
#                           -- COMMAND [ARG ...]
#
# runs COMMAND with DISPLAY, PULSE_SERVER and XDG_RUNTIME_DIR pointing at the
# desktop, then tears the desktop down (also when COMMAND fails or the script
# is interrupted) and exits with COMMAND's status.
#
# With --wayland the desktop is a Wayland session in place of the X server:
# scripts/wayland-session.sh runs a headless sway (1280x720), PipeWire,
# WirePlumber and the ScreenCast portal as an unprivileged user inside a
# session bus of its own, and COMMAND gets WAYLAND_DISPLAY,
# DBUS_SESSION_BUS_ADDRESS, SWAYSOCK and XDG_SESSION_TYPE=wayland (no DISPLAY).
# The sound server is the same.
#
# With --two-monitors the desktop has two monitors side by side: the primary
# one, 1920x1080 at 0,0, and a second one, 1280x1024, to its right; with
# --second-left the second one is at 0,0 and the primary one right of it, at
# 1280,0. On X11 the server is then Xorg with the dummy video driver (run as
# root with a configuration of its own and no virtual terminal), whose outputs
# DUMMY0 (primary) and DUMMY1 are real RandR outputs and monitors; Xvfb has no
# RandR monitors. On Wayland sway has two headless outputs, HEADLESS-1
# (1280x720) and HEADLESS-2 (800x600), laid out the same way, and the
# ScreenCast portal shares the output named in the file
# $QUORVANE_TEST_PORTAL_OUTPUT (HEADLESS-1 at first; a test may write another
# name there). COMMAND gets QUORVANE_TEST_MONITORS: the monitors, primary
# (or the portal's first choice) first, as "NAME:WxH+X+Y NAME:WxH+X+Y".
set -euo pipefail

usage() {
  echo "usage: $0 [--wayland] run [--no-wm] [--wayland] [--two-monitors] [--second-left] -- COMMAND [ARG ...]" >&2
  exit 2
}

WAYLAND=0
if [ "${1:-}" = "--wayland" ]; then
  WAYLAND=1
  shift
fi
[ "${1:-}" = "run" ] || usage
shift
WITH_WM=1
MONITORS=one
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --no-wm) WITH_WM=0 ;;
    --wayland) WAYLAND=1 ;;
    --two-monitors) [ "$MONITORS" = left ] || MONITORS=two ;;
    --second-left) MONITORS=left ;;
    *) usage ;;
  esac
  shift
done
[ "${1:-}" = "--" ] || usage
shift
[ $# -gt 0 ] || usage

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-desktop.XXXXXX")
PIDS=()
# The desktop's servers start in its own folder, which every one of them can
# reach and which lives exactly as long as they do; the command gets the
# caller's working folder back.
CALLER_DIR=$PWD
cd "$ROOT"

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

start_x_server() {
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
}

# Xorg with the dummy driver: one screen of 3200x1080 on which two of the
# driver's outputs are switched on with xrandr. Input devices are not looked
# for (XTest's virtual ones are enough), and the server leaves the virtual
# terminals alone, so it runs beside anything else on the machine.
start_two_monitor_x_server() {
  mkdir -p "$ROOT/xorg.conf.d"
  cat >"$ROOT/xorg.conf" <<CONF
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3200 1080
  EndSubSection
EndSection
CONF
  Xorg -displayfd 3 -config "$ROOT/xorg.conf" -configdir "$ROOT/xorg.conf.d" -logfile "$ROOT/xorg.log" \
    -nolisten tcp -noreset -novtswitch -sharevts \
    3>"$ROOT/display" >"$ROOT/xorg.out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 200); do
    [ -s "$ROOT/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$ROOT/display" ]; then
    echo "test desktop: the X server did not start" >&2
    cat "$ROOT/xorg.out" "$ROOT/xorg.log" >&2 || true
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$ROOT/display")"
  local primary_x=0 second_x=1920
  if [ "$MONITORS" = left ]; then
    primary_x=1280
    second_x=0
  fi
  # The second output offers no modes until it is given one.
  if ! xrandr --addmode DUMMY1 1280x1024 ||
     ! xrandr --output DUMMY0 --mode 1920x1080 --pos "${primary_x}x0" --primary \
              --output DUMMY1 --mode 1280x1024 --pos "${second_x}x0" --fb 3200x1080; then
    echo "test desktop: the two monitors could not be set up" >&2
    xrandr >&2 || true
    exit 1
  fi
  export QUORVANE_TEST_MONITORS="DUMMY0:1920x1080+${primary_x}+0 DUMMY1:1280x1024+${second_x}+0"
}
# The Wayland session runs as nobody: sway refuses to run as root. Its
# runtime folder is the desktop's and belongs to that user; root (the
# command) still reaches every socket in it. The session gets a private /tmp
# (the portal writes screenshots to a fixed /tmp/out.png) in which the
# desktop's own folder stays visible at the same path. The session starts in
# its home folder there: sway hands its working folder to every client it
# starts, and the caller's (the checkout, say) may not exist inside the
# private /tmp or be open to that user.
start_wayland_session() {
  local session_uid=65534 shim="$ROOT/screencopy-dmabuf-shim.so"
  cc -shared -fPIC -O2 -o "$shim" "$HERE/screencopy-dmabuf-shim.c" -ldl
  # The session runs as another user, who may not be able to reach the
  # checkout (a private home folder): it gets its own copy of the script.
  install -m 755 "$HERE/wayland-session.sh" "$ROOT/wayland-session.sh"
  mkdir -p "$ROOT/session" "$ROOT/home" "$ROOT/config" "$ROOT/data" "$ROOT/private-tmp"
  chown -R "$session_uid:$session_uid" "$XDG_RUNTIME_DIR" "$ROOT/session" "$ROOT/home" "$ROOT/config" \
    "$ROOT/data" "$ROOT/private-tmp"
  chmod 755 "$ROOT"
  # Any user may join this session bus: the command runs as root.
  cat >"$ROOT/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$XDG_RUNTIME_DIR</listen>
  <auth>EXTERNAL</auth>
  <standard_session_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  # The desktop's folder, seen again inside the private /tmp.
  local inner=""
  case "$ROOT" in /tmp/*) inner="$ROOT/private-tmp/${ROOT#/tmp/}" ;; esac
  setsid env -i PATH="$PATH" HOME="$ROOT/home" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
    XDG_CONFIG_HOME="$ROOT/config" XDG_DATA_HOME="$ROOT/data" XDG_CURRENT_DESKTOP=sway \
    XDG_SESSION_TYPE=wayland WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    unshare --mount --propagation private sh -c '
      if [ -n "$1" ]; then mkdir -p "$1" && mount --bind "$2" "$1" || exit 1; fi
      mount --rbind "$3" /tmp || exit 1
      cd "$HOME" || exit 1
      exec setpriv --reuid=65534 --regid=65534 --clear-groups \
        dbus-run-session --config-file="$2/bus.conf" -- "$4" "$5" "$6" "$7"' \
    sh "$inner" "$ROOT" "$ROOT/private-tmp" "$ROOT/wayland-session.sh" "$ROOT/session" "$shim" "$MONITORS" \
    >"$ROOT/session.log" 2>&1 &
  local session_pid=$!
  PIDS+=("-$session_pid")
  # About 1.5 s on an idle machine; much longer on a busy one.
  local deadline=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$deadline" ]; do
    [ -s "$ROOT/session/session.env" ] && break
    kill -0 "$session_pid" 2>/dev/null || break
    sleep 0.025
  done
  if [ ! -s "$ROOT/session/session.env" ]; then
    echo "test desktop: the Wayland session did not start" >&2
    cat "$ROOT/session.log" "$ROOT"/session/*.log >&2 || true
    exit 1
  fi
  set -a
  . "$ROOT/session/session.env"
  set +a
  export XDG_SESSION_TYPE=wayland
  unset DISPLAY
  if [ "$MONITORS" != one ]; then
    export QUORVANE_TEST_PORTAL_OUTPUT="$ROOT/session/portal-output"
    local primary_x=0 second_x=1280
    if [ "$MONITORS" = left ]; then
      primary_x=800
      second_x=0
    fi
    export QUORVANE_TEST_MONITORS="HEADLESS-1:1280x720+${primary_x}+0 HEADLESS-2:800x600+${second_x}+0"
  fi

  # The front-end portal runs as root, like the commands: it identifies each
  # caller through /proc/PID/root, which it could not open for a root
  # process from the session's user.
  XDG_CURRENT_DESKTOP=sway /usr/libexec/xdg-desktop-portal -r >"$ROOT/xdp.log" 2>&1 &
  PIDS+=($!)
  local ok=0
  for _ in $(seq 1200); do
    if gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.ScreenCast version >/dev/null 2>&1; then
      ok=1
      break
    fi
    sleep 0.025
  done
  if [ "$ok" = 0 ]; then
    echo "test desktop: the ScreenCast portal did not start" >&2
    cat "$ROOT/xdp.log" >&2 || true
    exit 1
  fi
}

if [ "$WAYLAND" = 1 ]; then
  :
elif [ "$MONITORS" = one ]; then
  start_x_server
else
  start_two_monitor_x_server
fi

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

if [ "$WAYLAND" = 1 ]; then
  start_wayland_session
elif [ "$WITH_WM" = 1 ]; then
  HOME="$ROOT" openbox --sm-disable >"$ROOT/openbox.log" 2>&1 &
  PIDS+=($!)
  # openbox is ready once it has claimed the window-manager selection.
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

export QUORVANE_TEST_DESKTOP="$ROOT"
cd "$CALLER_DIR"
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
