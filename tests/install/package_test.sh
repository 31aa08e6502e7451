#!/usr/bin/env bash
# make deb's package: built by CPack, clean for lintian (make-deb.sh fails on
# a lintian error), with the library dependencies dpkg-shlibdeps found and the
# files a desktop installation needs under /usr. Installing it in a clean
# chroot is make deb-check, too slow for every test run.
set -euo pipefail
BUILD=${1:?usage: package_test.sh BUILD}
DEB=$("$(dirname "$0")/../../scripts/make-deb.sh" "$BUILD" | tail -n 1)
status=0
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libqt6widgets6 libavcodec59 libavformat59 libpulse0 libx11-6 qt6-qpa-plugins; do
  case "$depends" in
    *"$lib"*) ;;
    *) echo "FAIL: Depends lacks $lib: $depends" >&2; status=1 ;;
  esac
done
contents=$(dpkg-deb -c "$DEB")
for f in ./usr/bin/quorvane ./usr/lib/quorvane/quorvane-gui.so ./usr/lib/quorvane/Libs/SoundTrack.dll \
  ./usr/share/applications/org.quorvane.Quorvane.desktop \
  ./usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  ./usr/share/icons/hicolor/256x256/apps/org.quorvane.Quorvane.png \
  ./usr/share/man/man1/quorvane.1.gz ./usr/share/doc/quorvane/copyright; do
  grep -q " $f\$" <<<"$contents" || { echo "FAIL: $f not in the package" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "package ok: $DEB"
exit "$status"
