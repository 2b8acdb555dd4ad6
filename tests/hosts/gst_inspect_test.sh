#!/usr/bin/env bash
# gst-inspect-1.0 finds both elements through GST_PLUGIN_PATH and lists every property of ours
# with its description.
set -euo pipefail
overlay=$(gst-inspect-1.0 trelmoverlay)
for line in "location *: The region file to draw" "texts *: Texts of the region's text boxes" \
            "fill-grid *: Draw the light and dark checkerboard" "visible *: Show the region" \
            "fade *: Milliseconds of stream time" "format: { .*BGRA.*BGRx.*RGBA.*RGBx.*ARGB.*xRGB"; do
  grep -Eq "$line" <<<"$overlay" || { echo "trelmoverlay: no \"$line\"" >&2; exit 1; }
done
source=$(gst-inspect-1.0 trelmsrc)
for line in "location *: The region file to produce" "is-live *: Produce frames in real time" \
            "texts *: Texts" "fill-grid *: Draw"; do
  grep -Eq "$line" <<<"$source" || { echo "trelmsrc: no \"$line\"" >&2; exit 1; }
done
echo "gst-inspect-1.0: trelmoverlay and trelmsrc with their properties"
