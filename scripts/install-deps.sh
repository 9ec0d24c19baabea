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
  # Wine's HID stack against a 32-bit umockdev testbed (tests/win32/wine_hid)
  libumockdev0:i386 libglib2.0-dev:i386 libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev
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
# umockdev's preload library for 32-bit programs. Debian has it only in the umockdev
# package, whose i386 build would replace the amd64 one that the Linux tests need; its one
# file (it needs only libc) goes where dpkg does not look.
UMOCKDEV_PRELOAD32=/usr/local/lib/i386-linux-gnu/libumockdev-preload.so.0
install_umockdev_preload32() {
  [ "${HIDBENCH_NO_WINDOWS:-0}" = 1 ] || [ -e "$UMOCKDEV_PRELOAD32" ] && return 0
  # The same version as libumockdev0:i386, which the testbed links: they talk to each other.
  local version tmp
  version=$(dpkg-query -W -f='${Version}' libumockdev0:i386)
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root "umockdev:i386=$version" && dpkg-deb -x umockdev_*_i386.deb x)
  $SUDO install -D -m 644 "$tmp/x/usr/lib/i386-linux-gnu/libumockdev-preload.so.0.0.0" "$UMOCKDEV_PRELOAD32"
  rm -rf "$tmp"
}

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
if [ ${#missing[@]} -eq 0 ]; then
  install_umockdev_preload32
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive

for p in "${missing[@]}"; do
  case "$p" in *:i386)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi ;;
  esac
done

echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
install_umockdev_preload32
