#!/usr/bin/env bash
# TrelmEngine.dll registered with regsvr32 in a prefix of its own draws through TrelmRegion.dll,
# the lower-third example's texts too, and the lower third with a photo (gradient plate, logo,
# headshot swapped by its text); TrelmRegion.dll's own registration brings no engine, and
# unregistering the engine removes it.
#   engine_dll_test.sh WINE_EXEC PREFIX CLIENT ENGINE_DLL SERVER_DLL WORK_DIR LOWER_THIRD_JSON
#                      EXAMPLES_DIR
set -euo pipefail
wine_exec=$1 prefix=$2 client=$3 engine=$4 server=$5 work=$6 example=$7 examples=$8
winpath() { printf 'Z:%s' "${1//\//\\}"; }
WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true
rm -rf "$prefix" "$prefix.lock"
mkdir -p "$work"
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$server")"
"$wine_exec" "$prefix" "$client" "$(winpath "$work")" absent
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$engine")"
"$wine_exec" "$prefix" "$client" "$(winpath "$work")" draws
"$wine_exec" "$prefix" "$client" "$(winpath "$work")" text "$(winpath "$example")"
"$wine_exec" "$prefix" "$client" "$(winpath "$work")" images "$(winpath "$examples")"
"$wine_exec" "$prefix" regsvr32 /u /s "$(winpath "$engine")"
"$wine_exec" "$prefix" "$client" "$(winpath "$work")" absent
"$wine_exec" "$prefix" regsvr32 /u /s "$(winpath "$server")"
echo "TrelmEngine.dll: registered, drew shapes, texts, gradients and images, unregistered"
