#!/usr/bin/env python3
"""Frame cost in one command: builds trelm-bench, runs the frame-cost benchmarks pinned to one
core and prints ours beside cairo's, the banded draw beside the same drawn whole, the idle draw
beside a memcpy, the large host, the load and the element walk, each with its target.

    python3 bench/frame_cost.py [--core N] [--repetitions N] [--win32]

--win32 also runs scripts/bench-win32.sh on the same core (the 32-bit DLL pair under Wine beside
the Linux build). Ratios are taken within one run: each Peer, Bands, IdleDraw, HostMappings and
DrawElementsGrowth case times its contenders in turn, so machine noise falls on both.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "native", "bench", "trelm-bench")

# (template, width, effect) -> the most ours may cost as a share of cairo's.
PEER_TARGETS = {
    ("LowerThird", "1920", "1"): 0.5, ("LowerThird", "1920", "0"): 1.0,
    ("LowerThird", "3840", "1"): 0.5, ("LowerThird", "3840", "0"): 1.0,
    ("TitleCard", "1920", "1"): 0.5, ("TitleCard", "1920", "0"): 1.0,
    ("NewsTicker", "1920", "1"): 1.0, ("NewsTicker", "1920", "0"): 1.0,
}


def run(command, **kwargs):
    return subprocess.run(command, check=True, cwd=ROOT, **kwargs)


def medians(report):
    """Median of each counter (and of real_time) over the repetitions of each benchmark."""
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        values = {k: v for k, v in b.items() if isinstance(v, (int, float))}
        runs.setdefault(name, []).append(values)
    return {name: {k: statistics.median(r[k] for r in rs if k in r) for k in rs[0]}
            for name, rs in runs.items()}


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", type=int, default=2)
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--win32", action="store_true")
    args = parser.parse_args()

    run(["cmake", "--preset", "native"], stdout=subprocess.DEVNULL)
    run(["cmake", "--build", "--preset", "native", "-j4", "--target", "trelm-bench"],
        stdout=subprocess.DEVNULL)
    command = ["taskset", "-c", str(args.core), BENCH, "--benchmark_format=json",
               f"--benchmark_repetitions={args.repetitions}",
               "--benchmark_filter=^(Peer/|Bands/|IdleDraw/|HostMappings/|Load/10000$|"
               "DrawElementsGrowth/)"]
    report = json.loads(run(command, capture_output=True, text=True).stdout)
    times = medians(report)
    ok = True

    print(f"Frame cost on core {args.core}, medians of {args.repetitions} repetitions "
          f"(load average {os.getloadavg()[0]:.1f})\n")
    print(f"{'template':<11} {'canvas':>9} {'effect':>6} {'ours':>9} {'cairo':>9} {'memcpy':>8}"
          f" {'ours/cairo':>10} {'target':>7}")
    for name, t in times.items():
        parts = name.split("/")
        if parts[0] != "Peer":
            continue
        template, width, height, effect = parts[1], parts[2], parts[3], parts[4].split(":")[-1]
        target = PEER_TARGETS.get((template, width, effect))
        met = target is None or t["ratio"] <= target
        ok = ok and met
        print(f"{template:<11} {width + 'x' + height:>9} {'yes' if effect == '1' else 'no':>6}"
              f" {t['ours']:>7.3f}ms {t['cairo']:>7.3f}ms {t['memcpy']:>6.3f}ms"
              f" {t['ratio']:>9.2f}x {('<= ' + str(target)) if target else '':>7}"
              f" {verdict(met) if target else ''}")

    print(f"\n{'banded draw':<11} {'canvas':>9} {'effect':>6} {'bands':>9} {'whole':>9} {'ratio':>7}"
          "  (no target: what drawing in bands buys)")
    for name, t in times.items():
        parts = name.split("/")
        if parts[0] != "Bands":
            continue
        effect = parts[4].split(":")[-1]
        print(f"{parts[1]:<11} {parts[2] + 'x' + parts[3]:>9} {'yes' if effect == '1' else 'no':>6}"
              f" {t['bands']:>7.3f}ms {t['whole']:>7.3f}ms {t['ratio']:>6.2f}x")

    print(f"\n{'idle draw':<11} {'canvas':>9} {'ours':>9} {'memcpy':>9} {'ratio':>7}  target <= 0.5")
    for name, t in times.items():
        parts = name.split("/")
        if parts[0] != "IdleDraw":
            continue
        met = t["ratio"] <= 0.5
        ok = ok and met
        print(f"{'':<11} {parts[1] + 'x' + parts[2]:>9} {t['ours']:>7.3f}ms {t['memcpy']:>7.3f}ms"
              f" {t['ratio']:>6.2f}x  {verdict(met)}")

    for name, t in times.items():
        if name.startswith("HostMappings/"):
            extra = name.split("/")[1]
            slowdown = t["ours_extra"] / t["ours"]
            met = slowdown <= 1.05
            ok = ok and met
            print(f"\nlower third 1920x1080 with {extra} more mappings: {t['ours_extra']:.3f} ms"
                  f" against {t['ours']:.3f} ms ({slowdown:.3f}x; target: as fast, within 5 %)"
                  f" {verdict(met)}")

    load = times.get("Load/10000")
    if load:
        unit = next(b["time_unit"] for b in report["benchmarks"] if b["name"].startswith("Load/"))
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
        ms = load["real_time"] * scale
        met = ms <= 10
        ok = ok and met
        print(f"Load/10000: {ms:.2f} ms (target <= 10 ms) {verdict(met)}")
    for name, t in times.items():
        if name.startswith("DrawElementsGrowth/"):
            small, large = name.split("/")[1:3]
            met = t["growth"] <= 1.25
            ok = ok and met
            print(f"DrawElements {int(large):,} against {int(small):,} objects, walked in turn:"
                  f" {t['growth']:.2f}x the time per object ({t['small_ms']:.2f} ms for"
                  f" {int(large) // int(small)} walks of {int(small):,}, {t['large_ms']:.2f} ms"
                  f" for one of {int(large):,}; linear: at most 1.25x) {verdict(met)}")

    if args.win32:
        print()
        run(["bash", "scripts/bench-win32.sh", str(args.core)])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
