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
  tshark
)
# Windows cross build and its tests under Wine
WIN_PKGS=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  fonts-wine
)

want=("${LINUX_PKGS[@]}")
if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
  want+=("${WIN_PKGS[@]}")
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

# wireshark-common (with tshark) asks whether ordinary users may capture: no, the tests
# only read trace files.
if printf '%s\n' "${missing[@]}" | grep -qx tshark; then
  echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections
fi

echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
