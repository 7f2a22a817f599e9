#!/usr/bin/env bash
# Installs, with apt-get, whichever of the build and test packages are missing. Safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config lld libgtest-dev ca-certificates
  qt6-base-dev qt6-base-dev-tools
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libavfilter-dev
  libswresample-dev libavdevice-dev libsdl2-dev libcurl4-openssl-dev libpcre2-dev
  xvfb xauth ffmpeg python3 openssl curl
  libpugixml-dev libxcb1-dev imagemagick x11-utils xdotool xdg-utils fonts-dejavu-core poppler-utils
  openbox dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
