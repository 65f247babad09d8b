#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Idempotent: quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
  libgmime-3.0-dev libcurl4-openssl-dev libxlsxwriter-dev libminizip-dev libsodium-dev libssl-dev mdbtools-dev
  libgtest-dev sqlite3 xdg-utils clang-format poppler-utils mdbtools
  python3 python3-pyftpdlib python3-openssl python3-aiosmtpd python3-openpyxl
  xvfb xauth fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
