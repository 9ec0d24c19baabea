#!/usr/bin/env bash
# Runs a Windows window program under 32-bit Wine with what its windows need to show the
# Chinese texts on any locale, and passes its exit code on.
#   wine-gui.sh [--prefix DIR] [--setup-only] program.exe [arguments...]
# The prefix (default: WINEPREFIX, else one per user under /tmp) is made by wine-run.sh;
# once, this script adds to it:
# - a replacement for the dialog font SimSun ("宋体"), which Wine does not have, by a CJK
#   font of the system (fonts-wqy-microhei), and the same font linked behind Tahoma, so
#   title bars and menus show Chinese too;
# - Wine's own Tahoma and Marlett (package fonts-wine) in the prefix's font folder:
#   Debian's Wine does not load them from where it installs them, and the title bar
#   buttons are Marlett glyphs;
# - a virtual desktop (HIDBENCH_WINE_DESKTOP, 1024x768 unless set), since Xvfb has no
#   window manager to draw title bars.
# Give it a display (xvfb-run -a around it). A wineserver left from a run without a
# display makes windows fail: run `wineserver -w` with the same WINEPREFIX before.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
prefix=${WINEPREFIX:-${TMPDIR:-/tmp}/hidbench-wine-gui-$(id -u)}
setup_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --setup-only) setup_only=1; shift ;;
    *) break ;;
  esac
done
if [ $setup_only = 0 ] && [ $# -lt 1 ]; then
  echo "usage: $0 [--prefix DIR] [--setup-only] program.exe [arguments...]" >&2
  exit 2
fi
prefix=$(realpath -m "$prefix")
font_face="WenQuanYi Micro Hei"
font_file=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
desktop=${HIDBENCH_WINE_DESKTOP:-1024x768}

setup() {
  # Makes the prefix if needed (a console program: no display involved).
  "$here/wine-run.sh" --prefix "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1
  local fonts="$prefix/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  # Not tahomabd.ttf: with a bold face of its own, Tahoma's bold (the title bars) no
  # longer reaches the linked CJK font, and Chinese captions show as boxes.
  rm -f "$fonts/tahomabd.ttf"
  for f in tahoma.ttf marlett.ttf; do
    if [ -f "/usr/share/wine/fonts/$f" ]; then cp -f "/usr/share/wine/fonts/$f" "$fonts/"; fi
  done
  if [ -f "$font_file" ]; then cp -f "$font_file" "$fonts/"; fi
  # regedit reads UTF-16 files with a byte-order mark, whatever the locale.
  local reg="$prefix/hidbench-gui.reg"
  python3 - "$reg" "$font_face" "$(basename "$font_file")" "$desktop" <<'PY'
import sys
path, face, font_file, desktop = sys.argv[1:5]
def multi_sz(*items):
    data = "".join(i + "\0" for i in items) + "\0"
    return "hex(7):" + ",".join("%02x" % b for b in data.encode("utf-16-le"))
link = multi_sz(font_file + "," + face)
lines = [
    "Windows Registry Editor Version 5.00",
    "",
    r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]",
    '"SimSun"="%s"' % face,
    '"NSimSun"="%s"' % face,
    '"宋体"="%s"' % face,
    '"新宋体"="%s"' % face,
    "",
    r"[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]",
    '"Tahoma"=' + link,
    '"MS Shell Dlg"=' + link,
    '"MS Shell Dlg 2"=' + link,
    '"Microsoft Sans Serif"=' + link,
    "",
    r"[HKEY_CURRENT_USER\Software\Wine\Explorer]",
    '"Desktop"="Default"',
    "",
    r"[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]",
    '"Default"="%s"' % desktop,
    "",
]
with open(path, "wb") as f:
    f.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))
PY
  "$here/wine-run.sh" --prefix "$prefix" regedit /S "$(WINEPREFIX=$prefix winepath -w "$reg" 2>/dev/null)" \
    </dev/null >/dev/null 2>&1
  # The registry reaches its files when the server ends.
  WINEPREFIX=$prefix wineserver -w
}

# The marker holds the desktop size the prefix was set up with: another size sets it up
# again.
(
  flock 9
  if [ "$(cat "$prefix/.hidbench-gui-ready" 2>/dev/null)" != "$desktop" ]; then
    setup
    echo "$desktop" >"$prefix/.hidbench-gui-ready"
  fi
) 9>"$prefix.gui.lock"

[ $setup_only = 1 ] && exit 0
exec "$here/wine-run.sh" --prefix "$prefix" "$@"
