#!/usr/bin/env bash
# The installed program, run from a DESTDIR staging tree (as make install
# and the Debian package lay it out under /usr): the desktop files validate,
# the program finds Libs/ in lib/quorvane/ and checks the watermark's digest
# there, records, and keeps its settings in the per-user XDG folder, created
# when the window first closes; a portable copy keeps them beside itself
# while its folder is writable and in the XDG folder when it is not.
#
#   scripts/test-install.sh BUILD      (inside scripts/test-desktop.sh)
#
# The program runs as an unprivileged user (nobody) when the test runs as
# root, since root may write into read-only folders.
set -euo pipefail
BUILD=$(cd "${1:?usage: test-install.sh BUILD}" && pwd)
SOURCE=$(cd "$(dirname "$0")/.." && pwd)
[ -n "${DISPLAY:-}" ] || { echo "test-install: run inside scripts/test-desktop.sh" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-install-test.XXXXXX")
trap 'chmod -R u+w "$WORK" 2>/dev/null; rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

USER_HOME=$WORK/home
mkdir -p "$USER_HOME" "$WORK/out" "$WORK/runtime"
chmod 700 "$WORK/runtime"
RUN_AS=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$USER_HOME" "$WORK/out" "$WORK/runtime"
  RUN_AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
# The program as the test user, with its own home and no sound server (the
# desktop's is private to the user that made it).
as_user() {
  env -u PULSE_SERVER -u PULSE_RUNTIME_PATH -u PULSE_STATE_PATH HOME="$USER_HOME" XDG_CONFIG_HOME="$USER_HOME/config" \
    XDG_RUNTIME_DIR="$WORK/runtime" "${RUN_AS[@]}" "$@"
}
record() {  # record EXE: prints the recording's path
  as_user "$1" record --seconds 2 --audio 0 --output "$WORK/out" 2>"$WORK/record.err" | tail -n 1
}
XDG_INI=$USER_HOME/config/quorvane/quorvane.ini

# --- the staging tree -------------------------------------------------------
STAGE=$WORK/stage
# The staging install must not replace the list make uninstall works from.
MANIFEST=$BUILD/install_manifest.txt
[ -f "$MANIFEST" ] && cp -p "$MANIFEST" "$WORK/manifest.saved"
DESTDIR=$STAGE cmake --install "$BUILD" --prefix /usr >"$WORK/install.log"
cp "$MANIFEST" "$WORK/manifest.staged"
if [ -f "$WORK/manifest.saved" ]; then cp -p "$WORK/manifest.saved" "$MANIFEST"; else rm -f "$MANIFEST"; fi
EXE=$STAGE/usr/bin/quorvane
for f in usr/bin/quorvane usr/lib/quorvane/quorvane-gui.so usr/lib/quorvane/Libs/SoundTrack.dll \
  usr/share/applications/org.quorvane.Quorvane.desktop \
  usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/org.quorvane.Quorvane.svg \
  usr/share/icons/hicolor/48x48/apps/org.quorvane.Quorvane.png \
  usr/share/icons/hicolor/256x256/apps/org.quorvane.Quorvane.png \
  usr/share/man/man1/quorvane.1.gz usr/share/bash-completion/completions/quorvane; do
  [ -e "$STAGE/$f" ] || fail "not installed: /$f"
done
[ -e "$STAGE/usr/bin/Libs" ] && fail "Libs/ installed beside the executable"
desktop-file-validate "$STAGE/usr/share/applications/org.quorvane.Quorvane.desktop" &&
  pass "desktop-file-validate" || fail "desktop-file-validate"
appstreamcli validate --no-net "$STAGE/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" >"$WORK/as.log" &&
  pass "appstreamcli validate" || { cat "$WORK/as.log"; fail "appstreamcli validate"; }
# One source for the help: --help prints data/usage.txt, the man page has it.
"$EXE" --help | cmp -s - "$SOURCE/data/usage.txt" && pass "--help is data/usage.txt" || fail "--help differs from data/usage.txt"
zcat "$STAGE/usr/share/man/man1/quorvane.1.gz" | MANWIDTH=200 man -l - 2>/dev/null | grep -q -- '--watermark default|none|PATH' &&
  pass "the man page carries the help" || fail "the man page lacks the help text"
# The installed watermark is the one whose digest is compiled in.
digest=$(sed -n 's/.*kDefaultWatermarkMd5\[\] = "\([0-9A-F]*\)".*/\1/p' "$BUILD/assets/include/assets/soundtrack_digest.h")
actual=$(md5sum "$STAGE/usr/lib/quorvane/Libs/SoundTrack.dll" | cut -d' ' -f1 | tr a-f A-F)
[ -n "$digest" ] && [ "$digest" = "$actual" ] && pass "installed watermark digest $actual" ||
  fail "installed watermark digest $actual, compiled in: '$digest'"

# --- the installed program, its folders read-only ---------------------------
chmod -R a-w "$STAGE/usr"
# First start of the window: no settings yet; closing it writes them.
as_user "$EXE" >"$WORK/gui.log" 2>&1 &
gui=$!
for _ in $(seq 200); do
  wmctrl -l 2>/dev/null | grep -q ' Quorvane$' && break
  sleep 0.1
done
if wmctrl -l | grep -q ' Quorvane$'; then
  [ -e "$XDG_INI" ] && fail "settings written before the window closed"
  wmctrl -c Quorvane
  for _ in $(seq 100); do kill -0 "$gui" 2>/dev/null || break; sleep 0.1; done
  grep -q '^\[cfg\]' "$XDG_INI" 2>/dev/null && pass "settings created at $XDG_INI on close" ||
    fail "no settings in $XDG_INI after the window closed: $(cat "$WORK/gui.log")"
else
  fail "the installed program showed no window: $(cat "$WORK/gui.log")"
fi
kill "$gui" 2>/dev/null || true
wait "$gui" 2>/dev/null || true
[ -e "$STAGE/usr/bin/quorvane.ini" ] && fail "settings written beside the installed executable"

# Reading follows the same choice: the XDG file's format is used.
[ -e "$XDG_INI" ] || { mkdir -p "$(dirname "$XDG_INI")"; printf '[cfg]\n' >"$XDG_INI"; }
sed -i '/^outext=/d; s/^\[cfg\]$/[cfg]\noutext=avi/' "$XDG_INI"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$USER_HOME/config"
file=$(record "$EXE" || true)
case "$file" in
  *.avi) frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 "$file" 2>/dev/null || echo 0)
    [ "${frames:-0}" -gt 0 ] 2>/dev/null &&
      pass "installed program recorded $frames frames, as the XDG settings say (avi)" ||
      fail "the recording $file has no readable frames" ;;
  *) fail "installed program did not record an avi: '$file' $(cat "$WORK/record.err")" ;;
esac

# A damaged watermark in lib/quorvane/Libs is refused: the check reads that file.
chmod u+w "$STAGE/usr/lib/quorvane/Libs" "$STAGE/usr/lib/quorvane/Libs/SoundTrack.dll"
cp "$STAGE/usr/lib/quorvane/Libs/SoundTrack.dll" "$WORK/watermark.png"
printf 'x' >>"$STAGE/usr/lib/quorvane/Libs/SoundTrack.dll"
record "$EXE" >/dev/null || true
grep -q '关键组件 SoundTrack.dll 被损坏' "$WORK/record.err" && pass "a damaged installed watermark is refused" ||
  fail "a damaged installed watermark was not refused: $(cat "$WORK/record.err")"
cp "$WORK/watermark.png" "$STAGE/usr/lib/quorvane/Libs/SoundTrack.dll"

# --- a portable copy: Libs/ beside the executable ---------------------------
PORTABLE=$WORK/portable
mkdir -p "$PORTABLE"
cp "$EXE" "$PORTABLE/"
cp -r "$STAGE/usr/lib/quorvane/Libs" "$PORTABLE/"
printf '[cfg]\noutext=wmv\n' >"$PORTABLE/quorvane.ini"
chmod -R u+w "$PORTABLE"
[ "$(id -u)" -eq 0 ] && chown -R 65534:65534 "$PORTABLE"
file=$(record "$PORTABLE/quorvane" || true)
case "$file" in
  *.wmv) pass "writable portable copy reads quorvane.ini beside itself (wmv)" ;;
  *) fail "writable portable copy: '$file' $(cat "$WORK/record.err")" ;;
esac
chmod a-w "$PORTABLE"
file=$(record "$PORTABLE/quorvane" || true)
case "$file" in
  *.avi) pass "read-only portable copy reads the XDG settings (avi)" ;;
  *) fail "read-only portable copy: '$file' $(cat "$WORK/record.err")" ;;
esac

# make uninstall's script removes the staged files and the program's folders.
chmod -R u+w "$STAGE"
"$SOURCE/scripts/uninstall.sh" "$WORK/manifest.staged" "$STAGE" >/dev/null
left=$(find "$STAGE" -type f -o -type d -name quorvane)
[ -z "$left" ] && pass "uninstall removed every installed file" || fail "uninstall left: $left"

if [ "$failures" -ne 0 ]; then
  echo "test-install: $failures failure(s)" >&2
  exit 1
fi
echo "test-install: passed"
