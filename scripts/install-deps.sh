#!/usr/bin/env bash
# Installs every Debian package that building and testing need. Safe to run again:
# only what is missing is installed. Needs root (or sudo).
set -euo pipefail

# Linux build, tests, sanitizers, fuzzing, benchmarks
LINUX_PKGS=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev
  qt6-base-dev
  umockdev libumockdev-dev
  libcli11-dev
  clang libclang-rt-14-dev
  fonts-wqy-microhei
  xvfb xauth imagemagick
  locales
)
# Windows cross build and its tests under Wine
WIN_PKGS=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  fonts-wine
)
# The packages: the .deb (debhelper, lintian) and, with the Windows build, the installer
# and the zip
PACKAGE_PKGS=(
  debhelper dpkg-dev fakeroot lintian
)
PACKAGE_WIN_PKGS=(
  nsis zip unzip
)

want=("${LINUX_PKGS[@]}" "${PACKAGE_PKGS[@]}")
if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
  want+=("${WIN_PKGS[@]}" "${PACKAGE_WIN_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive

for p in "${missing[@]}"; do
  case "$p" in *:i386)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi ;;
  esac
done

# One line here; apt's progress goes to the log, named when something fails.
log=$(mktemp "${TMPDIR:-/tmp}/hidbench-install-deps.XXXXXX.log")
echo "install-deps: installing ${#missing[@]} Debian packages (${missing[*]}); log: $log" >&2
if ! { $SUDO apt-get -o DPkg::Lock::Timeout=600 update && $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
  echo "install-deps: the install failed; apt's output is in $log. Its end:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
rm -f "$log"
