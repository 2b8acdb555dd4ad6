#!/usr/bin/env bash
# The main job: on a fresh Debian machine, installs what the build needs, builds the trelm tool,
# draws the images the examples show (examples/images: a logo and two headshots, each a region
# rendered with our engine; one headshot also as JPEG), packs every region description in
# examples/ into build/examples/*.rgn and renders each with the reference engine into
# build/examples/*.png. Then it fills the templates in as a user does: texts set on the command
# line (--text ID=TEXT, a headshot swapped by its text box's text) and one image per row of a CSV
# file (--csv).
#
# TRELM_BUILD_DIR chooses the build tree (default build/native).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh --native-only
build="${TRELM_BUILD_DIR:-build/native}"
cmake --preset native -B "$build" >/dev/null
cmake --build "$build" --target trelm -j4
trelm="$root/$build/tools/trelm/trelm"
out="$root/build/examples"
mkdir -p "$out"

shopt -s nullglob
# The examples' images, made by the project itself, beside the region files that name them.
for description in examples/images/*.json; do
  name="$(basename "$description" .json)"
  "$trelm" pack "$description" "$out/$name.rgn"
  "$trelm" render "$out/$name.rgn" -o "$out/$name.png"
done
# A headshot as a photo comes: JPEG (cjpeg from the bitmap that Draw wrote).
"$trelm" render "$out/guest-b.rgn" --bmp -o "$out/guest-b.bmp"
cjpeg -quality 90 -outfile "$out/guest-b.jpg" "$out/guest-b.bmp"
echo "drew the examples' images -> build/examples/logo.png, guest-a.png, guest-b.png, guest-b.jpg"

for description in examples/*.json; do
  name="$(basename "$description" .json)"
  "$trelm" pack "$description" "$out/$name.rgn"
  "$trelm" render "$out/$name.rgn" -o "$out/$name.png"
  echo "rendered $description -> build/examples/$name.png"
done

# The same templates with a user's texts.
"$trelm" render "$out/lower-third.rgn" -o "$out/lower-third-custom.png" \
  --text "name=Jonas Lindqvist" --text "title=Harbour Master, Port of Eastmere"
"$trelm" render "$out/news-ticker.rgn" -o "$out/news-ticker-custom.png" \
  --text "label=WEATHER" --text "headline=Storm warning for the coast from midnight; ferries stay in port" \
  --text "time=21:30"
"$trelm" render "$out/title-card.rgn" -o "$out/title-card-custom.png" \
  --text "kicker=DOCUMENTARY" --text "headline=Rivers of Ice" \
  --text "subtitle=Part two · The Melt" --text "airtime=Sunday at 20:15"
"$trelm" render "$out/title-card-gradient.rgn" -o "$out/title-card-gradient-custom.png" \
  --text "kicker=DOCUMENTARY" --text "headline=Rivers of Ice" \
  --text "subtitle=Part two · The Melt" --text "airtime=Sunday at 20:15"
# The headshot swapped: the text box photo names another file (here the JPEG).
"$trelm" render "$out/lower-third-photo.rgn" -o "$out/lower-third-photo-custom.png" \
  --text "photo=guest-b.jpg" --text "name=Amara Nwosu" --text "title=Mayor of Eastmere"
# The centred lower third in Arabic (right to left, joined) and in Japanese (fallback fonts).
"$trelm" render "$out/lower-third-centred.rgn" -o "$out/lower-third-centred-arabic.png" \
  --text "name=د. ليلى حداد" --text "title=كبيرة علماء المناخ، المعهد الشمالي"
"$trelm" render "$out/lower-third-centred.rgn" -o "$out/lower-third-centred-japanese.png" \
  --text "name=山田 花子" --text "title=北方研究所 気候科学主任研究員"
echo "rendered the templates with texts from the command line -> build/examples/*-custom.png, *-arabic.png, *-japanese.png"

# One lower third per guest: the CSV's columns are text box IDs, its column "file" names the images.
"$trelm" render "$out/lower-third.rgn" --list
"$trelm" render "$out/lower-third.rgn" --csv examples/lower-third-guests.csv --out "$out/guests"
echo "rendered one lower third per row of examples/lower-third-guests.csv -> build/examples/guests/"

echo "pictures: $out"
ls "$out"/*.png "$out"/guests/*.png
