#!/usr/bin/env bash
# Installs the Debian packages that Quorvane needs, by purpose:
#
#   scripts/install-deps.sh [GROUP ...]
#
#   build      building and running: the compiler, CMake, the FFmpeg, Qt, X11,
#              PulseAudio, PipeWire and portal libraries, the libraries of the
#              tests and benchmarks that the default build compiles too, the
#              fonts the windows use, and the private desktop that a headless
#              `make run` shows (make, make run)
#   test       the test desktops' tools and the other readers the tests check
#              recordings with (make test, which also asks for windows and deb)
#   windows    the mingw-w64 cross compilers, Wine, and NSIS and zip for the
#              installer and the portable zip (make windows)
#   fuzz       clang with libFuzzer (make fuzz)
#   deb        CPack's helpers and lintian (make deb)
#   deb-check  debootstrap for the clean chroot (make deb-check)
#   bench      the peer recorders the benchmarks run beside Quorvane
#   lint       clang-format and clang-tidy (make format, make tidy)
#   all        every group
#
# With no GROUP it installs the build group: what `make` needs.
#
# This is the one place that lists the packages. Packages already present are
# skipped, so a second run costs one dpkg query and nothing else.
set -euo pipefail

# One list; a word ending in ":" starts the packages of that group.
LIST=(
  build:
  # toolchain
  build-essential cmake ninja-build pkg-config
  # FFmpeg libraries (encoding, filtering, muxing) and the command-line tools
  # the headless run plays its test picture with and the recordings are
  # probed with
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev
  libswscale-dev libswresample-dev ffmpeg
  # fast RGB to YUV conversion for the recorder's video path
  libyuv-dev
  # X11 with the extensions the capture and hotkeys use
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxtst-dev libxdamage-dev
  # sound server client library
  libpulse-dev
  # Wayland capture: the ScreenCast portal over GDBus, the picture over PipeWire
  libglib2.0-dev libpipewire-0.3-dev
  # Qt 6 Widgets, and Qt's own Wayland platform, so the windows open natively
  # on Wayland desktops
  qt6-base-dev libgl-dev libxkbcommon-dev qt6-wayland
  # Qt's translation tools: lrelease builds the windows' English texts into
  # the program, lupdate refreshes them (make translations)
  qt6-l10n-tools
  # fonts: FontAwesome icons, Chinese texts, Tahoma
  fonts-font-awesome fonts-noto-cjk fonts-wine
  # what the default build compiles beside the program: the tests and
  # benchmarks (GoogleTest, Google Benchmark, FFmpeg's lavfi input as a
  # synthetic picture and tone source, the Wayland client library of the
  # tests' virtual pointer)
  libgtest-dev libgmock-dev libbenchmark-dev libavdevice-dev libwayland-dev
  # the private desktop of the headless make run (and of the tests): X server,
  # window manager, xwininfo and xprop, sound server
  xvfb openbox x11-utils pulseaudio

  test:
  # the sound server's command line, which the sound tests drive
  pulseaudio-utils
  # the two-monitor X11 test desktop: Xorg with the dummy video driver, and
  # xrandr to lay two RandR monitors over its screen
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # other readers of the recordings, which the tests check them with
  gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav mediainfo
  # the Wayland test desktop: headless sway, PipeWire with its session
  # manager, the ScreenCast portal and its wlroots back end, a session bus, a
  # simple client to show known pixels, and pictures of the whole screen
  # (never pipewire-pulse: the tests keep PulseAudio for sound)
  sway pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr dbus-daemon dbus-bin
  libglib2.0-bin foot grim
  # the installed program's tests: menu entry and AppStream checks, and the
  # window closer for the settings-on-close check
  desktop-file-utils appstream wmctrl
  # mouse buttons pressed over a Wine window in the Windows tests
  xdotool

  windows:
  # the -posix mingw-w64 compilers (the -win32 ones have no std::thread),
  # nasm for x264, dpkg-dev for apt-get source (the libraries are built from
  # Debian's sources), Wine to run the Windows tests, and xwd for a picture
  # of the Wine desktop (make windows-qt)
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nasm dpkg-dev wine64 wine x11-apps
  # the installer (makensis) and the portable zip
  nsis zip

  fuzz:
  # clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev

  deb:
  # CPack runs dpkg-shlibdeps and file; lintian checks the package
  dpkg-dev file lintian

  deb-check:
  debootstrap

  bench:
  # the peer recorders (run as black boxes only): X11 and wlroots
  simplescreenrecorder wf-recorder

  lint:
  clang-format clang-tidy
)
GROUPS_KNOWN=(build test windows fuzz deb deb-check bench lint)

usage() {
  echo "usage: $0 [GROUP ...]   groups: ${GROUPS_KNOWN[*]} all (none: build)" >&2
  exit 2
}

declare -A wanted=()
[ $# -gt 0 ] || set -- build
for g in "$@"; do
  case " ${GROUPS_KNOWN[*]} all " in
    *" $g "*) ;;
    *) usage ;;
  esac
  if [ "$g" = all ]; then
    for k in "${GROUPS_KNOWN[@]}"; do wanted[$k]=1; done
  else
    wanted[$g]=1
  fi
done

PACKAGES=()
group=""
for word in "${LIST[@]}"; do
  case "$word" in
    *:) group=${word%:} ;;
    *) [ -z "${wanted[$group]:-}" ] || PACKAGES+=("$word") ;;
  esac
done
# the 32-bit Windows build (QUORVANE_WIN_ARCH=i686 make windows) only
if [ -n "${wanted[windows]:-}" ] && [ "${QUORVANE_WIN_ARCH:-}" = i686 ]; then
  PACKAGES+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix)
fi

# One query for all: a package dpkg does not know is missing too.
declare -A installed=()
while read -r name status; do
  [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
