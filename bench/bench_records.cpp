// What the production records cost: a monitor tick that writes its record (WAL, each
// record committed and synced before the tick returns), the per-reader tally of a lot of
// 100,000 records, the report over 1,000,000 records, and the size of that file.
//
// The files go in HIDBENCH_BENCH_DIR (default: the working folder), on the disk being
// measured; the million-record file is made once and kept there for later runs.
#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "bench_support.h"
#include "commands/gid.h"
#include "records/record_query.h"
#include "records/record_store.h"
#include "records/report.h"
#include "sim/sim_bench.h"
#include "sim/sim_reader.h"

namespace {

std::string BenchFile(const std::string& name)
{
    const char* dir = getenv("HIDBENCH_BENCH_DIR");
    return std::string(dir && *dir ? dir : ".") + "/" + name;
}

void Remove(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm"})
        unlink((path + suffix).c_str());
}

long long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)v.size()))];
}

// A monitor tick on the simulated bench (no busy polls, no waits) whose card fails in a
// new way each time, so that every tick gives a new record; with `record`, the records go
// to a file as the program keeps them. Each tick is timed alone (wall time): the median
// and the 99th percentile go out as counters, in microseconds.
void TickBench(benchmark::State& state, bool record)
{
    SimBenchOptions options;
    options.busyPolls = 0;
    CSimBench sim(options);
    CNoSleepClock clock;
    CBenchHost host;
    CHidBenchDlg dlg(host, sim.Bus(), clock, "/nonexistent/hidbench-bench/data.ini");
    dlg.OnInitDialog();
    const std::string path = BenchFile("bench-tick-records.db");
    Remove(path);
    CRecordStore store(clock);
    if (record) {
        if (!store.Open(path)) {
            state.SkipWithError(("records file: " + store.ProblemText()).c_str());
            return;
        }
        dlg.SetVerdictSink(&store);
    }
    const SimCardKind cards[] = {SIM_CARD_WRITE_PROTECTED, SIM_CARD_BAD_READBACK, SIM_CARD_FOREIGN_KEY};
    std::vector<double> us;
    size_t n = 0;
    for (auto _ : state) {
        sim.SetCard(cards[n++ % 3]);
        const auto start = std::chrono::steady_clock::now();
        dlg.OnTimer(TIMER_MONITOR);
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        us.push_back(seconds * 1e6);
        if ((n & 255) == 0) {
            sim.Reader()->m_requests.clear();
            sim.Reader()->m_setReports.clear();
            sim.Reader()->m_signals.clear();
        }
    }
    state.counters["median_us"] = Median(us);
    state.counters["p99_us"] = Percentile(us, 0.99);
    if (record) {
        state.counters["waiting"] = (double)store.Waiting();
        dlg.SetVerdictSink(nullptr);
        store.Close();
        Remove(path);
    }
}

void BM_MonitorTickFailing(benchmark::State& state)
{
    TickBench(state, false);
}
void BM_MonitorTickFailingRecorded(benchmark::State& state)
{
    TickBench(state, true);
}
BENCHMARK(BM_MonitorTickFailing)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_MonitorTickFailingRecorded)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);

// A clock the generator moves on by itself.
class CStepClock : public CNoSleepClock {
public:
    ClockTime Time() override { return m_now; }
    int LocalTime(ClockTime t, struct tm* out) override { return SystemLocalTime(t, out); }
    ClockTime m_now = 1767225600; // 2026-01-01 00:00:00 UTC
};

const long kBigRecords = 1000000;
const int kLots = 10; // 100,000 records each

// The million records as a line's benches leave them: ten lots one after the other, a
// reader every 12 s or so; nine in ten pass at once, the rest fail one to four ticks, in
// one of the four ways, repeated or not, some then passing; a GID stamp after each pass.
// Written through the store itself, each record its own transaction as on the bench; only
// the wait for the disk after each is left out while the file is made.
std::string BigFile()
{
    const std::string path = BenchFile("bench-records-1m.db");
    {
        CSqliteDb db;
        std::string error;
        if (OpenForReading(db, path, &error) && CountRecords(db) == kBigRecords)
            return path;
    }
    Remove(path);
    CStepClock clock;
    CRecordStore store(clock);
    CRecordContext context;
    context.bench = "bench-01";
    context.station = "S1";
    context.simulated = true;
    context.version = "1.0.0.1";
    store.SetContext(context);
    if (!store.Open(path))
        return std::string();
    store.Db()->Exec("PRAGMA synchronous = OFF");
    const char* kinds[] = {OUTCOME_AUTH_FAILED, OUTCOME_WRITE_FAILED, OUTCOME_READ_FAILED, OUTCOME_COMPARE_FAILED};
    const char* texts[] = {"校验密码失败！\r\n", "写数据失败！\r\n", "读数据失败！\r\n", "比较数据失败！\r\n"};
    unsigned seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7FFF;
    };
    long made = 0, passed = 0;
    int lot = -1;
    while (made < kBigRecords) {
        if (made / (kBigRecords / kLots) != lot) {
            lot = (int)(made / (kBigRecords / kLots));
            store.SetLot("L" + std::to_string(lot));
        }
        CVerdict v;
        v.tool = VERDICT_MONITOR;
        char uid[16];
        snprintf(uid, sizeof uid, "%08X", (unsigned)(next() << 16 | next()));
        v.uid = uid;
        v.durationMs = 280 + (long)(next() % 40);
        const long before = made;
        auto give = [&](const CVerdict& verdict) {
            store.OnVerdict(verdict);
            ++made;
            clock.m_now += 1;
        };
        if (next() % 10 == 0) {
            const int kind = (int)(next() % 4);
            const int ticks = 1 + (int)(next() % 4);
            v.outcome = kinds[kind];
            v.text = texts[kind];
            for (int t = 0; t < ticks && made < kBigRecords; ++t)
                give(v); // repeats: one record with its count
            made = before + 1;
        }
        if (made < kBigRecords && (made == before || next() % 3 == 0)) {
            v.outcome = OUTCOME_PASS;
            char line[64];
            snprintf(line, sizeof line, "读卡器测试成功第 %ld 个\r\n", ++passed);
            v.text = line;
            v.readers = (int)passed;
            give(v);
            if (made < kBigRecords) {
                CVerdict stamp;
                stamp.tool = VERDICT_READER_GID;
                stamp.text = "更新读卡器GID成功！2026-01-01 08:00:00\r\n";
                stamp.gidWritten = stamp.gidRead = "2026-01-01 08:00:00";
                stamp.durationMs = 120;
                give(stamp);
                store.OnDetached(VERDICT_READER_GID);
            }
        }
        store.OnDetached(VERDICT_MONITOR);
        clock.m_now += 8 + next() % 8;
    }
    store.Db()->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    store.Close();
    return path;
}

void BM_TallyOfALot100k(benchmark::State& state)
{
    const std::string path = BigFile();
    CSqliteDb db;
    std::string error;
    if (path.empty() || !OpenForReading(db, path, &error)) {
        state.SkipWithError(("records file: " + error).c_str());
        return;
    }
    CRecordFilter filter;
    filter.hasLot = true;
    filter.lot = "L7";
    long readers = 0;
    for (auto _ : state) {
        CTally tally;
        if (QueryTally(db, filter, &tally) != 0)
            state.SkipWithError("tally failed");
        readers = tally.Readers();
    }
    state.counters["readers"] = (double)readers;
    CSqliteStmt n(db, "SELECT count(*) FROM records WHERE lot = 'L7'");
    state.counters["records"] = n.Step() == SQLITE_ROW ? (double)n.Int(0) : -1;
}
BENCHMARK(BM_TallyOfALot100k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Report1M(benchmark::State& state)
{
    const std::string path = BigFile();
    CSqliteDb db;
    std::string error;
    if (path.empty() || !OpenForReading(db, path, &error)) {
        state.SkipWithError(("records file: " + error).c_str());
        return;
    }
    const std::string page = BenchFile("bench-report-1m.html");
    CReportOptions options;
    options.now = SystemTime();
    for (auto _ : state) {
        if (!WriteHtmlReport(db, CRecordFilter(), options, page, &error))
            state.SkipWithError(error.c_str());
    }
    state.counters["records"] = (double)CountRecords(db);
    state.counters["page_bytes"] = (double)FileSize(page);
    state.counters["file_bytes"] = (double)FileSize(path);
    unlink(page.c_str());
}
BENCHMARK(BM_Report1M)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
