#!/usr/bin/env bash
# Installs the Debian package built by make deb into a clean Debian 12 chroot
# (apt-get install ./quorvane_*.deb, so apt resolves the dependencies the
# package declares and nothing of the build machine is there), then inside it:
# records five seconds headless in a private test desktop, and starts the
# program the way the menu entry does and waits for its window.
#
# The base chroot (debootstrap minbase plus the test desktop's X server,
# window manager and sound server) is made once and kept under
# ~/.cache/quorvane/; each run works on a fresh copy of it. Downloaded
# packages are kept there as well. Needs root (chroot, mount).
set -euo pipefail
BUILD=${1:-build}
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane
BASE=$CACHE/chroot-bookworm
ARCHIVES=$CACHE/apt-archives
MIRROR=${QUORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
started=$(date +%s)

[ "$(id -u)" -eq 0 ] || { echo "deb-check: needs root (chroot and mount)" >&2; exit 1; }
"$HERE/install-deps.sh" deb-check
mkdir -p "$CACHE" "$ARCHIVES/partial"

ROOT=""
MOUNTS=()
cleanup() {
  local i
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do
    umount -l "${MOUNTS[i]}" 2>/dev/null || true
  done
  [ -z "$ROOT" ] || rm -rf --one-file-system "$ROOT"
}
trap cleanup EXIT

mount_into() {  # mount_into ROOT: /proc, /dev and the package cache
  local root=$1
  mount -t proc proc "$root/proc" && MOUNTS+=("$root/proc")
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && MOUNTS+=("$root/dev")
  mount --bind "$ARCHIVES" "$root/var/cache/apt/archives" && MOUNTS+=("$root/var/cache/apt/archives")
}
unmount_all() {
  local i
  for ((i = ${#MOUNTS[@]} - 1; i >= 0; i--)); do umount -l "${MOUNTS[i]}"; done
  MOUNTS=()
}

in_root() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }

if [ ! -f "$BASE/.complete" ]; then
  echo "deb-check: making the base chroot in $BASE (once)"
  rm -rf --one-file-system "$BASE"
  debootstrap --variant=minbase --cache-dir="$ARCHIVES" bookworm "$BASE" "$MIRROR" >"$CACHE/debootstrap.log" 2>&1 || {
    tail -n 30 "$CACHE/debootstrap.log" >&2
    exit 1
  }
  cat >"$BASE/etc/apt/sources.list" <<SOURCES
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
  # The archive may be a snapshot whose Release files have expired.
  printf 'Acquire::Check-Valid-Until "false";\nAcquire::Check-Date "false";\n' \
    >"$BASE/etc/apt/apt.conf.d/50snapshot"
  echo 'APT::Install-Recommends "false";' >"$BASE/etc/apt/apt.conf.d/50no-recommends"
  ROOT=$BASE
  mount_into "$BASE"
  in_root apt-get update -q >/dev/null
  in_root apt-get install -y -q xvfb xauth openbox x11-utils pulseaudio >/dev/null
  unmount_all
  ROOT=""
  touch "$BASE/.complete"
fi

DEB=$(ls "$BUILD"/package/quorvane_*.deb 2>/dev/null | head -n1 || true)
[ -n "$DEB" ] || { echo "deb-check: no package in $BUILD/package (make deb)" >&2; exit 1; }

ROOT=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-deb-check.XXXXXX")
cp -a --reflink=auto "$BASE/." "$ROOT/"
rm -f "$ROOT/.complete"
mount_into "$ROOT"
mkdir -p "$ROOT/check/out"
cp "$DEB" "$ROOT/check/"
cp "$HERE/test-desktop.sh" "$ROOT/check/"
in_root apt-get update -q >/dev/null
echo "deb-check: apt-get install ./$(basename "$DEB")"
in_root sh -c "cd /check && apt-get install -y -q ./$(basename "$DEB")" >"$CACHE/install.log" 2>&1 || {
  tail -n 30 "$CACHE/install.log" >&2
  exit 1
}

echo "deb-check: recording five seconds in the chroot's test desktop"
in_root /check/test-desktop.sh run -- quorvane record --seconds 5 --output /check/out | tail -n 1
FILE=$(ls "$ROOT"/check/out/*.mp4 | head -n1)
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$FILE")
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$FILE")
echo "deb-check: recorded $(basename "$FILE"): $duration s, $frames frames"
[ "${frames:-0}" -gt 0 ] || { echo "deb-check: the recording has no frames" >&2; exit 1; }

echo "deb-check: the menu entry"
ENTRY=/usr/share/applications/org.quorvane.Quorvane.desktop
[ -f "$ROOT$ENTRY" ] || { echo "deb-check: $ENTRY missing" >&2; exit 1; }
EXEC=$(sed -n 's/^Exec=//p' "$ROOT$ENTRY")
ICON=$(sed -n 's/^Icon=//p' "$ROOT$ENTRY")
ls "$ROOT"/usr/share/icons/hicolor/*/apps/"$ICON".* >/dev/null
# Start the entry's command line and wait for the main window, then close it.
in_root /check/test-desktop.sh run -- sh -c "
  $EXEC & pid=\$!
  for i in \$(seq 100); do
    xwininfo -root -tree | grep -q '\"Quorvane\"' && { kill \$pid; exit 0; }
    sleep 0.1
  done
  kill \$pid; exit 1" || { echo "deb-check: the menu entry's command showed no window" >&2; exit 1; }
echo "deb-check: Exec=$EXEC opens the window, Icon=$ICON is installed"
echo "deb-check: passed in $(($(date +%s) - started)) s"
