#!/usr/bin/env bash
# Installs the library of a build into a scratch prefix, builds the examples against it through pkg-config
# (examples/Makefile) and through its CMake package (examples/CMakeLists.txt), runs every example built each
# way and checks the PNG it writes, then removes the scratch prefix. Every example takes the path of the
# picture it writes and writes a 640x480 one.
#
# Usage: scripts/check-examples.sh [BUILD_DIR]    (default: build; exit 0 when every example passes)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(realpath "${1:-build}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
readonly width=640 height=480

cmake --install "$build" --prefix "$prefix" >/dev/null
pc=$(find "$prefix" -name orvcam.pc -print -quit)
[[ -n $pc ]] || { echo "check-examples: the installation has no orvcam.pc" >&2; exit 1; }
export PKG_CONFIG_PATH=$(dirname "$pc")
export LD_LIBRARY_PATH=$(pkg-config --variable=libdir orvcam)

# The width and height of a PNG file, from its IHDR chunk.
png_size() {
  local signature
  signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [[ $signature == 89504e470d0a1a0a ]] || { echo "not a PNG"; return; }
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}

# Runs each example of a build directory and checks its picture.
run_examples() {
  local way=$1 dir=$2 failed=0 program picture size
  for program in $(find "$dir" -maxdepth 1 -type f -executable | sort); do
    picture=$scratch/$way-$(basename "$program").png
    if ! (cd "$scratch" && "$program" "$picture" >/dev/null); then
      echo "check-examples: $way: $(basename "$program") failed" >&2
      failed=1
      continue
    fi
    size=$( [[ -f $picture ]] && png_size "$picture" || echo "no picture")
    if [[ $size != "${width}x${height}" ]]; then
      echo "check-examples: $way: $(basename "$program") wrote $size, not a ${width}x${height} PNG" >&2
      failed=1
    fi
  done
  return $failed
}

mkdir "$scratch/make" "$scratch/cmake-examples"
make -s -C "$scratch/make" -f "$source_dir/examples/Makefile" CFLAGS="-O2 -Wall -Wextra -Werror" \
  CXXFLAGS="-O2 -Wall -Wextra -Werror"
cmake -S examples -B "$scratch/cmake-examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$scratch/cmake-examples" >/dev/null

status=0
run_examples pkg-config "$scratch/make" || status=1
run_examples cmake "$scratch/cmake-examples" || status=1
count=$(find "$scratch/make" -maxdepth 1 -type f -executable | wc -l)
((status == 0)) && echo "check-examples: $count example(s) built through pkg-config and CMake, run, pictures checked"
exit $status
