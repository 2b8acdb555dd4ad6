#!/usr/bin/env bash
# The hardening run: the concurrency stress test under ThreadSanitizer (tsan preset); the fault
# injection, corruption sweep and limit tests under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer (built in the fuzz preset's tree); then each fuzz target for a bounded time
# (scripts/fuzz.sh). Ends with the figures: fuzz executions per target, fault-injection points
# exercised, corruption cases tried.
#   scripts/hardening.sh [SECONDS_PER_FUZZ_TARGET]   (default: 60)
# Environment: HARDENING_JOBS (build jobs, default: all cores), TSAN_BUILD_DIR (default
# build/tsan), FUZZ_BUILD_DIR (default build/fuzz), HARDENING_ASAN_DIR (an asan build tree whose
# hardening tests to run instead of building them in the fuzz tree).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${HARDENING_JOBS:-$(nproc)}
tsan=${TSAN_BUILD_DIR:-build/tsan}
fuzz=${FUZZ_BUILD_DIR:-build/fuzz}
logs=$fuzz/hardening-logs
mkdir -p "$logs"

echo "=== tsan: build the stress test ($tsan)"
cmake --preset tsan -B "$tsan" >/dev/null
cmake --build "$tsan" -j "$jobs" --target hardening-stress
# Every part runs; the run fails at the end if any part failed.
failed=()
echo "=== tsan: stress test"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$tsan" -R '^hardening-stress$' --output-on-failure || failed+=(tsan-stress)

echo "=== fuzz preset: build the fuzz targets and the ASan hardening tests ($fuzz)"
cmake --preset fuzz -B "$fuzz" >/dev/null
# The three ASan tests are taken from an asan build tree when one is given (the test command has
# just built it with the same sanitizers), so that they are not compiled a second time.
asan=${HARDENING_ASAN_DIR:-}
targets=(fuzz-load fuzz-records fuzz-text fuzz-images fuzz-engine-data)
hardening_bin="$fuzz/tests/hardening"
if [ -n "$asan" ] && [ -x "$asan/tests/hardening/hardening-faults" ] &&
   [ -x "$asan/tests/hardening/hardening-sweep" ] && [ -x "$asan/tests/hardening/hardening-limits" ]; then
  hardening_bin="$asan/tests/hardening"
else
  targets+=(hardening-faults hardening-sweep hardening-limits)
fi
cmake --build "$fuzz" -j "$jobs" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
# The fault injection draws the shipped examples from the source tree.
export TRELM_SOURCE_DIR="$PWD"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for test in hardening-faults hardening-sweep hardening-limits; do
  echo "=== asan: $test"
  "$hardening_bin/$test" --gtest_color=no >"$logs/$test.log" 2>&1 || {
    grep -v '^\[ \|^$' "$logs/$test.log" | head -60 >&2
    echo "hardening: $test failed" >&2
    failed+=("$test")
  }
  grep -E '^(fault-injection|corruption sweep)' "$logs/$test.log" || true
done

set +e
FUZZ_BUILD_DIR="$fuzz" FUZZ_JOBS="$jobs" scripts/fuzz.sh "$seconds" | tee "$logs/fuzz.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed+=(fuzz)
set -e

echo "=== hardening figures"
grep -E '^fuzz-[a-z-]+: [0-9]+ executions' "$logs/fuzz.log" || true
points=$(grep -h '^fault-injection' "$logs/hardening-faults.log" |
         sed -n 's/.*: \([0-9]*\) points.*/\1/p' | awk '{ s += $1 } END { print s + 0 }' || true)
cases=$(grep -h '^corruption sweep' "$logs/hardening-sweep.log" |
        sed -n 's/.*: \([0-9]*\) cases.*/\1/p' | awk '{ s += $1 } END { print s + 0 }' || true)
echo "fault-injection points exercised: ${points:-0}"
grep -h '^fault-injection' "$logs/hardening-faults.log" | sed 's/^/  /' || true
echo "corruption cases tried: ${cases:-0}"
grep -h '^corruption sweep' "$logs/hardening-sweep.log" | sed 's/^/  /' || true
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== hardening FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "=== hardening passed"
