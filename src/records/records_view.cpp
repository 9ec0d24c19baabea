/*
 * Keeps the figures of the records panel in memory and turns them into display text. Reload reads
 * the tallies, the recent list and the last-hour map from the store's file; after that OnRecord
 * updates the same members one record at a time, and a lot change reads the lot tally again. Each
 * of these paths ends in Changed, which runs the window's callback. The view registers itself with
 * the store in its constructor and leaves in its destructor, so the store must outlive it.
 */
#include "records/records_view.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "records/export.h"
#include "records/record_query.h"
#include "records/records_texts.h"

CRecordsView::CRecordsView(CRecordStore* store, CClock& clock) : m_store(store), m_clock(clock)
{
    if (m_store)
        m_store->AddObserver(this);
    // No callback can be set yet, so this first load notifies nobody.
    Reload();
}

CRecordsView::~CRecordsView()
{
    if (m_store)
        m_store->RemoveObserver(this);
}

// The offset is asked for the given moment, not for now, since it can differ across a clock
// change. It falls back to 0 when the local time cannot be had.
int CRecordsView::Offset(int64_t utc)
{
    struct tm local = {};
    return m_clock.LocalTime((ClockTime)utc, &local) ? OffsetOf(utc, local) : 0;
}

void CRecordsView::StartDay(int64_t now)
{
    auto offset = [this](int64_t t) { return Offset(t); };
    m_todayStart = LocalMidnight(now, offset);
    // 36 hours past midnight lands near noon of the next day, so a day of 23 or 25 hours still
    // leads to the right midnight; adding 24 hours could stay within the same day.
    m_tomorrow = LocalMidnight(m_todayStart + 36 * 3600, offset);
}

std::string CRecordsView::Lot() const
{
    return m_store ? m_store->Lot() : std::string();
}

void CRecordsView::LoadLotTally()
{
    m_lot.Clear();
    // Db() is also null while the store is failing, so the lot then shows zeros rather than old
    // counts.
    CSqliteDb* db = m_store ? m_store->Db() : nullptr;
    if (!db)
        return;
    CRecordFilter lot;
    lot.hasLot = true;
    lot.lot = m_store->Lot();
    QueryTally(*db, lot, &m_lot);
}

void CRecordsView::Reload()
{
    LoadLotTally();
    m_today.Clear();
    m_recent.clear();
    m_lastHour.clear();
    const int64_t now = (int64_t)m_clock.Time();
    StartDay(now);
    CSqliteDb* db = m_store ? m_store->Db() : nullptr;
    if (db) {
        CRecordFilter today;
        today.since = m_todayStart;
        QueryTally(*db, today, &m_today);
        std::vector<CRecord> recent;
        QueryRecent(*db, (int)kRecent, &recent);
        m_recent.assign(recent.begin(), recent.end());
        CRecordFilter hour;
        hour.since = now - 3600;
        hour.tools = {"monitor"};
        QueryRecords(*db, hour, [this](const CRecord& r) {
            // One entry for each attachment: a reader with several records in the hour counts
            // once.
            m_lastHour[r.attachment] = r.lastUtc;
            return true;
        });
    }
    Changed();
}

const CTally& CRecordsView::TodayTally()
{
    // Past midnight the day starts again.
    if ((int64_t)m_clock.Time() >= m_tomorrow) {
        m_today.Clear();
        StartDay((int64_t)m_clock.Time());
    }
    return m_today;
}

long CRecordsView::ReadersLastHour()
{
    // A record exactly 3600 seconds old still counts; only older ones are dropped.
    const int64_t from = (int64_t)m_clock.Time() - 3600;
    for (auto it = m_lastHour.begin(); it != m_lastHour.end();)
        it = it->second < from ? m_lastHour.erase(it) : std::next(it);
    return (long)m_lastHour.size();
}

std::string CRecordsView::StateText() const
{
    if (!m_store)
        return TXT_REC_STATE_OFF;
    char text[1024];
    if (m_store->Failing() || m_store->Waiting()) {
        // Records can wait while no problem is set; the line then gives the busy reason instead of
        // an empty one.
        std::string why = m_store->Failing() ? m_store->ProblemText() : std::string(TXT_REC_PROBLEM_BUSY);
        snprintf(text, sizeof text, TXT_REC_STATE_FAILING_FMT, why.c_str(), (unsigned long)m_store->Waiting());
        return text;
    }
    if (m_store->Recovered()) {
        snprintf(text, sizeof text, TXT_REC_STATE_RECOVERED_FMT, m_store->Recovered());
        return text;
    }
    return TXT_REC_STATE_OK;
}

void CRecordsView::NewLot(const std::string& fieldText)
{
    if (!m_store)
        return;
    std::string lot = fieldText;
    // Blanks around a typed name are no part of it.
    while (!lot.empty() && (lot.back() == ' ' || lot.back() == '\t'))
        lot.pop_back();
    // Text made of blanks alone is already empty here, so nothing is left to erase.
    lot.erase(0, lot.find_first_not_of(" \t"));
    // Pressing the button with the current lot still in the field must start a new lot, so an
    // unchanged name is replaced by a time stamp: "2026-05-01 10:20:30" becomes "20260501-102030".
    if (lot.empty() || lot == m_store->Lot()) {
        const int64_t now = (int64_t)m_clock.Time();
        std::string clock = FormatLocalClock(now, Offset(now)); // "2026-05-01 10:20:30"
        lot = clock.substr(0, 4) + clock.substr(5, 2) + clock.substr(8, 2) + "-" + clock.substr(11, 2) +
              clock.substr(14, 2) + clock.substr(17, 2);
    }
    m_store->SetLot(lot);
}

bool CRecordsView::ExportCsv(const std::string& path, long* count, std::string* error)
{
    if (!m_store) {
        *error = TXT_REC_STATE_OFF;
        return false;
    }
    // A connection of its own: the export works while the store waits for a lock.
    CSqliteDb db;
    if (!OpenForReading(db, m_store->Path(), error))
        return false;
    CRecordFilter filter;
    filter.hasLot = true;
    filter.lot = m_store->Lot();
    return ExportCsvFile(db, filter, path, count, error);
}

std::string CRecordsView::SuggestedExportName()
{
    const int64_t now = (int64_t)m_clock.Time();
    std::string day = FormatLocalClock(now, Offset(now)).substr(0, 10);
    std::string lot = Lot();
    // Only what every file system takes.
    for (char& c : lot)
        if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    // Lot "A/7" on that date gives "records-A_7-2026-05-01.csv"; without a lot its part and its
    // hyphen are left out.
    return "records-" + (lot.empty() ? std::string() : lot + "-") + day + ".csv";
}

std::string CRecordsView::ExportFolder() const
{
    const std::string path = m_store ? m_store->Path() : std::string();
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos)
        return ".";
    // A file directly under the root keeps its slash, since an empty string would not name a
    // folder.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

void CRecordsView::OnRecord(const CRecord& r, bool repeat)
{
    if (r.lot == Lot())
        m_lot.Add(r.tool, r.attachment, r.outcome);
    // Called for its side effect: it moves m_todayStart past midnight before the comparison below.
    // Without it, the first record of a new day would be added to yesterday's counts.
    TodayTally();
    if (r.utc >= m_todayStart)
        m_today.Add(r.tool, r.attachment, r.outcome);
    if (IsMonitorTool(r.tool))
        m_lastHour[r.attachment] = r.lastUtc;
    if (repeat) {
        // The repeated record moves to the end with its new count.
        auto it = std::find_if(m_recent.begin(), m_recent.end(), [&](const CRecord& x) { return x.uuid == r.uuid; });
        // The record may have left the list long ago; it is then simply appended again.
        if (it != m_recent.end())
            m_recent.erase(it);
    }
    m_recent.push_back(r);
    while (m_recent.size() > kRecent)
        m_recent.pop_front();
    Changed();
}

void CRecordsView::OnStoreState()
{
    Changed();
}

void CRecordsView::OnLotChanged()
{
    // The lot's own counts come from the file; without one the new lot starts empty.
    LoadLotTally();
    Changed();
}

void CRecordsView::Changed()
{
    if (m_onChange)
        m_onChange();
}

std::vector<CPanelRow> CRecordsView::TallyRows(const CTally& t)
{
    std::vector<CPanelRow> rows;
    rows.push_back({TXT_REC_READERS, std::to_string(t.Readers())});
    rows.push_back({TXT_REC_PASSED, std::to_string(t.Passed())});
    rows.push_back({TXT_REC_FAILED, std::to_string(t.Failed())});
    // Indented under the failures they make up.
    for (const auto& kind : t.FailedByKind())
        rows.push_back({std::string("    ") + OutcomeLabel(kind.first), std::to_string(kind.second)});
    // With no readers there is no yield to speak of, so a dash stands in for a percentage.
    std::string yield = "-";
    if (t.Readers()) {
        char text[32];
        snprintf(text, sizeof text, "%.1f%%", 100.0 * t.YieldFraction());
        yield = text;
    }
    rows.push_back({TXT_REC_YIELD, yield});
    rows.push_back({TXT_REC_GID_DONE, std::to_string(t.GidPassed())});
    rows.push_back({TXT_REC_GID_FAILED, std::to_string(t.GidFailed())});
    return rows;
}

std::string CRecordsView::LastHourText()
{
    char text[128];
    snprintf(text, sizeof text, TXT_REC_LAST_HOUR_FMT, ReadersLastHour());
    return text;
}

std::string CRecordsView::RecentTime(const CRecord& r)
{
    // Skips the ten characters of the date and the blank, leaving "10:20:30". The record's own
    // offset is used, so the time reads as it did at the bench.
    return FormatLocalClock(r.lastUtc, r.offset).substr(11);
}

std::string CRecordsView::RecentText(const CRecord& r)
{
    std::string text = r.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // A count of 1 is the record itself, so the suffix starts at 2.
    if (r.repeats > 1) {
        char more[64];
        snprintf(more, sizeof more, TXT_REC_REPEATS_FMT, r.repeats);
        text += more;
    }
    return text;
}
