#!/usr/bin/env bash
# Builds the trelm tool, packs every region description in examples/ into build/examples/*.rgn
# and renders each into build/examples/*.png (with the idle engine: background, grid and
# conversion only).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh --native-only
cmake --preset native >/dev/null
cmake --build build/native --target trelm -j4
trelm="$root/build/native/tools/trelm/trelm"
out="$root/build/examples"
mkdir -p "$out"

shopt -s nullglob
for description in examples/*.json; do
  name="$(basename "$description" .json)"
  "$trelm" pack "$description" "$out/$name.rgn"
  "$trelm" render "$out/$name.rgn" -o "$out/$name.png"
  echo "rendered $description -> $out/$name.png"
done
