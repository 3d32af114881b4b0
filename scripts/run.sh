#!/usr/bin/env bash
# Installs what is missing, builds orvcam, and runs the main job: a capture from the built-in simulated
# camera into the folder given as the first argument (default: ./frames), relative to where it is called
# from. The build is quiet; its output is shown only when it fails. Earlier frames in the folder are
# replaced (--force).
set -euo pipefail
out=${1:-frames}
case "$out" in
  /*) ;;
  *) out="$PWD/$out" ;;
esac
cd "$(dirname "$0")/.."
scripts/install-deps.sh >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j"$(nproc)" --target orvcam_tool; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed" >&2
  exit 1
fi
exec build/orvcam capture --format OBYR --size 640x480 --frames 10 --force --out "$out"
