#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine with a prefix private to one build tree.
#   wine-exec.sh PREFIX PROGRAM [ARGS...]
# The prefix is created on first use (once, under a lock, so parallel tests share it); every
# Wine call runs under a timeout so that a hung process fails the run instead of stalling it.
set -euo pipefail
prefix=$1; shift
export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win32
# The thread ANSI code page follows the locale: pin it to 1252.
export LC_ALL=C.UTF-8
export DISPLAY=
timeout_s=${TRELM_WINE_TIMEOUT:-300}

mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/.trelm-ready" ]; then
    rm -rf "$prefix"
    timeout 180 wineboot -i >/dev/null 2>&1 || { echo "wine-exec: prefix set-up failed" >&2; exit 1; }
    timeout 60 wineserver -w || true
    touch "$prefix/.trelm-ready"
  fi
) 9>"$prefix.lock"

status=0
timeout --kill-after=10 "$timeout_s" wine "$@" || status=$?
if [ $status -eq 124 ] || [ $status -eq 137 ]; then
  echo "wine-exec: '$*' timed out after ${timeout_s}s" >&2
fi
exit $status
