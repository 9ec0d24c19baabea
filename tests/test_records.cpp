// The production records on the simulated bench: every verdict of the tools as a record
// with its fields, identical failures kept once with their count, the per-reader tally,
// the schema's version, and the text forms (CSV, JSON Lines, time arguments).
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "records/export.h"
#include "records/record_query.h"
#include "records/record_store.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "sim/sim_bench.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

// Local time eight hours ahead of UTC, as on the benches in China.
class CChinaClock : public CFakeClock {
public:
    int LocalTime(ClockTime t, struct tm* out) override { return CFakeClock::LocalTime(t + 8 * 3600, out); }
};

// Records everything the store tells its observers.
struct Watcher : IRecordObserver {
    std::vector<std::string> messages;
    int records = 0, repeats = 0, states = 0;
    void OnRecord(const CRecord&, bool repeat) override { ++(repeat ? repeats : records); }
    void OnStoreState() override { ++states; }
    void OnStoreMessage(const std::string& text) override { messages.push_back(text); }
};

std::vector<CRecord> AllRecords(const std::string& path)
{
    CSqliteDb db;
    std::string error;
    std::vector<CRecord> out;
    if (!OpenForReading(db, path, &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    QueryRecords(db, CRecordFilter(), [&](const CRecord& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

CTally FileTally(const std::string& path, const CRecordFilter& filter = CRecordFilter())
{
    CSqliteDb db;
    std::string error;
    CTally t;
    EXPECT_TRUE(OpenForReading(db, path, &error)) << error;
    EXPECT_EQ(QueryTally(db, filter, &t), SQLITE_OK);
    return t;
}

// The dialog on the simulated bench, reporting to a store in a folder of its own.
struct RecordsBench : ::testing::Test {
    CTempDir dir;
    CChinaClock clock;
    CTestHost host;
    SimBenchOptions options;
    std::unique_ptr<CSimBench> sim;
    std::unique_ptr<CHidBenchDlg> dlg;
    CRecordStore store{clock};
    Watcher watcher;
    std::string path;

    void SetUp() override
    {
        sim.reset(new CSimBench(options));
        dlg.reset(new CHidBenchDlg(host, sim->Bus(), clock, dir.Path("data.ini")));
        dlg->OnInitDialog();
        unsigned char key[8];
        std::string error;
        ASSERT_TRUE(LoadGidKey(key, &error)) << error;
        dlg->SetGidKey(key);
        CRecordContext context;
        context.bench = "bench-7";
        context.station = "S1";
        context.simulated = true;
        context.version = "1.0.0.1";
        store.SetContext(context);
        store.AddObserver(&watcher);
        path = dir.Path("records.db");
        ASSERT_TRUE(store.Open(path));
        store.SetLot("2412");
        dlg->SetVerdictSink(&store);
    }

    void Monitor(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            clock.Advance(1);
            dlg->OnTimer(TIMER_MONITOR);
        }
    }
    // A tick with no reader, then the reader back with this card.
    void Replug(SimCardKind card)
    {
        sim->SetReaderAttached(false);
        Monitor();
        sim->SetReaderAttached(true);
        sim->SetCard(card);
    }
};

std::string Counted(int n)
{
    char line[64];
    snprintf(line, sizeof line, TXT_READER_PASSED_FMT, n);
    return std::string(line) + "\r\n";
}

} // namespace

TEST_F(RecordsBench, EveryVerdictBecomesOneRecordBesideThePane)
{
    Monitor();  // counted pass
    Monitor(2); // passes again: no line, no record
    sim->SetCard(SIM_CARD_FOREIGN_KEY);
    Monitor(3); // one failure, three times, same card
    Replug(SIM_CARD_WRITE_PROTECTED);
    Monitor();
    dlg->OnTimer(TIMER_READER_GID);
    dlg->OnTimer(TIMER_CONVERTER_GID);
    dlg->OnCommand(IDC_SET_GENERAL);
    host.SetCheck(IDC_TARGET_READER, 1);
    host.Insert(0, "1");
    host.SetText(0, 2, "00 20 52");
    host.SetText(0, 3, TXT_YES);
    host.Select({0});
    host.SetCheck(IDC_AUTO_RECEIVE, 1);
    dlg->OnCommand(IDC_SEND);
    sim->SetConverterAttached(false);
    host.SetCheck(IDC_TARGET_READER, 0);
    dlg->OnCommand(IDC_SEND);

    DATE stamped;
    ASSERT_TRUE(GidTimeValue(clock, &stamped));
    const std::string gidTime = FormatGidTime(stamped);
    const std::vector<CRecord> r = AllRecords(path);
    struct Expected {
        std::string tool, device, outcome, text;
        int repeats, readers;
    } expected[] = {
        {"monitor", "reader", "pass", Counted(1), 1, 1},
        {"monitor", "reader", "auth_failed", "校验密码失败！\r\n", 3, 0},
        {"monitor", "reader", "write_failed", "写数据失败！\r\n", 1, 0},
        {"reader_gid", "reader", "pass", TXT_READER_GID_UPDATED + gidTime + "\r\n", 1, 0},
        {"converter_gid", "converter", "pass", TXT_CONVERTER_GID_UPDATED + gidTime + "\r\n", 1, 0},
        {"preset", "reader", "pass", TXT_PRESET_GENERAL_OK, 1, 0},
        // Read at once, as the console does: the reader is not ready yet.
        {"console", "reader", "reply", "FF\n", 1, 0},
        {"console", "converter", "device_not_found", TXT_CONVERTER_NOT_FOUND, 1, 0},
    };
    ASSERT_EQ(r.size(), sizeof expected / sizeof expected[0]);
    // The pane holds exactly what it would without records.
    EXPECT_EQ(host.m_pane, Counted(1) + "校验密码失败！\r\n校验密码失败！\r\n校验密码失败！\r\n写数据失败！\r\n" +
                               TXT_READER_GID_UPDATED + gidTime + "\r\n" + TXT_CONVERTER_GID_UPDATED + gidTime +
                               "\r\nFF\n");

    std::set<std::string> ids;
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].tool, expected[i].tool);
        EXPECT_EQ(r[i].device, expected[i].device);
        EXPECT_EQ(r[i].outcome, expected[i].outcome);
        EXPECT_EQ(r[i].text, expected[i].text);
        EXPECT_EQ(r[i].repeats, expected[i].repeats);
        EXPECT_EQ(r[i].readers, expected[i].readers);
        EXPECT_TRUE(std::regex_match(r[i].uuid, uuid)) << r[i].uuid;
        EXPECT_TRUE(ids.insert(r[i].uuid).second);
        EXPECT_EQ(r[i].offset, 8 * 3600);
        EXPECT_EQ(r[i].bench, "bench-7");
        EXPECT_EQ(r[i].station, "S1");
        EXPECT_EQ(r[i].lot, "2412");
        EXPECT_TRUE(r[i].simulated);
        EXPECT_EQ(r[i].version, "1.0.0.1");
        EXPECT_GE(r[i].durationMs, 0);
        EXPECT_EQ(r[i].uid.empty(), r[i].tool != "monitor");
        EXPECT_EQ(r[i].preset, r[i].tool == "preset" ? "general" : "");
    }
    // The waits of the monitor's reader commands, as the fake clock counts them.
    EXPECT_GT(r[0].durationMs, 0);
    // The three failures are one record over three ticks.
    EXPECT_EQ(r[1].lastUtc, r[1].utc + 2);
    // The first reader's pass and failures are one attachment; the re-plugged one another.
    EXPECT_EQ(r[0].attachment, r[0].uuid);
    EXPECT_EQ(r[1].attachment, r[0].uuid);
    EXPECT_EQ(r[2].attachment, r[2].uuid);
    EXPECT_EQ(r[3].gidWritten, gidTime);
    EXPECT_EQ(r[3].gidRead, gidTime);
    EXPECT_EQ(r[4].gidRead, gidTime);
    EXPECT_EQ(r[2].utc, r[0].utc + 7);
    EXPECT_EQ(FormatRecordTime(r[0].utc, r[0].offset), "2024-05-01T18:20:31+08:00");
    EXPECT_EQ(watcher.records, 7 + 1);
    EXPECT_EQ(watcher.repeats, 2);
    EXPECT_TRUE(watcher.messages.empty());

    // Neither the GID key nor the records it sealed reach the file, in bytes or in hex.
    unsigned char key[8], plain[8], sealed[16];
    std::string error;
    ASSERT_TRUE(LoadGidKey(key, &error)) << error;
    GidPlainBlock(stamped, plain);
    GidSeal(plain, key, sealed);
    auto hex = [](const unsigned char* b, size_t n, const char* fmt) {
        std::string out;
        char pair[4];
        for (size_t i = 0; i < n; ++i) {
            snprintf(pair, sizeof pair, fmt, b[i]);
            out += pair;
        }
        return out;
    };
    store.Close();
    std::string bytes;
    for (const char* name : {"records.db", "records.db-wal"})
        bytes += dir.Exists(name) ? dir.Read(name) : "";
    ASSERT_FALSE(bytes.empty());
    for (const std::string& secret :
         {std::string((const char*)key, 8), std::string((const char*)sealed, 16), hex(key, 8, "%02X"),
          hex(key, 8, "%02x"), hex(sealed, 16, "%02X"), hex(sealed, 16, "%02X "), hex(sealed, 8, "%02x")})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST_F(RecordsBench, TallyCountsEachReaderOnceByItsLastFailure)
{
    // Each reader: the cards it is tested with, tick by tick.
    const std::vector<std::vector<SimCardKind>> readers = {
        {SIM_CARD_FOREIGN_KEY, SIM_CARD_FOREIGN_KEY, SIM_CARD_FOREIGN_KEY},          // failed, auth
        {SIM_CARD_WRITE_PROTECTED, SIM_CARD_BLANK},                                  // passed at last
        {SIM_CARD_BLANK, SIM_CARD_BAD_READBACK, SIM_CARD_BLANK},                     // passed once
        {SIM_CARD_FOREIGN_KEY, SIM_CARD_BAD_READBACK},                               // failed, compare
        {SIM_CARD_NONE, SIM_CARD_NONE},                                              // no card: no verdict
        {SIM_CARD_BAD_READBACK, SIM_CARD_WRITE_PROTECTED, SIM_CARD_WRITE_PROTECTED}, // failed, write
    };
    CRecordsView view(&store, clock);
    for (const auto& cards : readers) {
        Replug(cards[0]);
        for (SimCardKind c : cards) {
            if (c != sim->Card())
                sim->SetCard(c);
            Monitor();
        }
    }
    const CTally t = FileTally(path);
    EXPECT_EQ(t.Readers(), 5);
    EXPECT_EQ(t.Passed(), 2);
    EXPECT_EQ(t.Failed(), 3);
    const std::map<std::string, long> kinds = {{"auth_failed", 1}, {"compare_failed", 1}, {"write_failed", 1}};
    EXPECT_EQ(t.FailedByKind(), kinds);
    EXPECT_DOUBLE_EQ(t.YieldFraction(), 0.4);
    // The panel's counts, kept from the records as they came, are the file's.
    EXPECT_TRUE(view.LotTally() == t);
    EXPECT_TRUE(view.TodayTally() == t);
    EXPECT_EQ(view.ReadersLastHour(), 5);
    EXPECT_EQ(view.Recent().size(), 9u);
    EXPECT_EQ(view.StateText(), TXT_REC_STATE_OK);
    // Read again from the file at start, the panel has the same.
    CRecordsView fresh(&store, clock);
    EXPECT_TRUE(fresh.LotTally() == t);

    // A new lot starts from nothing; the reader on the bench counts again under it.
    view.NewLot("2501");
    EXPECT_EQ(store.Lot(), "2501");
    EXPECT_EQ(view.LotTally().Readers(), 0);
    Monitor();
    EXPECT_EQ(view.LotTally().Failed(), 1);
    EXPECT_EQ(view.TodayTally().Readers(), 6);
    CRecordFilter lot;
    lot.hasLot = true;
    lot.lot = "2412";
    EXPECT_TRUE(FileTally(path, lot) == t);
    // The lot is the file's: the next start has it.
    store.Close();
    CRecordStore again(clock);
    ASSERT_TRUE(again.Open(path));
    EXPECT_EQ(again.Lot(), "2501");
    // An unchanged field gives a lot named after the local date and time.
    CRecordsView v2(&again, clock);
    v2.NewLot("2501");
    EXPECT_TRUE(std::regex_match(again.Lot(), std::regex("20240501-18[0-9]{4}"))) << again.Lot();
}

TEST_F(RecordsBench, GidStampsAreCountedPerAttachment)
{
    dlg->OnTimer(TIMER_READER_GID);
    dlg->OnTimer(TIMER_READER_GID); // the same reader: no second stamp
    sim->SetConverterAttached(false);
    dlg->OnTimer(TIMER_CONVERTER_GID);
    sim->SetConverterAttached(true);
    // A converter whose firmware holds another key refuses the record.
    unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    sim->Converter()->m_gid.SetKey(other);
    dlg->OnTimer(TIMER_CONVERTER_GID);
    // A reader that takes the record but keeps another time: not stamped, and the record
    // has both times.
    sim->SetReaderAttached(false);
    dlg->OnTimer(TIMER_READER_GID);
    sim->SetReaderAttached(true);
    sim->Reader()->m_gid.m_skewSeconds = 3600;
    dlg->OnTimer(TIMER_READER_GID);
    const CTally t = FileTally(path);
    EXPECT_EQ(t.GidPassed(), 1);
    EXPECT_EQ(t.GidFailed(), 2);
    std::vector<CRecord> r = AllRecords(path);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].outcome, "gid_set_failed");
    EXPECT_EQ(r[1].text, std::string(TXT_CONVERTER_GID_SET_FAILED) + "\r\n");
    EXPECT_EQ(r[1].gidWritten, "");
    EXPECT_EQ(r[2].outcome, "gid_set_failed");
    EXPECT_EQ(r[2].text, std::string(TXT_READER_GID_SET_FAILED) + "\r\n");
    EXPECT_FALSE(r[2].gidWritten.empty());
    EXPECT_FALSE(r[2].gidRead.empty());
    EXPECT_NE(r[2].gidRead, r[2].gidWritten);
}

TEST(Records, SchemaVersionOfTheFile)
{
    CTempDir dir;
    CFakeClock clock;
    struct Case {
        const char* name;
        const char* setup; // SQL run on the file first; null: garbage bytes
        StoreProblem problem;
    } cases[] = {
        {"new.db", "", STORE_PROBLEM_NONE},
        {"empty.db", "PRAGMA user_version = 0", STORE_PROBLEM_NONE},
        {"newer.db", "PRAGMA user_version = 99", STORE_PROBLEM_NEWER},
        {"foreign.db", "CREATE TABLE orders (id INTEGER)", STORE_PROBLEM_FOREIGN},
        {"corrupt.db", nullptr, STORE_PROBLEM_CORRUPT},
        // Ours, at version 0, with a table in the way of the first step: the migration
        // stops there and leaves nothing of itself behind.
        {"halfway.db", "CREATE TABLE settings (x)", STORE_PROBLEM_CORRUPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Path(c.name);
        if (!c.setup) {
            dir.Write(c.name, std::string(8192, '\x5A'));
        } else if (*c.setup) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            ASSERT_EQ(sqlite3_exec(db, c.setup, nullptr, nullptr, nullptr), SQLITE_OK);
            // A file of this program's.
            if (c.problem == STORE_PROBLEM_NEWER || c.problem == STORE_PROBLEM_CORRUPT) {
                const std::string mark = "PRAGMA application_id = " + std::to_string(kRecordsApplicationId);
                ASSERT_EQ(sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            }
            sqlite3_close(db);
        }
        const std::string before = dir.Exists(c.name) ? dir.Read(c.name) : "";
        Watcher watcher;
        CRecordStore store(clock);
        store.AddObserver(&watcher);
        EXPECT_EQ(store.Open(path), c.problem == STORE_PROBLEM_NONE);
        EXPECT_EQ(store.Problem(), c.problem);
        CVerdict v;
        v.tool = VERDICT_PRESET;
        v.text = "x";
        store.OnVerdict(v);
        store.OnVerdict(v);
        if (c.problem == STORE_PROBLEM_NONE) {
            EXPECT_TRUE(watcher.messages.empty());
            EXPECT_EQ(store.Waiting(), 0u);
            store.Close();
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db,
                               "SELECT (SELECT user_version FROM pragma_user_version),"
                               " (SELECT application_id FROM pragma_application_id), count(*) FROM records",
                               -1, &s, nullptr);
            ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
            EXPECT_EQ(sqlite3_column_int(s, 0), kRecordsSchemaVersion);
            EXPECT_EQ(sqlite3_column_int(s, 1), kRecordsApplicationId);
            EXPECT_EQ(sqlite3_column_int(s, 2), 2);
            sqlite3_finalize(s);
            sqlite3_close(db);
        } else {
            // One message, the records wait, and the file is left as it was.
            ASSERT_EQ(watcher.messages.size(), 1u);
            EXPECT_NE(watcher.messages[0].find(c.name), std::string::npos) << watcher.messages[0];
            EXPECT_EQ(store.Waiting(), 2u);
            EXPECT_TRUE(store.Failing());
            store.Close(0);
            EXPECT_EQ(dir.Read(c.name), before);
        }
    }
}

// Many attachments, their records interleaved, ids as this program makes them and any
// other text (a foreign or hand-edited file): the tally is the rule applied to each, and a
// reader and a stamp of the same id are two things.
TEST(Records, TallyOfManyAttachmentsIsTheRuleForEach)
{
    std::mt19937 random(7);
    std::vector<std::string> ids;
    for (int i = 0; i < 6000; ++i)
        ids.push_back(i % 5 ? NewUuid() : "bench-" + std::to_string(i));
    const char* outcomes[] = {OUTCOME_PASS, OUTCOME_AUTH_FAILED, OUTCOME_WRITE_FAILED, OUTCOME_COMPARE_FAILED};
    struct Model {
        bool passed = false;
        std::string last;
    };
    std::map<std::string, Model> readers, stamps;
    CTally tally;
    for (int i = 0; i < 40000; ++i) {
        const std::string& id = ids[random() % ids.size()];
        const bool stamp = random() % 4 == 0;
        // Passes are rarer than failures, so that many readers change their kind.
        const char* outcome = outcomes[random() % 7 < 1 ? 0 : 1 + random() % 3];
        tally.Add(stamp ? "reader_gid" : "monitor", id, outcome);
        tally.Add("console", id, OUTCOME_REPLY); // counted nowhere
        Model& m = (stamp ? stamps : readers)[id];
        if (outcome == std::string(OUTCOME_PASS))
            m.passed = true;
        else
            m.last = outcome;
    }
    long passed = 0, gidPassed = 0;
    std::map<std::string, long> byKind;
    for (const auto& r : readers)
        r.second.passed ? (void)++passed : (void)++byKind[r.second.last];
    for (const auto& r : stamps)
        gidPassed += r.second.passed;
    EXPECT_EQ(tally.Readers(), (long)readers.size());
    EXPECT_EQ(tally.Passed(), passed);
    EXPECT_EQ(tally.FailedByKind(), byKind);
    EXPECT_EQ(tally.GidPassed(), gidPassed);
    EXPECT_EQ(tally.GidFailed(), (long)stamps.size() - gidPassed);
    long each = 0;
    tally.EachReader([&each](int64_t, bool) { ++each; });
    EXPECT_EQ(each, tally.Readers());
}

TEST(Records, MergeKeepsEachRecordOnceByItsId)
{
    CTempDir dir;
    CFakeClock clock;
    // Each verdict its own reader; the last one a failure the reader still shows.
    auto bench = [&](CRecordStore& store, const std::string& name, int verdicts) {
        CRecordContext context;
        context.bench = name;
        context.station = name;
        store.SetContext(context);
        EXPECT_TRUE(store.Open(dir.Path(name + ".db")));
        store.SetLot("L1");
        for (int i = 0; i < verdicts; ++i) {
            clock.Advance(1);
            CVerdict v;
            v.outcome = i % 3 ? OUTCOME_PASS : OUTCOME_AUTH_FAILED;
            store.OnVerdict(v);
            if (i + 1 < verdicts)
                store.OnDetached(VERDICT_MONITOR);
        }
    };
    CRecordStore a(clock), b(clock);
    bench(a, "a", 4);
    bench(b, "b", 7);
    std::string error;
    CMergeResult first, second;
    ASSERT_TRUE(MergeRecords(dir.Path("line.db"), {dir.Path("a.db"), dir.Path("b.db")}, &first, &error)) << error;
    EXPECT_EQ(first.added, 4 + 7);
    EXPECT_EQ(first.already, 0);
    // Bench a goes on: its last record repeats. Merged again, with b twice: nothing new,
    // and the record that repeated has its later count.
    CVerdict again;
    again.outcome = OUTCOME_AUTH_FAILED;
    a.OnVerdict(again);
    ASSERT_TRUE(
        MergeRecords(dir.Path("line.db"), {dir.Path("b.db"), dir.Path("a.db"), dir.Path("b.db")}, &second, &error))
        << error;
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.already, 7 + 4 + 7);
    const std::vector<CRecord> line = AllRecords(dir.Path("line.db"));
    ASSERT_EQ(line.size(), 11u);
    int repeated = 0;
    for (const CRecord& r : line)
        repeated += r.repeats == 2;
    EXPECT_EQ(repeated, 1);
    CTally merged = FileTally(dir.Path("line.db")), ta = FileTally(dir.Path("a.db")), tb = FileTally(dir.Path("b.db"));
    EXPECT_EQ(merged.Readers(), ta.Readers() + tb.Readers());
    EXPECT_EQ(merged.Passed(), ta.Passed() + tb.Passed());
    // An input that is no records file stops the merge before anything is written.
    dir.Write("junk.db", "not a database at all, just text that is long enough to be read as a header");
    CMergeResult third;
    EXPECT_FALSE(MergeRecords(dir.Path("line.db"), {dir.Path("a.db"), dir.Path("junk.db")}, &third, &error));
    EXPECT_NE(error.find("junk.db"), std::string::npos) << error;
    EXPECT_EQ(third.added, 0);
    EXPECT_EQ(AllRecords(dir.Path("line.db")).size(), 11u);
}

TEST(Records, TextForms)
{
    CRecord r;
    r.uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.utc = 1714558830;
    r.offset = 8 * 3600;
    r.lastUtc = r.utc + 61;
    r.repeats = 3;
    r.bench = "bench";
    r.station = "工位, 1";
    r.lot = "2412 \"A\"";
    r.tool = "monitor";
    r.device = "reader";
    r.outcome = "auth_failed";
    r.text = "校验密码失败！\r\n";
    r.uid = "11223344";
    r.durationMs = -1;
    r.version = "1.0.0.1";
    r.attachment = r.uuid;

    std::string csv;
    AppendCsvHeader(csv);
    AppendCsvRow(csv, r);
    EXPECT_EQ(
        csv,
        "\xEF\xBB\xBFuuid,time,last_time,repeats,bench,station,lot,tool,device,outcome,text,uid,readers,gid_written,"
        "gid_read,preset,duration_ms,simulated,version,attachment\r\n"
        "0f8fad5b-d9cb-469f-a165-70867728950e,2024-05-01T18:20:30+08:00,2024-05-01T18:21:31+08:00,3,bench,"
        "\"工位, 1\",\"2412 \"\"A\"\"\",monitor,reader,auth_failed,\"校验密码失败！\r\n\",11223344,0,,,,,0,1.0.0.1,"
        "0f8fad5b-d9cb-469f-a165-70867728950e\r\n");
    std::string json;
    AppendJsonLine(json, r);
    EXPECT_EQ(
        json,
        "{\"uuid\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"time\":\"2024-05-01T18:20:30+08:00\","
        "\"last_time\":\"2024-05-01T18:21:31+08:00\",\"repeats\":3,\"bench\":\"bench\",\"station\":\"工位, 1\","
        "\"lot\":\"2412 \\\"A\\\"\",\"tool\":\"monitor\",\"device\":\"reader\",\"outcome\":\"auth_failed\","
        "\"text\":\"校验密码失败！\\r\\n\",\"uid\":\"11223344\",\"readers\":0,\"gid_written\":\"\",\"gid_read\":\"\","
        "\"preset\":\"\",\"duration_ms\":null,\"simulated\":false,\"version\":\"1.0.0.1\","
        "\"attachment\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}\n");
    EXPECT_EQ(FormatRecordTime(-1, -(5 * 3600 + 30 * 60)), "1969-12-31T18:29:59-05:30");
    EXPECT_EQ(DisplayWidth("读卡器 ok"), 9u);

    // Time arguments, as local time eight hours ahead, or with their own zone.
    auto china = [](int64_t) { return 8 * 3600; };
    const int64_t now = 1714558830; // 2024-05-01 18:20:30 local
    struct TimeCase {
        const char* text;
        bool ok;
        int64_t utc;
    } times[] = {
        {"2024-05-01", true, 1714492800},
        {"2024-05-01 10:20", true, 1714530000},
        {"2024-05-01T10:20:30", true, 1714530030},
        {"2024-05-01T10:20:30Z", true, 1714558830},
        {"2024-05-01T10:20:30+02:00", true, 1714551630},
        {"today", true, 1714492800},
        {"yesterday", true, 1714406400},
        {"2024-02-30", false, 0},
        {"2024-5-1", false, 0},
        {"2024-05-01 25:00", false, 0},
        {"2024-05-01; DROP TABLE records", false, 0},
        {"", false, 0},
    };
    for (const TimeCase& c : times) {
        int64_t utc = 0;
        EXPECT_EQ(ParseTimeArg(c.text, now, china, &utc), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(utc, c.utc) << c.text;
        }
    }
}

TEST(Records, QueriesTakeTheFilterAsBoundValues)
{
    CTempDir dir;
    CFakeClock clock;
    CRecordStore store(clock);
    ASSERT_TRUE(store.Open(dir.Path("r.db")));
    const char* lots[] = {"A", "B", "A' OR '1'='1", "A"};
    for (const char* lot : lots) {
        store.SetLot(lot);
        clock.Advance(100);
        CVerdict v;
        v.tool = VERDICT_CONSOLE;
        store.OnVerdict(v);
        v.tool = VERDICT_PRESET;
        store.OnVerdict(v);
    }
    CSqliteDb db;
    std::string error;
    ASSERT_TRUE(OpenForReading(db, dir.Path("r.db"), &error)) << error;
    struct Case {
        const char* lot; // null: any lot
        int64_t since, until;
        std::vector<std::string> tools;
        size_t count;
    } cases[] = {
        {nullptr, INT64_MIN, INT64_MAX, {}, 8},
        {"A", INT64_MIN, INT64_MAX, {}, 4},
        {"A' OR '1'='1", INT64_MIN, INT64_MAX, {}, 2},
        {"A", INT64_MIN, INT64_MAX, {"console"}, 2},
        {nullptr, INT64_MIN, INT64_MAX, {"console", "preset"}, 8},
        {nullptr, INT64_MIN, INT64_MAX, {"console,preset"}, 0},
        {nullptr, clock.m_now - 50, INT64_MAX, {}, 2},
        {nullptr, INT64_MIN, clock.m_now - 50, {}, 6},
    };
    for (const Case& c : cases) {
        CRecordFilter f;
        f.hasLot = c.lot != nullptr;
        f.lot = c.lot ? c.lot : "";
        f.since = c.since;
        f.until = c.until;
        f.tools = c.tools;
        size_t n = 0;
        EXPECT_EQ(QueryRecords(db, f, [&](const CRecord&) { return ++n, true; }), SQLITE_OK);
        EXPECT_EQ(n, c.count) << (c.lot ? c.lot : "*") << " " << c.tools.size();
    }
}
