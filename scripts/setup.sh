#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian 12 machine.
# Safe to run again: packages that are present are left alone.
set -euo pipefail

need_native=(cmake ninja-build g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev
             libbenchmark-dev nlohmann-json3-dev libcli11-dev libpng-dev python3 python3-olefile
             clang-format libharfbuzz-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
             pkg-config python3-dev pybind11-dev python3-pytest python3-numpy
             libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
             gstreamer1.0-plugins-good gstreamer1.0-tools libcairo2-dev libpango1.0-dev)
need_win32=(g++-mingw-w64-i686 mingw-w64-tools wine wine32:i386 wine64 libwine-dev)

want=("${need_native[@]}")
if [ "${1:-}" != "--native-only" ]; then want+=("${need_win32[@]}"); fi

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if printf '%s\n' "${missing[@]}" | grep -q ':i386'; then
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
fi
# Other installs may be running at the same time: wait for the package lock instead of failing.
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
