#!/usr/bin/env bash
# make windows-qt: builds the static Windows Qt (scripts/windows-qt.sh, once,
# into its cache) and a tiny Widgets program against it
# (tests/windows/qt), checks that the program needs no Qt or MinGW DLL, and
# runs it under Wine on a test desktop:
#   scripts/windows-qt-check.sh [WIN_BUILD]
# The program's report and a picture of the screen go to
# WIN_BUILD/qt-check/ (qt-check.txt, screen.png). A folder or symlink
# WIN_BUILD/qt, when present, is the Qt cache in place of the default one, and
# so is QUORVANE_WIN_QT_DIR when set.
#
# Inside a test desktop (DISPLAY set) with --run, it only runs the program:
#   scripts/test-desktop.sh run -- scripts/windows-qt-check.sh --run WIN_BUILD
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(dirname "$HERE")
ARCH=${QUORVANE_WIN_ARCH:-x86_64}

run_under_wine() {
  local out=$1 exe=$1/qt_widgets_check.exe
  export WINEPREFIX=${WINEPREFIX:-$out/wineprefix}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver -p 2>/dev/null || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  wineboot -i >/dev/null 2>&1
  rm -f "$out/qt-check.txt" "$out/screen.xwd"
  # QT_QPA_PLATFORM may name the platform's options (windows:nodirectwrite).
  wine "$exe" 'Z:'"${out//\//\\}"'\qt-check.txt' 6000 &
  local pid=$!
  # The report comes a second after the window shows; the picture after it.
  local _
  for _ in $(seq 1 120); do
    [ -s "$out/qt-check.txt" ] && break
    sleep 0.5
  done
  sleep 1
  xwd -root -silent -out "$out/screen.xwd" || true
  wait "$pid" || true
  [ -s "$out/screen.xwd" ] && ffmpeg -loglevel error -y -i "$out/screen.xwd" "$out/screen.png" && rm -f "$out/screen.xwd"
  [ -s "$out/qt-check.txt" ] || { echo "windows-qt-check: the program wrote no report" >&2; return 1; }
  # Written in text mode on Windows: CRLF line ends.
  sed -i 's/\r$//' "$out/qt-check.txt"
  cat "$out/qt-check.txt"
  grep -qx 'platform=windows' "$out/qt-check.txt" || { echo "windows-qt-check: not on the windows platform" >&2; return 1; }
  grep -qx 'chinese_glyphs=yes' "$out/qt-check.txt" || { echo "windows-qt-check: no font with the Chinese glyphs" >&2; return 1; }
  echo "windows-qt-check: the window ran under Wine; screen picture in $out/screen.png"
}

if [ "${1:-}" = --run ]; then
  run_under_wine "$(cd "${2:?usage: windows-qt-check.sh --run WIN_BUILD}" && pwd)/qt-check"
  exit
fi

WIN_BUILD=${1:-build-windows}
"$HERE/install-deps.sh" build windows
mkdir -p "$WIN_BUILD"
if [ -e "$WIN_BUILD/qt" ]; then
  QT_CACHE=$WIN_BUILD/qt
else
  QT_CACHE=${QUORVANE_WIN_QT_DIR:-$("$HERE/windows-qt.sh" --dir)}
fi
"$HERE/windows-qt.sh" "$QT_CACHE"
QT_PREFIX=$(cd "$QT_CACHE/prefix" && pwd)

OUT=$WIN_BUILD/qt-check
# Qt's libraries and CMake files from the prefix (the toolchain file's root
# for finding target files), the host's moc, rcc and uic (QT_HOST_PATH).
cmake -S "$SOURCE/tests/windows/qt" -B "$OUT" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/toolchains/mingw-w64-$ARCH.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DQUORVANE_WINDOWS_DEPS="$QT_PREFIX" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake >/dev/null
nice -n 10 cmake --build "$OUT"
"$ARCH-w64-mingw32-strip" "$OUT/qt_widgets_check.exe"

# Statically linked: only Windows' own DLLs.
dlls=$("$ARCH-w64-mingw32-objdump" -p "$OUT/qt_widgets_check.exe" | sed -n 's/^\s*DLL Name: //p' | sort -u)
echo "windows-qt-check: qt_widgets_check.exe ($(stat -c %s "$OUT/qt_widgets_check.exe") bytes) imports:" $dlls
if echo "$dlls" | grep -Eiq '^(qt6|libstdc|libgcc|libwinpthread)'; then
  echo "windows-qt-check: the program needs a Qt or MinGW DLL" >&2
  exit 1
fi
"$HERE/test-desktop.sh" run -- "$0" --run "$WIN_BUILD"
