// Soak: monitor and GID ticks on the simulated bench while a seeded generator plugs,
// unplugs and swaps readers, changes cards and plugs the converter in and out. A tally
// kept beside the program, from the bench's own state, says what every tick must log;
// the counts must agree at the end and the resident size, the simulator's histories
// included, must stay flat. The verdicts go to a production records file as well, whose
// per-reader tally must be the one kept here.
//
// HIDBENCH_SOAK_STEPS sets the number of steps (one monitor tick and one GID tick each;
// 100000 by default; scripts/soak.sh runs a million); HIDBENCH_SOAK_SEED the seed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "records/record_query.h"
#include "records/record_store.h"
#include "sim/sim_bench.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_UNDER_ASAN 1
#endif
#endif

namespace {

// Time runs on by a second a step; nothing sleeps and nothing is recorded.
class CSoakClock : public CClock {
public:
    ClockTime Time() override { return m_now; }
    int LocalTime(ClockTime t, struct tm* out) override
    {
#ifdef _WIN32
        __time64_t value = t;
        return _gmtime64_s(out, &value) == 0;
#else
        time_t value = (time_t)t;
        return gmtime_r(&value, out) != nullptr;
#endif
    }
    void Srand(unsigned seed) override
    {
        m_state = seed;
    }
    int Rand() override
    {
        m_state = m_state * 214013u + 2531011u;
        return (int)((m_state >> 16) & 0x7FFF);
    }
    void Sleep(unsigned) override {}
    ClockTime m_now = 1714558830;

private:
    unsigned m_state = 1;
};

// Tallies the pane's lines instead of keeping them, so the pane does not grow.
class CSoakHost : public CTestHost {
public:
    void PaneAppend(const std::string& text) override
    {
        m_open += text;
        size_t end;
        while ((end = m_open.find(TXT_LINE_END)) != std::string::npos) {
            Line(m_open.substr(0, end));
            m_open.erase(0, end + 2);
        }
    }
    void ShowMessage(const std::string& text, const std::string&, MessageIcon) override { m_unexpected += text + "\n"; }

    void Line(const std::string& line)
    {
        int n = 0;
        if (sscanf(line.c_str(), "读卡器测试成功第 %d 个", &n) == 1) {
            if (n != m_lastCounted + 1)
                m_unexpected += "count out of order: " + line + "\n";
            m_lastCounted = n;
            ++m_counted;
        } else if (line == TXT_AUTH_FAILED) {
            ++m_authFailed;
        } else if (line == TXT_WRITE_FAILED) {
            ++m_writeFailed;
        } else if (line == TXT_COMPARE_FAILED) {
            ++m_compareFailed;
        } else if (line == std::string(TXT_READER_GID_UPDATED) + m_expectedTime) {
            ++m_readerStamps;
        } else if (line == std::string(TXT_CONVERTER_GID_UPDATED) + m_expectedTime) {
            ++m_converterStamps;
        } else {
            m_unexpected += line + "\n";
        }
    }

    std::string m_open;
    std::string m_expectedTime;
    std::string m_unexpected;
    int m_lastCounted = 0;
    long m_counted = 0, m_authFailed = 0, m_writeFailed = 0, m_compareFailed = 0;
    long m_readerStamps = 0, m_converterStamps = 0;
};

// What the bench says the ticks must give, from its own state alone.
struct Tally {
    bool readerCounted = false;
    long counted = 0, authFailed = 0, writeFailed = 0, compareFailed = 0;
    bool readerStamped = false, converterStamped = false;
    long readerStamps = 0, converterStamps = 0;
    // Per reader, as the records count: an attachment with any verdict passed if any of
    // its tests passed, otherwise failed by its last failure.
    bool hasVerdict = false, attachmentPassed = false;
    std::string lastFailure;
    long readersPassed = 0;
    std::map<std::string, long> readersFailed;

    void EndAttachment()
    {
        if (hasVerdict) {
            if (attachmentPassed)
                ++readersPassed;
            else
                ++readersFailed[lastFailure];
        }
        hasVerdict = attachmentPassed = false;
        lastFailure.clear();
    }
    void Verdict(const char* outcome)
    {
        hasVerdict = true;
        if (outcome == std::string("pass"))
            attachmentPassed = true;
        else
            lastFailure = outcome;
    }

    void MonitorTick(bool attached, SimCardKind card)
    {
        if (!attached) {
            readerCounted = false; // the next reader found is a new attachment
            EndAttachment();
            return;
        }
        switch (card) {
        case SIM_CARD_NONE: break;
        case SIM_CARD_FOREIGN_KEY:
            ++authFailed;
            Verdict("auth_failed");
            break;
        case SIM_CARD_WRITE_PROTECTED:
            ++writeFailed;
            Verdict("write_failed");
            break;
        case SIM_CARD_BAD_READBACK:
            ++compareFailed;
            Verdict("compare_failed");
            break;
        case SIM_CARD_BLANK:
            if (!readerCounted)
                ++counted;
            readerCounted = true;
            Verdict("pass");
            break;
        }
    }
    static void GidTick(bool attached, bool* stamped, long* stamps)
    {
        if (!attached)
            *stamped = false;
        else if (!*stamped) {
            *stamped = true;
            ++*stamps;
        }
    }
};

long EnvLong(const char* name, long fallback)
{
    const char* v = getenv(name);
    return v && *v ? strtol(v, nullptr, 10) : fallback;
}

// Resident size in KiB, or -1 where it cannot be read.
long ResidentKiB()
{
#ifdef __linux__
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f)
        return -1;
    long pages = 0, resident = 0;
    int got = fscanf(f, "%ld %ld", &pages, &resident);
    fclose(f);
    return got == 2 ? resident * 4 : -1;
#else
    return -1;
#endif
}

} // namespace

TEST(Soak, CountsEveryPassedAttachmentOnceThroughRandomPlugsSwapsAndCards)
{
    const long steps = EnvLong("HIDBENCH_SOAK_STEPS", 100000);
    const unsigned seed = (unsigned)EnvLong("HIDBENCH_SOAK_SEED", 20240501);

    SimBenchOptions options;
    options.busyPolls = 1;
    CSimBench sim(options);
    CSoakClock clock;
    CSoakHost host;
    CHidBenchDlg dlg(host, sim.Bus(), clock, "/nonexistent/hidbench-soak/data.ini");
    dlg.OnInitDialog();
    CTempDir dir;
    CRecordStore records(clock);
    ASSERT_TRUE(records.Open(dir.Path("records.db")));
    dlg.SetVerdictSink(&records);
    unsigned char key[8];
    std::string error;
    ASSERT_TRUE(LoadGidKey(key, &error)) << error;
    dlg.SetGidKey(key);

    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    const SimCardKind cards[] = {SIM_CARD_BLANK,           SIM_CARD_BLANK,       SIM_CARD_BLANK, SIM_CARD_BLANK,
                                 SIM_CARD_BLANK,           SIM_CARD_NONE,        SIM_CARD_NONE,  SIM_CARD_FOREIGN_KEY,
                                 SIM_CARD_WRITE_PROTECTED, SIM_CARD_BAD_READBACK};
    Tally tally;
    long plugs = 0, swaps = 0, cardChanges = 0;
    long rssStart = -1;

    for (long step = 0; step < steps; ++step) {
        // The bench changes between ticks.
        if (percent(gen) < 2) {
            sim.SetReaderAttached(!sim.ReaderAttached());
            ++plugs;
        }
        if (percent(gen) < 1) {
            sim.SwapReader();
            ++swaps;
        }
        if (percent(gen) < 2) {
            sim.SetCard(cards[gen() % (sizeof cards / sizeof cards[0])]);
            ++cardChanges;
        }
        if (percent(gen) < 2) {
            sim.SetConverterAttached(!sim.ConverterAttached());
            ++plugs;
        }
        // Both sides see the clock's next second.
        clock.m_now += 1;
        DATE now;
        ASSERT_TRUE(GidTimeValue(clock, &now));
        host.m_expectedTime = FormatGidTime(now);

        dlg.OnTimer(TIMER_MONITOR);
        tally.MonitorTick(sim.ReaderAttached(), sim.Card());
        if (step % 2 == 0) {
            dlg.OnTimer(TIMER_READER_GID);
            Tally::GidTick(sim.ReaderAttached(), &tally.readerStamped, &tally.readerStamps);
        } else {
            dlg.OnTimer(TIMER_CONVERTER_GID);
            Tally::GidTick(sim.ConverterAttached(), &tally.converterStamped, &tally.converterStamps);
        }

        // Measured once everything has been allocated once.
        if (step == steps / 100)
            rssStart = ResidentKiB();
        if (!host.m_unexpected.empty())
            break;
    }
    long rssEnd = ResidentKiB();
    tally.EndAttachment();
    CTally stored;
    {
        CSqliteDb db;
        std::string why;
        ASSERT_TRUE(OpenForReading(db, dir.Path("records.db"), &why)) << why;
        ASSERT_EQ(QueryTally(db, CRecordFilter(), &stored), 0);
    }
    EXPECT_FALSE(records.Failing());

    printf("%ld steps (%ld monitor ticks, %ld GID ticks), seed %u: %ld plugs, %ld swaps, %ld card changes\n", steps,
           steps, steps, seed, plugs, swaps, cardChanges);
    printf("readers counted %d (tally %ld); reader stamps %ld, converter stamps %ld\n", dlg.m_monitor.g_nReadersPassed,
           tally.counted, host.m_readerStamps, host.m_converterStamps);
    printf("resident size: %ld KiB at 1%% of the run, %ld KiB at the end\n", rssStart, rssEnd);
    printf("records: %ld readers (%ld passed, %ld failed), %ld stamps\n", stored.Readers(), stored.Passed(),
           stored.Failed(), stored.GidPassed());

    EXPECT_EQ(host.m_unexpected, "");
    EXPECT_EQ(host.m_open, "");
    EXPECT_EQ(dlg.m_monitor.g_nReadersPassed, tally.counted);
    EXPECT_EQ(host.m_counted, tally.counted);
    EXPECT_EQ(host.m_lastCounted, tally.counted);
    EXPECT_EQ(host.m_authFailed, tally.authFailed);
    EXPECT_EQ(host.m_writeFailed, tally.writeFailed);
    EXPECT_EQ(host.m_compareFailed, tally.compareFailed);
    EXPECT_EQ(host.m_readerStamps, tally.readerStamps);
    EXPECT_EQ(host.m_converterStamps, tally.converterStamps);
    // The records' per-reader tally is the bench's.
    EXPECT_EQ(stored.Passed(), tally.readersPassed);
    EXPECT_EQ(stored.FailedByKind(), tally.readersFailed);
    EXPECT_EQ(stored.GidPassed(), tally.readerStamps + tally.converterStamps);
    EXPECT_EQ(stored.GidFailed(), 0);
    // The run must have gone through many attachments of each kind to mean anything.
    EXPECT_GT(tally.counted, steps / 1000);
    EXPECT_GT(tally.converterStamps, steps / 1000);
#ifndef SOAK_UNDER_ASAN
    // AddressSanitizer holds freed memory back for a while, so its resident size grows
    // by design; elsewhere the program's own memory must not grow with the ticks.
    if (rssStart > 0 && rssEnd > 0) {
        EXPECT_LT(rssEnd - rssStart, 4096) << "resident size grew";
    }
#endif
}
