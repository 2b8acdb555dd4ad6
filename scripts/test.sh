#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the native, asan and win32 presets,
# then the hardening run (ThreadSanitizer stress test, fault injection, corruption sweep, limits,
# and each fuzz target for a bounded time).
#   scripts/test.sh [PRESET...]     (default: native asan win32, then the hardening run)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
hardening=0
if [ ${#presets[@]} -eq 0 ]; then
  presets=(native asan win32)
  hardening=1
fi
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs"
  if [ "$preset" = win32 ]; then
    WINEPREFIX="$PWD/build/win32/wineprefix" timeout 30 wineserver -k 2>/dev/null || true
  fi
done
if [ $hardening -eq 1 ]; then
  echo "=== hardening"
  HARDENING_JOBS=$jobs HARDENING_ASAN_DIR="$PWD/build/asan" \
    bash scripts/hardening.sh "${TRELM_FUZZ_SECONDS:-60}"
fi
echo "=== all passed: ${presets[*]}$([ $hardening -eq 1 ] && echo ' hardening')"
