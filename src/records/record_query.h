// Reading records back: by lot, time and tool, in the order they were given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/sqlite_db.h"
#include "records/tally.h"

struct CRecordFilter {
    bool hasLot = false;
    std::string lot;
    int64_t since = INT64_MIN; // utc, inclusive
    int64_t until = INT64_MAX; // utc, exclusive
    // Tool names; empty: every tool.
    std::vector<std::string> tools;
};

// Calls `each` for every matching record, oldest first; stops when it returns false.
// SQLITE_OK or the failing code.
int QueryRecords(CSqliteDb& db, const CRecordFilter& filter, const std::function<bool(const CRecord&)>& each);
// The per-reader tally of the matching records.
int QueryTally(CSqliteDb& db, const CRecordFilter& filter, CTally* tally);

// What a summary of many records needs of each, in the order the file got them (each
// attachment's own order). The texts are valid during the call only.
struct CRecordBrief {
    const char* tool;
    const char* attachment;
    size_t attachmentLength;
    const char* outcome;
    int64_t utc;
    int offset;
    int64_t lastUtc;
};
int QueryBriefs(CSqliteDb& db, const CRecordFilter& filter, const std::function<void(const CRecordBrief&)>& each);
// The newest `count` matching records, oldest first.
int QueryNewest(CSqliteDb& db, const CRecordFilter& filter, long count, std::vector<CRecord>* records);
// The newest `count` records, oldest first.
int QueryRecent(CSqliteDb& db, int count, std::vector<CRecord>* records);
int64_t CountRecords(CSqliteDb& db);

// Opens a records file to read it; false with the reason when it is none this program
// can read.
bool OpenForReading(CSqliteDb& db, const std::string& path, std::string* error);

// Merges the records of `inputs` into `output` (made when missing), without duplicates:
// a record is known by its uuid, and of two copies the one with more repeats stays.
struct CMergeResult {
    int64_t added = 0;
    int64_t already = 0;
};
bool MergeRecords(const std::string& output, const std::vector<std::string>& inputs, CMergeResult* result,
                  std::string* error);

// A point in time from the command line, as local time: "2026-05-01", "2026-05-01 10:20",
// "2026-05-01T10:20:30", optionally with "Z" or an offset "+08:00"; or "today", "yesterday".
// `localOffset(utc)` gives the local offset at a moment. false when it is none of these.
bool ParseTimeArg(const std::string& text, int64_t now, const std::function<int(int64_t)>& localOffset, int64_t* utc);
// Local midnight of the day that holds `utc`.
int64_t LocalMidnight(int64_t utc, const std::function<int(int64_t)>& localOffset);
