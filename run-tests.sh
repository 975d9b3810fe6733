#!/usr/bin/env bash
# Builds and runs every test suite: native, native with ASan + UBSan, the real Win32 DLLs under
# Wine, then the reliability smoke (every fuzz target briefly, every export from 8 threads under
# TSan) and the benchmark smoke (every benchmark once on tiny payloads; timings not judged).
# Then the page: both plug-ins in WebAssembly, in Debian's chromium (tests/web/run).
# Usage: ./run-tests.sh [preset...]   (default: native native-asan win32 web and both smokes;
#                                      "web" stands for the browser tests)
set -euo pipefail
cd "$(dirname "$0")"
presets=("$@")
smokes=0
if ((${#presets[@]} == 0)); then
  presets=(native native-asan win32 web)
  smokes=1
fi
jobs="$(nproc)"
failed=()
skipped=()
passed_total=0
failed_total=0
count() {  # adds up ctest's "N% tests passed, F tests failed out of T"
  local line
  line="$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$1" | tail -n 1)" || return 0
  local f t
  f="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")"
  t="$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed_total=$((passed_total + t - f))
  failed_total=$((failed_total + f))
}
# A fresh Debian 12 machine lacks the compilers, Wine and the peers: as root, install them
# (quick when they are there); otherwise say how.
if [ "$(id -u)" -eq 0 ]; then
  bash .ci/install
elif ! command -v i686-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null ||
     ! command -v emcc >/dev/null || ! command -v chromium >/dev/null || ! command -v npm >/dev/null; then
  echo "Missing packages: run once as root:  sudo bash .ci/install" >&2
  exit 1
fi
log="$(mktemp)"
# Leave no Wine server behind (it would keep files and mounts of this tree busy).
trap 'rm -f "$log"; WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}" wineserver -k >/dev/null 2>&1 || true' EXIT
for preset in "${presets[@]}"; do
  echo "=== $preset"
  if [ "$preset" = web ]; then
    set +e
    JOBS="$jobs" tests/web/run 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    set -e
    if [ "$rc" -eq 77 ]; then skipped+=(web); continue; fi
    if [ "$rc" -ne 0 ]; then failed+=(web); fi
    # node --test ends with "# pass N" and "# fail M".
    passed_total=$((passed_total + $(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -n 1 | grep . || echo 0)))
    failed_total=$((failed_total + $(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -n 1 | grep . || echo 1)))
    continue
  fi
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Wine test programs each start a Wine process; a few at a time is fastest.
  parallel=$jobs
  [ "$preset" = win32 ] && parallel=$(( jobs < 4 ? jobs : 4 ))
  if ! ctest --preset "$preset" -j "$parallel" 2>&1 | tee "$log"; then failed+=("$preset"); fi
  grep -q "tests failed out of" "$log" || failed+=("$preset")
  count "$log"
done
if ((smokes)); then
  echo "=== reliability smoke"
  if bash fuzz/ci-smoke 2>&1 | tee "$log"; then passed_total=$((passed_total + 1)); else failed+=(reliability); failed_total=$((failed_total + 1)); fi
  if [ -x bench/smoke ]; then
    echo "=== benchmark smoke"
    if bench/smoke 2>&1 | tee "$log"; then passed_total=$((passed_total + 1)); else failed+=(bench); failed_total=$((failed_total + 1)); fi
  fi
fi
if ((${#skipped[@]})); then
  echo "SKIPPED: ${skipped[*]} (the reason is printed above)"
fi
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
fi
echo "tests: ${passed_total} passed, ${failed_total} failed"
((${#failed[@]} == 0))
