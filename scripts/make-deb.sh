#!/usr/bin/env bash
# Builds the Debian package from a built tree (CPack, with the library
# dependencies from dpkg-shlibdeps) into BUILD/package/, checks it with
# lintian (any error fails), and prints the package's path last.
set -euo pipefail
BUILD=${1:-build}
"$(dirname "$0")/install-deps.sh" deb
rm -f "$BUILD"/package/quorvane_*.deb
(cd "$BUILD" && cpack -G DEB --config CPackConfig.cmake >cpack.log 2>&1) || {
  cat "$BUILD/cpack.log" >&2
  exit 1
}
DEB=$(ls "$BUILD"/package/quorvane_*.deb)
# lintian exits non-zero on errors; warnings are shown and let through.
if command -v lintian >/dev/null; then
  lintian --fail-on error "$DEB" >&2
fi
echo "$DEB"
