// A thin hold on SQLite: one connection, prepared statements with bound parameters only.
// Every value from outside reaches a statement through Bind, never through its text.
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class CSqliteDb {
public:
    CSqliteDb() {}
    ~CSqliteDb() { Close(); }
    CSqliteDb(const CSqliteDb&) = delete;
    CSqliteDb& operator=(const CSqliteDb&) = delete;

    // SQLITE_OK (0) or the error code; the reason is in Error().
    int Open(const std::string& path, bool readOnly, bool create);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    // A statement without parameters (pragmas, schema, BEGIN/COMMIT).
    int Exec(const char* sql);
    void SetBusyTimeout(int ms);
    std::string Error() const;
    // The extended error code of the last failure.
    int ErrorCode() const;
    int64_t LastRowId() const;
    // Opened for writing, yet the system gave the file for reading only.
    bool ReadOnly() const;
    int Changes() const;
    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

class CSqliteStmt {
public:
    CSqliteStmt(CSqliteDb& db, const char* sql);
    ~CSqliteStmt();
    CSqliteStmt(const CSqliteStmt&) = delete;
    CSqliteStmt& operator=(const CSqliteStmt&) = delete;

    bool Ok() const { return m_stmt != nullptr; }
    // Parameters count from 1.
    void Bind(int index, const std::string& text);
    void Bind(int index, int64_t value);
    void BindNull(int index);
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    void Reset();

    int64_t Int(int column) const;
    std::string Text(int column) const;
    // The column's text where SQLite keeps it, valid until the next Step; "" for NULL.
    const char* TextPointer(int column, size_t* length) const;
    bool IsNull(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_prepareError = 0;
};
