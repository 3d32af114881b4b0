#!/usr/bin/env bash
# Fails each pool allocation of a capture in turn: ORVCAM_FAIL_ALLOCATION=N for N from 1 until a run in which
# no allocation was refused (N is then past the capture's last one). Every run either captures its 3 frames
# and exits 0, or exits 1 at once with the program's message; none takes 2 s, none leaks (LeakSanitizer in
# sanitizer builds fails the run).
#
# Usage: fail_allocation_sweep.sh ORVCAM_PROGRAM [WORK_DIR]
set -uo pipefail
program=$1
work=${2:-$(mktemp -d)}
mkdir -p "$work"
# Settings kept by earlier runs of set stay out of the sweep, and the sweep keeps none of its own.
export XDG_CONFIG_HOME="$work/config"
limit=5000   # bounds the sweep should the count never end
failures=0
n=1
while ((n <= limit)); do
  out="$work/run-$n"
  rm -rf "$out"
  start=$(date +%s%N)
  ORVCAM_TRACE=kernel:error ORVCAM_FAIL_ALLOCATION=$n timeout 20 "$program" capture --format TBYR --size 160x120 \
    --frames 3 --out "$out" >"$work/stdout" 2>"$work/stderr"
  rc=$?
  elapsed_ms=$((($(date +%s%N) - start) / 1000000))
  injected=0
  grep -q "failure injected" "$work/stderr" && injected=1
  frames=$(ls "$out" 2>/dev/null | grep -c '^frame-' || true)
  problem=""
  if grep -q "Sanitizer" "$work/stderr"; then
    problem="sanitizer report"
  elif ((elapsed_ms >= 2000)); then
    problem="took ${elapsed_ms} ms"
  elif ((rc == 0 && frames != 3)); then
    problem="exit 0 with $frames frames"
  elif ((rc != 0 && rc != 1)); then
    problem="exit $rc"
  elif ((rc == 1)) && ! grep -q "^orvcam: " "$work/stderr"; then
    problem="exit 1 without a message"
  fi
  if [[ -n $problem ]]; then
    echo "ORVCAM_FAIL_ALLOCATION=$n: $problem"
    sed 's/^/    /' "$work/stderr" | head -20
    failures=$((failures + 1))
  fi
  rm -rf "$out"
  if ((injected == 0)); then
    if ((rc != 0)); then
      echo "ORVCAM_FAIL_ALLOCATION=$n: no allocation refused, yet the capture failed (exit $rc)"
      failures=$((failures + 1))
    fi
    break
  fi
  n=$((n + 1))
done
echo "swept $((n - 1)) allocations; $failures failed"
((n <= limit)) || { echo "the sweep did not end within $limit allocations"; exit 1; }
((failures == 0))
