// Records as text for other programs and for people: CSV (UTF-8 with a byte-order mark,
// English snake_case columns, the pane text kept as it is), JSON Lines and an aligned table.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/record_query.h"
#include "records/tally.h"

// The CSV and JSON field names, in column order.
extern const char* const kRecordColumns[];
extern const size_t kRecordColumnCount;

// The byte-order mark and the header line.
void AppendCsvHeader(std::string& out);
void AppendCsvRow(std::string& out, const CRecord& r);
void AppendJsonLine(std::string& out, const CRecord& r);
std::string JsonString(const std::string& text);

// Rows for people: the local time, station, lot, tool, outcome, repeats and the text
// without its line end, in columns as wide as their widest cell.
class CTableWriter {
public:
    void Add(const CRecord& r);
    void Write(FILE* out) const;

private:
    std::vector<std::vector<std::string>> m_rows;
};

// Terminal columns a UTF-8 text takes: East Asian wide characters count two.
size_t DisplayWidth(const std::string& utf8);

// The tally as people read it, and as one JSON object.
void WriteTallyTable(FILE* out, const CTally& tally);
std::string TallyJson(const CTally& tally);

// A file by its UTF-8 name, on every system.
FILE* OpenFileUtf8(const std::string& path, const char* mode);

// The matching records into a CSV file; false with the reason.
bool ExportCsvFile(CSqliteDb& db, const CRecordFilter& filter, const std::string& path, long* count,
                   std::string* error);

// The outcome codes and tool names in the operator's words.
const char* OutcomeLabel(const std::string& outcome);
const char* ToolLabel(const std::string& tool);
