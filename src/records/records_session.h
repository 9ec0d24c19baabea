// The records as a program opens them: where the file is, who the bench is, and the store
// that the dialog's tools report to. Each shell takes its options and calls OpenRecords.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "records/record_store.h"

struct CRecordsOptions {
    bool enabled = true; // --no-records clears it
    std::string path;    // --records FILE; empty: records.db beside data.ini
    std::string station; // --station NAME; empty: the host name
    bool hasLot = false; // --lot L: the lot verdicts go under from now on (kept in the file)
    std::string lot;
};

// records.db in the folder of data.ini.
std::string DefaultRecordsPath(const std::string& iniPath);
// The machine's name, UTF-8; "unknown" when it cannot be had.
std::string HostName();
// The program's version, as the records keep it.
const char* ProgramVersion();

// A store open on the options' file (or queuing, with its message given to `watcher`,
// when the file cannot be used now); null when recording is off. `watcher` (may be
// null) is added as an observer before the file is opened, so it hears the first message.
std::unique_ptr<CRecordStore> OpenRecords(const CRecordsOptions& options, const std::string& iniPath, bool simulated,
                                          CClock& clock, IRecordObserver* watcher);
