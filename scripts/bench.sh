#!/usr/bin/env bash
# Builds the benchmarks into build-bench/ and prints every figure, with its goal, from one
# run on this machine. Benchmarks are not tests: nothing here fails on a time.
#   scripts/bench.sh            all figures (the Windows one when the cross build and Wine
#                               are there; HIDBENCH_NO_WINDOWS=1 leaves it out)
#   IDLE_SECONDS=30             how long the idle monitor runs (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${HIDBENCH_BENCH_DIR:-build-bench}
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHIDBENCH_GUI=OFF -DHIDBENCH_TESTS=OFF \
    -DHIDBENCH_BENCH=ON >/dev/null
fi
cmake --build "$dir" -j "${HIDBENCH_JOBS:-$(nproc)}" --target bench_core bench_lookup_hidapi bench_records bench_trace hidbench-cli >/dev/null

echo "== Host (simulated bench, waits removed; data.ini; idle ticks)"
"$dir/bench/bench_core" --benchmark_out="$dir/bench-core.csv" --benchmark_out_format=csv
# The two cases take turns, so a machine whose load changes meanwhile weighs on both alike.
echo "== A passing monitor tick with and without the USB trace (each tick timed; 10 runs, interleaved)"
"$dir/bench/bench_trace" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true --benchmark_out="$dir/bench-trace.csv" --benchmark_out_format=csv
echo "== Lookup through hidapi on a umockdev reader"
umockdev-wrapper "$dir/bench/bench_lookup_hidapi" --benchmark_out="$dir/bench-lookup.csv" --benchmark_out_format=csv

# The production records on this machine's disk, in the bench folder: the million-record
# file is made there once (a few minutes) and kept for later runs.
echo "== Production records (SQLite, WAL; files in $dir)"
HIDBENCH_BENCH_DIR="$dir" "$dir/bench/bench_records" --benchmark_out="$dir/bench-records.json" --benchmark_out_format=json

# Idle as a process: the command line's monitor on this machine's own HID devices (no
# reader attached), 300 ms apart, for IDLE_SECONDS; CPU time of the whole process.
idle_seconds=${IDLE_SECONDS:-30}
ticks=$((idle_seconds * 1000 / 300))
echo "== Idle: hidbench-cli monitor --interval 300 for $ticks ticks (${idle_seconds} s)"
TIMEFORMAT='%U %S %R'
# With no reader the monitor's verdict is a failure (exit status 1): that is the idle case.
idle=$( { time "$dir/src/cli/hidbench-cli" --no-records monitor --interval 300 --ticks "$ticks" >/dev/null || true; } 2>&1 | tail -1)

win=""
if [ "${HIDBENCH_NO_WINDOWS:-0}" != 1 ] && [ -f cmake/mingw-i686.cmake ] && command -v wine >/dev/null; then
  wdir=${HIDBENCH_BENCH_WIN_DIR:-build-bench-win32}
  echo "== data.ini under Wine: GetPrivateProfileStringA beside our reader"
  if { [ -f "$wdir/build.ninja" ] || cmake -S . -B "$wdir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-i686.cmake" -DHIDBENCH_TESTS=OFF -DHIDBENCH_GUI=OFF \
         -DHIDBENCH_BENCH=ON >/dev/null; } &&
     cmake --build "$wdir" -j "${HIDBENCH_JOBS:-$(nproc)}" --target bench_win32_profile >/dev/null; then
    win=$(scripts/wine-run.sh --prefix "$wdir/wine-prefix" "$wdir/bench/bench_win32_profile.exe" 3 | tr -d '\r')
    echo "$win"
  else
    echo "(the Windows build failed; no Windows figure)"
  fi
fi

echo
echo "== Figures (one run, $(nproc) cores, $(uname -m); goal beside each)"
awk -F, -v idle="$idle" -v win="$win" '
  function ns(t, u) { return u == "ns" ? t : u == "us" ? t * 1e3 : u == "ms" ? t * 1e6 : t * 1e9 }
  /^name,/ { delete col; for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
  /^"/ {
    name = $1; gsub(/"/, "", name)
    t[name] = ns($col["cpu_time"], $col["time_unit"])
    r[name] = ns($col["real_time"], $col["time_unit"])
    if ("hid_calls" in col) calls[name] = $col["hid_calls"]
    if ("median_us" in col) { tick[name] = $col["median_us"]; p99[name] = $col["p99_us"] }
  }
  END {
    x = "BM_FrameExchange"; floor = calls[x] * 1e6
    printf "frame exchange (3-report request, 3-report reply): %.0f ns for %d HID calls = %.4f %% of the %.0f ms USB floor (goal < 1 %%)\n", t[x], calls[x], 100 * t[x] / floor, calls[x]
    x = "BM_MonitorTickPassing"; floor = calls[x] * 1e6
    printf "passing monitor tick (lookup and all commands): %.2f us for %d HID calls = %.4f %% of the %.0f ms USB floor (goal < 1 %%)\n", t[x] / 1e3, calls[x], 100 * t[x] / floor, calls[x]
    printf "lookup, simulated bus: %.2f us\n", t["BM_LookupSim"] / 1e3
    a = "BM_MonitorTickTrace/0_median"; b = "BM_MonitorTickTrace/1_median"
    printf "USB trace: passing tick %.2f us untraced, %.2f us traced into a file (median over ticks, median of 10 interleaved runs) = %.2f us more (goal: a few us); 99th percentile %.1f us and %.1f us\n", tick[a], tick[b], tick[b] - tick[a], p99[a], p99[b]
    printf "lookup, hidapi on umockdev: %.2f ms (wall; umockdev answers on its own thread)\n", r["BM_LookupHidapiUmockdev/real_time"] / 1e6
    l = t["BM_DataIniLoad10k"] / 1e6; s = t["BM_DataIniSave10k"] / 1e6
    printf "data.ini, 10,000 rows: load %.1f ms + save %.1f ms = %.1f ms (goal < 100 ms together); reading the keys alone %.1f ms\n", l, s, l + s, t["BM_DataIniReadKeys10k"] / 1e6
    printf "idle, monitor tick with no reader: %.2f us simulated, %.1f us through hidapi = %.2f ms CPU a minute at 300 ms\n", t["BM_MonitorTickNoReaderSim"] / 1e3, t["BM_MonitorTickNoReaderHidapi/process_time"] / 1e3, t["BM_MonitorTickNoReaderHidapi/process_time"] * 200 / 1e6
    split(idle, p, " ")
    if (p[3] > 0) printf "idle, hidbench-cli monitor as a process: %.0f ms CPU (user %.2f s, sys %.2f s) in %.1f s = %.0f ms CPU a minute\n", (p[1] + p[2]) * 1e3, p[1], p[2], p[3], (p[1] + p[2]) * 60e3 / p[3]
    if (win != "") { n = split(win, w, "\n"); for (i = 1; i <= n; i++) if (w[i] != "" && w[i] !~ /^rows/) print "Windows (Wine), 10,000 rows: " w[i] }
  }' "$dir/bench-core.csv" "$dir/bench-lookup.csv" "$dir/bench-trace.csv"
python3 - "$dir/bench-records.json" <<'PY'
import json, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    name = b["run_name"].split("/")[0] + ("/" + b["aggregate_name"] if b.get("aggregate_name") else "")
    runs[name] = b
def ms(b):
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]
a, r = runs["BM_MonitorTickFailing"], runs["BM_MonitorTickFailingRecorded"]
print("a record added: failing monitor tick %.1f us with its record, %.1f us without (medians of 3,000 ticks, wall)"
      " = %.3f ms for the record (goal < 1 ms); 99th percentile %.2f ms" % (
          r["median_us"], a["median_us"], (r["median_us"] - a["median_us"]) / 1e3, r["p99_us"] / 1e3))
t = runs["BM_TallyOfALot100k"]
print("tally of a lot of %d records (%d readers) in a file of a million: %.1f ms (goal < 50 ms)" % (
    t["records"], t["readers"], ms(t)))
p = runs["BM_Report1M/median"]
print("report over %d records: %.0f ms, median of 5 (goal < 2 s); the page %.0f KB" % (
    p["records"], ms(p), p["page_bytes"] / 1e3))
print("%d records on disk: %.0f MB (goal < 500 MB)" % (p["records"], p["file_bytes"] / 1e6))
PY
