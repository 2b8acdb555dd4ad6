#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the native, asan and win32 presets.
#   scripts/test.sh [PRESET...]     (default: native asan win32)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native asan win32)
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
echo "=== all presets passed: ${presets[*]}"
