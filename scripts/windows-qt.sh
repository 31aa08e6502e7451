#!/usr/bin/env bash
# Cross-builds Qt 6 (qtbase: Core, Gui, Widgets and the Windows platform
# plugin) for Windows from Debian's own qt6-base source, static, into a cache:
#   scripts/windows-qt.sh [CACHE_DIR]   builds (once) and prints the prefix
#   scripts/windows-qt.sh --dir         prints the default CACHE_DIR only
# CACHE_DIR/prefix then holds Qt's headers, static libraries, the qwindows
# plugin and the CMake files that find_package(Qt6) reads (a static Qt 6
# installs no pkg-config files: programs link it through CMake, with
# QT_HOST_PATH=/usr for the host's moc, rcc and uic).
#
# Without CACHE_DIR the cache is outside the checkout, keyed by this script,
# the toolchain files and the Qt version (see lib/windows-cache.sh). A lock
# keeps two builds out of one cache: the second waits, then finds the first
# one's result.
#
# A cross build runs the host's Qt tools, so the source is the host's own Qt
# version (qt6-base-dev); a Qt of another version would not accept them.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(dirname "$HERE")
ARCH=${QUORVANE_WIN_ARCH:-x86_64}
HOST=$ARCH-w64-mingw32
JOBS=${QUORVANE_WIN_JOBS:-2}
TOOLCHAIN=$SOURCE/cmake/toolchains/mingw-w64-$ARCH.cmake
# Qt 6 runs on 64-bit Windows only; 32-bit builds stay command-line only.
if [ "$ARCH" != x86_64 ]; then
  echo "windows-qt: Qt 6 is for 64-bit Windows only (QUORVANE_WIN_ARCH=$ARCH)" >&2
  exit 1
fi
# shellcheck source=lib/debian-source.sh
. "$HERE/lib/debian-source.sh"
# shellcheck source=lib/windows-cache.sh
. "$HERE/lib/windows-cache.sh"

QT_VERSION=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) || {
  echo "windows-qt: the host's Qt (qt6-base-dev) is missing (run scripts/install-deps.sh build)" >&2
  exit 1
}
default_dir() {
  windows_cache_dir "$ARCH" qt6 "$0" "$HERE/lib/debian-source.sh" "$TOOLCHAIN" \
    "$SOURCE/cmake/toolchains/mingw-w64-common.cmake" -- "$QT_VERSION"
}
if [ "${1:-}" = --dir ]; then
  default_dir
  exit 0
fi

CACHE=${1:-$(default_dir)}
lock_cache "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
PREFIX=$CACHE/prefix
STAMP=$PREFIX/.built-qtbase
if [ -f "$STAMP" ]; then
  echo "$PREFIX"
  exit 0
fi

for tool in "$HOST-gcc-posix" "$HOST-g++-posix" cmake ninja; do
  command -v "$tool" >/dev/null || { echo "windows-qt: $tool is missing (run scripts/install-deps.sh build windows)" >&2; exit 1; }
done

APT_DIR=$CACHE/apt
SRC=$CACHE/src
mkdir -p "$SRC"
dir=$(fetch_source qt6-base "$QT_VERSION")

# Debian's source leaves out src/3rdparty/wintab and sqlite (their licences),
# so tablet events and SQL stay off. Debian's cross-build patch lets
# androiddeployqt build when cross-compiling; it is off here. A static Qt has
# no pkg-config files, and pkg-config would only find the host's libraries:
# off. Everything else the windows do not use is off too, to keep the build
# short: the network, SQL, D-Bus, OpenGL, Vulkan, printing, test, concurrency
# and XML modules, the image formats other than PNG, and the PDF, Markdown
# and ODF writers. The third-party libraries Qt keeps are its bundled copies
# (zlib, libpng, HarfBuzz, PCRE2, double-conversion), since none is in the
# cross toolchain's sysroot. -Os keeps the build and the executables small:
# the windows spend their time drawing through GDI, not in Qt's code.
BUILD=$CACHE/build-qtbase
rm -rf "$BUILD"
nice -n 19 cmake -S "$dir" -B "$BUILD" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DCMAKE_BUILD_TYPE=MinSizeRel \
  -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DBUILD_SHARED_LIBS=OFF \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
  -DFEATURE_pkg_config=OFF \
  -DFEATURE_androiddeployqt=OFF \
  -DFEATURE_tabletevent=OFF \
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF \
  -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF \
  -DFEATURE_xml=OFF \
  -DFEATURE_gif=OFF -DFEATURE_jpeg=OFF -DFEATURE_ico=OFF \
  -DFEATURE_pdf=OFF -DFEATURE_textodfwriter=OFF \
  -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF \
  -DFEATURE_icu=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
  -DFEATURE_zstd=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_harfbuzz=OFF \
  -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF \
  ${QUORVANE_WIN_QT_CMAKE_FLAGS:-}
nice -n 19 cmake --build "$BUILD" -j"$JOBS"
cmake --install "$BUILD" >/dev/null
touch "$STAMP"
# The sources and objects are not needed once installed (about 1 GB).
rm -rf "$BUILD" "$SRC"
echo "$PREFIX"
