#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Does nothing
# when they are all present, so CI pays only for a dpkg-query.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang mold
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # load generator for the Agent load test and its HTTP benchmark
  wrk
  # compression, digests, crypto (libdeflate inflates whole zlib sectors, which are decoded in one
  # call, faster than zlib's streaming inflate)
  zlib1g-dev libdeflate-dev libbz2-dev lzma-dev libssl-dev
  # RSA-OAEP, HMAC-SHA1 and Base64 of the statistics upload
  libcrypto++-dev
  # text formats
  libexpat1-dev libpcre2-dev nlohmann-json3-dev
  # Ogg Vorbis: vorbisfile decodes, vorbisenc makes test data, oggdec is a benchmark baseline
  libvorbis-dev libogg-dev vorbis-tools
  # network
  libcurl4-openssl-dev curl
  # ss, which the publisher stand-in's test asks for the addresses its pieces listen on
  iproute2
  # HTTP server for the download tests and benchmark; openssl makes its test certificates
  nginx openssl
  # BitTorrent: the torrent library with the Boost parts of its interface, aria2 and transmission
  # as independent peers for the tests, opentracker as an independent tracker
  libtorrent-rasterbar-dev libboost-dev libboost-system-dev aria2 transmission-daemon opentracker
  # the installer's path view: Qt widgets, a font and a virtual display for its tests; xdotool plays the
  # user in the crash reporter's end-to-end test; xauth writes the cookie of each test's own display
  # (scripts/xvfb-run.sh; only recommended by xvfb, and recommendations are not installed here)
  qtbase5-dev xvfb xauth xdotool fonts-dejavu-core
  # the launcher's Chinese and Korean texts: a free CJK face as the product faces' fallback
  fonts-wqy-microhei
  # the issue reporter's dialogs and the launcher's forms: Qt Designer forms loaded at run time; lrelease
  # compiles the launcher's translations and Qt's own come from the system
  qttools5-dev qttools5-dev-tools qttranslations5-l10n
  # the issue reporter's zip package (minizip), its identifiers (libuuid), and an independent
  # zip reader for its tests
  libminizip-dev uuid-dev unzip
  # stacks walked by the unwind tables (the system libraries keep no frame pointers)
  libunwind-dev
  # the game shell's keyboard layouts (XKB keymaps compiled from names or read from the X server),
  # and setxkbmap for its tests
  libxkbcommon-dev libxkbcommon-x11-dev x11-xkb-utils
  # the game Core heap's benchmark peer (loaded at run time, beside glibc malloc)
  libjemalloc-dev
  # the alert asks the X server before Qt, which would end the program when none answers
  libxcb1-dev
  # the GL layer's contexts: EGL and OpenGL on Mesa's software renderer for its tests
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri
  # the launcher's interface sounds: Qt's audio output and its plug-ins, Theora video in Ogg media;
  # for their tests a PulseAudio null sink recorded with parec, and ffmpeg to make Theora files
  qtmultimedia5-dev libqt5multimedia5-plugins libtheora-dev pulseaudio pulseaudio-utils ffmpeg
  # USB HID lights of the LED plug-in: hidapi on hidraw, udev for hot plug
  libhidapi-dev libudev-dev
  # contexts on a window draw into its X11 surface
  libx11-dev
  # xrandr: the game shell's tests change the virtual display's resolution; xprop sets and removes
  # the root window's colour profile in them
  x11-xserver-utils x11-utils
  # the game shell's sleep notice comes over D-Bus: its test runs a bus of its own
  dbus-daemon
  # the launcher's web views (news page, licence text) and the test library its widget tests wait with
  qtwebengine5-dev
  # reads the OpenGL constant names out of gl.h and glext.h at build time
  python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
