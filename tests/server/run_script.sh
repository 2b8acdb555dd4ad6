#!/usr/bin/env bash
# Runs a script client with cscript in the registration tests' prefix and compares its output:
#   run_script.sh WINE_EXEC PREFIX SCRIPT REGION_FILE EXPECTED ENGINE_LOG
# REGION_FILE and ENGINE_LOG are Unix paths; the script gets the region file's Windows path.
# Also checks that the recording engine was handed that path.
set -euo pipefail
wine_exec=$1 prefix=$2 script=$3 region=$4 expected=$5 log=$6
winpath() { printf 'Z:%s' "${1//\//\\}"; }
rm -f "$log"
export TRELM_ENGINE_LOG
TRELM_ENGINE_LOG=$(winpath "$log")
out=$("$wine_exec" "$prefix" cscript //nologo "$(winpath "$script")" "$(winpath "$region")" | tr -d '\r')
if ! diff -u "$expected" <(printf '%s\n' "$out"); then
  echo "$(basename "$script"): output differs from $(basename "$expected")"; exit 1
fi
if ! grep -qF "SetRegionFile(\"$(winpath "$region")\")" "$log"; then
  echo "the render engine was not handed the region file; its log:"; cat "$log" 2>/dev/null; exit 1
fi
echo "$(basename "$script"): as expected"
