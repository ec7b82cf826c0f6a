#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Idempotent; runs as root or through sudo.

# SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
# SPDX-License-Identifier: GPL-3.0-or-later
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev
  libcurl4-openssl-dev libpugixml-dev libssl-dev openssl libacl1-dev acl
  qtkeychain-qt6-dev libqt6keychain1 libsecret-1-0 gnome-keyring
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev
  clang libclang-rt-dev clang-tidy
  xvfb xauth trayer imagemagick x11-utils dbus
  mpv mpv-mpris
  desktop-file-utils xdg-utils
  qt6-qpa-plugins libqt6network6 libqt6sql6-sqlite ca-certificates
  fonts-dejavu-core
  curl iproute2 nftables python3
  dpkg-dev debhelper devscripts lintian appstream man-db reuse
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
