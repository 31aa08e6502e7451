#!/usr/bin/env bash
# Removes the files a make install wrote (listed in its install_manifest.txt,
# without the DESTDIR it installed under, given here again), then the folders
# of Quorvane's own that this leaves empty.
#
#   scripts/uninstall.sh BUILD/install_manifest.txt [DESTDIR]
set -euo pipefail
MANIFEST=${1:?usage: uninstall.sh BUILD/install_manifest.txt [DESTDIR]}
DESTDIR=${2:-}
if [ ! -f "$MANIFEST" ]; then
  echo "uninstall: $MANIFEST not found (nothing was installed from this build)" >&2
  exit 1
fi
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  file=$DESTDIR$file
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file"
    echo "removed $file"
  fi
done <"$MANIFEST"
# Folders named after the program, deepest first; shared ones (bin, share/man)
# stay.
while IFS= read -r file || [ -n "$file" ]; do
  dir=$(dirname -- "$DESTDIR$file")
  while case "$dir" in */quorvane|*/quorvane/*) true ;; *) false ;; esac; do
    rmdir -- "$dir" 2>/dev/null || break
    dir=$(dirname -- "$dir")
  done
done <"$MANIFEST"
