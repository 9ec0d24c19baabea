#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the Linux tests, the same tests
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the Windows build's tests
# under Wine, and the packages (.deb, installer, zip). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
jobs=${HIDBENCH_JOBS:-$(nproc)}

echo "== Linux build and tests"
./build.sh linux
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== Sanitizer build and tests"
./build.sh asan
# umockdev-wrapper preloads its own library ahead of the ASan runtime.
ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# ---- fuzz smoke runs: every fuzz target for a fixed number of inputs on its seeds ----
if [ "${HIDBENCH_NO_FUZZ:-0}" != 1 ]; then
  echo "== Fuzz targets (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer), smoke runs"
  scripts/fuzz.sh --runs 2000
fi
# ---- end of fuzz smoke runs ----

if [ -f cmake/mingw-i686.cmake ] && [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
  echo "== Windows build and tests under Wine"
  ./build.sh windows
  ctest --test-dir build-win32 --output-on-failure -j "$jobs"
fi
# ---- packages: each tried with the outside tool it is for ----
if [ "${HIDBENCH_NO_PACKAGES:-0}" != 1 ]; then
  echo "== Packages: the .deb (lintian, unpacked), the Windows installer and the zip (Wine)"
  ./build.sh package
  version=$(sed -n 's/^project(HidBench VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  arch=$(dpkg --print-architecture)
  tests/packaging/test_deb.sh "dist/hidbench_${version}_$arch.deb" "dist/debug/hidbench-dbgsym_${version}_$arch.deb"
  if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
    tests/packaging/test_installer.sh "dist/HidBench-$version-setup.exe" "dist/HidBench-$version-win32.zip"
  fi
fi
# ---- end of packages ----
echo "All test runs passed."
