#!/usr/bin/env bash
# Fetches and unpacks Debian source packages for the libraries the Windows build compiles
# itself (Debian ships them for Linux only), with apt-get source through a deb-src entry
# of this project's own: the system's sources are left as they are.
#   scripts/debian-source.sh PACKAGE [BINARY]   (into .deps/debian-src/PACKAGE/)
# BINARY: the binary package whose installed version to fetch, so that both builds use
# the same library (default: the newest source in the archive).
# Safe to run again: a package already unpacked at that version is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

pkg=${1:?usage: $0 PACKAGE [BINARY]}
binary=${2:-}
deps=$PWD/.deps
apt_dir=$deps/apt
out=$deps/debian-src/$pkg

version=
if [ -n "$binary" ]; then
  version=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
fi
stamp=$out/.fetched
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "${version:-any}" ] && ls "$out"/"$pkg"-*/ >/dev/null 2>&1; then
  exit 0
fi

# The deb-src entries: the same archives and suites as the system's deb entries.
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
src_file=$apt_dir/sources.list.d/hidbench-deb-src.sources
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed -e 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_file"
else
  # An older system with a one-line sources.list.
  grep -E '^deb ' /etc/apt/sources.list | sed -e 's/^deb /deb-src /' >"$apt_dir/sources.list.d/hidbench-deb-src.list"
fi
opts=(-o Dir::Etc::sourcelist=/dev/null -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
      -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache" -o APT::Sandbox::User=root)
echo "Fetching Debian's $pkg source package${version:+ $version}" >&2
apt-get "${opts[@]}" -qq update >&2

# apt checks the files against the archive's signed index; dpkg-source unpacks them and
# applies Debian's patches.
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && apt-get "${opts[@]}" -qq source "$pkg${version:+=$version}" >&2)
echo "${version:-any}" >"$stamp"
