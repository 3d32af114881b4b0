#!/usr/bin/env bash
# Fails when the shared library exports a symbol outside the C API: every defined dynamic symbol must
# begin with orvcam_.
#
# Usage: scripts/check-exports.sh LIBRARY    (exit 0: only orvcam_* exported, 1: others too)
set -euo pipefail
library=$1
exported=$(nm -D --defined-only "$library" | awk '{print $NF}')
if [[ -z $exported ]]; then
  echo "check-exports: $library exports nothing" >&2
  exit 1
fi
others=$(grep -v '^orvcam_' <<<"$exported" || true)
if [[ -n $others ]]; then
  echo "check-exports: $library exports symbols outside the API:" >&2
  sed 's/^/  /' <<<"$others" >&2
  exit 1
fi
echo "check-exports: $(wc -l <<<"$exported") symbols, all orvcam_*"
