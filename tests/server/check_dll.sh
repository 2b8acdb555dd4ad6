#!/usr/bin/env bash
# Checks the export and import tables of TrelmRegion.dll:
#   check_dll.sh OBJDUMP DLL
# - the export table names the module "TrelmRegion.DLL" and holds exactly DllCanUnloadNow,
#   DllGetClassObject, DllRegisterServer and DllUnregisterServer at ordinals 1 to 4, undecorated;
# - every imported DLL is a system DLL (the compiler runtime is linked statically).
set -euo pipefail
objdump=$1
dll=$2
dump=$("$objdump" -p "$dll")
fail=0

name=$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+[[:space:]]\+//p' <<<"$dump")
if [ "$name" != "TrelmRegion.DLL" ]; then
  echo "export table names the module '$name', not 'TrelmRegion.DLL'"; fail=1
fi

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep '^\s*\[ *[0-9]' | sed 's/^\s*//')
expected=$'[   0] DllCanUnloadNow\n[   1] DllGetClassObject\n[   2] DllRegisterServer\n[   3] DllUnregisterServer'
base=$(sed -n 's/^Ordinal Base[[:space:]]\+//p' <<<"$dump")
if [ "$exports" != "$expected" ] || [ "$base" != "1" ]; then
  echo "exports (ordinal base $base):"; echo "$exports"; fail=1
fi

allowed=" ADVAPI32.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll RPCRT4.dll SHLWAPI.dll USER32.dll "
while read -r dllname; do
  case "$allowed" in
    *" $dllname "*) ;;
    *) echo "imports a DLL that is not a system DLL: $dllname"; fail=1 ;;
  esac
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$dump")

[ $fail -eq 0 ] && echo "TrelmRegion.dll: exports and imports as required"
exit $fail
