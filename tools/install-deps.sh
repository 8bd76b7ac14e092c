#!/usr/bin/env bash
# Installs every Debian package the program, its tests and its benchmarks need.
# Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  cmake g++ ninja-build make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev fonts-dejavu-core fonts-liberation2 fonts-terminus-otb
  libjpeg62-turbo-dev
  libsdl2-dev
  libgtest-dev libgmock-dev
  vsftpd libpam-modules busybox-static
  xvfb xauth imagemagick
  curl libvterm-dev openmpt123 sox
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
