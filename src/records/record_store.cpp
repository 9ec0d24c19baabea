#include "records/record_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "records/records_texts.h"

namespace {

// Each step brings the file from version i to i + 1; all run in one transaction.
const char* const kMigrations[] = {
    // 0 -> 1: the first layout.
    "CREATE TABLE records ("
    " seq INTEGER PRIMARY KEY,"
    " uuid TEXT NOT NULL UNIQUE,"
    " utc INTEGER NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " last_utc INTEGER NOT NULL,"
    " repeats INTEGER NOT NULL DEFAULT 1,"
    " bench TEXT NOT NULL,"
    " station TEXT NOT NULL,"
    " lot TEXT NOT NULL,"
    " tool TEXT NOT NULL,"
    " device TEXT NOT NULL,"
    " outcome TEXT NOT NULL,"
    " text TEXT NOT NULL,"
    " uid TEXT NOT NULL DEFAULT '',"
    " readers INTEGER NOT NULL DEFAULT 0,"
    " gid_written TEXT NOT NULL DEFAULT '',"
    " gid_read TEXT NOT NULL DEFAULT '',"
    " preset TEXT NOT NULL DEFAULT '',"
    " duration_ms INTEGER,"
    " simulated INTEGER NOT NULL,"
    " version TEXT NOT NULL,"
    " attachment TEXT NOT NULL);"
    // A lot's records in the order the file got them, with what the tally reads of them:
    // the tally of a lot never reads the rows themselves.
    "CREATE INDEX records_by_lot ON records(lot, seq, tool, outcome, attachment);"
    "CREATE INDEX records_by_utc ON records(utc);"
    "CREATE TABLE settings (name TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;",
};
static_assert(sizeof kMigrations / sizeof kMigrations[0] == kRecordsSchemaVersion, "one step per version");

const char kUpsert[] =
    "INSERT INTO records (uuid, utc, utc_offset, last_utc, repeats, bench, station, lot, tool, device, outcome,"
    " text, uid, readers, gid_written, gid_read, preset, duration_ms, simulated, version, attachment)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21)"
    " ON CONFLICT (uuid) DO UPDATE SET repeats = excluded.repeats, last_utc = excluded.last_utc";

void BindRecord(CSqliteStmt& s, const CRecord& r)
{
    s.Bind(1, r.uuid);
    s.Bind(2, r.utc);
    s.Bind(3, (int64_t)r.offset);
    s.Bind(4, r.lastUtc);
    s.Bind(5, (int64_t)r.repeats);
    s.Bind(6, r.bench);
    s.Bind(7, r.station);
    s.Bind(8, r.lot);
    s.Bind(9, r.tool);
    s.Bind(10, r.device);
    s.Bind(11, r.outcome);
    s.Bind(12, r.text);
    s.Bind(13, r.uid);
    s.Bind(14, (int64_t)r.readers);
    s.Bind(15, r.gidWritten);
    s.Bind(16, r.gidRead);
    s.Bind(17, r.preset);
    if (r.durationMs >= 0)
        s.Bind(18, (int64_t)r.durationMs);
    else
        s.BindNull(18);
    s.Bind(19, (int64_t)(r.simulated ? 1 : 0));
    s.Bind(20, r.version);
    s.Bind(21, r.attachment);
}

int ReadPragmaInt(CSqliteDb& db, const char* sql, int64_t* value)
{
    CSqliteStmt s(db, sql);
    int rc = s.Step();
    if (rc == SQLITE_ROW) {
        *value = s.Int(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
}

const char* ProblemWords(StoreProblem p)
{
    switch (p) {
    case STORE_PROBLEM_NONE: return "";
    case STORE_PROBLEM_BUSY: return TXT_REC_PROBLEM_BUSY;
    case STORE_PROBLEM_FULL: return TXT_REC_PROBLEM_FULL;
    case STORE_PROBLEM_READONLY: return TXT_REC_PROBLEM_READONLY;
    case STORE_PROBLEM_CANTOPEN: return TXT_REC_PROBLEM_CANTOPEN;
    case STORE_PROBLEM_CORRUPT: return TXT_REC_PROBLEM_CORRUPT;
    case STORE_PROBLEM_FOREIGN: return TXT_REC_PROBLEM_FOREIGN;
    case STORE_PROBLEM_NEWER: return TXT_REC_PROBLEM_NEWER;
    }
    return "";
}

} // namespace

StoreProblem ProblemOfCode(int code)
{
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return STORE_PROBLEM_NONE;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return STORE_PROBLEM_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return STORE_PROBLEM_READONLY;
    case SQLITE_CANTOPEN: return STORE_PROBLEM_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT: return STORE_PROBLEM_CORRUPT;
    default: return STORE_PROBLEM_FULL; // SQLITE_FULL, SQLITE_IOERR, SQLITE_NOMEM and the rest
    }
}

int PrepareSchema(CSqliteDb& db, bool mayWrite, StoreProblem* problem, std::string* detail)
{
    *problem = STORE_PROBLEM_NONE;
    int64_t appId = 0, version = 0, tables = 0;
    int rc = ReadPragmaInt(db, "PRAGMA application_id", &appId);
    if (rc == SQLITE_OK)
        rc = ReadPragmaInt(db, "PRAGMA user_version", &version);
    if (rc == SQLITE_OK)
        rc = ReadPragmaInt(db, "SELECT count(*) FROM sqlite_schema", &tables);
    if (rc != SQLITE_OK) {
        *problem = ProblemOfCode(rc);
        *detail = db.Error();
        return rc;
    }
    if (appId != kRecordsApplicationId && (appId != 0 || tables != 0)) {
        *problem = STORE_PROBLEM_FOREIGN;
        *detail = "application_id " + std::to_string(appId);
        return SQLITE_FORMAT;
    }
    if (version > kRecordsSchemaVersion) {
        *problem = STORE_PROBLEM_NEWER;
        *detail = "user_version " + std::to_string(version) + " > " + std::to_string(kRecordsSchemaVersion);
        return SQLITE_FORMAT;
    }
    if (version == kRecordsSchemaVersion)
        return SQLITE_OK;
    if (!mayWrite) {
        // An empty or older file is read as if it held nothing.
        *problem = version == 0 && tables == 0 ? STORE_PROBLEM_NONE : STORE_PROBLEM_READONLY;
        *detail = "schema version " + std::to_string(version);
        return version == 0 && tables == 0 ? SQLITE_EMPTY : SQLITE_READONLY;
    }
    // All steps or none, and the version with them.
    rc = db.Exec("BEGIN IMMEDIATE");
    for (int64_t v = version; rc == SQLITE_OK && v < kRecordsSchemaVersion; ++v)
        rc = db.Exec(kMigrations[v]);
    if (rc == SQLITE_OK) {
        // PRAGMA takes no bound parameters; both values are constants of this program.
        char pragma[96];
        snprintf(pragma, sizeof pragma, "PRAGMA application_id = %d; PRAGMA user_version = %d",
                 (int)kRecordsApplicationId, kRecordsSchemaVersion);
        rc = db.Exec(pragma);
    }
    if (rc == SQLITE_OK)
        rc = db.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        // A step that does not fit the file (a table in its way): the file is not what its
        // version says.
        *problem = (rc & 0xFF) == SQLITE_ERROR ? STORE_PROBLEM_CORRUPT : ProblemOfCode(rc);
        *detail = db.Error();
        db.Exec("ROLLBACK");
    }
    return rc;
}

CRecordStore::CRecordStore(CClock& clock) : m_clock(clock) {}

CRecordStore::~CRecordStore()
{
    // Whoever watched has gone by now; the last write tells nobody.
    m_observers.clear();
    Close();
}

void CRecordStore::AddObserver(IRecordObserver* observer)
{
    if (std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CRecordStore::RemoveObserver(IRecordObserver* observer)
{
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

bool CRecordStore::Open(const std::string& path)
{
    m_path = path;
    if (!OpenDb(kBusyTimeoutMs))
        return false;
    // The lot the last run left, unless one was set before the file opened.
    if (m_lot.empty()) {
        CSqliteStmt s(m_db, "SELECT value FROM settings WHERE name = 'lot'");
        if (s.Step() == SQLITE_ROW)
            m_lot = s.Text(0);
    }
    return true;
}

bool CRecordStore::OpenDb(int busyMs)
{
    m_upsert.reset();
    int rc = m_db.Open(m_path, false, true);
    if (rc != SQLITE_OK) {
        std::string why = m_db.Error();
        m_db.Close();
        Fail(ProblemOfCode(rc), why);
        return false;
    }
    // A file that may only be read is left before anything reads it: SQLite would make
    // its log files beside it with the file's read-only mode, and they would outlast a
    // fix of the file's own mode.
    if (m_db.ReadOnly()) {
        m_db.Close();
        Fail(STORE_PROBLEM_READONLY, "read-only");
        return false;
    }
    m_db.SetBusyTimeout(busyMs);
    // The bench reads little of its own file; a small cache keeps the program's memory flat.
    m_db.Exec("PRAGMA cache_size = -512");
    // Checked before anything is written: a file that is not ours stays as it is.
    StoreProblem problem;
    std::string detail;
    rc = PrepareSchema(m_db, true, &problem, &detail);
    if (rc == SQLITE_OK) {
        // WAL: a reader never blocks the bench. FULL: a commit is on the disk when the
        // tick goes on, so a power loss takes at most the record being written.
        m_db.Exec("PRAGMA journal_mode = WAL");
        m_db.Exec("PRAGMA synchronous = FULL");
        m_upsert.reset(new CSqliteStmt(m_db, kUpsert));
        if (!m_upsert->Ok()) {
            problem = ProblemOfCode(m_db.ErrorCode());
            detail = m_db.Error();
            rc = SQLITE_ERROR;
        }
    }
    if (rc != SQLITE_OK) {
        m_upsert.reset();
        m_db.Close();
        Fail(problem == STORE_PROBLEM_NONE ? STORE_PROBLEM_FULL : problem, detail);
        return false;
    }
    return true;
}

void CRecordStore::Close(int busyMs)
{
    if (!m_queue.empty() || m_lotPending) {
        if (!m_db.IsOpen())
            OpenDb(busyMs);
        if (m_db.IsOpen())
            WriteQueue(busyMs);
    }
    m_upsert.reset();
    m_db.Close();
}

void CRecordStore::SetLot(const std::string& lot)
{
    if (lot == m_lot)
        return;
    m_lot = lot;
    // A new lot starts new attachments: a reader on the bench now counts again under it.
    m_attachments.clear();
    m_lotPending = true;
    if (!Failing() && m_db.IsOpen())
        WriteQueue(kBusyTimeoutMs);
    for (IRecordObserver* o : m_observers)
        o->OnLotChanged();
}

std::string CRecordStore::ProblemText() const
{
    if (m_problem == STORE_PROBLEM_NONE)
        return std::string();
    return std::string(ProblemWords(m_problem)) + (m_detail.empty() ? "" : "（" + m_detail + "）");
}

void CRecordStore::OnVerdict(const CVerdict& v)
{
    const ClockTime now = m_clock.Time();
    struct tm local = {};
    int offset = m_clock.LocalTime(now, &local) ? OffsetOf((int64_t)now, local) : 0;

    CRecord r;
    r.utc = (int64_t)now;
    r.lastUtc = r.utc;
    r.offset = offset;
    r.bench = m_context.bench;
    r.station = m_context.station;
    r.lot = m_lot;
    r.tool = ToolName(v.tool);
    r.device = v.device;
    r.outcome = v.outcome;
    r.text = v.text;
    r.uid = v.uid;
    r.readers = v.readers;
    r.gidWritten = v.gidWritten;
    r.gidRead = v.gidRead;
    r.preset = v.preset;
    r.durationMs = v.durationMs;
    r.simulated = m_context.simulated;
    r.version = m_context.version;

    // The monitor and GID provisioning test one attachment at a time; the console and the
    // presets give verdicts that stand alone.
    const bool attached = v.tool == VERDICT_MONITOR || v.tool == VERDICT_READER_GID || v.tool == VERDICT_CONVERTER_GID;
    if (attached) {
        Attachment& a = m_attachments[v.tool];
        const CRecord& last = a.last;
        if (a.haveLast && r.outcome != OUTCOME_PASS && last.outcome == r.outcome && last.text == r.text &&
            last.uid == r.uid && last.device == r.device) {
            // The same failure again on the same reader: one record, counted.
            ++a.last.repeats;
            a.last.lastUtc = r.utc;
            Store(a.last);
            for (IRecordObserver* o : m_observers)
                o->OnRecord(a.last, true);
            return;
        }
        r.uuid = NewUuid();
        if (a.id.empty())
            a.id = r.uuid;
        r.attachment = a.id;
        a.last = r;
        a.haveLast = true;
    } else {
        r.uuid = NewUuid();
        r.attachment = r.uuid;
    }
    Store(r);
    for (IRecordObserver* o : m_observers)
        o->OnRecord(r, false);
}

void CRecordStore::OnDetached(VerdictTool tool)
{
    m_attachments.erase(tool);
    // A tick with nothing to test is a good moment to try a failed file again.
    if (!m_queue.empty())
        Retry();
}

void CRecordStore::Queue(const CRecord& record)
{
    // A repeat of a record still waiting replaces it: the file gets its latest count.
    for (CRecord& q : m_queue) {
        if (q.uuid == record.uuid) {
            q = record;
            return;
        }
    }
    m_queue.push_back(record);
}

void CRecordStore::Store(const CRecord& record)
{
    if (m_queue.empty() && !m_lotPending && m_upsert && !Failing()) {
        BindRecord(*m_upsert, record);
        int rc = m_upsert->Step();
        m_upsert->Reset();
        if (rc == SQLITE_DONE)
            return;
        std::string why = m_db.Error();
        Queue(record);
        // Dropped so the next try opens the file afresh (its mode or lock may change).
        m_upsert.reset();
        m_db.Close();
        Fail(ProblemOfCode(rc), why);
        return;
    }
    Queue(record);
    Retry();
}

std::string CRecordStore::LostText() const
{
    if (m_queue.empty())
        return "";
    char text[2048];
    snprintf(text, sizeof text, TXT_REC_LOST_FMT, (unsigned long)m_queue.size(), m_path.c_str());
    return text;
}

bool CRecordStore::Retry()
{
    if (m_queue.empty() && !m_lotPending)
        return true;
    if (m_path.empty())
        return false;
    // While records wait, a locked file is not waited for again at every tick.
    const int busyMs = Failing() ? 0 : kBusyTimeoutMs;
    if (!m_db.IsOpen() || !m_upsert) {
        if (!OpenDb(busyMs)) {
            NotifyState();
            return false;
        }
    } else {
        m_db.SetBusyTimeout(busyMs);
    }
    bool ok = WriteQueue(busyMs);
    m_db.SetBusyTimeout(kBusyTimeoutMs);
    return ok;
}

bool CRecordStore::WriteQueue(int busyMs)
{
    m_db.SetBusyTimeout(busyMs);
    if (!m_upsert)
        m_upsert.reset(new CSqliteStmt(m_db, kUpsert));
    int rc = m_db.Exec("BEGIN IMMEDIATE");
    for (size_t i = 0; rc == SQLITE_OK && i < m_queue.size(); ++i) {
        BindRecord(*m_upsert, m_queue[i]);
        rc = m_upsert->Step();
        m_upsert->Reset();
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK && m_lotPending) {
        CSqliteStmt s(m_db, "INSERT INTO settings (name, value) VALUES ('lot', ?1)"
                            " ON CONFLICT (name) DO UPDATE SET value = excluded.value");
        s.Bind(1, m_lot);
        rc = s.Step();
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    if (rc == SQLITE_OK)
        rc = m_db.Exec("COMMIT");
    if (rc != SQLITE_OK) {
        std::string why = m_db.Error();
        m_db.Exec("ROLLBACK");
        m_upsert.reset();
        m_db.Close();
        Fail(ProblemOfCode(rc), why);
        return false;
    }
    const size_t written = m_queue.size();
    m_queue.clear();
    m_lotPending = false;
    if (Failing()) {
        m_recovered += (long)written;
        Recover();
    } else if (written) {
        NotifyState();
    }
    return true;
}

void CRecordStore::Fail(StoreProblem problem, const std::string& detail)
{
    if (problem == STORE_PROBLEM_NONE)
        problem = STORE_PROBLEM_FULL;
    const bool first = !m_messageGiven;
    m_problem = problem;
    m_detail = detail;
    if (first) {
        // One message for the episode; the panel shows the state from here on.
        m_messageGiven = true;
        char text[4096];
        snprintf(text, sizeof text, TXT_REC_FAILED_FMT, ProblemWords(problem),
                 (m_path + (detail.empty() ? "" : "\n" + detail)).c_str());
        for (IRecordObserver* o : m_observers)
            o->OnStoreMessage(text);
    }
    NotifyState();
}

void CRecordStore::Recover()
{
    m_problem = STORE_PROBLEM_NONE;
    m_detail.clear();
    m_messageGiven = false;
    NotifyState();
}

void CRecordStore::NotifyState()
{
    for (IRecordObserver* o : m_observers)
        o->OnStoreState();
}
