#!/usr/bin/env bash
# make windows: cross-builds the program for 64-bit Windows (32-bit with
# QUORVANE_WIN_ARCH=i686) into BUILD_DIR (default build-windows):
#   BUILD_DIR/bin      quorvane.exe (the console program: the command line, and
#                      the windows when started without a verb), quorvanew.exe
#                      (the same with no console, for the Start menu and
#                      Explorer), quorvane-gui.dll (the windows, with a static
#                      Qt inside) and Libs\SoundTrack.dll beside them. The
#                      32-bit build has quorvane.exe only, with the command line
#                      only: Qt 6 runs on 64-bit Windows only.
#   BUILD_DIR/tests    the Windows test programs (run under Wine by run-tests.sh)
#   BUILD_DIR/package  the installer and the portable zip (scripts/package-windows.sh)
# The libraries it links (FFmpeg, x264, lame, zlib, libyuv) are built once by
# scripts/windows-deps.sh into a cache outside the checkout, keyed by their
# versions (windows-deps.sh --dir prints it). A folder or symlink
# BUILD_DIR/deps, when present, is used in its place, and so is
# QUORVANE_WIN_DEPS_DIR when set.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(dirname "$HERE")
BUILD=${1:-build-windows}
JOBS=${QUORVANE_WIN_JOBS:-2}
# x86_64 (64-bit) or i686 (32-bit Windows; its tests need a 32-bit Wine).
ARCH=${QUORVANE_WIN_ARCH:-x86_64}
export QUORVANE_WIN_HOST=$ARCH-w64-mingw32

# The build group too: CMake, Ninja and GoogleTest's sources.
"$HERE/install-deps.sh" build windows
if [ -e "$BUILD/deps" ]; then
  DEPS=$BUILD/deps
else
  DEPS=${QUORVANE_WIN_DEPS_DIR:-$("$HERE/windows-deps.sh" --dir)}
fi
"$HERE/windows-deps.sh" "$DEPS"
DEPS_PREFIX=$(cd "$DEPS/prefix" && pwd)
# The static Qt for the windows (built once into its own cache, an hour the
# first time); a folder or symlink BUILD_DIR/qt, or QUORVANE_WIN_QT_DIR, in
# place of the default cache.
QT_PREFIX=
GUI=OFF
if [ "$ARCH" = x86_64 ]; then
  if [ -e "$BUILD/qt" ]; then
    QT_CACHE=$BUILD/qt
  else
    QT_CACHE=${QUORVANE_WIN_QT_DIR:-$("$HERE/windows-qt.sh" --dir)}
  fi
  "$HERE/windows-qt.sh" "$QT_CACHE" >/dev/null
  QT_PREFIX=$(cd "$QT_CACHE/prefix" && pwd)
  GUI=ON
fi

# A build folder made against other libraries (a new cache key) starts its
# configuration again: CMake keeps what it found in its cache.
if [ -f "$BUILD/CMakeCache.txt" ] &&
   { [ "$(sed -n 's/^QUORVANE_WINDOWS_DEPS:PATH=//p' "$BUILD/CMakeCache.txt")" != "$DEPS_PREFIX" ] ||
     [ "$(sed -n 's/^QUORVANE_WINDOWS_QT:PATH=//p' "$BUILD/CMakeCache.txt")" != "$QT_PREFIX" ]; }; then
  rm -f "$BUILD/CMakeCache.txt" "$BUILD/build.ninja"
fi
if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$SOURCE" -B "$BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$SOURCE/cmake/toolchains/mingw-w64-$ARCH.cmake" \
    -DQUORVANE_WINDOWS_DEPS="$DEPS_PREFIX" \
    -DQUORVANE_WINDOWS_QT="$QT_PREFIX" \
    -DQUORVANE_BUILD_GUI=$GUI -DQUORVANE_BUILD_BENCH=OFF ${QUORVANE_WIN_CMAKE_FLAGS:-}
fi
nice -n 10 cmake --build "$BUILD" -j"$JOBS"
"$HERE/package-windows.sh" "$BUILD"
