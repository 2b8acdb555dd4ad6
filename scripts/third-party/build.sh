#!/usr/bin/env bash
# Builds the third-party static libraries that the Windows build links (zlib, libpng, FreeType,
# HarfBuzz, ICU's common library with trimmed data, libjpeg-turbo) for i686-w64-mingw32 from
# Debian's source packages, once per build tree:
#   build.sh OUT_DIR
# Result: OUT_DIR/prefix/{include,lib}, with OUT_DIR/prefix/.trelm-stamp written last. A stamp that
# matches (same source versions, same tools, same build scripts) means there is nothing to do.
# Logs: OUT_DIR/logs/<step>.log.
#
# Environment:
#   CC CXX AR RANLIB RC        the cross tools (default: the posix thread model i686-w64-mingw32
#                              ones, as the win32 preset uses; one thread model for everything)
#   TRELM_THIRD_PARTY_JOBS     parallel compile jobs (default: the number of cores, at most 4)
#   TRELM_THIRD_PARTY_CACHE    optional folder shared by several build trees: downloads go to
#                              CACHE/downloads, built prefixes to CACHE/prefix-<stamp>, and
#                              OUT_DIR/prefix becomes a link to the prefix of this tree's stamp
#
# Needs the deb-src entry and the tools that scripts/setup.sh installs (dpkg-dev, icu-devtools,
# nasm, cmake, ninja).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
out=${1:?usage: build.sh OUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Debian 12's source packages, name=version, each unpacked with its Debian patches (security
# fixes among them). Named versions, so that a build does not change under us; these are the
# newest whose files can all be fetched (zlib's and libpng1.6's later security updates answer
# 404 for some of their files).
sources=(
  "zlib=1:1.2.13.dfsg-1"
  "libpng1.6=1.6.39-2+deb12u5"
  "freetype=2.12.1+dfsg-5+deb12u4"
  "harfbuzz=6.0.0+dfsg-3"
  "icu=72.1-3+deb12u1"
  "libjpeg-turbo=1:2.1.5-2"
)

CC=${CC:-i686-w64-mingw32-gcc-posix}
CXX=${CXX:-i686-w64-mingw32-g++-posix}
AR=${AR:-i686-w64-mingw32-ar}
RANLIB=${RANLIB:-i686-w64-mingw32-ranlib}
RC=${RC:-i686-w64-mingw32-windres}
cores=$(nproc)
jobs=${TRELM_THIRD_PARTY_JOBS:-$((cores < 4 ? cores : 4))}
cache=${TRELM_THIRD_PARTY_CACHE:-}

log_dir=$out/logs
mkdir -p "$log_dir"
say() { echo "third-party: $*"; }
fail() { echo "third-party: $*" >&2; exit 1; }

# --- the stamp: what the result depends on -------------------------------------------------------
stamp_inputs() {
  printf '%s\n' "${sources[@]}"
  (cd "$here" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
  # Where each tool really is, and the compilers' configuration (target, thread model, version)
  # without the name they were called by.
  for tool in "$CC" "$CXX" "$AR" "$RANLIB" "$RC" cmake ninja nasm icupkg genccode; do
    readlink -f "$(command -v "$tool")" || echo "$tool: missing"
  done
  "$CC" -v 2>&1 | grep -v '^COLLECT_'
  "$CXX" -v 2>&1 | grep -v '^COLLECT_'
  dpkg-query -W -f '${Package} ${Version}\n' gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix \
    mingw-w64-i686-dev binutils-mingw-w64-i686 cmake ninja-build nasm icu-devtools 2>/dev/null || true
}
stamp=$(stamp_inputs | sha256sum | cut -c1-16)

prefix_link=$out/prefix
built() { [ -f "$1/.trelm-stamp" ] && [ "$(cat "$1/.trelm-stamp")" = "$stamp" ]; }
built "$prefix_link" && exit 0

# --- where things go -----------------------------------------------------------------------------
if [ -n "$cache" ]; then
  mkdir -p "$cache"
  cache=$(cd "$cache" && pwd)
  downloads=$cache/downloads
  final=$cache/prefix-$stamp
  lock=$cache/prefix-$stamp.lock
else
  downloads=$out/downloads
  final=$out/prefix
  lock=$out/.build.lock
fi
mkdir -p "$downloads"

exec 9>"$lock"
flock 9
if built "$final"; then
  # Built meanwhile by another configure, or (in the cache) before by another tree.
  if [ -n "$cache" ]; then
    rm -rf "$prefix_link"
    ln -s "$final" "$prefix_link"
    say "using $final"
  fi
  exit 0
fi

# The sources and build folders: removed after a good build, kept after a failed one until the
# next build starts.
rm -rf "$final".work.*
work=$(mktemp -d "${final}.work.XXXXXX")
on_exit() {
  local status=$?
  kill $(jobs -p) 2>/dev/null || true
  if [ $status -eq 0 ]; then rm -rf "$work"; else echo "third-party: build folders kept in $work" >&2; fi
}
trap on_exit EXIT
src=$work/src
bld=$work/build
stage=$work/prefix
mkdir -p "$src" "$bld" "$stage/include" "$stage/lib"
started=$SECONDS

# run STEP COMMAND...: runs a step with its output in its log; on failure shows the log's end.
# The step runs as a job of its own, so that `set -e` holds inside it.
run() {
  local step=$1; shift
  local t0=$SECONDS status=0
  "$@" >"$log_dir/$step.log" 2>&1 &
  wait $! || status=$?
  if [ $status -ne 0 ]; then
    tail -n 40 "$log_dir/$step.log" >&2
    fail "$step failed (log: $log_dir/$step.log)"
  fi
  say "$step ($((SECONDS - t0)) s)"
}

# --- sources -------------------------------------------------------------------------------------
# Every file is checked against the SHA-256 of Debian's (signed) Sources index, whether it was
# downloaded now or before.
wanted_files() {  # "file sha256" lines
  local file hash
  apt-get source --print-uris "${sources[@]}" 2>/dev/null | grep "^'" |
    while read -r _ file _ hash; do echo "$file ${hash#SHA256:}"; done
}
check_sha256() {
  [ -f "$1" ] && [ "$2" = "$(sha256sum "$1" | cut -d' ' -f1)" ]
}
fetch_all() {
  exec 8>"$downloads/.lock"
  flock 8  # one download at a time into a shared folder
  local list file hash pinned missing=" "
  list=$(wanted_files) || true
  [ -n "$list" ] || fail "apt knows no source package of ${sources[*]} (run scripts/setup.sh, which adds the deb-src entry)"
  while read -r file hash; do
    check_sha256 "$downloads/$file" "$hash" || missing+="${file%%_*} "
  done <<<"$list"
  for pinned in "${sources[@]}"; do
    case "$missing" in
      *" ${pinned%%=*} "*) (cd "$downloads" && apt-get source --download-only "$pinned") || true ;;
    esac
  done
  while read -r file hash; do
    check_sha256 "$downloads/$file" "$hash" || fail "could not fetch $file"
  done <<<"$list"
}

# unpack NAME=VERSION: the source tree of that pinned package in $src/NAME.
unpack() {
  local name=${1%%=*} version=${1#*=}
  dpkg-source --no-copy -x "$downloads/${name}_${version#*:}.dsc" "$src/$name"  # no epoch
}
unpack_all() {
  for pinned in "${sources[@]}"; do unpack "$pinned"; done
}

# --- builds --------------------------------------------------------------------------------------
cat >"$work/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $RC)
set(CMAKE_AR $AR CACHE FILEPATH "")
set(CMAKE_RANLIB $RANLIB CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH $stage)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
# The project's world: -O2, static, the compiler runtime linked statically.
static_link="-static -static-libgcc -static-libstdc++"
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DCMAKE_BUILD_TYPE=Release
              -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG"
              -DCMAKE_EXE_LINKER_FLAGS="$static_link" -DCMAKE_SHARED_LINKER_FLAGS="$static_link"
              -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_SHARED_LIBS=OFF)

# cmake_build NAME SOURCE_DIR [CMAKE ARGS...]: configure, build and install one CMake project.
cmake_build() {
  local name=$1 dir=$2; shift 2
  cmake -S "$dir" -B "$bld/$name" "${cmake_common[@]}" "$@" &&
    cmake --build "$bld/$name" -j "$jobs" &&
    cmake --install "$bld/$name"
}

build_zlib() {
  # zlib's CMake always builds the DLL too; only the static library is installed.
  cmake -S "$src/zlib" -B "$bld/zlib" "${cmake_common[@]}" &&
    cmake --build "$bld/zlib" -j "$jobs" --target zlibstatic &&
    cp "$bld/zlib/libzlibstatic.a" "$stage/lib/libz.a" &&
    cp "$bld/zlib/zconf.h" "$src/zlib/zlib.h" "$stage/include/"
}

zlib_args=(-DZLIB_LIBRARY="$stage/lib/libz.a" -DZLIB_INCLUDE_DIR="$stage/include")
png_args=(-DPNG_LIBRARY="$stage/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$stage/include")

build_png() {
  cmake_build png "$src/libpng1.6" "${zlib_args[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
}

build_freetype() {
  # PNG (with zlib) for the colour bitmaps of emoji fonts (CBDT); the rest is not needed.
  cmake_build freetype "$src/freetype" "${zlib_args[@]}" "${png_args[@]}" \
    -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
}

build_harfbuzz() {
  # HarfBuzz's single translation unit with the FreeType functions, compiled as its own build
  # does it (no exceptions, no RTTI); FreeType 2.12 has every optional function hb-ft looks for.
  local hb=$src/harfbuzz/src
  mkdir -p "$bld/harfbuzz" "$stage/include/harfbuzz" &&
    "$CXX" -std=c++17 -O2 -DNDEBUG -fno-exceptions -fno-rtti -fno-threadsafe-statics \
      -fvisibility-inlines-hidden -DHAVE_FREETYPE=1 -DHAVE_FT_GET_VAR_BLEND_COORDINATES=1 \
      -DHAVE_FT_SET_VAR_BLEND_COORDINATES=1 -DHAVE_FT_DONE_MM_VAR=1 -DHAVE_FT_GET_TRANSFORM=1 \
      -I"$stage/include/freetype2" -c "$hb/harfbuzz.cc" -o "$bld/harfbuzz/harfbuzz.o" &&
    rm -f "$stage/lib/libharfbuzz.a" &&
    "$AR" rcs "$stage/lib/libharfbuzz.a" "$bld/harfbuzz/harfbuzz.o" &&
    cp "$hb"/hb.h "$hb"/hb-{aat,aat-layout,blob,buffer,common,deprecated,draw,face,font,ft}.h \
       "$hb"/hb-{map,ot,set,shape,shape-plan,style,unicode,version}.h "$hb"/hb-ot-*.h \
       "$stage/include/harfbuzz/"
}

build_icu_data() {
  # ICU's prebuilt data archive (in the source tarball), cut down to the items in
  # icu/data-items.txt, as one C array named for the entry point the library looks for.
  local d=$bld/icudata in=$src/icu/source/data/in/icudt72l.dat
  rm -rf "$d" && mkdir -p "$d/items/brkitr" &&
    icupkg -x "$here/icu/data-items.txt" -d "$d/items" "$in" &&
    (cd "$d/items" && find . -type f | sed 's|^\./||' | sort) >"$d/items.txt" &&
    icupkg --ignore-deps --toc_prefix icudt72l -a "$d/items.txt" -s "$d/items" new "$d/icudt72.dat" &&
    genccode -d "$d" "$d/icudt72.dat" &&
    ls -l "$d/icudt72.dat" && cat "$d/items.txt"
}

build_icu() {
  cmake_build icu "$here/icu" -DICU_SOURCE_DIR="$src/icu/source" \
    -DICU_DATA_C="$bld/icudata/icudt72_dat.c"
}

build_jpeg() {
  # With its SIMD code (nasm); the static library and its headers only.
  local j=$bld/jpeg
  cmake -S "$src/libjpeg-turbo" -B "$j" "${cmake_common[@]}" -DENABLE_SHARED=OFF \
      -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
      -DCMAKE_ASM_NASM_COMPILER=nasm &&
    cmake --build "$j" -j "$jobs" --target jpeg-static &&
    cp "$j/libjpeg.a" "$stage/lib/" &&
    cp "$j/jconfig.h" "$src/libjpeg-turbo/jpeglib.h" "$src/libjpeg-turbo/jmorecfg.h" \
       "$src/libjpeg-turbo/jerror.h" "$stage/include/"
}

say "building into $final ($jobs jobs; logs in $log_dir)"
run fetch fetch_all
run unpack unpack_all
run zlib build_zlib
run libpng build_png
run freetype build_freetype
# HarfBuzz is one long compile on one core: it runs beside ICU and libjpeg-turbo.
run harfbuzz build_harfbuzz &
hb_pid=$!
run icu-data build_icu_data
run icu build_icu
run libjpeg-turbo build_jpeg
wait $hb_pid || fail "harfbuzz failed"

# The upstream builds' package files name the staging folder; nothing here uses them.
rm -rf "$stage/bin" "$stage/share" "$stage/lib/cmake" "$stage/lib/pkgconfig" "$stage/lib/libpng"
echo "$stamp" >"$stage/.trelm-stamp"
rm -rf "$final"
mv "$stage" "$final"
if [ -n "$cache" ]; then
  rm -rf "$prefix_link"
  ln -s "$final" "$prefix_link"
fi
say "done in $((SECONDS - started)) s"
