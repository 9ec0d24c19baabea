#!/usr/bin/env bash
# The Debian package as a bench PC gets it: lintian accepts it, and unpacked into a
# temporary folder its programs run from there.
#   test_deb.sh hidbench_VERSION_ARCH.deb [hidbench-dbgsym_VERSION_ARCH.deb]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
deb=$(realpath "$1")
dbgsym=${2:+$(realpath "$2")}
version=$(sed -n 's/^project(HidBench VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/hidbench-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== lintian"
# Errors fail; warnings and notes are shown.
lintian --fail-on error "$deb" || fail "lintian reports errors"

echo "== contents"
pkg=$work/pkg
dpkg-deb -x "$deb" "$pkg"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), project $version"
for f in usr/bin/hidbench usr/bin/hidbench-cli usr/lib/udev/rules.d/60-hidbench.rules \
         usr/share/applications/hidbench.desktop usr/share/icons/hicolor/32x32/apps/hidbench.png \
         usr/share/icons/hicolor/16x16/apps/hidbench.png usr/share/icons/hicolor/64x64/apps/hidbench.png \
         usr/share/man/man1/hidbench.1.gz \
         usr/share/man/man1/hidbench-cli.1.gz usr/share/bash-completion/completions/hidbench-cli \
         usr/share/doc/hidbench/copyright; do
  [ -e "$pkg/$f" ] || fail "missing /$f"
done
for pid in 00f0 00f1; do
  grep -q "ATTRS{idVendor}==\"4113\", ATTRS{idProduct}==\"$pid\", TAG+=\"uaccess\"" \
    "$pkg/usr/lib/udev/rules.d/60-hidbench.rules" || fail "udev rule lacks uaccess for 4113:$pid"
done
grep -qx "Exec=hidbench" "$pkg/usr/share/applications/hidbench.desktop" || fail "desktop entry does not start hidbench"

# Stripped, with the debug information in the dbgsym package under the build id.
debug_files=${dbgsym:+$(dpkg-deb -c "$dbgsym")}
for exe in hidbench hidbench-cli; do
  if readelf -S "$pkg/usr/bin/$exe" | grep -q '\.debug_info'; then fail "$exe is not stripped"; fi
  id=$(readelf -n "$pkg/usr/bin/$exe" | sed -n 's/.*Build ID: *//p')
  if [ -n "$dbgsym" ] && ! grep -q "usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$debug_files"; then
    fail "no debug information for $exe (build id $id) in $(basename "$dbgsym")"
  fi
done

# The dissector sits where this Wireshark looks for global Lua plugins, and loads.
if [ -f "$root/packaging/wireshark/hidbench.lua" ]; then
  lua=usr/lib/$multiarch/wireshark/plugins/hidbench.lua
  [ -f "$pkg/$lua" ] || fail "missing /$lua"
  if command -v tshark >/dev/null && [ -f "$pkg/$lua" ]; then
    global=$(HOME=$work tshark -G folders 2>/dev/null | sed -n 's/^Global Lua Plugins:[[:space:]]*//p')
    [ "$global" = "/$(dirname "$lua")" ] || fail "tshark looks for Lua plugins in $global, the package puts it in /$(dirname "$lua")"
    mkdir -p "$work/.local/lib/wireshark/plugins"
    cp "$pkg/$lua" "$work/.local/lib/wireshark/plugins/"
    HOME=$work tshark -G plugins 2>&1 | grep -q "hidbench.lua.*lua script" || fail "tshark does not load hidbench.lua"
  fi
fi

echo "== the unpacked programs"
home=$work/home
mkdir -p "$home"
run() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/config" "$@"; }
out=$(run "$pkg/usr/bin/hidbench-cli" --version) || fail "hidbench-cli --version failed"
[ "$out" = "hidbench-cli $version" ] || fail "hidbench-cli --version says '$out'"
out=$(run "$pkg/usr/bin/hidbench" --version) || fail "hidbench --version failed"
[ "$out" = "hidbench $version" ] || fail "hidbench --version says '$out'"
out=$(run "$pkg/usr/bin/hidbench-cli" --simulate monitor --ticks 1 2>"$work/err") || fail "monitor tick failed: $(cat "$work/err")"
[ "$out" = "读卡器测试成功第 1 个" ] || fail "monitor tick printed '$out'"
grep -q "状态：已连接" "$work/err" || fail "monitor tick status: $(cat "$work/err")"

# data.ini: in the user's configuration folder, unless one is beside the program.
run "$pkg/usr/bin/hidbench-cli" add 7 bench "01 03 00 C0" || fail "add failed"
grep -q "name=bench" "$home/config/hidbench/data.ini" 2>/dev/null || fail "data.ini not in \$XDG_CONFIG_HOME/hidbench"
[ ! -e "$pkg/usr/bin/data.ini" ] || fail "data.ini written beside the program"
: >"$pkg/usr/bin/data.ini"
run "$pkg/usr/bin/hidbench-cli" add 8 beside "00" || fail "add beside failed"
grep -q "name=beside" "$pkg/usr/bin/data.ini" || fail "a data.ini beside the program does not win"
rm "$pkg/usr/bin/data.ini"

echo "== bash completion"
bash "$here/test_completion.sh" "$pkg/usr/bin/hidbench-cli" "$pkg/usr/share/bash-completion/completions/hidbench-cli" ||
  fail "bash completion"

if [ $failures -gt 0 ]; then
  echo "$failures package checks failed" >&2
  exit 1
fi
echo "Debian package: all checks passed"
