# shellcheck shell=bash
# Sourced by the Windows library scripts: where their builds are cached, and
# the lock that keeps two builds out of one cache.
#
# A cache lives outside the checkout, so a fresh clone finds what an earlier
# one built:
#   ${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}/windows-ARCH-NAME-KEY
# KEY is a hash of what decides the build's result (the build scripts, the
# toolchain files and the Debian versions of the sources), so a changed
# script or a new Debian version builds into a new folder and an unchanged
# one costs nothing.

# windows_cache_dir ARCH NAME FILE... -- VERSION...: prints the default cache
# folder for the build NAME, keyed by the contents of FILE... and the words
# VERSION...
windows_cache_dir() {
  local arch=$1 name=$2 key
  shift 2
  local files=() words=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do files+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  words=("$@")
  key=$({ cat "${files[@]}"; printf '%s\n' "$arch" "${words[@]}"; } | sha256sum | cut -c1-12)
  local root=${QUORVANE_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane}
  echo "$root/windows-$arch-$name-$key"
}

# debian_versions PACKAGE...: "PACKAGE=VERSION" for each Debian binary
# package, the version apt would install ("none" when apt knows none), in
# one apt query.
debian_versions() {
  apt-cache policy "$@" 2>/dev/null | awk '
    /^[^ ].*:$/ { if (pkg != "") print pkg "=" (v == "" ? "none" : v); pkg = substr($0, 1, length($0) - 1); v = "" }
    /^  Candidate:/ { v = ($2 == "(none)") ? "" : $2 }
    END { if (pkg != "") print pkg "=" (v == "" ? "none" : v) }'
}

# lock_cache DIR: makes DIR and holds its lock until the calling script
# ends; a second build of the same cache waits here for the first.
lock_cache() {
  mkdir -p "$1"
  exec {QUORVANE_CACHE_LOCK}>"$1/.lock"
  if ! flock -n "$QUORVANE_CACHE_LOCK"; then
    echo "$(basename "$0"): waiting for another build of $1" >&2
    flock "$QUORVANE_CACHE_LOCK"
  fi
}
