// Host cost of the program's own work on the simulated bench, with the waits between
// polls taken out: a frame exchange, a passing monitor tick, the lookup, data.ini with
// 10,000 rows, and the ticks that run while no reader is attached.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "bench_support.h"
#include "commands/gid.h"
#include "platform/native.h"
#include "sim/mifare_card.h"
#include "sim/sim_bench.h"
#include "sim/sim_bus.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"

namespace {

// One exchange as a command makes it: a 20-byte request (three reports) sent, and the
// three-report reply read back by the wait, which finds it ready at the first poll.
void BM_FrameExchange(benchmark::State& state)
{
    CSimBus bus;
    auto reader = std::make_shared<CSimEchoDevice>(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID, READER_FRAME);
    bus.Plug(reader);
    CNoSleepClock clock;
    CDeviceCore core(bus, clock);
    core.m_reader.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID);
    core.m_reader.m_hDevice = core.m_reader.FindDevice();
    unsigned long calls = bus.HidCalls();
    for (auto _ : state) {
        core.m_frame[0] = 20;
        core.m_frame[1] = 0x2D;
        if (!core.SendReaderFrame() || !core.WaitReaderReply())
            state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(core.m_frame);
    }
    state.counters["hid_calls"] = benchmark::Counter(double(bus.HidCalls() - calls) / double(state.iterations()));
}
BENCHMARK(BM_FrameExchange);

// The dialog on the simulated bench: reader with a blank card, converter, no busy polls.
struct CDialogBench {
    SimBenchOptions Options()
    {
        SimBenchOptions o;
        o.busyPolls = 0;
        return o;
    }
    CSimBench sim{Options()};
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg{host, sim.Bus(), clock, "/nonexistent/hidbench-bench/data.ini"};
    CDialogBench()
    {
        dlg.OnInitDialog();
        unsigned char key[8];
        std::string error;
        if (LoadGidKey(key, &error))
            dlg.SetGidKey(key);
    }
};

// A full passing monitor tick: close and look the reader up, find the card, authenticate,
// write, read back, compare, indicator and signal.
void BM_MonitorTickPassing(benchmark::State& state)
{
    CDialogBench b;
    b.dlg.OnTimer(TIMER_MONITOR); // the first pass is counted; later ones are the steady state
    if (b.dlg.m_monitor.g_nReadersPassed != 1)
        state.SkipWithError("the tick did not pass");
    unsigned long calls = b.sim.Bus().HidCalls();
    for (auto _ : state)
        b.dlg.OnTimer(TIMER_MONITOR);
    state.counters["hid_calls"] = benchmark::Counter(double(b.sim.Bus().HidCalls() - calls) /
                                                     double(state.iterations()));
}
BENCHMARK(BM_MonitorTickPassing);

// The lookup alone on the simulated bus: both devices attached, the reader looked for.
void BM_LookupSim(benchmark::State& state)
{
    CDialogBench b;
    unsigned long calls = b.sim.Bus().HidCalls();
    for (auto _ : state) {
        if (b.dlg.m_reader.Relookup() == INVALID_HANDLE_VALUE)
            state.SkipWithError("reader not found");
    }
    state.counters["hid_calls"] = benchmark::Counter(double(b.sim.Bus().HidCalls() - calls) /
                                                     double(state.iterations()));
}
BENCHMARK(BM_LookupSim);

// Idle: a monitor tick that finds no reader, on the simulated bus and on this machine's
// own HID devices through hidapi (where no reader is attached). At 300 ms a minute holds
// 200 ticks.
void BM_MonitorTickNoReaderSim(benchmark::State& state)
{
    CDialogBench b;
    b.sim.SetReaderAttached(false);
    for (auto _ : state)
        b.dlg.OnTimer(TIMER_MONITOR);
}
BENCHMARK(BM_MonitorTickNoReaderSim);

void BM_MonitorTickNoReaderHidapi(benchmark::State& state)
{
    std::unique_ptr<CHidPlatform> platform = CreateNativePlatform();
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg(host, *platform, clock, "/nonexistent/hidbench-bench/data.ini");
    dlg.OnInitDialog();
    dlg.OnTimer(TIMER_MONITOR);
    if (dlg.m_reader.m_hDevice != INVALID_HANDLE_VALUE)
        state.SkipWithError("a reader is attached to this machine");
    for (auto _ : state)
        dlg.OnTimer(TIMER_MONITOR);
}
BENCHMARK(BM_MonitorTickNoReaderHidapi)->MeasureProcessCPUTime();

// data.ini with 10,000 rows.
std::string TempIni(const char* what)
{
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/hidbench-bench-" + std::to_string(getpid()) + "-" + what +
           ".ini";
}

const int kRows = 10000;

void WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Start-up: the file read and every row put in its place with InsertRow.
void BM_DataIniLoad10k(benchmark::State& state)
{
    std::string path = TempIni("load");
    WriteBytes(path, ManyRowsIni(kRows));
    CSimBus bus;
    CNoSleepClock clock;
    for (auto _ : state) {
        CBenchHost host;
        CHidBenchDlg dlg(host, bus, clock, path);
        dlg.InitListColumns();
        dlg.LoadList();
        if (host.ListCount() != kRows || host.m_boxCount != 0)
            state.SkipWithError("rows lost");
        state.PauseTiming(); // the list goes away outside the measurement
        host.m_rows.clear();
        state.ResumeTiming();
    }
    unlink(path.c_str());
}
BENCHMARK(BM_DataIniLoad10k)->Unit(benchmark::kMillisecond);

// Exit: the whole list written out to a fresh file (written in full each time: the file is
// removed between runs, so the "nothing changed" shortcut does not apply).
void BM_DataIniSave10k(benchmark::State& state)
{
    std::string source = TempIni("source"), path = TempIni("save");
    WriteBytes(source, ManyRowsIni(kRows));
    CSimBus bus;
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg(host, bus, clock, source);
    dlg.InitListColumns();
    dlg.LoadList();
    dlg.m_iniPath = path;
    for (auto _ : state) {
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
        if (!dlg.SaveList())
            state.SkipWithError("save failed");
    }
    unlink(path.c_str());
    unlink(source.c_str());
}
BENCHMARK(BM_DataIniSave10k)->Unit(benchmark::kMillisecond);

// The reader alone (every key of every row, as LoadList asks for them), without the list.
void BM_DataIniReadKeys10k(benchmark::State& state)
{
    std::string path = TempIni("read");
    WriteBytes(path, ManyRowsIni(kRows));
    for (auto _ : state) {
        CProfile profile;
        profile.Load(path);
        int rows = 0;
        for (int i = 0;; ++i) {
            std::string section = std::to_string(i), num, name, data;
            if (!profile.GetString(section, "num", &num) || num.empty())
                break;
            profile.GetString(section, "name", &name);
            profile.GetString(section, "data", &data);
            benchmark::DoNotOptimize(profile.GetInt(section, "bAutoGetLen", 0));
            ++rows;
        }
        if (rows != kRows)
            state.SkipWithError("rows lost");
    }
    unlink(path.c_str());
}
BENCHMARK(BM_DataIniReadKeys10k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
