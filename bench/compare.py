#!/usr/bin/env python3
"""Runs the draw benchmarks of trelm-bench and prints DrawRegion against Memcpy and Reference.

    bench/compare.py [path/to/trelm-bench] [extra benchmark arguments...]

Targets: DrawRegion (with the idle engine, which touches nothing) at most half the time of Memcpy
of the same canvas's intermediate buffer, and at least 10x faster than Reference with the same
grid setting. bench/frame_cost.py times DrawRegion and Memcpy in turn within one benchmark.
"""
import json
import statistics
import subprocess
import sys


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else "build/native/bench/trelm-bench"
    extra = sys.argv[2:]
    command = [binary, "--benchmark_format=json",
               "--benchmark_filter=^(DrawRegion|Memcpy|Reference)/"] + extra
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        # Repetitions (--benchmark_repetitions=N) give several runs of one name: take the median.
        runs.setdefault(b.get("run_name", b["name"]), []).append(b["real_time"])  # all in ms
    times = {name: statistics.median(values) for name, values in runs.items()}
    print(f"{'canvas':>11} {'grid':>4} {'DrawRegion':>11} {'Memcpy':>8} {'Reference':>10}"
          f" {'vs memcpy':>10} {'speed-up':>9}  targets")
    ok = True
    for name, draw in sorted(times.items()):
        parts = name.split("/")
        if parts[0] != "DrawRegion" or len(parts) != 4:
            continue
        width, height, grid = parts[1], parts[2], parts[3]
        memcpy = times.get(f"Memcpy/{width}/{height}")
        reference = times.get(f"Reference/{width}/{height}/{grid}")
        if memcpy is None or reference is None:
            continue
        ratio = draw / memcpy
        speedup = reference / draw
        met = ratio <= 0.5 and speedup >= 10
        ok = ok and met
        print(f"{width + 'x' + height:>11} {grid:>4} {draw:>9.2f}ms {memcpy:>6.2f}ms"
              f" {reference:>8.2f}ms {ratio:>9.2f}x {speedup:>8.1f}x  {'met' if met else 'MISSED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
