#!/usr/bin/env bash
# Installs what is missing, builds orvcam, and runs the main job: a capture from the built-in simulated
# camera into the folder given as the first argument (default: ./frames).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target orvcam_tool
out=${1:-frames}
exec build/orvcam capture --format OBYR --size 640x480 --frames 10 --out "$out"
