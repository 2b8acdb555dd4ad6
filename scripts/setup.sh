#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: packages that are present are left alone.
set -euo pipefail

need_native=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
             libbenchmark-dev nlohmann-json3-dev libcli11-dev libpng-dev zlib1g-dev python3
             python3-olefile clang-format libharfbuzz-dev libfreetype-dev libfontconfig-dev
             libicu-dev libjpeg62-turbo-dev libjpeg-turbo-progs fonts-dejavu-core fonts-noto-core
             fonts-noto-cjk
             fonts-noto-color-emoji
             pkg-config python3-dev pybind11-dev python3-pytest python3-numpy
             libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
             gstreamer1.0-plugins-good gstreamer1.0-tools libcairo2-dev libpango1.0-dev)
# The Windows build: the cross compilers, Wine, and what builds the third-party libraries from
# Debian's source packages (scripts/third-party/build.sh).
need_win32=(g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 wine64 libwine-dev
            dpkg-dev icu-devtools nasm)

want=("${need_native[@]}")
win32=0
if [ "${1:-}" != "--native-only" ]; then want+=("${need_win32[@]}"); win32=1; fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The third-party sources come through apt's deb-src entry, made from the system's own entry.
need_sources=0
if [ $win32 -eq 1 ] && ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Package:'; then
  need_sources=1
fi
[ ${#missing[@]} -eq 0 ] && [ $need_sources -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]})$([ $need_sources -eq 1 ] && echo ' and the deb-src entry');" \
       "run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=900)
if [ $need_sources -eq 1 ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      > /etc/apt/sources.list.d/debian-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/debian-src.list
  fi
fi
if printf '%s\n' "${missing[@]}" | grep -q ':i386'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
# Other installs may be running at the same time: wait for the package lock instead of failing.
"${apt[@]}" update -qq
if [ ${#missing[@]} -gt 0 ]; then
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
