// The production records: every verdict of the bench tools as one row of an SQLite file
// (WAL, each record committed before the tick returns). Failures of the file never stop
// the bench: a locked file waits briefly and then the record is queued; a full, read-only,
// corrupt or foreign file gives one message and the "未记录" state; queued records are
// written, in order, once the file works again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "records/record.h"
#include "records/sqlite_db.h"
#include "tools/verdict_sink.h"

// What went wrong with the file, for the message and the panel.
enum StoreProblem {
    STORE_PROBLEM_NONE,
    STORE_PROBLEM_BUSY,     // locked by another program past the busy timeout
    STORE_PROBLEM_FULL,     // disk full or a write error
    STORE_PROBLEM_READONLY, // the file or its folder may not be written
    STORE_PROBLEM_CANTOPEN, // the file cannot be opened or made
    STORE_PROBLEM_CORRUPT,  // not an SQLite file, or damaged
    STORE_PROBLEM_FOREIGN,  // an SQLite file of some other program
    STORE_PROBLEM_NEWER,    // written by a newer version of this program
};

class IRecordObserver {
public:
    virtual ~IRecordObserver() {}
    // A verdict became a record (written or queued); `repeat`: an identical failure
    // raised the repeat count of `record`, which is the updated record.
    virtual void OnRecord(const CRecord& record, bool repeat) = 0;
    // The state or the number of waiting records changed.
    virtual void OnStoreState() = 0;
    // The one clear message of a failure (once per episode).
    virtual void OnStoreMessage(const std::string& text) = 0;
    virtual void OnLotChanged() {}
};

// Who gives the verdicts: the same for every record of one run.
struct CRecordContext {
    std::string bench;
    std::string station;
    bool simulated = false;
    std::string version;
};

class CRecordStore : public IVerdictSink {
public:
    explicit CRecordStore(CClock& clock);
    ~CRecordStore() override;
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;

    // Opens the file (made when missing). false with the message given when it cannot be
    // used now; verdicts are then queued and the file tried again with each one.
    bool Open(const std::string& path);
    // Writes what is waiting (waiting up to `busyMs` for a lock) and closes the file.
    void Close(int busyMs = 2000);
    const std::string& Path() const { return m_path; }

    void SetContext(const CRecordContext& context) { m_context = context; }
    const CRecordContext& Context() const { return m_context; }
    // The lot that verdicts go under; kept in the file, so the next start has it.
    void SetLot(const std::string& lot);
    const std::string& Lot() const { return m_lot; }

    void OnVerdict(const CVerdict& verdict) override;
    void OnDetached(VerdictTool tool) override;

    // Tries the file again and writes the queue; true when nothing is waiting.
    bool Retry();
    size_t Waiting() const { return m_queue.size(); }
    // What the operator is told of the records still waiting (after Close: lost), or empty.
    std::string LostText() const;
    // Queued records that reached the file after a failure, since the start.
    long Recovered() const { return m_recovered; }
    bool Failing() const { return m_problem != STORE_PROBLEM_NONE; }
    StoreProblem Problem() const { return m_problem; }
    // The reason in words, with SQLite's own.
    std::string ProblemText() const;

    void AddObserver(IRecordObserver* observer);
    void RemoveObserver(IRecordObserver* observer);

    // The open connection, for reading (the panel's start-up); null when there is none.
    CSqliteDb* Db() { return m_db.IsOpen() && !Failing() ? &m_db : nullptr; }

    // The busy timeout while the file works; while records wait, the next try does not wait.
    static const int kBusyTimeoutMs = 200;

private:
    struct Attachment {
        std::string id;
        bool haveLast = false;
        CRecord last;
    };

    bool OpenDb(int busyMs);
    // Writes `record` (insert, or the new repeat count of one already there), after
    // whatever waits.
    void Store(const CRecord& record);
    bool WriteQueue(int busyMs);
    void Fail(StoreProblem problem, const std::string& detail);
    void Recover();
    void Queue(const CRecord& record);
    void NotifyState();

    CClock& m_clock;
    std::string m_path;
    CSqliteDb m_db;
    std::unique_ptr<CSqliteStmt> m_upsert;
    CRecordContext m_context;
    std::string m_lot;
    bool m_lotPending = false; // the lot is to be written with the next success
    std::vector<CRecord> m_queue;
    std::map<VerdictTool, Attachment> m_attachments;
    StoreProblem m_problem = STORE_PROBLEM_NONE;
    std::string m_detail;
    bool m_messageGiven = false;
    long m_recovered = 0;
    std::vector<IRecordObserver*> m_observers;
};

// The schema this program writes, in PRAGMA user_version; application_id marks the file.
const int kRecordsSchemaVersion = 1;
const int32_t kRecordsApplicationId = 0x48425243; // "HBRC"

// Brings an open file to this program's schema: a new file gets it, an older one is
// migrated in one transaction, a newer or foreign one is refused. SQLITE_OK or the
// failing code, with the problem and a reason.
int PrepareSchema(CSqliteDb& db, bool mayWrite, StoreProblem* problem, std::string* detail);
StoreProblem ProblemOfCode(int sqliteCode);
