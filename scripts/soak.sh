#!/usr/bin/env bash
# The long soak: a million steps of the soak test (each one monitor tick and one GID tick)
# on the simulated bench, in its own build folder.
#   scripts/soak.sh [STEPS [SEED]]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HIDBENCH_SOAK_DIR:-build-soak}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHIDBENCH_GUI=OFF -DHIDBENCH_BENCH=OFF >/dev/null
fi
cmake --build "$dir" --target test_soak >/dev/null
HIDBENCH_SOAK_STEPS=${1:-1000000} HIDBENCH_SOAK_SEED=${2:-20240501} "$dir/tests/test_soak"
