// What the "生产记录" panel shows, for both window shells: the lot, the per-reader tally
// of the lot and of today, readers in the last hour, GID stamps, the last 20 records and
// the store's state. It follows the store as records arrive (an observer; the file is
// read once at the start and at a new lot, never polled).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "records/record_store.h"
#include "records/tally.h"

// One line of a tally column: its words and its figure.
struct CPanelRow {
    std::string label;
    std::string value;
};

class CRecordsView : public IRecordObserver {
public:
    static const size_t kRecent = 20;

    // What a column of the panel shows for a tally, in both windows: readers, passed,
    // failed and each kind of failure, the yield, and the GID stamps done and failed.
    static std::vector<CPanelRow> TallyRows(const CTally& tally);
    // "最近一小时：N 个读卡器".
    std::string LastHourText();

    // `store` null: recording is off, and the panel says so.
    CRecordsView(CRecordStore* store, CClock& clock);
    ~CRecordsView() override;
    CRecordsView(const CRecordsView&) = delete;
    CRecordsView& operator=(const CRecordsView&) = delete;

    // Runs after every change the panel should show.
    void SetOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    bool Enabled() const { return m_store != nullptr; }
    std::string Lot() const;
    const CTally& LotTally() const { return m_lot; }
    const CTally& TodayTally();
    // Readers with a verdict in the last hour.
    long ReadersLastHour();
    // Oldest first.
    const std::deque<CRecord>& Recent() const { return m_recent; }
    std::string StateText() const;
    bool Failing() const { return m_store && m_store->Failing(); }

    // "新批次": the text of the lot field, or, when it is empty or the lot already, a name
    // made from the local date and time.
    void NewLot(const std::string& fieldText);
    // The lot's records into a CSV file.
    bool ExportCsv(const std::string& path, long* count, std::string* error);
    // A file name for the export: "records-<lot>-<date>.csv", in the records' folder.
    std::string SuggestedExportName();
    std::string ExportFolder() const;

    // The counts again from the file.
    void Reload();

    // IRecordObserver
    void OnRecord(const CRecord& record, bool repeat) override;
    void OnStoreState() override;
    void OnStoreMessage(const std::string&) override {}
    void OnLotChanged() override;

    // One line of the recent list: time, tool, outcome, text (without the line end),
    // with the repeat count where there is one.
    static std::string RecentTime(const CRecord& r);
    static std::string RecentText(const CRecord& r);

private:
    int Offset(int64_t utc);
    void StartDay(int64_t now);
    // The lot's counts from the file; none without one.
    void LoadLotTally();
    void Changed();

    CRecordStore* m_store;
    CClock& m_clock;
    std::function<void()> m_onChange;
    CTally m_lot;
    CTally m_today;
    int64_t m_todayStart = 0;
    int64_t m_tomorrow = 0;
    std::deque<CRecord> m_recent;
    std::unordered_map<std::string, int64_t> m_lastHour; // reader attachment -> its last record
};
