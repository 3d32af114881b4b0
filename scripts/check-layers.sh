#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The driver's modules form a stack
#   driver -> adapter -> { stream, controls } -> camdevice -> isp -> platform
# (docs/architecture.md): a module includes its own headers and those of the modules below it, never one
# above it or a sibling. The simulator and the program stand beside the driver: the simulator includes
# platform headers and the image-processing tables it shares with the decoders. The library (lib/) stands
# between the programs and the driver: it reaches the driver, the stand-ins and the simulator; the program
# uses only the public headers in include/orvcam/, the library's and its own. The public headers include nothing of the project's but each other.
# The test kit (testkit/) serves the tests, benchmarks and fuzz targets: it reaches everything below the
# programs, and nothing but them (and itself) includes it.
#
# Usage: scripts/check-layers.sh [REPO_ROOT]    (exit 0: clean, 1: a wrong-way include)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# What each directory may include, by the first path component of `#include "dir/..."`.
declare -A allowed=(
  [driver]="driver adapter stream controls camdevice isp platform include"
  [adapter]="adapter stream controls camdevice isp platform include"
  [stream]="stream camdevice isp platform include"
  [controls]="controls camdevice isp platform include"
  [camdevice]="camdevice isp platform include"
  [isp]="isp platform include"
  [platform]="platform include"
  [sim]="sim platform include"
  [include]="include"
  [lib]="lib driver adapter stream controls camdevice isp platform sim include"
  [testkit]="testkit lib driver adapter stream controls camdevice isp platform sim include"
)
# Single headers a directory may include beyond its allowed layers.
declare -A allowed_headers=(
  [sim]="isp/clr_conv.h isp/jpeg_bayer_tables.h include"
)
# Directories whose includes are of interest: the driver's modules and the stand-ins, plus the program.
driver_modules="driver adapter stream controls camdevice isp"

errors=0

# Prints "file:line:header" for every quoted include with a directory part in the files of directory $1.
includes_of() {
  grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"/]+/[^"]+"' "$1" |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1:\2:\3/'
}

contains() {
  local word=$1 list=$2 item
  for item in $list; do [[ $item == "$word" ]] && return 0; done
  return 1
}

for dir in "${!allowed[@]}"; do
  [[ -d $dir ]] || continue
  while IFS=: read -r file line header; do
    [[ -n $file ]] || continue
    layer=${header%%/*}
    contains "$layer" "${allowed[$dir]}" && continue
    contains "$header" "${allowed_headers[$dir]:-}" && continue
    # Only the project's own layers are checked; a system header with a directory part is not ours.
    [[ -d $layer ]] || continue
    echo "error: $file:$line includes \"$header\": $dir/ may include only ${allowed[$dir]}${allowed_headers[$dir]:+ and ${allowed_headers[$dir]}}" >&2
    errors=$((errors + 1))
  done < <(includes_of "$dir")
done

if [[ -d tools ]]; then
  while IFS=: read -r file line header; do
    [[ -n $file ]] || continue
    [[ $file == tools/usbsim/* ]] && continue
    layer=${header%%/*}
    contains "$layer" "$driver_modules platform sim testkit" || continue
    echo "error: $file:$line includes \"$header\": the program reaches the driver only through the library (lib/) and include/orvcam/" >&2
    errors=$((errors + 1))
  done < <(includes_of tools)
fi

if ((errors > 0)); then
  echo "check-layers: $errors wrong-way include(s)" >&2
  exit 1
fi
echo "check-layers: clean"
