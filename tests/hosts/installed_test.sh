#!/usr/bin/env bash
# libtrelm as a consumer finds it: `cmake --install` into a fresh prefix, then the README's C
# example, compiled with the README's own command line (pkg-config finds the prefix through
# PKG_CONFIG_PATH, as it would find /usr/local), run on the lower third.
#   installed_test.sh BUILD_DIR SOURCE_DIR WORK_DIR TRELM_TOOL
set -euo pipefail
build=$1 source=$2 work=$3 tool=$4
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/trelm/trelm.h"
# Only the C interface is exported, under the library's SONAME.
lib=$(ls "$prefix"/lib*/libtrelm.so.1)
readelf -d "$lib" | grep -q 'SONAME.*\[libtrelm.so.1\]'
if nm -D --defined-only "$lib" | awk '{print $3}' | grep -v '^trelm_' | grep -q .; then
  echo "libtrelm exports more than trelm_*:" >&2
  nm -D --defined-only "$lib" | grep -v ' trelm_' >&2
  exit 1
fi

export PKG_CONFIG_PATH=$(dirname "$lib")/pkgconfig
export LD_LIBRARY_PATH=$(dirname "$lib")
cd "$work"
python3 "$source/tests/hosts/readme_snippet.py" "$source/README.md" c > lower_third.c
"$tool" pack "$source/examples/lower-third.json" lower-third.rgn
# The compile line exactly as the README gives it, as C (-std=c99 -Werror: the header is C).
compile=$(python3 "$source/tests/hosts/readme_snippet.py" "$source/README.md" c-build | grep '^cc ')
CFLAGS_CHECK="-std=c99 -Wall -Wextra -Werror"
eval "${compile/cc /cc $CFLAGS_CHECK }"
./lower_third lower-third.rgn > out.txt
grep -q '^1920x1080 BGRA' out.txt
test "$(stat -c %s lower-third.bgra)" -eq $((1920 * 1080 * 4))
./lower_third missing.rgn 2> err.txt && exit 1
grep -q 'no such file' err.txt
echo "installed libtrelm: header, SONAME, exports, pkg-config, C example: ok"
