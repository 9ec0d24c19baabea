// The production records on the command line: --records FILE, --no-records, --station,
// --lot for every bench command, and the commands that read the records back: records
// (table, CSV, JSON Lines), records merge, tally and report --html.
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
    // Adds the options and commands to the program's.
    explicit CRecordsCli(CLI::App& app);
    ~CRecordsCli() override;

    // One of the records commands was given: run it with Run, no device needed.
    bool Wanted() const;
    int Run(const std::string& dataPath);
    // Opens the store for a command that tests or provisions devices, and gives the
    // dialog its sink; other commands leave the records alone.
    void Attach(CHidBenchDlg& dlg, CClock& clock, bool simulated, const std::string& dataPath);

    // Store failures go to standard error, as the window shows them in a box.
    void OnRecord(const CRecord&, bool) override {}
    void OnStoreState() override;
    void OnStoreMessage(const std::string& text) override;

private:
    std::string StorePath(const std::string& dataPath) const;
    bool Filter(struct CRecordFilter* filter, std::string* error) const;
    int ListRecords(const std::string& path);
    int Merge();
    int Tally(const std::string& path);
    int Report(const std::string& path);

    CLI::App& m_app;
    CRecordsOptions m_options;
    bool m_noRecords = false;
    std::string m_lot;
    CLI::App* m_records;
    CLI::App* m_merge;
    CLI::App* m_tally;
    CLI::App* m_report;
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
