#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links statically (zlib, lame,
# x264, libyuv, FFmpeg) from Debian's own sources into a cache:
#   scripts/windows-deps.sh [CACHE_DIR]   builds (once)
#   scripts/windows-deps.sh --dir         prints the default CACHE_DIR only
# CACHE_DIR/prefix then holds include/, lib/ and lib/pkgconfig/. Each library
# is built once: a finished one leaves a stamp file, so a second run costs
# a few file tests.
#
# Without CACHE_DIR the cache is outside the checkout, keyed by this script
# and the Debian versions of the libraries (see lib/windows-cache.sh), so a
# fresh clone reuses what an earlier one built. A lock keeps two builds out
# of one cache: the second waits, then finds the first one's result.
#
# The sources come from `apt-get source` with a private sources list and lists
# folder (lib/debian-source.sh), so the machine's apt configuration stays as
# it is.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
HOST=${QUORVANE_WIN_HOST:-x86_64-w64-mingw32}
JOBS=${QUORVANE_WIN_JOBS:-2}
# shellcheck source=lib/debian-source.sh
. "$HERE/lib/debian-source.sh"
# shellcheck source=lib/windows-cache.sh
. "$HERE/lib/windows-cache.sh"

default_dir() {
  # The binary packages built from the sources fetched below.
  local versions
  versions=$(debian_versions zlib1g-dev libmp3lame-dev libx264-dev libyuv-dev libavcodec-dev)
  # shellcheck disable=SC2086 # one word per package
  windows_cache_dir "${HOST%%-*}" libs "$0" "$HERE/lib/debian-source.sh" -- $versions
}
if [ "${1:-}" = --dir ]; then
  default_dir
  exit 0
fi

CACHE=${1:-$(default_dir)}
lock_cache "$CACHE"
CACHE=$(cd "$CACHE" && pwd)
PREFIX=$CACHE/prefix
SRC=$CACHE/src
mkdir -p "$PREFIX" "$SRC"

CC=$HOST-gcc-posix
CXX=$HOST-g++-posix
for tool in "$CC" "$CXX" nasm; do
  command -v "$tool" >/dev/null || { echo "windows-deps: $tool is missing (run scripts/install-deps.sh windows)" >&2; exit 1; }
done

# --- sources -------------------------------------------------------------
APT_DIR=$CACHE/apt
fetch() { fetch_source "$1"; }

stamp() { echo "$PREFIX/.built-$1"; }
run() { nice -n 10 "$@"; }

# --- zlib (FFmpeg's PNG decoder needs it) --------------------------------
if [ ! -f "$(stamp zlib)" ]; then
  dir=$(fetch zlib)
  rm -rf "$CACHE/build-zlib" && cp -r "$dir" "$CACHE/build-zlib"
  (cd "$CACHE/build-zlib" &&
   CC="$CC" AR="$HOST-ar" RANLIB="$HOST-ranlib" CHOST="$HOST" run ./configure --static --prefix="$PREFIX" &&
   run make -s -j"$JOBS" libz.a &&
   mkdir -p "$PREFIX/lib" "$PREFIX/include" &&
   cp libz.a "$PREFIX/lib/" && cp zlib.h zconf.h "$PREFIX/include/")
  touch "$(stamp zlib)"
fi

# --- lame ----------------------------------------------------------------
if [ ! -f "$(stamp lame)" ]; then
  dir=$(fetch lame)
  rm -rf "$CACHE/build-lame" && mkdir -p "$CACHE/build-lame"
  (cd "$CACHE/build-lame" &&
   run "$dir/configure" --host="$HOST" --prefix="$PREFIX" CC="$CC" \
     --enable-static --disable-shared --disable-frontend --disable-gtktest --disable-decoder -q &&
   run make -j"$JOBS" -s && make -s install)
  touch "$(stamp lame)"
fi

# --- x264 ----------------------------------------------------------------
if [ ! -f "$(stamp x264)" ]; then
  dir=$(fetch x264)
  rm -rf "$CACHE/build-x264" && mkdir -p "$CACHE/build-x264"
  (cd "$CACHE/build-x264" &&
   CC="$CC" run "$dir/configure" --host="$HOST" --cross-prefix="$HOST-" --prefix="$PREFIX" \
     --enable-static --disable-cli --bit-depth=8 --disable-opencl &&
   run make -j"$JOBS" && make install)
  touch "$(stamp x264)"
fi

# --- libyuv --------------------------------------------------------------
if [ ! -f "$(stamp libyuv)" ]; then
  dir=$(fetch libyuv)
  rm -rf "$CACHE/build-libyuv"
  run cmake -S "$dir" -B "$CACHE/build-libyuv" -G Ninja \
    -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" -DBUILD_SHARED_LIBS=OFF
  # Only the static library is needed (not the tools or the shared one).
  run cmake --build "$CACHE/build-libyuv" -j"$JOBS" --target yuv
  mkdir -p "$PREFIX/lib" "$PREFIX/include"
  cp "$CACHE/build-libyuv/libyuv.a" "$PREFIX/lib/"
  cp -r "$dir/include/." "$PREFIX/include/"
  touch "$(stamp libyuv)"
fi

# --- FFmpeg --------------------------------------------------------------
# Only what a recording needs: the encoders and muxers of the three
# containers, the filters of the recording's filter graph (scaling, format
# conversion, the watermark overlay, sound resampling), the PNG decoder for
# the watermark, the raw picture and sound decoders of the capture inputs,
# the camera input of Windows, and files.
if [ ! -f "$(stamp ffmpeg)" ]; then
  dir=$(fetch ffmpeg)
  rm -rf "$CACHE/build-ffmpeg" && mkdir -p "$CACHE/build-ffmpeg"
  (cd "$CACHE/build-ffmpeg" &&
   PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" run "$dir/configure" \
     --prefix="$PREFIX" --target-os=mingw32 --arch="${HOST%%-*}" --cross-prefix="$HOST-" \
     --cc="$CC" --cxx="$CXX" --pkg-config=pkg-config --pkg-config-flags=--static \
     --extra-cflags="-I$PREFIX/include" --extra-ldflags="-L$PREFIX/lib" \
     --enable-static --disable-shared --enable-gpl --enable-w32threads \
     --disable-programs --disable-doc --disable-network --disable-autodetect --disable-debug \
     --disable-everything \
     --enable-libx264 --enable-libmp3lame \
     --enable-encoder=libx264,mpeg4,wmv2,libmp3lame,wmav2,aac,rawvideo,pcm_s16le,png \
     --enable-decoder=rawvideo,pcm_s16le,pcm_u8,png,mjpeg,h264,mpeg4,wmv2,aac,mp3,mp3float,wmav2 \
     --enable-parser=h264,mpeg4video,aac,mpegaudio,png \
     --enable-muxer=mp4,mov,avi,asf,wav,null \
     --enable-demuxer=mov,avi,asf,wav,image2,png_pipe,lavfi \
     --enable-indev=dshow,lavfi \
     --enable-filter=buffer,buffersink,abuffer,abuffersink,scale,format,overlay,movie,null,anull,aresample,aformat,copy,acopy,setpts,asetpts,fps,pad,crop,split,testsrc,testsrc2,sine,color,anullsrc,scale2ref,colorchannelmixer,lut,alphamerge,trim,atrim \
     --enable-protocol=file,pipe \
     --enable-swscale --enable-swresample --enable-zlib &&
   run make -j"$JOBS" && make install)
  touch "$(stamp ffmpeg)"
fi

echo "windows-deps: libraries ready in $PREFIX"
