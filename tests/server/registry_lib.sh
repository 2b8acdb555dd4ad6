# Helpers of the registry tests (sourced): reading values with `wine reg query` in the
# registration tests' prefix. Needs $wine_exec and $prefix.
fail=0
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The data of value NAME of KEY ("" for the default value); status 1 when the key or value is
# missing.
value() {
  local key=$1 name=$2 out
  if [ -z "$name" ]; then
    out=$("$wine_exec" "$prefix" reg query "$key" /ve 2>/dev/null | tr -d '\r') || return 1
  else
    out=$("$wine_exec" "$prefix" reg query "$key" /v "$name" 2>/dev/null | tr -d '\r') || return 1
  fi
  # Lines look like "    NAME    REG_SZ    DATA"; the default value's name is "(Default)".
  sed -n 's/^ \{4\}.*    REG_SZ    //p; s/^ \{4\}.*    REG_SZ$//p' <<<"$out" | head -1
  grep -q 'REG_SZ' <<<"$out"
}

expect_value() {
  local key=$1 name=$2 want=$3 got
  if ! got=$(value "$key" "$name"); then
    echo "MISSING: $key [${name:-default}]"; fail=1
  elif [ "$got" != "$want" ]; then
    echo "WRONG: $key [${name:-default}] = '$got', want '$want'"; fail=1
  fi
}

key_exists() { "$wine_exec" "$prefix" reg query "$1" >/dev/null 2>&1; }

expect_key() { key_exists "$1" || { echo "MISSING KEY: $1"; fail=1; }; }
expect_no_key() { ! key_exists "$1" || { echo "LEFT BEHIND: $1"; fail=1; }; }

CLSID='{C853FB22-DC6B-43B7-87D4-F2F447AA7ED7}'
IID='{E4DA23C1-529C-4632-A24D-4AFE1F7F5BE3}'
LIBID='{3E521818-4AC1-4BB7-8641-8A0C40948185}'
APPID='{95D3438D-DB8E-48BB-8E4B-27142DEF8567}'
ENGINE='{83615B99-0EF0-467A-AA0A-3FCEDB66B07F}'

# Every key that registration writes, for export and comparison.
registered_keys=(
  'HKCR\TrelmRegion.TrelmRegionObj.1' 'HKCR\TrelmRegion.TrelmRegionObj' "HKCR\\CLSID\\$CLSID"
  "HKCR\\AppID\\$APPID" 'HKCR\AppID\TrelmRegion.DLL' "HKCR\\TypeLib\\$LIBID"
  "HKCR\\Interface\\$IID" "HKCR\\CLSID\\$IID")

# All of them, exported into one file.
export_all() {
  local out=$1 tmp
  : >"$out"
  for key in "${registered_keys[@]}"; do
    tmp=$(mktemp)
    "$wine_exec" "$prefix" reg export "$key" "$(winpath "$tmp")" /y >/dev/null 2>&1 || echo "cannot export $key" >>"$out"
    # Skip the header; the UTF-16 export becomes UTF-8 for comparison.
    iconv -f UTF-16 -t UTF-8 "$tmp" 2>/dev/null | tr -d '\r' | tail -n +2 >>"$out"
    rm -f "$tmp"
  done
}
