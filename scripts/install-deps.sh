#!/usr/bin/env bash
# Installs what orvcam needs to build, test and benchmark on Debian 12. Safe to run again. ffmpeg gives the
# tests ffprobe, which checks the y4m streams the program writes.
# --bench adds the sample photographs the decoder benchmarks use (python3-skimage); without them the
# photograph cases are skipped with a message.
set -euo pipefail
packages=(g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev googletest libbenchmark-dev
          libjpeg62-turbo-dev libpng-dev clang-format libusb-1.0-0-dev umockdev libumockdev-dev ffmpeg)
if [ "${1:-}" = "--bench" ]; then
  packages+=(python3-skimage)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
