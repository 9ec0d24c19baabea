#!/usr/bin/env bash
# A test program that opens windows, under Wine on a virtual X display:
#   wine_window_test.sh program.exe BUILD_DIR [arguments...]
# It runs in the prefix of the window smoke tests (fonts and virtual desktop set up by
# scripts/wine-gui.sh), so ctest runs it under their lock. Passes the exit code on.
set -euo pipefail

exe=$(realpath "$1")
build=$(realpath "$2")
shift 2
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
command -v xvfb-run >/dev/null || { echo "$0: xvfb-run is missing (scripts/install-deps.sh)" >&2; exit 1; }

export HIDBENCH_WINE_DESKTOP=${HIDBENCH_WINE_DESKTOP:-1440x900}
export WINEPREFIX=$build/wine-prefix-gui
"$scripts/wine-gui.sh" --prefix "$WINEPREFIX" --setup-only
# The inner script expands its own variables, inside the display.
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 ${HIDBENCH_WINE_DESKTOP}x24" bash -c '
  # A server left from a run without this display would keep the windows from opening.
  wineserver -w
  set +e
  "$@" </dev/null
  rc=$?
  wineserver -w
  exit $rc' bash "$scripts/wine-run.sh" --prefix "$WINEPREFIX" "$exe" "$@"
