#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. The driver's modules form a stack
#   driver -> adapter -> { stream, controls } -> camdevice -> isp -> platform
# (docs/architecture.md): a module includes its own headers and those of the modules below it, never one
# above it or a sibling. The simulator and the program stand beside the driver: the simulator includes
# platform headers and the image-processing tables it shares with the decoders; the program should use only
# the driver's public headers (reported as warnings for now).
#
# Usage: scripts/check-layers.sh [REPO_ROOT]    (exit 0: clean, 1: a wrong-way include)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# What each directory may include, by the first path component of `#include "dir/..."`.
declare -A allowed=(
  [driver]="driver adapter stream controls camdevice isp platform"
  [adapter]="adapter stream controls camdevice isp platform"
  [stream]="stream camdevice isp platform"
  [controls]="controls camdevice isp platform"
  [camdevice]="camdevice isp platform"
  [isp]="isp platform"
  [platform]="platform"
  [sim]="sim platform"
)
# Single headers a directory may include beyond its allowed layers.
declare -A allowed_headers=(
  [sim]="isp/clr_conv.h isp/jpeg_bayer_tables.h"
)
# Directories whose includes are of interest: the driver's modules and the stand-ins, plus the program.
driver_modules="driver adapter stream controls camdevice isp"
# The driver headers the program may include.
program_public_headers="driver/usb_vcap.h controls/hy_ctrl.h"

errors=0
warnings=0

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
    contains "${header%%/*}" "$driver_modules" || continue
    contains "$header" "$program_public_headers" && continue
    echo "warning: $file:$line includes the driver's internal header \"$header\"" >&2
    warnings=$((warnings + 1))
  done < <(includes_of tools)
fi

if ((errors > 0)); then
  echo "check-layers: $errors wrong-way include(s), $warnings warning(s)" >&2
  exit 1
fi
echo "check-layers: clean ($warnings warning(s))"
