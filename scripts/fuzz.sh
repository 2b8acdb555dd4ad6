#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for a bounded time, starting from the committed
# seeds and regressions. A crash, leak, timeout or out-of-memory fails the run; the input that
# caused it is left in the crash folder, ready to be committed under fuzz/regressions/<target>/.
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#   (default: 60 seconds; fuzz-load fuzz-records fuzz-text fuzz-images fuzz-engine-data)
# Environment: FUZZ_BUILD_DIR (default build/fuzz), FUZZ_OUT (default <build dir>/fuzz-out),
# FUZZ_JOBS (build jobs, default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz-load fuzz-records fuzz-text fuzz-images fuzz-engine-data)
build=${FUZZ_BUILD_DIR:-build/fuzz}
out=${FUZZ_OUT:-$build/fuzz-out}

echo "=== fuzz: configure and build (${build})"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-$(nproc)}" --target "${targets[@]}"

status=0
summary=()
for target in "${targets[@]}"; do
  work="$out/$target"
  crashes="$out/crashes/$target"
  # Both start empty, so that only this run's findings are counted.
  rm -rf "$work" "$crashes"
  mkdir -p "$work" "$crashes"
  # The seeds and regressions are copied, so the run never writes into the source tree.
  cp fuzz/corpus/"$target"/* "$work"/
  find fuzz/regressions/"$target" -type f ! -name 'README*' -exec cp {} "$work"/ \;
  log="$out/$target.log"
  echo "=== fuzz: $target for ${seconds}s"
  set +e
  # A target's own dictionary where it has one (fuzz/text.dict for fuzz-text, and so on).
  dictionary=fuzz/regions.dict
  [ -f "fuzz/${target#fuzz-}.dict" ] && dictionary="fuzz/${target#fuzz-}.dict"
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -dict="$dictionary" -print_final_stats=1 -artifact_prefix="$crashes/" "$work" \
    >"$log" 2>&1
  rc=$?
  set -e
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  found=$(find "$crashes" -type f | wc -l)
  if [ $rc -ne 0 ] || [ "$found" -ne 0 ]; then
    status=1
    echo "fuzz: $target FAILED (exit $rc); inputs in $crashes:" >&2
    find "$crashes" -type f >&2
    grep -m1 -A12 -E "ERROR|runtime error|check failed|Timeout|out-of-memory" "$log" >&2 || tail -20 "$log" >&2
  fi
  summary+=("$target: ${execs:-0} executions in ${seconds}s, ${found} failing inputs")
done

echo "=== fuzz figures"
printf '%s\n' "${summary[@]}"
exit $status
