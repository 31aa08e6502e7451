#!/usr/bin/env bash
# The inside of the Wayland test desktop, run by scripts/test-desktop.sh
# --wayland as an unprivileged user inside dbus-run-session: PipeWire,
# WirePlumber, a headless sway and xdg-desktop-portal-wlr, started in the
# order each needs the one before. When all are up, the session's addresses
# go to $ROOT/session.env and the script waits until it is ended (the test
# desktop kills its whole process group). The front-end portal is started by
# the test desktop itself (see there).
#
#   wayland-session.sh ROOT SHIM [one|two|left]
#
# With two (or left) sway has a second headless output, HEADLESS-2, right of
# (or left of) HEADLESS-1, and the portal shares the output named in
# ROOT/portal-output, which the tests may rewrite between screen casts.
set -euo pipefail
ROOT=$1
SHIM=$2
MONITORS=${3:-one}
PIDS=()
trap 'kill -TERM "${PIDS[@]}" 2>/dev/null; wait; exit 0' TERM INT

fail() {
  echo "wayland session: $1" >&2
  shift
  for log in "$@"; do cat "$log" >&2 || true; done
  exit 1
}

wait_for_socket() {
  for _ in $(seq 1200); do
    [ -S "$1" ] && return 0
    sleep 0.025
  done
  return 1
}

pipewire >"$ROOT/pipewire.log" 2>&1 &
PIDS+=($!)
wait_for_socket "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start" "$ROOT/pipewire.log"

# WirePlumber gives up when PipeWire's socket is not there yet.
wireplumber >"$ROOT/wireplumber.log" 2>&1 &
PIDS+=($!)

mkdir -p "$XDG_CONFIG_HOME/sway" "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr"
if [ "$MONITORS" = one ]; then
  outputs="output HEADLESS-1 resolution 1280x720 position 0 0 bg #000000 solid_color"
else
  export WLR_HEADLESS_OUTPUTS=2
  first_x=0
  second_x=1280
  if [ "$MONITORS" = left ]; then
    first_x=800
    second_x=0
  fi
  outputs="output HEADLESS-1 resolution 1280x720 position $first_x 0 bg #000000 solid_color
output HEADLESS-2 resolution 800x600 position $second_x 0 bg #000000 solid_color"
fi
cat >"$XDG_CONFIG_HOME/sway/config" <<CONF
$outputs
xwayland enable
default_border none
focus_follows_mouse no
CONF
sway -c "$XDG_CONFIG_HOME/sway/config" >"$ROOT/sway.log" 2>&1 &
PIDS+=($!)
wayland=""
for _ in $(seq 1200); do
  for s in "$XDG_RUNTIME_DIR"/wayland-*; do
    case "$s" in *.lock) ;; *) [ -S "$s" ] && wayland=$(basename "$s") ;; esac
  done
  [ -n "$wayland" ] && break
  sleep 0.025
done
[ -n "$wayland" ] || fail "sway did not start" "$ROOT/sway.log"
export WAYLAND_DISPLAY=$wayland
# sway's IPC socket, for the tests that move the pointer or place windows.
swaysock=""
for _ in $(seq 1200); do
  swaysock=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
  [ -n "$swaysock" ] && break
  sleep 0.025
done
dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE

if [ "$MONITORS" = one ]; then
  cat >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config" <<CONF
[screencast]
chooser_type=none
output_name=HEADLESS-1
CONF
else
  # The chooser prints the output's name; the file may change between casts.
  echo HEADLESS-1 >"$ROOT/portal-output"
  cat >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config" <<CONF
[screencast]
chooser_type=simple
chooser_cmd=cat $ROOT/portal-output
CONF
fi
# The shim acts only in this process (it removes itself from the environment
# of anything the portal starts).
LD_PRELOAD=$SHIM /usr/libexec/xdg-desktop-portal-wlr -l INFO >"$ROOT/xdpw.log" 2>&1 &
PIDS+=($!)

# Ready once the portal back end has its name on the bus.
ok=0
for _ in $(seq 1200); do
  if gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.impl.portal.desktop.wlr 2>/dev/null |
      grep -q true; then
    ok=1
    break
  fi
  sleep 0.025
done
[ "$ok" = 1 ] || fail "xdg-desktop-portal-wlr did not start" "$ROOT/xdpw.log"

{
  echo "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
  echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
  echo "SWAYSOCK=$swaysock"
} >"$ROOT/session.env.tmp"
mv "$ROOT/session.env.tmp" "$ROOT/session.env"
wait
