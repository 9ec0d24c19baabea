#!/usr/bin/env bash
# Installs every Debian package that building, testing and packaging need. Safe to run
# again: only what is missing is installed. Needs root (or sudo).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Linux build, tests, sanitizers, fuzzing, benchmarks
LINUX_PKGS=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libhidapi-dev
  qt6-base-dev
  umockdev libumockdev-dev
  libcli11-dev
  libsqlite3-dev python3
  # the report's chart drawn in its test (through librsvg's C interface from Python)
  librsvg2-2 libcairo2
  clang libclang-rt-14-dev
  fonts-wqy-microhei
  xvfb xauth imagemagick
  locales
  tshark
  # scripts/format.sh and scripts/lint.sh
  clang-format-14 clang-tidy-14 shellcheck
)
# Windows cross build and its tests under Wine
WIN_PKGS=(
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  fonts-wine
  # Wine's HID stack against a 32-bit umockdev testbed (tests/win32/wine_hid)
  libumockdev0:i386 libglib2.0-dev:i386 libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev
  # SQLite from Debian's source package (its build generates code with tclsh)
  tcl dpkg-dev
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

SUDO=
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi

# The Wine tests run under zh_CN.UTF-8: without the locale Wine cuts the command line to
# 7 bits. It is added to /etc/locale.gen too, so a later locale-gen keeps it.
ensure_zh_locale() {
  if [ "$(LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null)" = UTF-8 ]; then return 0; fi
  if [ -f /etc/locale.gen ] && ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  echo "Generating the locale zh_CN.UTF-8" >&2
  $SUDO localedef -i zh_CN -c -f UTF-8 -A /usr/share/locale/locale.alias zh_CN.UTF-8
}

# umockdev's preload library for 32-bit programs. Debian has it only in the umockdev
# package, whose i386 build would replace the amd64 one that the Linux tests need; its one
# file (it needs only libc) goes where dpkg does not look.
UMOCKDEV_PRELOAD32=/usr/local/lib/i386-linux-gnu/libumockdev-preload.so.0
install_umockdev_preload32() {
  if [ "${HIDBENCH_NO_WINDOWS:-0}" = 1 ] || [ -e "$UMOCKDEV_PRELOAD32" ]; then return 0; fi
  # The same version as libumockdev0:i386, which the testbed links: they talk to each other.
  local version tmp
  version=$(dpkg-query -W -f='${Version}' libumockdev0:i386)
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -qq -o APT::Sandbox::User=root "umockdev:i386=$version" && dpkg-deb -x umockdev_*_i386.deb x)
  $SUDO install -D -m 644 "$tmp/x/usr/lib/i386-linux-gnu/libumockdev-preload.so.0.0.0" "$UMOCKDEV_PRELOAD32"
  rm -rf "$tmp"
}

# Libraries the Windows build compiles from Debian's source packages.
fetch_sources() {
  if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ]; then
    bash "$here/debian-source.sh" sqlite3 libsqlite3-dev
  fi
}

finish() {
  ensure_zh_locale
  install_umockdev_preload32
  fetch_sources
}

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then finish; exit 0; fi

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

# One line here; apt's progress goes to the log, named when something fails.
log=$(mktemp "${TMPDIR:-/tmp}/hidbench-install-deps.XXXXXX.log")
echo "install-deps: installing ${#missing[@]} Debian packages (${missing[*]}); log: $log" >&2
if ! { $SUDO apt-get -o DPkg::Lock::Timeout=600 update && $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"; } >"$log" 2>&1 </dev/null; then
  echo "install-deps: the install failed; apt's output is in $log. Its end:" >&2
  tail -n 20 "$log" >&2
  exit 1
fi
rm -f "$log"
finish
