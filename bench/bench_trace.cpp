// What the USB trace adds to a passing monitor tick on the simulated bench: every tick
// timed on its own, with the trace off and with it writing to a file, and the median and
// the 99th percentile of each. The waits between polls are taken out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "bench_support.h"
#include "sim/sim_bench.h"
#include "sim/sim_bus.h"
#include "sim/sim_reader.h"
#include "trace/trace_platform.h"

namespace {

void DropLogs(CSimDevice& d)
{
    d.m_requests.clear();
    d.m_setReports.clear();
}

SimBenchOptions NoBusyPolls()
{
    SimBenchOptions o;
    o.busyPolls = 0;
    return o;
}

double Percentile(std::vector<double>& v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[(size_t)(p * (double)(v.size() - 1))];
}

// Argument 1: tracing into a file (a new one every 2,000 ticks, so it stays small);
// 0: the same tick untraced.
void BM_MonitorTickTrace(benchmark::State& state)
{
    const bool traced = state.range(0) != 0;
    CSimBench sim{NoBusyPolls()};
    CTracePlatform trace(sim.Bus());
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg{host, trace, clock, "/nonexistent/hidbench-bench/data.ini"};
    dlg.OnInitDialog();
    const std::string file = std::string(P_tmpdir) + "/hidbench-bench-trace.pcapng";
    std::string error;
    if (traced && !trace.Start(file, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    dlg.OnTimer(TIMER_MONITOR); // the first pass is counted; later ones are the steady state
    if (dlg.m_monitor.g_nReadersPassed != 1)
        state.SkipWithError("the tick did not pass");
    std::vector<double> ticks;
    ticks.reserve(1 << 20);
    long n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        dlg.OnTimer(TIMER_MONITOR);
        auto end = std::chrono::steady_clock::now();
        ticks.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if ((++n & 2047) == 0) {
            state.PauseTiming();
            DropLogs(*sim.Reader());
            sim.Reader()->m_signals.clear();
            if (traced && !trace.Start(file, &error))
                state.SkipWithError(error.c_str());
            state.ResumeTiming();
        }
    }
    trace.Stop();
    remove(file.c_str());
    state.counters["median_us"] = Percentile(ticks, 0.5);
    state.counters["p99_us"] = Percentile(ticks, 0.99);
}
BENCHMARK(BM_MonitorTickTrace)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
