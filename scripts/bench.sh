#!/usr/bin/env bash
# Builds the benchmarks and prints every figure, with its goal, from one run on this
# machine: the core's (Google Benchmark), then the same work through the two window
# shells. Each figure is the median of RUNS repetitions, in wall time with the fsync of
# every save included, unless it says CPU time. Benchmarks are not tests: nothing here
# fails on a time.
#   scripts/bench.sh            all figures (the Windows ones when the cross build and Wine
#                               are there; HIDBENCH_NO_WINDOWS=1 leaves them out)
#   RUNS=5                      repetitions of each figure (at least 5)
#   IDLE_SECONDS=12             how long each idle monitor run lasts
# The Qt window runs on Xvfb (a real X server, drawn in software); the Win32 dialog runs
# under Wine on Xvfb, which stands in for Windows: real Windows cannot be measured here.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-5}
[ "$runs" -ge 5 ] 2>/dev/null || runs=5
jobs=${HIDBENCH_JOBS:-$(nproc)}
dir=${HIDBENCH_BENCH_DIR:-build-bench}
if [ ! -f "$dir/build.ninja" ] || ! grep -q 'HIDBENCH_GUI:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHIDBENCH_GUI=ON -DHIDBENCH_TESTS=OFF \
    -DHIDBENCH_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "$jobs" --target bench_core bench_lookup_hidapi bench_records bench_trace hidbench-cli \
  bench_qt_window >/dev/null
out=$dir/bench-figures
mkdir -p "$out"
rm -f "$out"/*.txt

reps=(--benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true --benchmark_out_format=csv)
echo "== Core (simulated bench, waits removed; data.ini; idle ticks), $runs repetitions"
"$dir/bench/bench_core" "${reps[@]}" --benchmark_out="$out/core.csv"
# The two cases take turns, so a machine whose load changes meanwhile weighs on both alike.
trace_runs=$((runs > 10 ? runs : 10))
echo "== A passing monitor tick with and without the USB trace (each tick timed; $trace_runs runs, interleaved)"
"$dir/bench/bench_trace" --benchmark_repetitions="$trace_runs" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out_format=csv --benchmark_out="$out/trace.csv"
echo "== Lookup through hidapi on a umockdev reader, $runs repetitions"
umockdev-wrapper "$dir/bench/bench_lookup_hidapi" "${reps[@]}" --benchmark_out="$out/lookup.csv"

# The production records on this machine's disk, in the bench folder: the million-record
# file is made there once (a few minutes) and kept for later runs.
echo "== Production records (SQLite, WAL; files in $dir)"
HIDBENCH_BENCH_DIR="$dir" "$dir/bench/bench_records" --benchmark_out="$out/records.json" --benchmark_out_format=json

# Idle as a process: the command line's monitor on this machine's own HID devices (no
# reader attached), 300 ms apart; CPU time of the whole process, start-up included.
idle_seconds=${IDLE_SECONDS:-12}
ticks=$((idle_seconds * 1000 / 300))
hidraw=$(find /dev -maxdepth 1 -name 'hidraw*' 2>/dev/null | wc -l)
echo "== Idle: hidbench-cli monitor --interval 300 for $ticks ticks (${idle_seconds} s), $runs runs"
TIMEFORMAT='%U %S %R'
# With no reader the monitor's verdict is a failure (exit status 1): that is the idle case.
for _ in $(seq "$runs"); do
  { time { "$dir/src/cli/hidbench-cli" --no-records monitor --interval 300 --ticks "$ticks" >/dev/null || true; }; } \
    2>&1 | tail -1 >>"$out/idle.txt"
done

echo "== Qt window on Xvfb, $runs runs of each"
if command -v xvfb-run >/dev/null; then
  # The files go in the build folder: the same disk as every other figure's.
  xvfb-run -a -s "-screen 0 1280x1024x24" "$dir/bench/bench_qt_window" "$runs" "$(realpath "$out")" 2>"$out/qt.log" |
    tee "$out/qt.txt" || echo "(the Qt window benchmark failed: $out/qt.log)"
else
  echo "(no xvfb-run: no Qt window figures)"
fi

if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ] && [ -f cmake/mingw-i686.cmake ] && command -v wine >/dev/null &&
   command -v xvfb-run >/dev/null; then
  wdir=${HIDBENCH_BENCH_WIN_DIR:-build-bench-win32}
  echo "== Win32 dialog under Wine on Xvfb (standing in for Windows), $runs runs of each"
  if { { [ -f "$wdir/build.ninja" ] && grep -q 'HIDBENCH_GUI:BOOL=ON' "$wdir/CMakeCache.txt"; } ||
       cmake -S . -B "$wdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DHIDBENCH_TESTS=OFF -DHIDBENCH_GUI=ON \
         -DHIDBENCH_BENCH=ON >/dev/null; } &&
     cmake --build "$wdir" -j "$jobs" --target bench_win32_profile bench_win32_window >/dev/null; then
    scripts/wine-run.sh --prefix "$wdir/wine-prefix" "$wdir/bench/bench_win32_profile.exe" "$runs" | tr -d '\r' |
      tee "$out/win-profile.txt" || echo "(the private-profile benchmark failed)"
    prefix=$PWD/$wdir/wine-prefix-gui
    scripts/wine-gui.sh --prefix "$prefix" --setup-only
    # The inner script expands its own variables, inside the display.
    # shellcheck disable=SC2016
    WINEPREFIX=$prefix xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
      # A server left from a run without this display would keep the dialog from opening.
      wineserver -w
      "$@"
      rc=$?
      wineserver -w
      exit $rc' bash scripts/wine-run.sh --prefix "$prefix" "$wdir/bench/bench_win32_window.exe" "$runs" \
      2>"$out/win.log" </dev/null | tr -d '\r' | tee "$out/win.txt" ||
      echo "(the Win32 window benchmark failed: $out/win.log)"
  else
    echo "(the Windows build failed; no Windows figures)"
  fi
fi

echo
echo "== Figures: median of $runs runs each, wall time with fsync unless CPU time is said;"
echo "   $(nproc) cores, $(uname -m); goal beside each"
cat "$out"/qt.txt "$out"/win.txt "$out"/win-profile.txt 2>/dev/null | awk '{ print "shell", $0 }' >"$out/shell.txt"
awk -F, -v idle="$(tr '\n' ';' <"$out/idle.txt")" -v hidraw="$hidraw" -v trace_runs="$trace_runs" '
  function ns(t, u) { return u == "ns" ? t : u == "us" ? t * 1e3 : u == "ms" ? t * 1e6 : t * 1e9 }
  function have(k) { return (k in f) }
  function ratio(a, b) { return f[b] > 0 ? f[a] / f[b] : 0 }
  FILENAME ~ /shell.txt$/ { split($0, w, " "); f[w[2]] = w[3]; n[w[2]] = w[4]; next }
  /^name,/ { delete col; for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
  /^"/ {
    name = $1; gsub(/"/, "", name)
    if (name !~ /_median$/) next
    sub(/_median$/, "", name)
    t[name] = ns($col["cpu_time"], $col["time_unit"])
    r[name] = ns($col["real_time"], $col["time_unit"])
    if ("hid_calls" in col) calls[name] = $col["hid_calls"]
    if ("median_us" in col) { tick[name] = $col["median_us"]; p99[name] = $col["p99_us"] }
  }
  END {
    print "Core, no window:"
    x = "BM_FrameExchange"; floor = calls[x] * 1e6
    printf "  frame exchange (3-report request, 3-report reply): %.0f ns CPU for %d HID calls = %.4f %% of the %.0f ms USB floor (goal < 1 %%)\n", t[x], calls[x], 100 * t[x] / floor, calls[x]
    x = "BM_MonitorTickPassing"; floor = calls[x] * 1e6
    printf "  passing monitor tick (lookup and all commands): %.2f us CPU for %d HID calls = %.4f %% of the %.0f ms USB floor (goal < 1 %%)\n", t[x] / 1e3, calls[x], 100 * t[x] / floor, calls[x]
    printf "  lookup, simulated bus: %.2f us CPU\n", t["BM_LookupSim"] / 1e3
    a = "BM_MonitorTickTrace/0"; b = "BM_MonitorTickTrace/1"
    printf "  USB trace: passing tick %.2f us untraced, %.2f us traced into a file (median over ticks, median of %d interleaved runs) = %.2f us more (goal: a few us); 99th percentile %.1f us and %.1f us\n", tick[a], tick[b], trace_runs, tick[b] - tick[a], p99[a], p99[b]
    printf "  lookup, hidapi on umockdev: %.2f ms (umockdev answers on its own thread)\n", r["BM_LookupHidapiUmockdev/real_time"] / 1e6
    l = r["BM_DataIniLoad10k"] / 1e6; s = r["BM_DataIniSave10k"] / 1e6
    printf "  data.ini, 10,000 rows: load %.1f ms + save %.1f ms = %.1f ms (goal < 100 ms together); reading the keys alone %.1f ms\n", l, s, l + s, r["BM_DataIniReadKeys10k"] / 1e6
    printf "  idle, monitor tick with no reader: %.2f us CPU simulated, %.1f us CPU through hidapi = %.2f ms CPU a minute at 300 ms\n", t["BM_MonitorTickNoReaderSim"] / 1e3, t["BM_MonitorTickNoReaderHidapi/process_time"] / 1e3, t["BM_MonitorTickNoReaderHidapi/process_time"] * 200 / 1e6
    k = split(idle, lines, ";"); m = 0
    for (i = 1; i <= k; i++) { split(lines[i], p, " "); if (p[3] > 0) cpu[++m] = (p[1] + p[2]) * 60e3 / p[3] }
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (cpu[j] < cpu[i]) { c = cpu[i]; cpu[i] = cpu[j]; cpu[j] = c }
    med = m == 0 ? 0 : (m % 2 ? cpu[(m + 1) / 2] : (cpu[m / 2] + cpu[m / 2 + 1]) / 2)
    if (m > 0) printf "  idle, hidbench-cli monitor as a process, start-up included: %.0f ms CPU a minute (%d runs); this machine has %d hidraw devices, so each tick finds nothing to open: a lower bound for a bench PC with devices\n", med, m, hidraw
    if (have("qt_load_close_10k")) {
      print "Qt window (Xvfb):"
      printf "  10,000 rows: load into the window, first frame and exit %.1f ms (goal < 100 ms with the exit save; each edit is saved at once, so the exit has nothing to save): load %.1f, first frame %.1f, exit %.1f\n", f["qt_load_close_10k"], f["qt_load_10k"], f["qt_first_frame_10k"], f["qt_close_10k"]
      printf "  start-up to first frame: empty list %.1f ms, 10,000 rows %.1f ms = %.2f times (goal <= 1.5)\n", f["qt_startup_empty"], f["qt_startup_10k"], ratio("qt_startup_10k", "qt_startup_empty")
      printf "  50,000 rows: select all (Ctrl+A) and delete, its save included: %.1f ms (goal < 200 ms)\n", f["qt_delete_all_50k"]
      printf "  10,000 rows: add one row, its save included: %.1f ms (goal < 25 ms)\n", f["qt_add_one_10k"]
    }
    if (have("win_load_close_10k")) {
      print "Win32 dialog under Wine (the proxy for Windows, which cannot run here):"
      printf "  start-up to the dialog painted: empty list %.1f ms, 10,000 rows %.1f ms = %.2f times (goal <= 1.5)\n", f["win_startup_empty"], f["win_startup_10k"], ratio("win_startup_10k", "win_startup_empty")
      printf "  10,000 rows: made, shown and closed %.1f ms: shown %.1f, exit %.1f\n", f["win_load_close_10k"], f["win_shown_10k"], f["win_close_10k"]
      printf "  50,000 rows: select all (a click, Shift+End) and delete, its save included: %.1f ms (goal < 200 ms), of which selecting %.1f ms\n", f["win_delete_all_50k"], f["win_select_all_50k"]
      printf "  10,000 rows: add one row, its save included: %.1f ms (goal < 25 ms)\n", f["win_add_one_10k"]
    }
    if (have("win_profile_api_10k"))
      printf "  data.ini, 10,000 rows: GetPrivateProfileStringA, one call per key, %.0f ms against %.1f ms for our reader: %.0f times as long (median of %d runs); our whole LoadList %.1f ms\n", f["win_profile_api_10k"], f["win_profile_ours_10k"], f["win_profile_ratio_10k"], n["win_profile_ratio_10k"], f["win_loadlist_10k"]
  }' "$out/shell.txt" "$out/core.csv" "$out/lookup.csv" "$out/trace.csv"
python3 - "$out/records.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["run_name"].split("/")[0] + ("/" + b["aggregate_name"] if b.get("aggregate_name") else "")
    runs[name] = b
def ms(b):
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
a, r = runs["BM_MonitorTickFailing"], runs["BM_MonitorTickFailingRecorded"]
print("Records:")
print("  a record added: failing monitor tick %.1f us with its record, %.1f us without (medians of 3,000 ticks, wall)"
      " = %.3f ms for the record (goal < 1 ms); 99th percentile %.2f ms" % (
          r["median_us"], a["median_us"], (r["median_us"] - a["median_us"]) / 1e3, r["p99_us"] / 1e3))
t = runs["BM_TallyOfALot100k"]
print("  tally of a lot of %d records (%d readers) in a file of a million: %.1f ms (goal < 50 ms)" % (
    t["records"], t["readers"], ms(t)))
p = runs["BM_Report1M/median"]
print("  report over %d records: %.0f ms, median of 5 (goal < 2 s); the page %.0f KB" % (
    p["records"], ms(p), p["page_bytes"] / 1e3))
print("  %d records on disk: %.0f MB (goal < 500 MB)" % (p["records"], p["file_bytes"] / 1e6))
PY
