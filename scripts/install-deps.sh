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

want=("${LINUX_PKGS[@]}")
if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
  want+=("${WIN_PKGS[@]}")
fi

# The Wine tests run under zh_CN.UTF-8: without the locale Wine cuts the command line to
# 7 bits. It is added to /etc/locale.gen too, so a later locale-gen keeps it.
ensure_zh_locale() {
  if [ "$(LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then return 0; fi
  local sudo=
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  if [ -f /etc/locale.gen ] && ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'zh_CN.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  echo "Generating the locale zh_CN.UTF-8" >&2
  $sudo localedef -i zh_CN -c -f UTF-8 -A /usr/share/locale/locale.alias zh_CN.UTF-8
}

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && { ensure_zh_locale; exit 0; }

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

echo "Installing: ${missing[*]}" >&2
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
ensure_zh_locale
