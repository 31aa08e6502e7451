#!/usr/bin/env bash
# The Windows packages of a built tree (make windows runs this after the
# build), into WIN_BUILD/package/:
#   Quorvane-VERSION-ARCH-setup.exe      the installer (data/windows/quorvane.nsi)
#   Quorvane-VERSION-ARCH-portable.zip   a folder Quorvane\ with the
#                                        executables, their DLLs and Libs\ side
#                                        by side, and no settings file
#
#   scripts/package-windows.sh WIN_BUILD
#
# Both hold what the install rules (cmake/QuorvaneInstall.cmake) take from
# WIN_BUILD/bin, stripped of their symbols and debugging information: the
# installer in the installed layout (bin\ and lib\quorvane\Libs\), the zip
# flat, as a portable copy runs. The Start-menu entry starts quorvanew.exe (the windows)
# when the build has it, else quorvane.exe. Prints the two paths last.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
SOURCE=$(dirname "$HERE")
BUILD=$(cd "${1:?usage: package-windows.sh WIN_BUILD}" && pwd)

cache_value() {  # cache_value NAME: a value from the build's CMake cache
  sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"
}
VERSION=$(cache_value CMAKE_PROJECT_VERSION)
# The toolchain's strip names the target: /usr/bin/x86_64-w64-mingw32-strip.
STRIP=$(cache_value CMAKE_STRIP)
ARCH=$(basename "$STRIP")
ARCH=${ARCH%%-*}
[ -n "$VERSION" ] && [ -n "$ARCH" ] && [ -x "$STRIP" ] || {
  echo "package-windows: $BUILD is not a configured Windows build" >&2
  exit 1
}

STAGE=$BUILD/package-stage
OUT=$BUILD/package
BASE=Quorvane-$VERSION-$ARCH
rm -rf "$STAGE" "$OUT/$BASE-setup.exe" "$OUT/$BASE-portable.zip"
mkdir -p "$STAGE" "$OUT"

cmake --install "$BUILD" --prefix "$STAGE/installed" >/dev/null
# Libs\SoundTrack.dll is a picture under a DLL's name: only real programs
# and libraries are stripped.
find "$STAGE/installed" -path '*/Libs' -prune -o \( -name '*.exe' -o -name '*.dll' \) -type f -print0 |
  xargs -0 -r "$STRIP"

# The icon of the installer, the Start-menu entry and the installed-apps
# list: the program's PNG icons in one .ico (a PNG inside an icon entry is
# read by Windows Vista and later).
byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
le16() { byte "$1"; byte $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
make_ico() {  # make_ico PNG...: the .ico on stdout
  local offset=$((6 + 16 * $#)) png width size
  le16 0; le16 1; le16 $#
  for png; do
    # The width from the PNG header (big-endian at byte 16); 256 is written as 0.
    width=$(od -An -tu4 --endian=big -j16 -N4 "$png" | tr -d ' ')
    size=$(stat -c %s "$png")
    byte "$width"; byte "$width"; byte 0; byte 0; le16 1; le16 32; le32 "$size"; le32 "$offset"
    offset=$((offset + size))
  done
  cat "$@"
}
make_ico "$SOURCE"/data/icons/org.quorvane.Quorvane-{48,256}.png >"$STAGE/installed/quorvane.ico"

if [ -f "$STAGE/installed/bin/quorvanew.exe" ]; then
  PROGRAM=quorvanew.exe
elif [ -f "$STAGE/installed/bin/quorvane.exe" ]; then
  PROGRAM=quorvane.exe
else
  echo "package-windows: no quorvane.exe in $BUILD/bin" >&2
  exit 1
fi

# The installer's file lists, both from the staged tree: what it installs is
# exactly what its uninstaller removes. Folders go deepest first, each only
# when empty.
(
  cd "$STAGE/installed"
  find . -type f | LC_ALL=C sort | sed 's|^\./||' >"$STAGE/files.txt"
  find . -mindepth 1 -type d | LC_ALL=C sort -r | sed 's|^\./||' >"$STAGE/folders.txt"
)
# A name NSIS would read as a variable or a quote is not written into it.
if grep -q '[$"`\\]' "$STAGE/files.txt" "$STAGE/folders.txt"; then
  echo "package-windows: a file name with \$, a quote or a backslash cannot be packaged" >&2
  exit 1
fi
: >"$STAGE/install.nsh"
current_dir=""
while IFS= read -r file; do
  dir=$(dirname "$file")
  if [ "$dir" != "$current_dir" ]; then
    if [ "$dir" = . ]; then
      echo 'SetOutPath "$INSTDIR"' >>"$STAGE/install.nsh"
    else
      printf 'SetOutPath "$INSTDIR\\%s"\n' "${dir//\//\\}" >>"$STAGE/install.nsh"
    fi
    current_dir=$dir
  fi
  printf 'File "%s"\n' "$STAGE/installed/$file" >>"$STAGE/install.nsh"
done <"$STAGE/files.txt"
while IFS= read -r file; do
  printf 'Delete "$INSTDIR\\%s"\n' "${file//\//\\}"
done <"$STAGE/files.txt" >"$STAGE/remove.nsh"
while IFS= read -r dir; do
  printf 'RMDir "$INSTDIR\\%s"\n' "${dir//\//\\}"
done <"$STAGE/folders.txt" >>"$STAGE/remove.nsh"

SIZE_KB=$(du -sk "$STAGE/installed" | cut -f1)
RUN_PROGRAM=()
[ "$PROGRAM" = quorvane.exe ] || RUN_PROGRAM=(-DRUN_PROGRAM)
# The installer's version resource takes four numbers.
VI_VERSION=$VERSION
while [ "$(tr -cd . <<<"$VI_VERSION" | wc -c)" -lt 3 ]; do VI_VERSION=$VI_VERSION.0; done
# -WX: a warning (an unused include, a wrong page) fails the build.
makensis -V2 -WX -NOCD \
  "-DVERSION=$VERSION" "-DVI_VERSION=$VI_VERSION" "-DARCH=$ARCH" "-DOUTFILE=$OUT/$BASE-setup.exe" \
  "-DFILES_INSTALL=$STAGE/install.nsh" "-DFILES_REMOVE=$STAGE/remove.nsh" \
  "-DPROGRAM=$PROGRAM" "-DICON=$STAGE/installed/quorvane.ico" "-DSIZE_KB=$SIZE_KB" "${RUN_PROGRAM[@]}" \
  "$SOURCE/data/windows/quorvane.nsi" >&2

# The portable folder: everything of bin\ and lib\quorvane\ in one folder
# (the .ico is the installer's).
mkdir -p "$STAGE/portable/Quorvane"
cp -a "$STAGE/installed/bin/." "$STAGE/portable/Quorvane/"
[ ! -d "$STAGE/installed/lib/quorvane" ] || cp -a "$STAGE/installed/lib/quorvane/." "$STAGE/portable/Quorvane/"
(cd "$STAGE/portable" && zip -q -r -X "$OUT/$BASE-portable.zip" Quorvane)

echo "$OUT/$BASE-setup.exe"
echo "$OUT/$BASE-portable.zip"
