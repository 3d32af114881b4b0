#!/usr/bin/env bash
# Runs every test program of a build directly (not through CTest, so one process runs all its tests), in a
# shuffled order, twice: a test that leans on state another left behind fails here.
set -euo pipefail
dir=${1:-build}
failed=0
while IFS= read -r program; do
  if ! "$program" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 >"$program.shuffle.log" 2>&1; then
    echo "FAILED in shuffled order: $program (log: $program.shuffle.log)"
    failed=1
  fi
done < <(find "$dir/tests" -maxdepth 2 -type f -executable -name '*_test' | sort)
exit $failed
