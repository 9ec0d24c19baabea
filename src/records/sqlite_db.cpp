/*
 * Wraps one SQLite connection and its prepared statements so that callers see result codes, not
 * exceptions from SQLite. A statement is compiled from an open connection, bound, stepped until it
 * stops giving rows, then reset for another run or finalized by its destructor. Calls without a
 * handle do nothing or return an error code or a fallback value, so a failed prepare can surface
 * at the first Step.
 */
#include "records/sqlite_db.h"

#include <sqlite3.h>

int CSqliteDb::Open(const std::string& path, bool readOnly, bool create)
{
    // Reopening would otherwise overwrite the old handle and leak it.
    Close();
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (!readOnly && create)
        flags |= SQLITE_OPEN_CREATE;
    // One thread uses a connection; no URI names, so a file name is only a file name.
    flags |= SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The handle carries the reason; it is kept until Close so Error() can say it.
        return rc;
    }
    // From here Exec and Step return extended codes, so a comparison with a primary code must mask
    // the low 8 bits: SQLITE_IOERR_READ is 266, and 266 & 0xFF is 10, SQLITE_IOERR.
    sqlite3_extended_result_codes(m_db, 1);
    return SQLITE_OK;
}

void CSqliteDb::Close()
{
    if (m_db) {
        // With statements still unfinalized, close_v2 defers the real close until the last one is
        // finalized, so a CSqliteStmt may outlive this call.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

int CSqliteDb::Exec(const char* sql)
{
    if (!m_db)
        return SQLITE_MISUSE;
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

void CSqliteDb::SetBusyTimeout(int ms)
{
    if (m_db)
        sqlite3_busy_timeout(m_db, ms);
}

std::string CSqliteDb::Error() const
{
    return m_db ? sqlite3_errmsg(m_db) : "out of memory";
}

int CSqliteDb::ErrorCode() const
{
    return m_db ? sqlite3_extended_errcode(m_db) : SQLITE_NOMEM;
}

bool CSqliteDb::ReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

int64_t CSqliteDb::LastRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int CSqliteDb::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

CSqliteStmt::CSqliteStmt(CSqliteDb& db, const char* sql)
{
    if (db.Handle())
        m_prepareError = sqlite3_prepare_v2(db.Handle(), sql, -1, &m_stmt, nullptr);
    else
        m_prepareError = SQLITE_MISUSE;
}

CSqliteStmt::~CSqliteStmt()
{
    sqlite3_finalize(m_stmt);
}

void CSqliteStmt::Bind(int index, const std::string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary string may be bound.
    if (m_stmt)
        sqlite3_bind_text(m_stmt, index, text.data(), (int)text.size(), SQLITE_TRANSIENT);
}

void CSqliteStmt::Bind(int index, int64_t value)
{
    if (m_stmt)
        sqlite3_bind_int64(m_stmt, index, value);
}

void CSqliteStmt::BindNull(int index)
{
    if (m_stmt)
        sqlite3_bind_null(m_stmt, index);
}

int CSqliteStmt::Step()
{
    if (!m_stmt)
        return m_prepareError ? m_prepareError : SQLITE_MISUSE;
    return sqlite3_step(m_stmt);
}

void CSqliteStmt::Reset()
{
    if (m_stmt) {
        sqlite3_reset(m_stmt);
        // A reset alone keeps the old values; after clearing, a parameter not bound again is NULL.
        sqlite3_clear_bindings(m_stmt);
    }
}

int64_t CSqliteStmt::Int(int column) const
{
    return m_stmt ? sqlite3_column_int64(m_stmt, column) : 0;
}

std::string CSqliteStmt::Text(int column) const
{
    if (!m_stmt)
        return std::string();
    const unsigned char* p = sqlite3_column_text(m_stmt, column);
    // Ask for the size after the text: the text call may convert the value, and the size is that
    // of the converted form. An integer 42 gives 2 bytes.
    int n = sqlite3_column_bytes(m_stmt, column);
    return p ? std::string(reinterpret_cast<const char*>(p), (size_t)n) : std::string();
}

const char* CSqliteStmt::TextPointer(int column, size_t* length) const
{
    const unsigned char* p = m_stmt ? sqlite3_column_text(m_stmt, column) : nullptr;
    *length = p ? (size_t)sqlite3_column_bytes(m_stmt, column) : 0;
    return p ? reinterpret_cast<const char*>(p) : "";
}

bool CSqliteStmt::IsNull(int column) const
{
    return !m_stmt || sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}
