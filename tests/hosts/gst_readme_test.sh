#!/usr/bin/env bash
# The README's gst-launch-1.0 line exactly as written, run in a directory that holds what the
# README's commands leave in the source tree (the plugin under build/native, lower-third.rgn).
#   gst_readme_test.sh SOURCE_DIR PLUGIN_DIR TRELM_TOOL WORK_DIR
set -euo pipefail
source=$1 plugins=$2 tool=$3 work=$4
rm -rf "$work" && mkdir -p "$work/build/native/hosts"
ln -s "$plugins" "$work/build/native/hosts/gstreamer"
cd "$work"
env -u LD_PRELOAD "$tool" pack "$source/examples/lower-third.json" lower-third.rgn
line=$(python3 "$source/tests/hosts/readme_snippet.py" "$source/README.md" gstreamer)
unset GST_PLUGIN_PATH  # the line sets it itself
bash -euo pipefail -c "$line"
count=$(ls frame-*.png | wc -l)
[ "$count" -eq 25 ] || { echo "expected 25 frames, found $count" >&2; exit 1; }
head -c 8 frame-000.png | od -An -c | grep -q 'P   N   G'
echo "README gst-launch-1.0 line: 25 PNG frames"
