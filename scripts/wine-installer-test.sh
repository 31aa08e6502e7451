#!/usr/bin/env bash
# The Windows packages under Wine (a stage of scripts/wine-tests.sh, inside a
# test desktop):
#   scripts/wine-installer-test.sh WIN_BUILD
# The installer of WIN_BUILD/package installs silently (/S), also over an
# earlier installation, into %LOCALAPPDATA%\Programs\Quorvane: exactly the
# packaged files and its uninstaller, the Start-menu entry, the uninstall key
# in HKCU with its values. The installed quorvane.exe runs and records with
# the default watermark from lib\quorvane\Libs\, and the Start-menu entry
# opens the windows of quorvanew.exe, which save their settings in
# %APPDATA%\Quorvane at close (an installed copy: no settings file beside
# it). The registered quiet uninstall command then removes the folder, the
# entry and the key, and leaves those settings alone. The portable zip holds
# the program and Libs\ side by side without a settings file, and runs from
# where it is unpacked.
# Takes a few seconds (the first run makes the test's Wine prefix).
set -euo pipefail
WIN_BUILD=$(cd "${1:?usage: wine-installer-test.sh WIN_BUILD}" && pwd)
# A Wine prefix of this test's own, made on its first run, so that clearing
# what an earlier run left never touches another prefix's installation.
export WINEPREFIX=$WIN_BUILD/wineprefix-installer
export WINEDEBUG=${WINEDEBUG:--all}
# The installer's Start-menu entry stays inside the prefix: without
# winemenubuilder Wine adds no menu entry to this machine's desktop.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# One server for the test's Wine processes, ended with the test.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1

VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN_BUILD/CMakeCache.txt")
SETUP=$(ls "$WIN_BUILD"/package/Quorvane-"$VERSION"-*-setup.exe)
ZIP=$(ls "$WIN_BUILD"/package/Quorvane-"$VERSION"-*-portable.zip)
STAGED=$WIN_BUILD/package-stage/installed

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# A Windows path of the prefix's account, and the same place on this side.
win_env() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }

LOCAL_APP_DATA=$(win_env LOCALAPPDATA)
APP_DATA=$(win_env APPDATA)
INSTDIR_WIN="$LOCAL_APP_DATA\\Programs\\Quorvane"
INSTDIR=$(unix_path "$INSTDIR_WIN")
LINK=$(unix_path "$APP_DATA\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane.lnk")
SETTINGS_DIR=$(unix_path "$APP_DATA\\Quorvane")
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane'
[ -n "$LOCAL_APP_DATA" ] && [ -n "$INSTDIR" ] && [ -n "$LINK" ] || {
  echo "wine-installer-test: the Wine prefix names no account folders" >&2
  exit 1
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-wine-installer.XXXXXX")
# The account's settings file, which the uninstaller must leave.
KEEP_SETTINGS=$SETTINGS_DIR/quorvane.ini
window_shown() { [ -n "$(xdotool search --onlyvisible --name '^Quorvane$' 2>/dev/null)" ]; }
cleanup() {
  rm -rf "$WORK" "$INSTDIR"
  rm -f "$LINK" "$KEEP_SETTINGS"
  rmdir "$SETTINGS_DIR" 2>/dev/null || true
  wine reg delete "$KEY" /f >/dev/null 2>&1 || true
}
trap 'cleanup; wineserver -k 2>/dev/null || true' EXIT
cleanup
mkdir -p "$WORK"

reg_value() {  # reg_value NAME: the value's data, empty when it is missing
  wine reg query "$KEY" /v "$1" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}

# Install, and once more over that installation, as an update does: the
# earlier installation's uninstaller runs first, and the result is the same.
for run in first second; do
  if wine "$SETUP" /S; then pass "the installer ran silently ($run)"; else fail "the installer exited with $? ($run)"; fi
done
expected=$( (cd "$STAGED" && find . -type f; echo ./Uninstall.exe) | LC_ALL=C sort)
installed=$( (cd "$INSTDIR" 2>/dev/null && find . -type f) | LC_ALL=C sort)
if [ "$installed" = "$expected" ]; then
  pass "the installed files are the packaged ones and the uninstaller"
else
  fail "installed files differ from the package:"$'\n'"$(diff <(echo "$expected") <(echo "$installed") || true)"
fi
program=quorvane.exe
[ ! -f "$STAGED/bin/quorvanew.exe" ] || program=quorvanew.exe
# The link holds its target's full path (in its ANSI link information).
if [ -f "$LINK" ] && strings -a "$LINK" | grep -qixF "$INSTDIR_WIN\\bin\\$program"; then
  pass "the Start-menu entry starts bin\\$program"
else
  fail "no Start-menu entry $LINK starting bin\\$program"
fi

declare -A want=(
  [DisplayName]=Quorvane [DisplayVersion]=$VERSION [Publisher]=Quorvane
  [InstallLocation]=$INSTDIR_WIN [DisplayIcon]="$INSTDIR_WIN\\quorvane.ico"
  [UninstallString]="\"$INSTDIR_WIN\\Uninstall.exe\""
  [QuietUninstallString]="\"$INSTDIR_WIN\\Uninstall.exe\" /S"
  [NoModify]=0x1 [NoRepair]=0x1
)
for name in "${!want[@]}"; do
  got=$(reg_value "$name")
  [ "$got" = "${want[$name]}" ] || fail "uninstall key: $name is '$got', not '${want[$name]}'"
done
size=$(reg_value EstimatedSize)
if [ -n "$size" ] && [ $((size)) -gt 100 ]; then
  pass "the uninstall key has its values (EstimatedSize $((size)) KB)"
else
  fail "uninstall key: EstimatedSize is '$size'"
fi

# The installed program: it finds Libs\ in lib\quorvane\ (the default
# watermark is read from there) and, as an installed copy, writes no settings
# beside itself.
if wine "$INSTDIR/bin/quorvane.exe" --version >"$WORK/version.txt" 2>&1 &&
   grep -qF "$VERSION" "$WORK/version.txt"; then
  pass "the installed quorvane.exe --version"
else
  fail "the installed quorvane.exe --version: $(cat "$WORK/version.txt")"
fi
out_win=$(winepath -w "$WORK" 2>/dev/null)
if wine "$INSTDIR/bin/quorvane.exe" record --seconds 1 --audio 0 --watermark default --output "$out_win" \
     >"$WORK/record.txt" 2>&1 && ls "$WORK"/*.mp4 >/dev/null 2>&1; then
  pass "the installed program records with the default watermark"
else
  fail "the installed program could not record: $(tr -d '\r' <"$WORK/record.txt")"
fi

# The window program from the Start-menu entry: its main window opens, and
# closed (WM_CLOSE) it saves its settings in %APPDATA%\Quorvane, not beside
# itself. A build without windows gets a settings file from the test.
if [ "$program" = quorvanew.exe ]; then
  wine start "$APP_DATA\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvane.lnk"
  for _ in $(seq 120); do window_shown && break; sleep 0.5; done
  if window_shown; then
    pass "the Start-menu entry opens the main window"
    wine taskkill /im quorvanew.exe >/dev/null 2>&1 || true
    for _ in $(seq 60); do [ -f "$KEEP_SETTINGS" ] && ! window_shown && break; sleep 0.5; done
    if [ -f "$KEEP_SETTINGS" ]; then
      pass "the installed program saved its settings in %APPDATA%\\Quorvane at close"
    else
      fail "the installed program saved no settings in %APPDATA%\\Quorvane"
    fi
  else
    fail "the Start-menu entry opened no main window"
  fi
else
  mkdir -p "$SETTINGS_DIR"
  echo "[cfg]" >"$KEEP_SETTINGS"
fi
if find "$INSTDIR" -name '*.ini' | grep -q .; then fail "a settings file beside the installed program"; fi

# Uninstall by the registered quiet command, as the installed-apps list runs
# it: the uninstaller copies itself to %TEMP% and starts that copy, which ends
# later, so its work is waited for.
quiet=$(reg_value QuietUninstallString)
uninstaller=${quiet#\"}
uninstaller=${uninstaller%%\"*}
if wine "$uninstaller" ${quiet##*\" }; then pass "the uninstaller started"; else fail "the uninstaller exited with $?"; fi
for _ in $(seq 150); do
  [ -e "$INSTDIR" ] || [ -e "$LINK" ] || [ -n "$(reg_value DisplayName)" ] || break
  sleep 0.2
done
[ ! -e "$INSTDIR" ] || fail "the uninstaller left $(cd "$INSTDIR" && find . | tr '\n' ' ')"
[ ! -e "$LINK" ] || fail "the uninstaller left the Start-menu entry"
[ -z "$(reg_value DisplayName)" ] || fail "the uninstaller left the uninstall key"
[ -f "$KEEP_SETTINGS" ] || fail "the uninstaller removed the account's settings"
[ -e "$INSTDIR" ] || [ -e "$LINK" ] || [ -n "$(reg_value DisplayName)" ] || [ ! -f "$KEEP_SETTINGS" ] ||
  pass "the uninstaller removed the folder, the entry and the key, and kept the settings"

# The portable zip: the program and Libs\ side by side, no settings file, and
# it runs from there.
# (CMake reads zip files too.)
mkdir -p "$WORK/portable"
(cd "$WORK/portable" && cmake -E tar xf "$ZIP")
if [ -f "$WORK/portable/Quorvane/quorvane.exe" ] && [ -f "$WORK/portable/Quorvane/Libs/SoundTrack.dll" ] &&
   ! find "$WORK/portable" -iname '*.ini' | grep -q . &&
   wine "$WORK/portable/Quorvane/quorvane.exe" --version >/dev/null 2>&1; then
  pass "the portable zip holds quorvane.exe and Libs\\ without settings, and runs"
else
  fail "the portable zip: $(cd "$WORK/portable" && find . -type f | tr '\n' ' ')"
fi

if [ "$failures" -gt 0 ]; then
  echo "wine-installer-test: $failures failure(s)" >&2
  exit 1
fi
echo "wine-installer-test: all passed"
