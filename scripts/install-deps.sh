#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# This is the one place that lists them. Packages already present are skipped,
# so a second run costs a few dpkg queries and nothing else.
set -euo pipefail

PACKAGES=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  # FFmpeg libraries (encoding, filtering, muxing) and the command-line tools
  # used to probe recordings and as the benchmark peer
  libavformat-dev libavcodec-dev libavfilter-dev libavutil-dev
  libswscale-dev libswresample-dev ffmpeg
  # other readers of the recordings, which the tests check them with
  gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-libav mediainfo
  # the fuzz targets (make fuzz): clang with its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # FFmpeg's lavfi input, a synthetic picture and tone source for tests
  libavdevice-dev
  # fast RGB to YUV conversion for the recorder's video path
  libyuv-dev
  # X11 with the extensions the capture and hotkeys use
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxtst-dev libxdamage-dev
  # sound server client library
  libpulse-dev
  # Wayland capture: the ScreenCast portal over GDBus, the picture over PipeWire
  libglib2.0-dev libpipewire-0.3-dev
  # Qt 6 Widgets
  qt6-base-dev libgl-dev libxkbcommon-dev
  # Qt's translation tools: lrelease builds the windows' English texts into
  # the program, lupdate refreshes them (make translations)
  qt6-l10n-tools
  # Qt's own Wayland platform, so the windows open natively on Wayland desktops
  qt6-wayland
  # the private test desktop: X server, window manager, sound server
  xvfb xauth openbox x11-utils pulseaudio pulseaudio-utils
  # the two-monitor X11 test desktop: Xorg with the dummy video driver, and
  # xrandr to lay two RandR monitors over its screen
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # the Wayland test desktop: headless sway, PipeWire with its session
  # manager, the ScreenCast portal and its wlroots back end, a session bus, a
  # simple client to show known pixels, and the benchmark's peer recorder
  # (never pipewire-pulse: the tests keep PulseAudio for sound)
  sway pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr dbus-daemon dbus-bin
  libglib2.0-bin foot wf-recorder
  # the X11 benchmark's second peer recorder (run as a black box only)
  simplescreenrecorder
  # pictures of the whole Wayland screen for the window tests, and the
  # client library of the tests' virtual pointer
  grim libwayland-dev
  # fonts: Tahoma, Chinese texts, FontAwesome icons
  fonts-wine fonts-noto-cjk fonts-font-awesome
  # the installed program's tests: menu entry and AppStream checks, the
  # Debian package (CPack runs file and dpkg-shlibdeps) and its lint, the
  # window closer for the settings-on-close check, the clean chroot of
  # make deb-check
  desktop-file-utils appstream dpkg-dev file lintian wmctrl debootstrap
  # the Windows build (make windows): the -posix mingw-w64 compilers (the
  # -win32 ones have no std::thread), nasm for x264, Wine to run the Windows
  # tests, and xdotool to press mouse buttons over a Wine window
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nasm wine64 wine xdotool
)
# the 32-bit Windows build (QUORVANE_WIN_ARCH=i686 make windows) only
if [ "${QUORVANE_WIN_ARCH:-}" = i686 ]; then
  PACKAGES+=(g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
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
