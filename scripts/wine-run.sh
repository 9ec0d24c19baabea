#!/usr/bin/env bash
# Runs a Windows program under 32-bit Wine, headless, and passes its exit code on.
#   wine-run.sh [--prefix DIR] program.exe [arguments...]
# HIDBENCH_WINE_LANG=zh_CN.UTF-8 gives the program the ANSI code page 936 (Wine takes it
# from the locale's name) and its Chinese command line. The locale must be installed
# (scripts/install-deps.sh makes it): without it Wine reads the Linux arguments as ASCII
# and cuts every byte to 7 bits before the program sees them.
# The prefix (default: WINEPREFIX, else one per user under /tmp) is made on first use; a
# lock keeps tests that start at once from making it together.
set -euo pipefail

prefix=${WINEPREFIX:-${TMPDIR:-/tmp}/hidbench-wine-$(id -u)}
if [ "${1:-}" = --prefix ]; then
  prefix=$2
  shift 2
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--prefix DIR] program.exe [arguments...]" >&2
  exit 2
fi

# Wine takes only an absolute prefix.
WINEPREFIX=$(realpath -m "$prefix")
export WINEPREFIX
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
# Console programs need no display; a window program gets the one it is given
# (xvfb-run around this script).
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.hidbench-ready" ]; then
    wineboot --init >/dev/null 2>&1
    # wineboot returns before the registry files are written; the server writes them
    # when it ends.
    wineserver -w
    touch "$WINEPREFIX/.hidbench-ready"
  fi
) 9>"$WINEPREFIX.lock"

if [ -n "${HIDBENCH_WINE_LANG:-}" ]; then
  if [ "$(LC_ALL="$HIDBENCH_WINE_LANG" locale charmap 2>/dev/null)" != UTF-8 ]; then
    echo "$0: locale $HIDBENCH_WINE_LANG is not installed (scripts/install-deps.sh makes it)" >&2
    exit 125
  fi
  # Through env, so that this shell does not try to switch to a locale it may not have.
  exec env LANG="$HIDBENCH_WINE_LANG" LC_ALL="$HIDBENCH_WINE_LANG" wine "$@"
fi
exec wine "$@"
