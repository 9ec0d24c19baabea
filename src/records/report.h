// One self-contained HTML page over a set of records: the tally, passes and failures per
// hour as an inline SVG bar chart, failures by kind, the GID stamps and the records. No
// script and no external file, so it opens anywhere and can be mailed as it is.
#pragma once

#include <cstdint>
#include <string>

#include "records/record_query.h"
#include "records/sqlite_db.h"

struct CReportOptions {
    // What the page says it covers.
    std::string lot;
    std::string since;
    std::string until;
    // When the page was made.
    int64_t now = 0;
    int nowOffset = 0;
    // The newest rows of the records table and of the stamps (0: all). The tally, the
    // chart and the kinds always cover every record.
    long maxRows = 1000;
};

bool WriteHtmlReport(CSqliteDb& db, const CRecordFilter& filter, const CReportOptions& options, const std::string& path,
                     std::string* error);

// The page itself, for tests and the writer.
bool BuildHtmlReport(CSqliteDb& db, const CRecordFilter& filter, const CReportOptions& options, std::string* html,
                     std::string* error);
