#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: a normal build, then AddressSanitizer
# with UndefinedBehaviorSanitizer, then ThreadSanitizer on the threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)

echo "== layers and format"
scripts/check-layers.sh
scripts/check-format.sh

build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVCAM_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
}

echo "== normal build"
build build
ctest --test-dir build --output-on-failure -j"$jobs"
echo "== each test program alone, shuffled"
scripts/shuffle-tests.sh build
echo "== the examples, built against the installed library"
scripts/check-examples.sh build

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
build build-asan -DORVCAM_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  scripts/shuffle-tests.sh build-asan

echo "== ThreadSanitizer (threaded tests)"
build build-tsan -DORVCAM_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threaded
