/*
 * Reads stored records back out of a SQLite file, merges several such files into one, and turns
 * typed dates into UTC seconds for filtering. A caller opens the file with OpenForReading, which
 * refuses one whose schema does not fit, and then runs a query on that connection. The filtered
 * queries build their SQL with Where, bind the values with BindFilter, step through the rows and
 * pass the last code through Finish. The two helpers share one numbering of parameters and must
 * change together. MergeRecords checks its inputs the same way, then copies them one at a time,
 * each in its own transaction.
 */
#include "records/record_query.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "records/export.h"
#include "records/record_store.h"

namespace {

// ReadRecord takes these columns by position, so a column added or moved here must change there,
// and in the list that QueryRecent spells out.
const char kColumns[] =
    "SELECT uuid, utc, utc_offset, last_utc, repeats, bench, station, lot, tool, device, outcome, text, uid, readers,"
    " gid_written, gid_read, preset, duration_ms, simulated, version, attachment FROM records";

// The conditions of a filter, made of fixed pieces alone: its values are bound (?1 the lot,
// ?2 and ?3 the times, ?4 the tools as one JSON array). Only what the filter asks for is
// there, so that the lot's index serves a query by lot and no row is tested for nothing.
std::string Where(const CRecordFilter& f)
{
    // The numbers stay fixed when a condition is left out: a filter with times alone gives " WHERE
    // utc >= ?2 AND utc < ?3", with no ?1 in it.
    std::string w;
    auto add = [&w](const char* condition) {
        w += w.empty() ? " WHERE " : " AND ";
        w += condition;
    };
    // The flag decides, not the text: with hasLot set, an empty lot selects the records stored
    // with an empty lot.
    if (f.hasLot)
        add("lot = ?1");
    if (f.since != INT64_MIN)
        add("utc >= ?2");
    if (f.until != INT64_MAX)
        add("utc < ?3");
    if (!f.tools.empty())
        add("tool IN (SELECT value FROM json_each(?4))");
    return w;
}

// People read records by time. Summaries take them in the order the file got them (seq):
// that is each attachment's own order, in a merged file too, since a merge takes every
// bench's records in theirs; and the lot's index holds a lot's records in that order.
const char kByTime[] = " ORDER BY utc, seq";
const char kBySeq[] = " ORDER BY seq";

// Tests the same conditions as Where. SQLite refuses to bind a number above the highest one in the
// statement, so a value bound without its condition would be an error.
void BindFilter(CSqliteStmt& s, const CRecordFilter& f)
{
    if (f.hasLot)
        s.Bind(1, f.lot);
    if (f.since != INT64_MIN)
        s.Bind(2, f.since);
    if (f.until != INT64_MAX)
        s.Bind(3, f.until);
    if (!f.tools.empty()) {
        std::string list = "[";
        // The list already holds "[", so its size is 1 at the first name and only later names get
        // a comma before them.
        for (const std::string& t : f.tools)
            list += (list.size() > 1 ? "," : "") + JsonString(t);
        s.Bind(4, list + "]");
    }
}

void ReadRecord(const CSqliteStmt& s, CRecord* r)
{
    r->uuid = s.Text(0);
    r->utc = s.Int(1);
    r->offset = (int)s.Int(2);
    r->lastUtc = s.Int(3);
    r->repeats = (int)s.Int(4);
    r->bench = s.Text(5);
    r->station = s.Text(6);
    r->lot = s.Text(7);
    r->tool = s.Text(8);
    r->device = s.Text(9);
    r->outcome = s.Text(10);
    r->text = s.Text(11);
    r->uid = s.Text(12);
    r->readers = (int)s.Int(13);
    r->gidWritten = s.Text(14);
    r->gidRead = s.Text(15);
    r->preset = s.Text(16);
    // NULL stands for a duration that was not measured; BindRecord stores any negative value that
    // way, and -1 brings it back.
    r->durationMs = s.IsNull(17) ? -1 : (long)s.Int(17);
    r->simulated = s.Int(18) != 0;
    r->version = s.Text(19);
    r->attachment = s.Text(20);
}

// The code of the last Step becomes the result of a query: reaching the end of the rows is
// success, while an error in the middle comes back unchanged, after the caller has already been
// given the earlier rows.
int Finish(int rc)
{
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

} // namespace

int QueryRecords(CSqliteDb& db, const CRecordFilter& filter, const std::function<bool(const CRecord&)>& each)
{
    std::string sql = kColumns + Where(filter) + kByTime;
    CSqliteStmt s(db, sql.c_str());
    BindFilter(s, filter);
    // One record serves all rows. ReadRecord sets every stored field each time, so nothing is left
    // over from the row before; a callback that keeps a record must copy it.
    CRecord r;
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        ReadRecord(s, &r);
        if (!each(r))
            return SQLITE_OK;
    }
    return Finish(rc);
}

// Reads only columns that the index records_by_lot holds, so a tally by lot alone is served from
// the index. Another column here, or a time in the filter, makes SQLite fetch the rows too.
int QueryTally(CSqliteDb& db, const CRecordFilter& filter, CTally* tally)
{
    // Only what the tally needs; it passes over the records of other tools itself.
    std::string sql = "SELECT tool, attachment, outcome FROM records" + Where(filter) + kBySeq;
    CSqliteStmt s(db, sql.c_str());
    BindFilter(s, filter);
    int rc;
    size_t length, ignored;
    while ((rc = s.Step()) == SQLITE_ROW) {
        const char* tool = s.TextPointer(0, &ignored);
        const char* attachment = s.TextPointer(1, &length);
        tally->Add(tool, attachment, length, s.TextPointer(2, &ignored));
    }
    return Finish(rc);
}

int QueryBriefs(CSqliteDb& db, const CRecordFilter& filter, const std::function<void(const CRecordBrief&)>& each)
{
    std::string sql = "SELECT tool, attachment, outcome, utc, utc_offset, last_utc FROM records" + Where(filter) +
                      kBySeq;
    CSqliteStmt s(db, sql.c_str());
    BindFilter(s, filter);
    int rc;
    // The pointers lead into the statement's current row and the next Step ends their life, which
    // is why the callback must copy any text it wants to keep.
    CRecordBrief b;
    size_t length;
    while ((rc = s.Step()) == SQLITE_ROW) {
        b.tool = s.TextPointer(0, &length);
        b.attachment = s.TextPointer(1, &b.attachmentLength);
        b.outcome = s.TextPointer(2, &length);
        b.utc = s.Int(3);
        b.offset = (int)s.Int(4);
        b.lastUtc = s.Int(5);
        each(b);
    }
    return Finish(rc);
}

// Sorting backwards lets LIMIT keep the newest rows; the reversal then puts them oldest first.
// With times 10, 20 and 30 and a count of 2, the rows arrive as 30, 20 and are returned as 20, 30.
// SQLite takes a negative LIMIT as no limit.
int QueryNewest(CSqliteDb& db, const CRecordFilter& filter, long count, std::vector<CRecord>* records)
{
    // The order of QueryRecords, from its end.
    std::string sql = kColumns + Where(filter) + " ORDER BY utc DESC, seq DESC LIMIT ?5";
    CSqliteStmt s(db, sql.c_str());
    BindFilter(s, filter);
    s.Bind(5, (int64_t)count);
    records->clear();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        records->emplace_back();
        ReadRecord(s, &records->back());
    }
    std::reverse(records->begin(), records->end());
    return Finish(rc);
}

// Newest here means last added to the file (seq), not latest by utc: an old record merged in today
// counts as recent. A counted repeat keeps its place, since the upsert leaves seq alone.
int QueryRecent(CSqliteDb& db, int count, std::vector<CRecord>* records)
{
    CSqliteStmt s(db,
                  "SELECT uuid, utc, utc_offset, last_utc, repeats, bench, station, lot, tool, device, outcome, text,"
                  " uid, readers, gid_written, gid_read, preset, duration_ms, simulated, version, attachment"
                  " FROM (SELECT * FROM records ORDER BY seq DESC LIMIT ?1) ORDER BY seq");
    s.Bind(1, (int64_t)count);
    records->clear();
    int rc;
    while ((rc = s.Step()) == SQLITE_ROW) {
        CRecord r;
        ReadRecord(s, &r);
        records->push_back(r);
    }
    return Finish(rc);
}

// Gives -1 when the count cannot be read, which no real count can be.
int64_t CountRecords(CSqliteDb& db)
{
    CSqliteStmt s(db, "SELECT count(*) FROM records");
    return s.Step() == SQLITE_ROW ? s.Int(0) : -1;
}

bool OpenForReading(CSqliteDb& db, const std::string& path, std::string* error)
{
    int rc = db.Open(path, true, false);
    if (rc != SQLITE_OK) {
        *error = path + ": " + db.Error();
        db.Close();
        return false;
    }
    // Set before PrepareSchema, whose first read may already meet a lock held by a writer.
    db.SetBusyTimeout(2000);
    StoreProblem problem;
    std::string detail;
    rc = PrepareSchema(db, false, &problem, &detail);
    // PrepareSchema gives this code for a file with version 0 and no tables, when it may not
    // write.
    if (rc == SQLITE_EMPTY) {
        *error = path + ": no records in this file";
        db.Close();
        return false;
    }
    if (rc != SQLITE_OK) {
        *error = path + ": " + (detail.empty() ? db.Error() : detail);
        if (problem == STORE_PROBLEM_FOREIGN)
            *error = path + ": not a HidBench records file (" + detail + ")";
        else if (problem == STORE_PROBLEM_NEWER)
            *error = path + ": written by a newer HidBench (" + detail + ")";
        db.Close();
        return false;
    }
    return true;
}

bool MergeRecords(const std::string& output, const std::vector<std::string>& inputs, CMergeResult* result,
                  std::string* error)
{
    // Every input is checked before anything is written.
    for (const std::string& in : inputs) {
        // Lives for one pass of the loop. Since the output is opened only after all inputs pass, a
        // bad last input leaves no new output file behind.
        CSqliteDb check;
        if (!OpenForReading(check, in, error))
            return false;
    }
    CSqliteDb out;
    if (out.Open(output, false, true) != SQLITE_OK) {
        *error = output + ": " + out.Error();
        return false;
    }
    out.SetBusyTimeout(5000);
    StoreProblem problem;
    std::string detail;
    if (PrepareSchema(out, true, &problem, &detail) != SQLITE_OK) {
        *error = output + ": " + detail;
        return false;
    }
    out.Exec("PRAGMA journal_mode = WAL");
    out.Exec("PRAGMA synchronous = FULL");
    for (const std::string& in : inputs) {
        // The file name is a bound value; ATTACH takes any expression for it.
        CSqliteStmt attach(out, "ATTACH DATABASE ?1 AS merged");
        attach.Bind(1, in);
        if (attach.Step() != SQLITE_DONE) {
            *error = in + ": " + out.Error();
            return false;
        }
        int64_t before = CountRecords(out);
        int64_t incoming = -1;
        {
            // The inner block ends this statement before the transaction; a read still open on the
            // attached file would keep it from being detached.
            CSqliteStmt n(out, "SELECT count(*) FROM merged.records");
            if (n.Step() == SQLITE_ROW)
                incoming = n.Int(0);
        }
        // Takes the write lock at once, so a busy output shows here and not halfway through the
        // copy. Inputs committed in earlier passes stay merged if a later one fails.
        int rc = out.Exec("BEGIN IMMEDIATE");
        if (rc == SQLITE_OK) {
            // In the order each bench gave them; "WHERE true" keeps the upsert apart from a join.
            rc = out.Exec(
                "INSERT INTO main.records (uuid, utc, utc_offset, last_utc, repeats, bench, station, lot, tool, device,"
                " outcome, text, uid, readers, gid_written, gid_read, preset, duration_ms, simulated, version, attachment)"
                " SELECT uuid, utc, utc_offset, last_utc, repeats, bench, station, lot, tool, device, outcome, text, uid,"
                " readers, gid_written, gid_read, preset, duration_ms, simulated, version, attachment"
                " FROM merged.records WHERE true ORDER BY seq"
                " ON CONFLICT (uuid) DO UPDATE SET repeats = excluded.repeats, last_utc = excluded.last_utc"
                " WHERE excluded.repeats > records.repeats");
        }
        if (rc == SQLITE_OK)
            rc = out.Exec("COMMIT");
        if (rc != SQLITE_OK) {
            *error = in + ": " + out.Error();
            // The error text is taken first, because these calls would replace it. The rollback
            // must precede the detach, which SQLite refuses inside a transaction.
            out.Exec("ROLLBACK");
            out.Exec("DETACH DATABASE merged");
            return false;
        }
        // Only new rows raise the count. With 10 incoming and 7 added, 3 were already there,
        // including any whose repeats were just raised.
        int64_t added = CountRecords(out) - before;
        result->added += added;
        result->already += incoming - added;
        out.Exec("DETACH DATABASE merged");
    }
    return true;
}

namespace {

// Reads exactly count digits and moves the caller's pointer past them. The terminating zero is no
// digit, so a short text fails there without being read beyond its end.
bool Digits(const char*& p, int count, int* value)
{
    int v = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
    }
    *value = v;
    return true;
}

} // namespace

int64_t LocalMidnight(int64_t utc, const std::function<int(int64_t)>& localOffset)
{
    int offset = localOffset(utc);
    int64_t local = utc + offset;
    // Division rounds toward zero, so a negative remainder takes one day more off: local second -1
    // belongs to day -1, not day 0.
    int64_t days = local / 86400 - (local % 86400 < 0);
    // With an offset of 28800 and utc 100000, local is 128800, the day is 1 and its midnight
    // 86400, which is 57600 in UTC.
    int64_t midnight = days * 86400;
    // The offset at midnight itself may differ (a change of summer time that day).
    return midnight - localOffset(midnight - offset);
}

bool ParseTimeArg(const std::string& text, int64_t now, const std::function<int(int64_t)>& localOffset, int64_t* utc)
{
    if (text == "today") {
        *utc = LocalMidnight(now, localOffset);
        return true;
    }
    // One second before today's midnight always falls in yesterday, even when a change of summer
    // time makes that day 23 or 25 hours long.
    if (text == "yesterday") {
        *utc = LocalMidnight(LocalMidnight(now, localOffset) - 1, localOffset);
        return true;
    }
    const char* p = text.c_str();
    // The time parts start at zero, so a date alone means the start of that day and a time without
    // seconds means the full minute.
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!Digits(p, 4, &y) || *p++ != '-' || !Digits(p, 2, &mo) || *p++ != '-' || !Digits(p, 2, &d))
        return false;
    if (*p == ' ' || *p == 'T') {
        ++p;
        if (!Digits(p, 2, &h) || *p++ != ':' || !Digits(p, 2, &mi))
            return false;
        if (*p == ':') {
            ++p;
            if (!Digits(p, 2, &s))
                return false;
        }
    }
    bool zoned = false;
    int zone = 0;
    if (*p == 'Z') {
        zoned = true;
        ++p;
    } else if (*p == '+' || *p == '-') {
        int sign = *p++ == '-' ? -1 : 1, zh, zm;
        if (!Digits(p, 2, &zh) || *p++ != ':' || !Digits(p, 2, &zm))
            return false;
        zoned = true;
        // The sign covers hours and minutes alike: "-05:30" gives -19800. Subtracting the zone
        // turns local time into UTC, so 10:00 at "+08:00" is 02:00 UTC.
        zone = sign * (zh * 3600 + zm * 60);
    }
    // Anything left after the last part read makes the whole text invalid, so a typing error is
    // not silently cut off.
    if (*p != '\0' || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59)
        return false;
    // A day past its month's end (2026-02-30) is refused, not rolled over.
    int64_t days = DaysFromCivil(y, (unsigned)mo, (unsigned)d);
    int64_t cy;
    unsigned cm, cd;
    CivilFromDays(days, &cy, &cm, &cd);
    if ((int)cm != mo || (int)cd != d)
        return false;
    int64_t local = days * 86400 + h * 3600 + mi * 60 + s;
    if (zoned) {
        *utc = local - zone;
        return true;
    }
    // The offset that holds at that local time: try the one of the guess.
    int64_t guess = local - localOffset(local);
    *utc = local - localOffset(guess);
    return true;
}
