#!/usr/bin/env bash
# Builds and runs every test suite: native, native with ASan + UBSan, the real Win32 DLLs under
# Wine, then the reliability smoke (every fuzz target briefly, every export from 8 threads under
# TSan) and the benchmark smoke (every benchmark once on tiny payloads; timings not judged).
# Then the page: both plug-ins in WebAssembly, in Debian's chromium (tests/web/run).
# Usage: ./run-tests.sh [preset...]   (default: native native-asan win32 web and both smokes;
#                                      "web" stands for the browser tests)
#
# Two lanes share the machine: one builds every tree in turn (then the smokes' trees), the other
# runs each suite as soon as its tree is built, so a suite's tests overlap the next tree's build
# and no core waits on a long test or a Wine start. The fuzz smoke runs alone at the end, as its
# targets have a fixed time each. Set CI (any value) for line tables only (-g1) in the builds
# that carry debug information: stacks and sanitizer reports still name file and line.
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
configure_args=()
if [ -n "${CI:-}" ]; then configure_args+=(-DVELMORIN_LINE_TABLES=ON); fi
state="$(mktemp -d)"  # the build lane's logs and its built-/failed- marks
log="$state/test.log"
lane=""
# Leave no build lane and no Wine server behind (they would keep files and mounts of this tree busy).
cleanup() {
  if [ -n "$lane" ]; then kill "$lane" 2>/dev/null || true; wait "$lane" 2>/dev/null || true; fi
  rm -rf "$state"
  WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}" wineserver -k >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The build lane: each tree in the order the suites want them, a mark when it is done.
# native's packaging test installs the page, building the wasm tree if it is not yet built: with
# the browser tests to run, the wasm tree is built first, so that nothing else builds it then.
steps=()
for preset in "${presets[@]}"; do
  if [ "$preset" = web ]; then continue; fi
  steps+=("$preset")
  if [ "$preset" = native ] && [[ " ${presets[*]} " == *" web "* ]]; then steps+=(wasm); fi
done
[[ " ${steps[*]} " == *" wasm "* ]] || [[ " ${presets[*]} " != *" web "* ]] || steps+=(wasm)
# The smokes' trees too, with the targets fuzz/ci-smoke and bench/smoke build (they build them
# again, finding nothing to do; a tree that fails here fails there, and is reported there), as
# the wasm step builds what tests/web/run does.
if ((smokes)); then steps+=(fuzz native-tsan bench bench-win32); fi
build_step() {
  case "$1" in
    fuzz) cmake --preset fuzz "${configure_args[@]}" >/dev/null &&
          cmake --build --preset fuzz -j "$jobs" --target fuzz_all ;;
    native-tsan) cmake --preset native-tsan "${configure_args[@]}" >/dev/null &&
                 cmake --build --preset native-tsan -j "$jobs" --target reliability_concurrent_calls core_test ;;
    bench) cmake --preset bench "${configure_args[@]}" >/dev/null &&
           cmake --build --preset bench -j "$jobs" --target velmorin_bench velmorin archplug pictplug ;;
    bench-win32) cmake --preset win32 -B build/bench-win32 -DVELMORIN_BENCH=ON >/dev/null &&
                 cmake --build build/bench-win32 -j "$jobs" --target velmorin_bench_lz32 ;;
    # The page, and the codec's tests in WebAssembly that tests/web/run runs in node.
    wasm) cmake --preset wasm >/dev/null && cmake --build --preset wasm -j "$jobs" &&
          cmake --build --preset wasm -j "$jobs" --target wasm_expand_lzss wasm_pixel_codecs ;;
    *) cmake --preset "$1" "${configure_args[@]}" >/dev/null && cmake --build --preset "$1" -j "$jobs" ;;
  esac
}
build_lane() {
  local step
  for step in "${steps[@]}"; do
    if build_step "$step" >"$state/build-$step.log" 2>&1; then
      touch "$state/built-$step"
    else
      touch "$state/failed-$step"
    fi
  done
}
build_lane &
lane=$!
# Waits for a tree of the build lane and shows its build; false when it did not build.
built() {
  until [ -e "$state/built-$1" ] || [ -e "$state/failed-$1" ]; do sleep 1; done
  cat "$state/build-$1.log"
  [ -e "$state/built-$1" ]
}

for preset in "${presets[@]}"; do
  echo "=== $preset"
  if [ "$preset" = web ]; then
    if ! built wasm; then failed+=(web); failed_total=$((failed_total + 1)); continue; fi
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
  if ! built "$preset"; then
    echo "$preset: the build failed"
    failed+=("$preset"); failed_total=$((failed_total + 1)); continue
  fi
  if [ "$preset" = native ] && [[ " ${steps[*]} " == *" wasm "* ]]; then built wasm >/dev/null || true; fi
  # Wine test programs each start a Wine process; a few at a time is fastest.
  parallel=$jobs
  [ "$preset" = win32 ] && parallel=$(( jobs < 4 ? jobs : 4 ))
  if ! ctest --preset "$preset" -j "$parallel" 2>&1 | tee "$log"; then failed+=("$preset"); fi
  grep -q "tests failed out of" "$log" || failed+=("$preset")
  count "$log"
done
wait "$lane" || true
lane=""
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
