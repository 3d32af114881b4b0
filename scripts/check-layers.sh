#!/usr/bin/env bash
# Fails when a source file includes a header it may not. The driver's modules form a stack
#   driver -> adapter -> { stream, controls } -> camdevice -> isp -> platform
# (docs/architecture.md): a module includes its own headers and those of the modules below it, never one
# above it or a sibling. The simulator includes platform headers and the image-processing tables it shares
# with the decoders. The library (lib/) stands between the programs and the driver and reaches everything
# beneath. The programs stand on the library's installed API alone (include/orvcam/orvcam.h and camera.hpp):
# orvcam (tools/) with its own headers, orvcam-usbsim (tools/usbsim/) with the simulated camera's; the
# examples with nothing else. The installed API includes only itself; the other public headers only public
# headers. The test kit (testkit/) reaches everything below the programs, and only tests, benchmarks, fuzz
# targets and itself include it. Tests, benchmarks and fuzz targets reach everything. A folder with sources and no rule fails.
#
# An include is checked by the file it names, however it is spelled ("cli.h", "output/frame_sink.h",
# "include/orvcam/orvcam.h", <orvcam/camera.hpp>, "../text.h"): the name is looked up as the compiler
# would, beside the including file and then in the project's include folders; a name found in none is a
# system header and not checked.
#
# Usage: scripts/check-layers.sh [REPO_ROOT]    (exit 0: clean, 1: a wrong-way include)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The folders the build puts on the include path, where a name not found beside its file is looked up.
include_roots=(. lib include tools tests tests/tools)

# What each area may include, by area (see area_of). "*" is anything.
declare -A allowed=(
  [driver]="driver adapter stream controls camdevice isp platform include api"
  [adapter]="adapter stream controls camdevice isp platform include api"
  [stream]="stream camdevice isp platform include api"
  [controls]="controls camdevice isp platform include api"
  [camdevice]="camdevice isp platform include api"
  [isp]="isp platform include api"
  [platform]="platform include api"
  [sim]="sim platform include api"
  [include]="include api"
  [api]="api"
  [lib]="lib driver adapter stream controls camdevice isp platform sim include api"
  [tools]="tools api"
  [usbsim]="usbsim sim api"
  [examples]="api"
  [testkit]="testkit lib driver adapter stream controls camdevice isp platform sim include api"
  [tests]="*"
  [bench]="*"
  [fuzz]="*"
)
# Single headers an area may include beyond its allowed areas.
declare -A allowed_headers=(
  [sim]="isp/clr_conv.h isp/jpeg_bayer_tables.h"
)
# How the messages name an area.
declare -A described=(
  [api]="the installed API (include/orvcam/orvcam.h, camera.hpp)"
  [tools]="the program's own headers (tools/)"
  [usbsim]="orvcam-usbsim's own headers (tools/usbsim/)"
)

# Who an area is, as the messages name the including side.
declare -A who=(
  [api]="the installed API"
  [tools]="the program orvcam (tools/)"
  [usbsim]="orvcam-usbsim (tools/usbsim/)"
)

# The areas of a rule as the messages name them, in REPLY.
describe() {
  local area names=""
  for area in $1; do names+="${names:+, }${described[$area]:-$area/}"; done
  REPLY=$names
}

# The area a file of the tree belongs to, in REPLY: its top folder, but the installed API, the program and
# orvcam-usbsim apart.
area_of() {
  case $1 in
    include/orvcam/orvcam.h | include/orvcam/camera.hpp) REPLY=api ;;
    tools/usbsim/*) REPLY=usbsim ;;
    */*) REPLY=${1%%/*} ;;
    *) REPLY=. ;;
  esac
}

# A relative path without "." and ".." parts, in REPLY; one that climbs out of the tree is left empty.
normalize() {
  local part
  local -a kept=()
  local IFS=/
  for part in $1; do
    case $part in
      "" | .) ;;
      ..)
        ((${#kept[@]} > 0)) || { REPLY=""; return; }
        unset 'kept[-1]'
        ;;
      *) kept+=("$part") ;;
    esac
  done
  REPLY="${kept[*]}"
}

# The file an include names, relative to the tree, in REPLY; empty for a system header. Looked up beside
# the including file first (quoted includes only), then in each include root.
resolve() {
  local file=$1 name=$2 quoted=$3 root
  if [[ $quoted == 1 ]]; then
    normalize "${file%/*}/$name"
    [[ -n $REPLY && -f $REPLY ]] && return
  fi
  for root in "${include_roots[@]}"; do
    normalize "$root/$name"
    [[ -n $REPLY && -f $REPLY ]] && return
  done
  REPLY=""
}

contains() {
  local word=$1 list=$2 item
  for item in $list; do [[ $item == "$word" || $item == "*" ]] && return 0; done
  return 1
}

# Every source file of the tree, but build and hidden folders.
mapfile -t sources < <(find . -path './build*' -prune -o -path './.*' -prune -o \
  -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)

errors=0
declare -A unruled=()
checked=()
for file in "${sources[@]}"; do
  area_of "$file"
  if [[ -z ${allowed[$REPLY]:-} ]]; then
    unruled[$REPLY]=1
  elif [[ ${allowed[$REPLY]} != "*" ]]; then
    checked+=("$file")
  fi
done

# "file:line:spelled" for every include of the files that have something to check.
includes() {
  ((${#checked[@]} > 0)) || return 0
  grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "${checked[@]}" /dev/null |
    sed -E 's/^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*([<"][^>"]+[>"]).*/\1:\2:\3/'
}

while IFS=: read -r file line spelled; do
  [[ -n $file ]] || continue
  area_of "$file"
  area=$REPLY
  quoted=0
  [[ $spelled == \"* ]] && quoted=1
  resolve "$file" "${spelled:1:${#spelled}-2}" "$quoted"
  target=$REPLY
  [[ -n $target ]] || continue
  area_of "$target"
  contains "$REPLY" "${allowed[$area]}" && continue
  contains "$target" "${allowed_headers[$area]:-}" && continue
  describe "${allowed[$area]}"
  echo "error: $file:$line includes $spelled ($target): ${who[$area]:-$area/} may include only" \
    "$REPLY${allowed_headers[$area]:+, and ${allowed_headers[$area]}}" >&2
  errors=$((errors + 1))
done < <(includes)

for area in "${!unruled[@]}"; do
  echo "error: $area/ holds sources but has no layer rule: add one to scripts/check-layers.sh" >&2
  errors=$((errors + 1))
done

if ((errors > 0)); then
  echo "check-layers: $errors wrong-way include(s)" >&2
  exit 1
fi
echo "check-layers: clean"
