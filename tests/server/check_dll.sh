#!/usr/bin/env bash
# Checks the import table, and for a server module the export table, of a cross-built program:
#   check_dll.sh OBJDUMP FILE [MODULE_NAME]
# - every imported DLL is a system DLL (the compiler runtime and the third-party libraries are
#   linked statically);
# - with MODULE_NAME (TrelmRegion.DLL, TrelmEngine.DLL): the export table names the module so and
#   holds exactly DllCanUnloadNow, DllGetClassObject, DllRegisterServer and DllUnregisterServer
#   at ordinals 1 to 4, undecorated.
set -euo pipefail
objdump=$1
file=$2
module=${3:-}
dump=$("$objdump" -p "$file")
fail=0

if [ -n "$module" ]; then
  name=$(sed -n 's/^Name[[:space:]]\+[0-9a-f]\+[[:space:]]\+//p' <<<"$dump")
  if [ "$name" != "$module" ]; then
    echo "export table names the module '$name', not '$module'"; fail=1
  fi

  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$dump" | grep '^\s*\[ *[0-9]' | sed 's/^\s*//')
  expected=$'[   0] DllCanUnloadNow\n[   1] DllGetClassObject\n[   2] DllRegisterServer\n[   3] DllUnregisterServer'
  base=$(sed -n 's/^Ordinal Base[[:space:]]\+//p' <<<"$dump")
  if [ "$exports" != "$expected" ] || [ "$base" != "1" ]; then
    echo "exports (ordinal base $base):"; echo "$exports"; fail=1
  fi
fi

allowed=" ADVAPI32.dll GDI32.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll RPCRT4.dll SHLWAPI.dll USER32.dll "
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$dump")
if [ -z "$imports" ]; then
  echo "no import table found in $file"; fail=1
fi
while read -r dllname; do
  case "$allowed" in
    *" $dllname "*) ;;
    *) echo "imports a DLL that is not a system DLL: $dllname"; fail=1 ;;
  esac
done <<<"$imports"

[ $fail -eq 0 ] && echo "$(basename "$file"): imports$([ -n "$module" ] && echo ' and exports') as required"
exit $fail
