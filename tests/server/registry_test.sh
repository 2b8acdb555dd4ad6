#!/usr/bin/env bash
# What regsvr32 wrote (the set-up registered the module): the ProgID keys with CurVer, the class
# key with InprocServer32 and ThreadingModel "Both", the AppID keys, the type library, and the
# interface keys with this module's proxy/stub. Registering a second time must leave the same
# content.
#   registry_test.sh WINE_EXEC PREFIX SERVER_DLL
set -uo pipefail
wine_exec=$1 prefix=$2 server=$3
. "$(dirname "$0")/registry_lib.sh"
module=$(winpath "$server")

expect_value 'HKCR\TrelmRegion.TrelmRegionObj.1' '' 'TrelmRegionObj Class'
expect_value 'HKCR\TrelmRegion.TrelmRegionObj.1\CLSID' '' "$CLSID"
expect_value 'HKCR\TrelmRegion.TrelmRegionObj' '' 'TrelmRegionObj Class'
expect_value 'HKCR\TrelmRegion.TrelmRegionObj\CLSID' '' "$CLSID"
expect_value 'HKCR\TrelmRegion.TrelmRegionObj\CurVer' '' 'TrelmRegion.TrelmRegionObj.1'
expect_value "HKCR\\CLSID\\$CLSID" '' 'TrelmRegionObj Class'
expect_value "HKCR\\CLSID\\$CLSID" 'AppID' "$APPID"
expect_value "HKCR\\CLSID\\$CLSID\\ProgID" '' 'TrelmRegion.TrelmRegionObj.1'
expect_value "HKCR\\CLSID\\$CLSID\\VersionIndependentProgID" '' 'TrelmRegion.TrelmRegionObj'
expect_key "HKCR\\CLSID\\$CLSID\\Programmable"
expect_value "HKCR\\CLSID\\$CLSID\\InprocServer32" '' "$module"
expect_value "HKCR\\CLSID\\$CLSID\\InprocServer32" 'ThreadingModel' 'Both'
expect_value "HKCR\\CLSID\\$CLSID\\TypeLib" '' "$LIBID"
expect_value "HKCR\\AppID\\$APPID" '' 'TrelmRegion'
expect_value 'HKCR\AppID\TrelmRegion.DLL' 'AppID' "$APPID"
expect_value "HKCR\\TypeLib\\$LIBID\\1.0" '' 'TrelmRegion 1.0 Type Library'
expect_value "HKCR\\TypeLib\\$LIBID\\1.0\\0\\win32" '' "$module"
expect_value "HKCR\\Interface\\$IID" '' 'ITrelmRegionObj'
# The proxy/stub registration comes after the type library's, so the interface is marshalled by
# this module's proxy/stub class (its CLSID is the IID), not by the type library marshaler.
expect_value "HKCR\\Interface\\$IID\\ProxyStubClsid32" '' "$IID"
expect_value "HKCR\\CLSID\\$IID\\InprocServer32" '' "$module"

first=$(mktemp) second=$(mktemp)
export_all "$first"
"$wine_exec" "$prefix" regsvr32 /s "$module" || { echo "second registration failed"; fail=1; }
export_all "$second"
if ! diff -u "$first" "$second"; then echo "registering twice changed the content"; fail=1; fi
if [ "$(grep -c . "$first")" -lt 20 ]; then echo "the export holds too little:"; cat "$first"; fail=1; fi
rm -f "$first" "$second"

[ $fail -eq 0 ] && echo "registry content as required"
exit $fail
