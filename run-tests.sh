#!/usr/bin/env bash
# Builds and runs every test suite: native, native with ASan + UBSan, and the real Win32 DLLs
# under Wine. Usage: ./run-tests.sh [preset...]   (default: native native-asan win32)
set -euo pipefail
cd "$(dirname "$0")"
presets=("$@")
((${#presets[@]})) || presets=(native native-asan win32)
jobs="$(nproc)"
failed=()
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = win32 ]; then
    # Wine test programs each start a Wine process; a few at a time is fastest.
    ctest --preset "$preset" -j "$(( jobs < 4 ? jobs : 4 ))" || failed+=("$preset")
  else
    ctest --preset "$preset" -j "$jobs" || failed+=("$preset")
  fi
done
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all suites passed: ${presets[*]}"
