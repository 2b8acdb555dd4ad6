#!/usr/bin/env bash
# Fixture of the registration tests: a fresh Wine prefix of their own, the region file of the
# client tests, and both servers registered with regsvr32.
#   setup_prefix.sh WINE_EXEC PREFIX WRITE_REGION DESCRIPTION REGION_FILE ENGINE_DLL SERVER_DLL
set -euo pipefail
wine_exec=$1 prefix=$2 write_region=$3 description=$4 region=$5 engine=$6 server=$7
winpath() { printf 'Z:%s' "${1//\//\\}"; }
WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true
rm -rf "$prefix" "$prefix.lock"
"$wine_exec" "$prefix" "$write_region" "$(winpath "$description")" "$(winpath "$region")"
[ -s "$region" ] || { echo "no region file written"; exit 1; }
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$engine")"
"$wine_exec" "$prefix" regsvr32 /s "$(winpath "$server")"
echo "prefix ready, both servers registered"
