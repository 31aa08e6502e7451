# shellcheck shell=bash
# Sourced by the Windows library scripts: fetches Debian source packages
# (patches applied) with a private sources list and lists folder (deb-src
# lines made from the machine's own apt sources), so the machine's apt
# configuration stays as it is.
#
# The caller sets APT_DIR (where the private lists live) and SRC (where the
# sources are unpacked) before calling fetch_source.

debian_apt_opts() {
  apt_opts=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list"
            -o "Dir::Etc::SourceParts=$APT_DIR/sources.list.d"
            -o "Dir::State::Lists=$APT_DIR/lists"
            -o "Dir::Cache=$APT_DIR/cache"
            -o "APT::Sandbox::User=root")
}

prepare_apt() {
  debian_apt_opts
  [ -f "$APT_DIR/updated" ] && return
  mkdir -p "$APT_DIR/sources.list.d" "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  : > "$APT_DIR/sources.list"
  local src
  for src in /etc/apt/sources.list.d/*.sources; do
    [ -f "$src" ] || continue
    # The same stanzas, for source packages only.
    sed -e 's/^Types:.*/Types: deb-src/' "$src" > "$APT_DIR/sources.list.d/$(basename "$src")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$APT_DIR/sources.list"
  fi
  apt-get "${apt_opts[@]}" update -q
  touch "$APT_DIR/updated"
}

# fetch_source PACKAGE [VERSION]: unpacks Debian's source of PACKAGE into SRC
# (once) and prints its folder. Without VERSION the newest version is taken;
# when its files cannot be had (a security update whose sources the mirror
# lacks), the release's own.
fetch_source() {
  local pkg=$1 version=${2:-} dir
  dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  if [ -z "$dir" ]; then
    prepare_apt >&2
    if [ -n "$version" ]; then
      (cd "$SRC" && apt-get "${apt_opts[@]}" source -q "$pkg=$version") >&2
    else
      (cd "$SRC" && { apt-get "${apt_opts[@]}" source -q "$pkg" ||
                      apt-get "${apt_opts[@]}" source -q "$pkg/$(. /etc/os-release && echo "$VERSION_CODENAME")"; }) >&2
    fi
    dir=$(find "$SRC" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | head -n1)
  fi
  [ -n "$dir" ] || { echo "no Debian source for $pkg" >&2; return 1; }
  echo "$dir"
}
