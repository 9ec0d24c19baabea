#!/usr/bin/env bash
# The Windows program's window under Wine on a virtual X display, unattended:
#   gui_smoke.sh hidbench-selftest.exe BUILD_DIR [escape|enter]
# The window program with its scripted session hooked in runs on the simulated bench from a folder
# with a Chinese name, in the default locale (the texts must show without code page 936):
# it opens the About box, adds a row, sends it to the converter with auto-receive, lets
# auto-monitor tick, gets a notice, unplugs the reader from the bench's panel while the
# notice is open, plugs it back, changes the card and swaps the reader, checks the dialog
# and the panel after each step, holds still while this script takes screenshots, and
# ends with the Escape key. With "enter" the same run ends with Enter in the multi-line
# data field (OK), takes no screenshots and has HIDBENCH_GID_KEY set. Passes when the
# program's exit code says every check passed and data.ini beside it holds the row in
# code page 936. The screenshots stay in BUILD_DIR: gui-smoke.png (the end),
# gui-smoke-about.png, gui-smoke-notice.png, gui-smoke-panel.png (the reader plugged
# back) and gui-smoke-records.png (the production records' panel after an export and a
# new lot). The run also opens the records' panel from the system menu, exports the lot
# through the file box and starts a new lot; the records file and the export are checked
# afterwards. The "enter" run also writes a USB trace (--trace) into the folder, under a
# name with a space, and passes only if tshark with the project's dissector reads it and
# shows the session's frames.
set -euo pipefail

exe=$(realpath "$1")
build=$(realpath "$2")
ending=${3:-escape}
here=$(cd "$(dirname "$0")" && pwd)
scripts=$(cd "$here/../../scripts" && pwd)
prefix=$build/wine-prefix-gui
shot=$build/gui-smoke.png
log=$build/gui-smoke.log

for tool in xvfb-run import iconv; do
  command -v "$tool" >/dev/null || { echo "gui_smoke: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/hidbench-smoke.XXXXXX")
trap 'rm -rf "$work"' EXIT
dir="$work/程序"
mkdir -p "$dir"
cp "$exe" "$dir/hidbench-selftest.exe"
# An empty data.ini beside the program, as in the zip: the list then stays in this
# folder, not in the prefix's AppData where the next run would find it.
: >"$dir/data.ini"
ready=$work/ready
# Wine's drive Z: is the root of the file system.
ready_win="Z:${ready//\//\\}"
case "$ending" in
  escape) rm -f "${shot%.png}"*.png ;;
  enter) log=$build/gui-smoke-enter.log ;;
  *) echo "usage: $0 hidbench-selftest.exe BUILD_DIR [escape|enter]" >&2; exit 2 ;;
esac
rm -f "$log"

# Wide enough for the dialog with the bench's panel and the records' panel either side.
export HIDBENCH_WINE_DESKTOP=${HIDBENCH_WINE_DESKTOP:-1920x1080}
"$scripts/wine-gui.sh" --prefix "$prefix" --setup-only

export WINEPREFIX=$prefix HIDBENCH_SMOKE_EXE="$dir/hidbench-selftest.exe" HIDBENCH_SMOKE_READY=$ready
export HIDBENCH_SMOKE_READY_WIN=$ready_win HIDBENCH_SMOKE_SHOT=$shot HIDBENCH_SMOKE_LOG=$log
export HIDBENCH_SMOKE_SCRIPTS=$scripts HIDBENCH_SMOKE_ENDING=$ending
trace="$dir/USB 跟踪.pcapng"
export HIDBENCH_SMOKE_TRACE_WIN="Z:${trace//\//\\}"
unset HIDBENCH_WINE_LANG
# The run ending with Enter has the GID key overridden from the environment, which the
# program tells in its pane at start; the other has none.
if [ "$ending" = enter ]; then export HIDBENCH_GID_KEY=0011223344556677; else unset HIDBENCH_GID_KEY; fi
set +e
# The script runs in the inner shell: its $ expand there, from the exports above.
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 ${HIDBENCH_WINE_DESKTOP}x24" bash -c '
  # A server left from a run without this display would keep the window from opening.
  wineserver -w
  if [ "$HIDBENCH_SMOKE_ENDING" = enter ]; then
    set -- --end-with-enter --trace "$HIDBENCH_SMOKE_TRACE_WIN"
  else
    set -- --pause-file "$HIDBENCH_SMOKE_READY_WIN"
  fi
  "$HIDBENCH_SMOKE_SCRIPTS/wine-run.sh" --prefix "$WINEPREFIX" "$HIDBENCH_SMOKE_EXE" \
    --simulate "$@" </dev/null >"$HIDBENCH_SMOKE_LOG" 2>&1 &
  pid=$!
  # At each point worth a picture the run puts the pause file there, holding the
  # point'"'"'s name, and waits until it is gone.
  deadline=$((SECONDS + 240))
  while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    if [ -f "$HIDBENCH_SMOKE_READY" ]; then
      name=$(cat "$HIDBENCH_SMOKE_READY")
      if [ "$name" = final ]; then out=$HIDBENCH_SMOKE_SHOT; else out=${HIDBENCH_SMOKE_SHOT%.png}-$name.png; fi
      import -window root "$out" || echo "gui_smoke: no screenshot $out" >&2
      rm -f "$HIDBENCH_SMOKE_READY"
    fi
    sleep 0.1
  done
  # A run that hangs is ended, and the picture shows where it stopped.
  if kill -0 $pid 2>/dev/null; then
    import -window root "${HIDBENCH_SMOKE_SHOT%.png}-timeout.png" || true
    kill $pid
    wineserver -k
  fi
  wait $pid
  rc=$?
  wineserver -w
  exit $rc'
rc=$?
set -e
cat "$log" >&2 || true
# shellcheck disable=SC2012 # the names are only shown
[ "$ending" = escape ] && echo "gui_smoke: screenshots $(ls "${shot%.png}"*.png 2>/dev/null | tr '\n' ' ')" >&2
if [ $rc != 0 ]; then
  echo "gui_smoke: the scripted run failed (exit code $rc)" >&2
  exit 1
fi

# data.ini as the program wrote it when its window went: the one row, code page 936.
expected=$'[0]\r\nnum=1\r\nname=读取转换器GID\r\ndata=01 03 00 C0\r\nbAutoGetLen=0\r\n'
if [ ! -f "$dir/data.ini" ]; then
  echo "gui_smoke: no data.ini beside the program" >&2
  exit 1
fi
actual=$(iconv -f CP936 -t UTF-8 "$dir/data.ini"; printf x)
if [ "${actual%x}" != "$expected" ]; then
  echo "gui_smoke: data.ini does not hold the row:" >&2
  od -c "$dir/data.ini" >&2
  exit 1
fi
# The production records the run left beside the program, read with another SQLite
# (Python's): the file is whole, holds the two readers that passed and the lot typed in
# the panel; the export opens in Python's csv module with the byte-order mark handled.
if [ "$ending" = escape ]; then
  if ! python3 - "$dir/records.db" "$dir/导出记录.csv" <<'PY'
import csv, sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
assert db.execute("PRAGMA journal_mode").fetchone()[0] == "wal"
passes = db.execute("SELECT count(*) FROM records WHERE tool = 'monitor' AND outcome = 'pass'").fetchone()[0]
assert passes == 2, "passes: %d" % passes
lot = db.execute("SELECT value FROM settings WHERE name = 'lot'").fetchone()[0]
assert lot == "烟台-2412", "lot: %r" % lot
failed = db.execute("SELECT count(*) FROM records WHERE lot = '烟台-2412' AND outcome = 'write_failed'").fetchone()[0]
assert failed == 1, "write failures in the lot: %d" % failed
with open(sys.argv[2], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.DictReader(f))
exported = db.execute("SELECT count(*) FROM records WHERE lot = ''").fetchone()[0]
assert len(rows) == exported, "%d rows exported, %d records before the lot" % (len(rows), exported)
assert {r["outcome"] for r in rows} >= {"pass", "auth_failed", "reply"}, rows
PY
  then
    echo "gui_smoke: the records file or its export is not as the run left it" >&2
    exit 1
  fi
fi
if [ "$ending" = enter ]; then
  # The row sent to the converter, and the monitor's card test on the reader.
  shown=$(HOME=$work XDG_CONFIG_HOME=$work tshark -n -r "$trace" -X lua_script:"$here/../../packaging/wireshark/hidbench.lua" \
    -Y hidbench.frame 2>&1 | grep -v 'Running as user' || true)
  if ! grep -q 'converter request: GID read' <<<"$shown" || ! grep -q 'reader reply: read block' <<<"$shown" ||
     grep -q -i 'error\|tshark:' <<<"$shown"; then
    echo "gui_smoke: the trace does not read back as the session:" >&2
    echo "$shown" >&2
    exit 1
  fi
fi
echo "gui_smoke: passed" >&2
