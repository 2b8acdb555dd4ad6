#!/usr/bin/env bash
# regsvr32 /u removes what registration wrote, and only that: HKCR\CLSID, HKCR\AppID and the
# render engine's registration stay. Runs after every other registration test, then ends the
# prefix's wineserver.
#   unregistration_test.sh WINE_EXEC PREFIX SERVER_DLL
set -uo pipefail
wine_exec=$1 prefix=$2 server=$3
. "$(dirname "$0")/registry_lib.sh"

"$wine_exec" "$prefix" regsvr32 /s /u "$(winpath "$server")" || { echo "regsvr32 /u failed"; fail=1; }
for key in "${registered_keys[@]}"; do expect_no_key "$key"; done
expect_key 'HKCR\CLSID'
expect_key 'HKCR\AppID'
expect_key "HKCR\\CLSID\\$ENGINE\\InprocServer32"

WINEPREFIX=$prefix timeout 30 wineserver -k 2>/dev/null || true
[ $fail -eq 0 ] && echo "unregistration removed exactly the module's entries"
exit $fail
