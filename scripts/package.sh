#!/usr/bin/env bash
# Makes what a bench PC installs, into dist/:
#   hidbench_VERSION_ARCH.deb          the Debian package (dpkg-buildpackage, debhelper, CMake)
#   HidBench-VERSION-setup.exe         the Windows installer (NSIS) of the 32-bit programs
#   HidBench-VERSION-win32.zip         the same programs as a plain zip
#   debug/                             the debug information of all of them (not shipped)
# scripts/package.sh [deb|windows]...   (default: both). The shipped programs are release
# builds (-O2), stripped; their debug information is split off into dist/debug/.
# Work folders: build-deb/, build-win32-release/ (WIN_BUILD_DIR overrides it).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${HIDBENCH_JOBS:-$(nproc)}
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb windows)
[ "${HIDBENCH_NO_WINDOWS:-0}" = 1 ] && kinds=("${kinds[@]/windows/}")

version=$(sed -n 's/^project(HidBench VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "package: no version in CMakeLists.txt's project()" >&2; exit 1; }
dissector=packaging/wireshark/hidbench.lua
mkdir -p dist/debug

# Runs a step with its output in LOG; on failure names the log and shows its end.
quiet() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    echo "package: '$*' failed; its output is in $log. Its end:" >&2
    tail -n 30 "$log" >&2
    return 1
  fi
}

package_deb() {
  local changelog
  changelog=$(dpkg-parsechangelog -S Version)
  if [ "$changelog" != "$version" ]; then
    echo "package: debian/changelog is at $changelog but CMakeLists.txt at $version; add an entry: dch -v $version" >&2
    return 1
  fi
  # dpkg-buildpackage writes beside the source tree: a copy of the tree as it stands
  # (tracked and new files, without what .gitignore leaves out) in a folder of our own.
  local work=$root/build-deb src=$root/build-deb/hidbench-$version
  rm -rf "$work"
  mkdir -p "$src"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -co --exclude-standard | tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$src" -xf -
  else
    tar --exclude='./build*' --exclude=./dist -cf - . | tar -C "$src" -xf -
  fi
  echo "package: building the Debian package (log: build-deb/build.log)"
  # The tests ran already in the project's own builds; the package builds only what it
  # ships.
  (cd "$src" && quiet "$work/build.log" env DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
    dpkg-buildpackage -us -uc -b -Pnocheck)
  rm -f dist/hidbench_*.deb dist/debug/hidbench-dbgsym_*
  cp "$work"/hidbench_"$version"_*.deb dist/
  cp "$work"/hidbench-dbgsym_"$version"_*.*deb dist/debug/ 2>/dev/null || true
}

# objcopy: the debug information into debug/NAME.debug, the program stripped, with a
# link to it for the debugger.
split_debug() {
  local objcopy=i686-w64-mingw32-objcopy exe=$1 out=$2 name
  name=$(basename "$exe")
  $objcopy --only-keep-debug "$exe" "$root/dist/debug/$name.debug"
  (cd "$root/dist/debug" && $objcopy --strip-all --add-gnu-debuglink="$name.debug" "$exe" "$out/$name")
}

package_windows() {
  local dir=${WIN_BUILD_DIR:-build-win32-release}
  local args=(-G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
              -DHIDBENCH_TESTS=OFF -DHIDBENCH_BENCH=OFF)
  [ "${CI:-}" = true ] && args+=(-DHIDBENCH_WERROR=ON)
  echo "package: building the Windows programs (log: $dir/package.log)"
  mkdir -p "$dir"
  quiet "$dir/package.log" cmake -S . -B "$dir" "${args[@]}"
  quiet "$dir/package.log" cmake --build "$dir" -j "$jobs" --target hidbench hidbench-cli

  local stage=$root/$dir/stage
  rm -rf "$stage"
  mkdir -p "$stage"
  split_debug "$root/$dir/hidbench.exe" "$stage"
  split_debug "$root/$dir/src/cli/hidbench-cli.exe" "$stage"
  cp README.md "$stage/"
  cp res/hidbench.ico "$stage/"

  local nsis=(-V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage"
              -DOUTFILE="$root/dist/HidBench-$version-setup.exe")
  [ -f "$dissector" ] && nsis+=(-DDISSECTOR="$root/$dissector")
  rm -f dist/HidBench-*-setup.exe dist/HidBench-*-win32.zip
  quiet "$dir/package.log" makensis "${nsis[@]}" packaging/windows/hidbench.nsi

  # The zip: the programs with an empty data.ini beside them, so the list stays in the
  # folder (a data.ini there wins over %APPDATA%).
  local zipdir=$root/$dir/zip/HidBench-$version-win32
  rm -rf "$root/$dir/zip"
  mkdir -p "$zipdir"
  cp "$stage/hidbench.exe" "$stage/hidbench-cli.exe" "$stage/README.md" "$zipdir/"
  : >"$zipdir/data.ini"
  if [ -f "$dissector" ]; then
    mkdir -p "$zipdir/wireshark"
    cp "$dissector" "$zipdir/wireshark/"
  fi
  (cd "$root/$dir/zip" && quiet "$root/$dir/package.log" zip -r -X "$root/dist/HidBench-$version-win32.zip" \
    "HidBench-$version-win32")
}

for kind in "${kinds[@]}"; do
  case "$kind" in
    deb) package_deb ;;
    windows) package_windows ;;
    "") ;;
    *) echo "usage: $0 [deb|windows]..." >&2; exit 2 ;;
  esac
done
ls -l dist
