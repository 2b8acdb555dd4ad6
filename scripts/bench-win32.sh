#!/usr/bin/env bash
# Draw of the examples through the registered 32-bit DLL pair under Wine (TrelmRegion.dll and
# TrelmEngine.dll, regsvr32'd in a prefix of the win32 build tree, created by CoCreateInstance
# as a Windows host does) beside the Linux build's Draw of the same files, on one core, the two
# taking turns round after round. Prints milliseconds per frame and the ratio Windows / Linux.
#
#   scripts/bench-win32.sh [CORE] [ROUNDS]      (defaults: core 2, 5 rounds of 5 x 40 frames)
#
# Besides each example as it is, the lower third is drawn without its texts ("no text": every
# page's font size 0, which neither build draws), so that the builds are compared like with like
# while TrelmEngine.dll draws no text.
set -euo pipefail
cd "$(dirname "$0")/.."
core=${1:-2}
rounds=${2:-5}

bash scripts/setup.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native -j4 --target trelm trelm-draw-timer >/dev/null
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j4 --target TrelmRegion TrelmEngine trelm-draw-timer >/dev/null

work=$PWD/build/win32/bench-draw
prefix=$PWD/build/win32/bench-prefix
mkdir -p "$work"
python3 - "$work" <<'EOF'
import json, pathlib, sys
work = pathlib.Path(sys.argv[1])
for name in ("lower-third", "title-card", "news-ticker"):
    (work / f"{name}.json").write_text(pathlib.Path(f"examples/{name}.json").read_text())
d = json.loads(pathlib.Path("examples/lower-third.json").read_text())
for obj in d["objects"]["objects"]:
    for page in obj.get("pages", []):
        for paragraph in page["paragraphs"]:
            paragraph["value3202"] = 0
(work / "lower-third-no-text.json").write_text(json.dumps(d))
EOF
files=()
for name in lower-third lower-third-no-text title-card news-ticker; do
  build/native/tools/trelm/trelm pack "$work/$name.json" "$work/$name.rgn"
  files+=("$work/$name.rgn")
done
winpath() { printf 'Z:%s' "${1//\//\\}"; }
winfiles=()
for f in "${files[@]}"; do winfiles+=("$(winpath "$f")"); done

wine_exec=scripts/wine-exec.sh
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$PWD/build/win32/engine/TrelmEngine.dll")"
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$PWD/build/win32/server/TrelmRegion.dll")"

: > "$work/linux.tsv"
: > "$work/windows.tsv"
for ((r = 0; r < rounds; ++r)); do
  taskset -c "$core" build/native/bench/host/trelm-draw-timer --frames 40 --rounds 5 \
    "${files[@]}" >> "$work/linux.tsv"
  taskset -c "$core" "$wine_exec" "$prefix" build/win32/bench/host/trelm-draw-timer.exe \
    --frames 40 --rounds 5 "${winfiles[@]}" | tr -d '\r' >> "$work/windows.tsv"
done
WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true

python3 - "$work" "$core" <<'EOF'
import collections, pathlib, statistics, sys
work, core = pathlib.Path(sys.argv[1]), sys.argv[2]
def read(name):
    times = collections.defaultdict(list)
    for line in (work / name).read_text().splitlines():
        fields = line.split("\t")
        stem = fields[0].replace("\\", "/").rsplit("/", 1)[-1].removesuffix(".rgn")
        times[stem].append(float(fields[3]))
    return {k: statistics.median(v) for k, v in times.items()}
linux, windows = read("linux.tsv"), read("windows.tsv")
print(f"Draw per frame on core {core}, medians of the rounds (Windows: 32-bit DLL pair under Wine)")
print(f"{'file':<22} {'Linux':>9} {'Windows':>9} {'ratio':>7}")
for stem in linux:
    if stem in windows:
        print(f"{stem:<22} {linux[stem]:>7.3f}ms {windows[stem]:>7.3f}ms {windows[stem] / linux[stem]:>6.2f}x")
print("target: the lower third on Windows at most 1.5x the Linux figure for the same file")
EOF
