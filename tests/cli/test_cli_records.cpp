// The production records through the real hidbench-cli: what the bench commands leave in
// the file beside their output, the reading commands, a merge of two benches, a locked
// file during a run, and a kill -9 in the middle of a long monitor run.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_support.h"

namespace {

bool Exists(const std::string& path)
{
    // F_OK asks only whether the name is there, not whether the file can be read or holds any
    // records.
    return access(path.c_str(), F_OK) == 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    // A closing newline adds no empty last entry, so two ended lines give 2; an unfinished last
    // line still counts as one.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// One value of a query, as text.
std::string Query(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    // Read-only, so asking about a file that was never made gives "(cannot open)" instead of
    // creating it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // The conditions run in this order because a column may be read only once a step has given
        // a row. A failed prepare, no row or an SQL NULL all leave the result empty.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW &&
            sqlite3_column_text(s, 0))
            out = (const char*)sqlite3_column_text(s, 0);
        // The text belongs to the statement, so it is copied into out before this; finalizing a
        // null statement does nothing.
        sqlite3_finalize(s);
    } else {
        out = "(cannot open)";
    }
    // Needed after a failed open too, since SQLite usually hands back a handle even then.
    sqlite3_close(db);
    return out;
}

class CliRecords : public CliFolderTest {
protected:
    CliRecords() : CliFolderTest("hidbench-records") {}

    void SetUp() override
    {
        CliFolderTest::SetUp();
        // Run never passes this path: the CLI is given only m_data, and the tests count on it
        // putting records.db in the same folder.
        m_db = m_dir + "/records.db";
    }

    Result Run(const std::string& args, const std::string& data = "")
    {
        // args reaches the shell as written, so callers quote paths and values with spaces
        // themselves. An empty data means the fixture's own m_data; another path moves the default
        // records file along with it.
        return RunShell("'" HIDBENCH_CLI_PATH "' --data '" + (data.empty() ? m_data : data) + "' " + args, m_dir);
    }

    std::string m_db;
};

} // namespace

// The five steps write to one records file in turn, so line i of the export belongs to step i.
TEST_F(CliRecords, BenchCommandsRecordBesideTheirOutput)
{
    // out is the exact standard output. It is empty for the stamp, which is matched by a fragment
    // below, and for the preset restore, which prints nothing there although its record says
    // preset_failed.
    struct Step {
        std::string args, out;
    } steps[] = {
        {"--simulate --lot 2412 --station S1 monitor --ticks 2", "读卡器测试成功第 1 个\n"},
        {"--simulate --sim-card foreign-key monitor --ticks 3", "校验密码失败！\n校验密码失败！\n校验密码失败！\n"},
        {"--simulate stamp reader --ticks 1", ""},
        {"--simulate --sim-devices converter preset restore", ""},
        {"--simulate --sim-busy 0 send --to reader --auto-len --receive \"00 20 52\"", "04 20 04 00 \n"},
    };
    for (const Step& s : steps) {
        Result r = Run(s.args);
        if (s.args.find("stamp") != std::string::npos)
            EXPECT_NE(r.out.find("更新读卡器GID成功！"), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out, s.out) << s.args;
        // Trouble with the records is reported on standard error under this word, so none may
        // appear in a normal run.
        EXPECT_EQ(r.err.find("生产记录"), std::string::npos) << r.err;
    }
    // The list commands keep no records and make no file.
    ASSERT_EQ(mkdir((m_dir + "/other").c_str(), 0700), 0);
    // The run without records gets a folder of its own: m_dir already holds the records.db of the
    // steps above, which would hide the result.
    ASSERT_EQ(mkdir((m_dir + "/off").c_str(), 0700), 0);
    Result list = Run("list", m_dir + "/other/data.ini");
    EXPECT_EQ(list.status, 0);
    EXPECT_FALSE(Exists(m_dir + "/other/records.db"));

    Result jsonl = Run("records --format jsonl");
    ASSERT_EQ(jsonl.status, 0) << jsonl.err;
    std::vector<std::string> lines = Lines(jsonl.out);
    // The three foreign-key ticks are one record with repeats 3, so five steps give five lines.
    // Stopping here on another count also keeps the loop below inside expected.
    ASSERT_EQ(lines.size(), 5u) << jsonl.out;
    const char* expected[] = {
        "\"station\":\"S1\",\"lot\":\"2412\",\"tool\":\"monitor\",\"device\":\"reader\",\"outcome\":\"pass\","
        "\"text\":\"读卡器测试成功第 1 个\\r\\n\"",
        "\"repeats\":3,",
        "\"lot\":\"2412\",\"tool\":\"reader_gid\",\"device\":\"reader\",\"outcome\":\"pass\"",
        "\"tool\":\"preset\",\"device\":\"reader\",\"outcome\":\"preset_failed\",\"text\":\"恢复失败！\"",
        "\"tool\":\"console\",\"device\":\"reader\",\"outcome\":\"reply\",\"text\":\"04 20 04 00 \\n\"",
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("\"simulated\":true"), std::string::npos) << lines[i];
        // The offset must be numeric, such as +08:00; a closing Z would not match.
        EXPECT_TRUE(std::regex_search(
            lines[i], std::regex("\"time\":\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d:\\d\\d\"")))
            << lines[i];
    }
    // The stamp's read-back time is the one written.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[2], m, std::regex("\"gid_written\":\"([^\"]+)\",\"gid_read\":\"([^\"]+)\"")));
    EXPECT_EQ(m[1].str(), m[2].str());

    // Another file by name, and none at all.
    EXPECT_EQ(Run("--records '" + m_dir + "/line.db' --simulate monitor --ticks 1").status, 0);
    EXPECT_EQ(Query(m_dir + "/line.db", "SELECT count(*) FROM records"), "1");
    Result off = Run("--no-records --simulate monitor --ticks 1", m_dir + "/off/data.ini");
    EXPECT_EQ(off.out, "读卡器测试成功第 1 个\n");
    EXPECT_FALSE(Exists(m_dir + "/off/records.db"));
    // Asking for no records while naming a file for them must be refused; any nonzero status will
    // do.
    EXPECT_NE(Run("--no-records --records x.db --simulate monitor --ticks 1").status, 0);
}

TEST_F(CliRecords, ReadingCommandsFilterCountAndExport)
{
    // Four records in two lots: A holds a pass and a write failure, B a failed comparison and a
    // converter stamp. The two write-protected ticks share one record.
    Run("--simulate --lot A monitor --ticks 1");
    Run("--simulate --lot A --sim-card write-protected monitor --ticks 2");
    Run("--simulate --lot B --sim-card bad-readback monitor --ticks 1");
    Run("--simulate --lot B stamp converter --ticks 1");

    // Tallies count readers, not ticks or records: the stamp goes to gid_passed, leaving three
    // readers and a yield of 1/3, printed as 0.3333. With no readers the yield is null, not zero.
    // Status 2 answers an argument that is refused, such as 30 February, and 1 a file that cannot
    // be opened.
    struct Case {
        std::string args;
        int status;
        std::string out;
    } cases[] = {
        {"tally --json", 0,
         "{\"readers\":3,\"passed\":1,\"failed\":2,\"failed_by_kind\":{\"compare_failed\":1,\"write_failed\":1},"
         "\"yield\":0.3333,\"gid_passed\":1,\"gid_failed\":0}\n"},
        {"tally --json --lot A", 0,
         "{\"readers\":2,\"passed\":1,\"failed\":1,\"failed_by_kind\":{\"write_failed\":1},\"yield\":0.5000,"
         "\"gid_passed\":0,\"gid_failed\":0}\n"},
        {"tally --json --lot B --since today", 0,
         "{\"readers\":1,\"passed\":0,\"failed\":1,\"failed_by_kind\":{\"compare_failed\":1},\"yield\":0.0000,"
         "\"gid_passed\":1,\"gid_failed\":0}\n"},
        {"tally --json --until 2000-01-01", 0,
         "{\"readers\":0,\"passed\":0,\"failed\":0,\"failed_by_kind\":{},\"yield\":null,\"gid_passed\":0,\"gid_failed\":0}\n"},
        {"tally --lot A", 0,
         "readers  2\npassed   1\nfailed   1\n  write_failed     1\nyield    50.0 %\ngid_passed  0\ngid_failed  0\n"},
        {"records --since 2000-02-30", 2, ""},
        {"records --tool nonsense", 2, ""},
        {"--records '/nonexistent/x.db' tally", 1, ""},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
    // Two --tool options widen the choice to either tool while --lot still narrows it: a header
    // and two rows, oldest first.
    Result table = Run("records --lot B --tool converter_gid --tool monitor");
    ASSERT_EQ(table.status, 0);
    std::vector<std::string> rows = Lines(table.out);
    ASSERT_EQ(rows.size(), 3u) << table.out;
    EXPECT_TRUE(std::regex_match(rows[0], std::regex("time +station +lot +tool +outcome +repeats +text")));
    EXPECT_NE(rows[1].find("比较数据失败！"), std::string::npos);
    EXPECT_NE(rows[2].find("converter_gid"), std::string::npos);

    // The CSV as Python's csv module reads it, byte-order mark and line ends in fields.
    Result csv = Run("records --format csv");
    ASSERT_EQ(csv.status, 0);
    ASSERT_EQ(csv.out.compare(0, 3, "\xEF\xBB\xBF"), 0);
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // Python opens the file. Binary mode keeps the line ends as the CLI gave them.
    std::ofstream(m_dir + "/records.csv", std::ios::binary) << csv.out;
    std::ofstream(m_dir + "/check.py") << R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    rows = list(csv.DictReader(f))
assert len(rows) == 4, len(rows)
assert list(rows[0].keys()) == ['uuid', 'time', 'last_time', 'repeats', 'bench', 'station', 'lot', 'tool', 'device',
    'outcome', 'text', 'uid', 'readers', 'gid_written', 'gid_read', 'preset', 'duration_ms', 'simulated', 'version',
    'attachment'], list(rows[0].keys())
assert [r['outcome'] for r in rows] == ['pass', 'write_failed', 'compare_failed', 'pass'], rows
assert rows[0]['text'] == '读卡器测试成功第 1 个\r\n', repr(rows[0]['text'])
assert rows[1]['repeats'] == '2' and rows[1]['lot'] == 'A', rows[1]
assert rows[3]['text'].startswith('更新转换器GID成功！') and rows[3]['gid_read'] == rows[3]['gid_written'], rows[3]
assert len({r['uuid'] for r in rows}) == 4
print('ok')
)";
    // std::system gives a wait status, hence the unpacking below. Standard error goes to the same
    // file, so the message of a failed Python assert ends up in the test's failure text.
    int raw = std::system(
        ("python3 '" + m_dir + "/check.py' '" + m_dir + "/records.csv' >'" + m_dir + "/py' 2>&1").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFile(m_dir + "/py");
    EXPECT_EQ(ReadFile(m_dir + "/py"), "ok\n");
}

TEST_F(CliRecords, MergeGathersTwoBenchesOnce)
{
    // --data sets each bench's folder, so the two keep separate records.db files for the merge to
    // read.
    const std::string a = m_dir + "/a/data.ini", b = m_dir + "/b/data.ini";
    ASSERT_EQ(mkdir((m_dir + "/a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((m_dir + "/b").c_str(), 0700), 0);
    Run("--simulate --station A monitor --ticks 1", a);
    Run("--simulate --station A --sim-card foreign-key monitor --ticks 2", a);
    Run("--simulate --station B stamp converter --ticks 1", b);
    const std::string line = m_dir + "/line.db";
    Result first = Run("records merge '" + line + "' '" + m_dir + "/a/records.db' '" + m_dir + "/b/records.db'");
    EXPECT_EQ(first.status, 0) << first.err;
    // Bench a gives 2 records, its two foreign-key ticks being one, and bench b gives 1.
    EXPECT_EQ(first.out, "3 new records, 0 already in " + line + "\n");
    // The sources are swapped, so finding all 3 already there cannot hang on the order they are
    // named in.
    Result again = Run("records merge '" + line + "' '" + m_dir + "/b/records.db' '" + m_dir + "/a/records.db'");
    EXPECT_EQ(again.out, "0 new records, 3 already in " + line + "\n");
    // The 3 merged records are two readers and one stamp, so the yield is 1/2.
    Result tally = Run("--records '" + line + "' tally --json");
    EXPECT_EQ(tally.out, "{\"readers\":2,\"passed\":1,\"failed\":1,\"failed_by_kind\":{\"auth_failed\":1},"
                         "\"yield\":0.5000,\"gid_passed\":1,\"gid_failed\":0}\n");
    // A missing source fails the command, and the message must say which one it was.
    Result missing = Run("records merge '" + line + "' '" + m_dir + "/nothing.db'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothing.db"), std::string::npos) << missing.err;
}

// A few readers spread over three hours (the file's times moved back, as a shift of the
// line would leave them), then the page of the lot.
class CliReport : public CliRecords {
protected:
    void SetUp() override
    {
        // The base runs first because it sets m_db, which the updates below open. A fatal
        // assertion in SetUp keeps the test body from running.
        CliRecords::SetUp();
        for (int i = 0; i < 3; ++i)
            Run("--simulate --lot L monitor --ticks 1");
        Run("--simulate --lot L --sim-card foreign-key monitor --ticks 2");
        Run("--simulate --lot L --sim-card write-protected monitor --ticks 1");
        Run("--simulate --lot L stamp reader --ticks 1");
        // By the order they were given (three passes, the failed authentication, the write
        // failure, the stamp): two passes three hours ago, the failed authentication two
        // hours ago, the third pass, the write failure and the stamp an hour ago.
        const int hoursBack[] = {3, 3, 1, 2, 1, 1};
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_db.c_str(), &db), SQLITE_OK);
        for (int seq = 1; seq <= 6; ++seq) {
            // Both ends of a record move by the same amount, so its span stays as it was. seq
            // counts from 1 and the array from 0: seq 4 takes hoursBack[3], 2 hours, and moves
            // back 7200 seconds.
            const std::string sql = "UPDATE records SET utc = utc - " + std::to_string(3600 * hoursBack[seq - 1]) +
                                    ", last_utc = last_utc - " + std::to_string(3600 * hoursBack[seq - 1]) +
                                    " WHERE seq = " + std::to_string(seq);
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        }
        sqlite3_close(db);
        // An UPDATE that matches no row still returns SQLITE_OK, so the number of records is
        // checked as well.
        ASSERT_EQ(Query(m_db, "SELECT count(*) FROM records"), "6");
        m_page = m_dir + "/报告.html";
        Result r = Run("report --html '" + m_page + "' --lot L");
        ASSERT_EQ(r.status, 0) << r.err;
    }

    int Check(const std::string& args)
    {
        int raw = std::system(("python3 '" HIDBENCH_CHECK_REPORT "' " + args + " >'" + m_dir + "/py' 2>&1").c_str());
        // The exit status means something only after a normal exit; -1 for a script ended by a
        // signal cannot be taken for the 0 or 77 the tests look for.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    std::string m_page;
};

TEST_F(CliReport, OnePageThatLoadsNothingWithItsChartDrawn)
{
    const std::string page = ReadFile(m_page);
    // Readers, not ticks: five readers, three passed, two failed, one stamp.
    EXPECT_NE(page.find("<b>5</b><span>读卡器</span>"), std::string::npos);
    EXPECT_NE(page.find("<b>3</b><span>合格</span>"), std::string::npos);
    EXPECT_NE(page.find("<b>2</b><span>不合格</span>"), std::string::npos);
    // 3 of 5; counting the stamp as a passed reader would give 4 of 6, or 66.7 %.
    EXPECT_NE(page.find("<b>60.0 %</b><span>良率</span>"), std::string::npos);
    EXPECT_NE(page.find("<td>校验密码失败</td><td>auth_failed</td><td class=\"n\">1</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>写数据失败</td><td>write_failed</td><td class=\"n\">1</td>"), std::string::npos);
    // One bar of passes in the first and the last hour, one of failures in the last two.
    std::regex pass("<rect class=\"pass\""), fail("<rect class=\"fail\"");
    // The regexes are named variables because the iterator keeps a pointer to them. A
    // default-built iterator marks the end, so the distance is the number of matches.
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), pass), std::sregex_iterator()), 2);
    EXPECT_EQ(std::distance(std::sregex_iterator(page.begin(), page.end(), fail), std::sregex_iterator()), 2);
    // The page stands alone and its chart draws: three passed to two failed in bar area.
    EXPECT_EQ(Check("'" + m_page + "' 3 2 '" + m_dir + "/chart.png'"), 0) << ReadFile(m_dir + "/py");
    EXPECT_EQ(ReadFile(m_dir + "/py"), "ok\n");
}

TEST_F(CliReport, PageDrawnByChromium)
{
    // Status 77 from the script means skipped, not failed, with its output as the reason.
    const int rc = Check("--chromium '" + m_page + "' '" + m_dir + "/page.png'");
    if (rc == 77)
        GTEST_SKIP() << ReadFile(m_dir + "/py");
    EXPECT_EQ(rc, 0) << ReadFile(m_dir + "/py");
}

TEST_F(CliRecords, LockedFileDuringARunGivesTheMessageThenTheQueuedRecordsLand)
{
    // A first run makes the file; then another program takes the write lock for a while.
    Run("--simulate monitor --ticks 1");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_db.c_str(), &other), SQLITE_OK);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would put it off until a first write
    // and so block nobody.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // 30 ticks 100 ms apart take about 3 seconds, so a lock dropped after 1.5 leaves ticks on both
    // sides of the release.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    Result r = Run("--simulate --sim-card foreign-key monitor --interval 100 --ticks 30");
    // The thread uses the connection until it ends, so it must be joined before the close.
    release.join();
    sqlite3_close(other);
    // The card test's verdict, whatever the records did.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Lines(r.out).size(), 30u);
    // One message for the episode, then word that the waiting records were written.
    const std::vector<std::string> err = Lines(r.err);
    int messages = 0, recovered = 0;
    for (const std::string& l : err) {
        // Comparing with 0 asks for the text at the very start of the line; each match adds 1.
        messages += l.find("生产记录: 生产记录未能写入：记录文件被其他程序占用") == 0;
        recovered += l.find("生产记录: 记录文件已恢复，补写了 1 条记录。") == 0;
    }
    EXPECT_EQ(messages, 1) << r.err;
    EXPECT_EQ(recovered, 1) << r.err;
    // All 30 ticks share one record, those made under the lock included, which is why the recovery
    // message speaks of 1 record.
    EXPECT_EQ(Query(m_db, "SELECT repeats FROM records WHERE outcome = 'auth_failed'"), "30");
    EXPECT_EQ(Query(m_db, "PRAGMA integrity_check"), "ok");
}

TEST_F(CliRecords, KillDuringALongMonitorRunLosesAtMostOneVerdict)
{
    const std::string out = m_dir + "/out";
    // Forked here rather than started with Run, which goes through a shell: the pid to kill must
    // be the CLI's own. Without --ticks the run has no set end.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen("/dev/null", "w", stderr);
        execl(HIDBENCH_CLI_PATH, HIDBENCH_CLI_PATH, "--data", m_data.c_str(), "--simulate", "--sim-card",
              "write-protected", "monitor", "--interval", "10", (char*)nullptr);
        // Reached only if exec fails. _exit skips the test program's exit handlers in the child,
        // and the parent then sees a normal exit and fails on WIFSIGNALED.
        _exit(127);
    }
    // Killed at some moment of the run, whatever it is doing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The 7 ms poll is out of step with the 10 ms ticks, so the kill can land at varying points.
    // The deadline ends the wait if 25 lines never come.
    while (Lines(ReadFile(out)).size() < 25 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    kill(pid, SIGKILL);
    int status = 0;
    // Once the child is reaped it writes nothing more, so the count read next is final.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const size_t shown = Lines(ReadFile(out)).size();
    ASSERT_GE(shown, 25u);
    // Repeats are summed because equal failures share a record. total gives 0.0 on an empty table
    // where sum would give NULL, and atoi reads "25.0" as 25.
    const int stored = std::atoi(Query(m_db, "SELECT total(repeats) FROM records").c_str());
    // The line is shown, then its record committed: the kill may fall between the two.
    EXPECT_GE(stored, (int)shown - 1);
    // With 25 lines shown, 24 or 25 may be stored; more would mean a verdict recorded before it
    // was shown.
    EXPECT_LE(stored, (int)shown);
    EXPECT_EQ(Query(m_db, "PRAGMA integrity_check"), "ok");
    // And the file takes the next run's records as before.
    EXPECT_EQ(Run("--simulate monitor --ticks 1").status, 0);
    // The killed run could record only write failures, so the single pass is the new run's.
    EXPECT_EQ(Query(m_db, "SELECT count(*) FROM records WHERE outcome = 'pass'"), "1");
}
