#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when
# they are all present. Run as root (or with sudo available).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config mold
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libminizip-dev libpng-dev libjpeg62-turbo-dev libtiff-dev
  libogg-dev libvorbis-dev libopus-dev libopusfile-dev libtheora-dev libbullet-dev
  libfreetype-dev libfontconfig-dev libcurl4-openssl-dev libssl-dev libmpg123-dev
  libpixman-1-dev libswscale-dev libzstd-dev
  fonts-ipafont-gothic fonts-ipafont-mincho fonts-ipaexfont-gothic fonts-ipaexfont-mincho
  fonts-noto-cjk fonts-dejavu-core xfonts-base
  libgl-dev libegl-dev mesa-common-dev libgl1-mesa-dri libegl-mesa0 libglx-mesa0
  # The GLX side the player draws through under Xvfb (llvmpipe from the DRI package).
  libgl1 libglx0
  imagemagick libtiff-tools libjpeg-turbo-progs
  xvfb xdotool x11-utils
  # An X server with two displays side by side, for the tests of a window on
  # a second display (Xvfb shows one).
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  # A window manager that frames the player's window with a title bar, for
  # the tests of a maximised window on a desktop.
  openbox
  python3
  # clang reads the public headers for the sweep's completeness check, and
  # builds the sweep a second time with its float-to-int checks.
  clang libclang-rt-14-dev
  sox vorbis-tools opus-tools lame
  libfluidsynth-dev timgm6mb-soundfont
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev ffmpeg
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
