#!/usr/bin/env bash
# Installs what building, testing and the demo need, from the Debian registry.
# Run as root on a fresh machine; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev
  ca-certificates
  libbearssl-dev libssl-dev zlib1g-dev libsodium-dev libplist-dev
  libarchive-dev libarchive-tools 7zip genisoimage
  libgtest-dev libgmock-dev libbenchmark-dev
  nginx-light openssl curl jq time unicode-data
  pkexec
  nlohmann-json3-dev rapidjson-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core xvfb xauth xdotool x11-apps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
