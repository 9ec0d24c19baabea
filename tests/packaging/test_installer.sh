#!/usr/bin/env bash
# The Windows installer and the zip under Wine, in a fresh prefix: a silent install into a
# folder with Chinese characters and spaces, the programs run from there, a silent
# uninstall that leaves nothing but the user's data.ini; then the zip, whose data.ini
# beside the programs wins over the one in AppData.
#   test_installer.sh HidBench-VERSION-setup.exe HidBench-VERSION-win32.zip
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
setup=$(realpath "$1")
zipfile=$(realpath "$2")
version=$(sed -n 's/^project(HidBench VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
dissector=$root/packaging/wireshark/hidbench.lua
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

work=$(mktemp -d "${TMPDIR:-/tmp}/hidbench-setup.XXXXXX")
prefix=$work/prefix
trap 'WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
# A UTF-8 locale, so Wine reads the Chinese in the arguments; no menu entries in $HOME.
export HIDBENCH_WINE_LANG=C.UTF-8 WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
wr() { "$root/scripts/wine-run.sh" --prefix "$prefix" "$@"; }
# Standard output without Windows line ends.
wr_out() { wr "$@" | tr -d '\r'; }

wr cmd /c exit 0 >/dev/null 2>&1   # makes the prefix
c=$prefix/drive_c
instdir_win='C:\Program Files\HidBench 测试 工具'
instdir="$c/Program Files/HidBench 测试 工具"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/HidBench"
uninst_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\HidBench'
# Wireshark as its installer registers itself, for the dissector to find.
mkdir -p "$c/Program Files/Wireshark"
wr reg add 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\Wireshark.exe' /v Path \
  /d 'C:\Program Files\Wireshark' /f >/dev/null 2>&1
WINEPREFIX=$prefix wineserver -w
snapshot() { (cd "$c" && find . -path './users/*/Temp' -prune -o -path './windows' -prune -o -print | sort); }
snapshot >"$work/before"

echo "== silent install into '$instdir_win'"
# /D= must stand bare at the end of the command line, spaces and all; Wine would quote it
# as an argument, so cmd passes the line on as it is.
cp "$setup" "$work/setup.exe"
wr cmd /c "Z:${work//\//\\}\\setup.exe /S /D=$instdir_win" || fail "the installer exited with $?"
WINEPREFIX=$prefix wineserver -w
for f in hidbench.exe hidbench-cli.exe README.md uninstall.exe; do
  [ -f "$instdir/$f" ] || fail "not installed: $f"
done
[ -f "$menu/HidBench.lnk" ] || fail "no Start menu entry HidBench"
if [ -f "$menu/HidBench 模拟设备.lnk" ]; then
  strings -el "$menu/HidBench 模拟设备.lnk" | grep -qx -- --simulate || fail "the simulated bench entry lacks --simulate"
else
  fail "no Start menu entry for the simulated bench"
fi
wr reg query "$uninst_key" /v DisplayVersion 2>/dev/null | grep -q "$version" || fail "no uninstall entry for $version"
plugin="$c/Program Files/Wireshark/plugins/hidbench.lua"
if [ -f "$dissector" ]; then
  cmp -s "$dissector" "$plugin" || fail "the dissector is not in Wireshark's plugins folder"
else
  [ ! -e "$plugin" ] || fail "a dissector was installed that the source does not have"
  echo "(no packaging/wireshark/hidbench.lua in this tree: the installer carries no dissector)"
fi

# Stripped, each with a debug link to its debug information in dist/debug/.
for exe in hidbench.exe hidbench-cli.exe; do
  sections=$(i686-w64-mingw32-objdump -h "$instdir/$exe")
  if grep -q '\.debug_info' <<<"$sections"; then fail "$exe is not stripped"; fi
  grep -q '\.gnu_debuglink' <<<"$sections" || fail "$exe has no debug link"
  debug=$(dirname "$setup")/debug/$exe.debug
  grep -q '\.debug_info' <<<"$(i686-w64-mingw32-objdump -h "$debug" 2>/dev/null)" || fail "no debug information in $debug"
done

echo "== the installed programs, run from their folder"
cd "$instdir"
out=$(wr_out "$instdir_win\\hidbench-cli.exe" --version) || fail "hidbench-cli.exe --version failed"
[ "$out" = "hidbench-cli $version" ] || fail "hidbench-cli.exe --version says '$out'"
out=$(wr_out "$instdir_win\\hidbench.exe" --version) || fail "hidbench.exe --version failed"
[ "$out" = "hidbench $version" ] || fail "hidbench.exe --version says '$out'"
out=$(wr_out "$instdir_win\\hidbench-cli.exe" --simulate monitor --ticks 1 2>"$work/err") ||
  fail "monitor tick failed: $(cat "$work/err")"
[ "$out" = "读卡器测试成功第 1 个" ] || fail "monitor tick printed '$out'"
wr "$instdir_win\\hidbench-cli.exe" add 3 installed "01 03 00 C0" >/dev/null 2>"$work/err" ||
  fail "add failed: $(cat "$work/err")"
cd "$work"
appdata=$(find "$c/users" -path '*/AppData/Roaming/HidBench/data.ini' | head -n 1)
if [ -z "$appdata" ] || ! grep -q "name=installed" "$appdata"; then fail "data.ini is not in %APPDATA%\\HidBench"; fi
[ ! -e "$instdir/data.ini" ] || fail "data.ini written beside the installed program"

echo "== silent uninstall"
wr "$instdir_win\\uninstall.exe" /S || fail "the uninstaller exited with $?"
# It runs on from a copy of itself in the temporary folder.
WINEPREFIX=$prefix wineserver -w
snapshot | grep -v '/AppData/Roaming/HidBench' >"$work/after"
if ! diff -u "$work/before" "$work/after" >"$work/left"; then
  fail "the uninstall left these behind:"
  grep '^[+-][^+-]' "$work/left" >&2 || true
fi
if [ -z "$appdata" ] || ! grep -q "name=installed" "$appdata"; then fail "the uninstall took the user's data.ini"; fi
for reg in system.reg user.reg; do
  if grep -qi 'hidbench' "$prefix/$reg"; then fail "$reg still names HidBench: $(grep -i hidbench "$prefix/$reg" | head -n 3)"; fi
done

echo "== the zip"
portable="$c/便携 HidBench"
mkdir -p "$portable"
unzip -q "$zipfile" -d "$portable"
dir=$(find "$portable" -name hidbench-cli.exe -printf '%h\n' | head -n 1)
[ -f "$dir/data.ini" ] || fail "the zip has no data.ini beside the programs"
[ ! -f "$dissector" ] || [ -f "$dir/wireshark/hidbench.lua" ] || fail "the zip has no dissector"
cp "$appdata" "$work/appdata-before"
cd "$dir"
wr hidbench-cli.exe add 4 portable "00 20 52" >/dev/null 2>"$work/err" || fail "add from the zip failed: $(cat "$work/err")"
out=$(wr_out hidbench-cli.exe --simulate monitor --ticks 1 2>/dev/null) || true
[ "$out" = "读卡器测试成功第 1 个" ] || fail "monitor tick from the zip printed '$out'"
cd "$work"
grep -q "name=portable" "$dir/data.ini" || fail "the zip's data.ini beside the programs does not win"
cmp -s "$appdata" "$work/appdata-before" || fail "the zip's programs changed the data.ini in AppData"

if [ $failures -gt 0 ]; then
  echo "$failures installer checks failed" >&2
  exit 1
fi
echo "Windows installer and zip: all checks passed"
