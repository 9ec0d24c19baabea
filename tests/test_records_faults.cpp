// The records file when it cannot be written: locked by another program, read-only, on a
// full disk. Each time the operator gets one message and the "未记录" state, the bench goes
// on testing with the pane exactly as it would be, and the records that waited land in
// order once the file works again.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifdef __linux__
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "records/record_query.h"
#include "records/record_store.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "sim/sim_bench.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

struct Watcher : IRecordObserver {
    std::vector<std::string> messages;
    void OnRecord(const CRecord&, bool) override {}
    void OnStoreState() override {}
    void OnStoreMessage(const std::string& text) override { messages.push_back(text); }
};

// The monitor on the simulated bench, a new reader with a failing card at every step, so
// that each step is one new record.
struct Line {
    CFakeClock clock;
    CTestHost host;
    CSimBench sim{SimBenchOptions()};
    CHidBenchDlg dlg{host, sim.Bus(), clock, ""};
    CRecordStore store{clock};
    Watcher watcher;
    std::string expectedPane;
    int verdicts = 0;

    explicit Line(const std::string& path)
    {
        dlg.OnInitDialog();
        store.AddObserver(&watcher);
        store.Open(path);
        dlg.SetVerdictSink(&store);
    }
    void Reader()
    {
        sim.SetReaderAttached(false);
        dlg.OnTimer(TIMER_MONITOR);
        sim.SetReaderAttached(true);
        sim.SetCard(SIM_CARD_WRITE_PROTECTED);
        clock.Advance(1);
        dlg.OnTimer(TIMER_MONITOR);
        expectedPane += TXT_WRITE_FAILED "\r\n";
        ++verdicts;
    }
};

std::vector<CRecord> FileRecords(const std::string& path)
{
    CSqliteDb db;
    std::string error;
    std::vector<CRecord> out;
    EXPECT_TRUE(OpenForReading(db, path, &error)) << error;
    QueryRecords(db, CRecordFilter(), [&](const CRecord& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

std::string IntegrityCheck(const std::string& path)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            result += (const char*)sqlite3_column_text(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return result;
}

// What every fault must give: one message naming the reason, the bench going on, the
// records waiting in the panel's state, then all of them in the file in order.
void ExpectOneMessage(const Line& line, const char* reason)
{
    ASSERT_EQ(line.watcher.messages.size(), 1u);
    EXPECT_NE(line.watcher.messages[0].find(reason), std::string::npos) << line.watcher.messages[0];
    EXPECT_EQ(line.host.m_pane, line.expectedPane);
    EXPECT_TRUE(line.host.m_boxes.empty());
}

void ExpectAllLanded(Line& line, const std::string& path, long waited)
{
    EXPECT_FALSE(line.store.Failing());
    EXPECT_EQ(line.store.Waiting(), 0u);
    EXPECT_EQ(line.store.Recovered(), waited);
    const std::vector<CRecord> r = FileRecords(path);
    ASSERT_EQ(r.size(), (size_t)line.verdicts);
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_LT(r[i - 1].utc, r[i].utc);
    EXPECT_EQ(IntegrityCheck(path), "ok");
    EXPECT_EQ(line.host.m_pane, line.expectedPane);
}

} // namespace

TEST(RecordsFaults, LockedFileWaitsThenQueuesAndLandsWhenFree)
{
    CTempDir dir;
    const std::string path = dir.Path("records.db");
    Line line(path);
    CRecordsView view(&line.store, line.clock);
    line.Reader();

    // Another program holds the write lock.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (int i = 0; i < 4; ++i)
        line.Reader();
    ExpectOneMessage(line, TXT_REC_PROBLEM_BUSY);
    EXPECT_TRUE(line.store.Failing());
    EXPECT_EQ(line.store.Waiting(), 4u);
    EXPECT_EQ(view.StateText().find(TXT_REC_NOT_RECORDED), 0u) << view.StateText();
    EXPECT_NE(view.StateText().find("4 条等待写入"), std::string::npos) << view.StateText();
    // The panel counts what waits as well.
    EXPECT_EQ(view.LotTally().Failed(), 5);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    line.Reader();
    ExpectAllLanded(line, path, 4);
    EXPECT_EQ(view.StateText(), "正常（已补写 4 条）");
    EXPECT_EQ(line.watcher.messages.size(), 1u);
}

#ifdef __linux__

namespace {

std::string Bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs `body` in a child process and passes its failures on. With `unprivileged`, a child
// running as root takes the identity of nobody first, so that file modes bind it.
void InChild(const std::function<void()>& body, bool unprivileged = false)
{
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unprivileged && geteuid() == 0) {
            const struct passwd* nobody = getpwnam("nobody");
            if (!nobody || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
                _exit(3);
        }
        body();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << (WEXITSTATUS(status) == 3 ? "the child could not become nobody"
                                                                   : "the child's checks failed");
}

} // namespace

TEST(RecordsFaults, ReadOnlyFileGivesTheMessageAndLandsOnceWritable)
{
    CTempDir dir;
    // A folder anyone may write, so the child as nobody can make its file there.
    const std::string folder = dir.Path("bench");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.Dir().c_str(), 0755), 0);
    const std::string path = folder + "/records.db";
    InChild(
        [&] {
            {
                Line first(path);
                first.Reader();
            }
            // The file is read-only when the next run starts.
            ASSERT_EQ(chmod(path.c_str(), 0444), 0);
            const std::string before = Bytes(path);
            Line line(path);
            line.clock.Advance(10);
            line.verdicts = 1;
            for (int i = 0; i < 3; ++i)
                line.Reader();
            ExpectOneMessage(line, TXT_REC_PROBLEM_READONLY);
            EXPECT_EQ(line.store.Waiting(), 3u);
            EXPECT_EQ(Bytes(path), before);

            ASSERT_EQ(chmod(path.c_str(), 0644), 0);
            line.Reader();
            ExpectAllLanded(line, path, 3);
        },
        true);
}

TEST(RecordsFaults, FullDiskGivesTheMessageAndLandsOnceThereIsRoom)
{
    CTempDir dir;
    const std::string path = dir.Path("records.db");
    InChild([&] {
        Line line(path);
        line.Reader();
        // No file may grow past what it holds now: the next frame of the log finds the
        // disk full. The signal that would end the process becomes a failed write.
        signal(SIGXFSZ, SIG_IGN);
        struct stat wal;
        ASSERT_EQ(stat((path + "-wal").c_str(), &wal), 0);
        struct rlimit limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlim_t room = limit.rlim_cur;
        limit.rlim_cur = (rlim_t)wal.st_size;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        for (int i = 0; i < 3; ++i)
            line.Reader();
        ExpectOneMessage(line, TXT_REC_PROBLEM_FULL);
        EXPECT_EQ(line.store.Waiting(), 3u);

        limit.rlim_cur = room;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        line.Reader();
        ExpectAllLanded(line, path, 3);
    });
}

#endif
