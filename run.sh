#!/usr/bin/env bash
# The main job: HidBench on the simulated bench. With a display the window opens;
# without one a short production-test and stamping run of the command line shows the
# same core at work. Pass --real to use the attached devices instead.
set -euo pipefail
cd "$(dirname "$0")"
./build.sh linux >&2

sim=(--simulate)
if [ "${1:-}" = --real ]; then sim=(); shift; fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/src/ui/qt/hidbench ]; then
  exec build/src/ui/qt/hidbench "${sim[@]}" "$@"
fi

cli=build/src/cli/hidbench-cli
data=$(mktemp -d)/data.ini
echo "No display: a demonstration with $cli (start the window with: build/src/ui/qt/hidbench --simulate)"
set -x
"$cli" "${sim[@]}" --data "$data" devices
"$cli" "${sim[@]}" --sim-busy 0 --data "$data" send --to converter --receive "01 03 00 C0"
"$cli" "${sim[@]}" --sim-busy 0 --data "$data" send --to reader --auto-len --receive "00 20 52"
"$cli" "${sim[@]}" --data "$data" monitor --ticks 3
"$cli" "${sim[@]}" --data "$data" stamp reader --ticks 2
"$cli" "${sim[@]}" --data "$data" stamp converter --ticks 2
"$cli" "${sim[@]}" --data "$data" preset general
