#!/usr/bin/env bash
# Builds HidBench. ./build.sh [linux|asan|windows|package]
#   linux   (default) the Linux programs and tests into build/
#   asan    the same with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
#   windows the Windows programs and tests (MinGW-w64, i686) into build-win32/
#   package the .deb, the Windows installer and the zip into dist/ (scripts/package.sh)
# BUILD_DIR overrides the folder; extra CMake arguments go in HIDBENCH_CMAKE_ARGS;
# HIDBENCH_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")"

kind=${1:-linux}
bash scripts/install-deps.sh
if [ "$kind" = package ]; then exec scripts/package.sh; fi

args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${CI:-}" = true ]; then args+=(-DHIDBENCH_WERROR=ON); fi
case "$kind" in
  linux)   dir=${BUILD_DIR:-build} ;;
  asan)    dir=${BUILD_DIR:-build-asan}; args+=(-DHIDBENCH_SANITIZE=ON -DHIDBENCH_BENCH=OFF) ;;
  windows) dir=${BUILD_DIR:-build-win32}; args+=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DHIDBENCH_BENCH=OFF) ;;
  *) echo "usage: $0 [linux|asan|windows|package]" >&2; exit 2 ;;
esac
# shellcheck disable=SC2206
extra=(${HIDBENCH_CMAKE_ARGS:-})
cmake -S . -B "$dir" "${args[@]}" "${extra[@]}" >/dev/null
cmake --build "$dir" -j "${HIDBENCH_JOBS:-$(nproc)}"
