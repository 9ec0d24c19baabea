// The production records on the command line: --records FILE, --no-records, --station,
// --lot for every command that gives verdicts, and the commands that read the records
// back: records (table, CSV, JSON Lines), records merge, tally and report --html.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "records/record_store.h"
#include "records/records_session.h"

class CHidBenchDlg;

class CRecordsCli : public IRecordObserver {
public:
    CRecordsCli() = default;
    ~CRecordsCli() override;

    // The program's own options: --records, --no-records, --station, --lot.
    void AddOptions(CLI::App& app);
    // The options of the commands that read the records back, each on its own parser,
    // and the commands themselves. They need no device.
    void AddRecordsOptions(CLI::App& records);
    void AddTallyOptions(CLI::App& tally);
    void AddReportOptions(CLI::App& report);
    int RunRecords(const CLI::App& command, const std::string& dataPath);
    int RunTally(const CLI::App& command, const std::string& dataPath);
    int RunReport(const CLI::App& command, const std::string& dataPath);
    // Opens the store for a command that tests or provisions devices, and gives the
    // dialog its sink.
    void Attach(CHidBenchDlg& dlg, CClock& clock, bool simulated, const std::string& dataPath);

    // Store failures go to standard error, as the window shows them in a box.
    void OnRecord(const CRecord&, bool) override {}
    void OnStoreState() override;
    void OnStoreMessage(const std::string& text) override;

private:
    std::string StorePath(const std::string& dataPath) const;
    void AddFilters(CLI::App& command);
    bool Filter(const CLI::App& command, struct CRecordFilter* filter, std::string* error) const;
    // The filter, then the file opened for reading; 0, or the exit status to give.
    int OpenFiltered(const CLI::App& command, const std::string& path, class CSqliteDb& db,
                     struct CRecordFilter* filter) const;
    int Merge();

    CRecordsOptions m_options;
    bool m_noRecords = false;
    std::string m_lot;
    CLI::App* m_merge = nullptr;
    // Filters of the reading commands.
    std::string m_filterLot;
    std::string m_since;
    std::string m_until;
    std::vector<std::string> m_tools;
    std::string m_format = "table";
    bool m_json = false;
    std::string m_html;
    long m_rows = 1000;
    std::string m_mergeOut;
    std::vector<std::string> m_mergeIn;

    std::unique_ptr<CRecordStore> m_store;
    bool m_wasFailing = false;
};
