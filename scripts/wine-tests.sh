#!/usr/bin/env bash
# The Windows build's tests under Wine, inside a test desktop:
#   scripts/test-desktop.sh run -- scripts/wine-tests.sh WIN_BUILD BUILD
# runs the cross-built test programs of WIN_BUILD (ctest starts each under
# wine), then the command-line tests of the Linux build BUILD that drive
# WIN_BUILD's quorvane.exe (WineCli.*, */WineContainers.*) and its test
# windows (WineHotKeys.*), and the tests of its windows (WineWindows.*). One Wine server stays up
# for the whole run: without it every test process would start its own,
# about 4 s each. The Wine prefix lives in WIN_BUILD and is made on the first
# run (without the Mono and Gecko installers, which nothing here needs, and
# without winemenubuilder, so that the installer's Start-menu entry adds no
# menu entry to this machine's desktop).
set -euo pipefail
WIN_BUILD=$(cd "${1:?usage: wine-tests.sh WIN_BUILD BUILD}" && pwd)
BUILD=${2:?usage: wine-tests.sh WIN_BUILD BUILD}

export WINEPREFIX=${WINEPREFIX:-$WIN_BUILD/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export QUORVANE_WINDOWS_BUILD=$WIN_BUILD

# The persistent server first (one already running for this prefix keeps
# serving: then this start fails harmlessly), then the prefix.
wineserver -p 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i >/dev/null 2>&1

status=0
ctest --test-dir "$WIN_BUILD" --output-on-failure || status=$?
# A failed one runs once more: Wine reads a button held through XTest a
# moment late now and then (the held-button picture test); a fault of ours
# fails twice.
ctest --test-dir "$BUILD" -R 'Wine(Cli|Containers|HotKeys|Windows)\.' --output-on-failure --repeat until-pass:2 || status=$?
# The installer and the portable zip of make windows.
"$(dirname "$0")/wine-installer-test.sh" "$WIN_BUILD" || status=$?
exit "$status"
