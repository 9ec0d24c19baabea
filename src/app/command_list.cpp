// The command list: rows kept in the list control in ascending order of number, edited
// through the fields below it, stored in data.ini.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/encoding.h"
#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "host/texts.h"

namespace {

const unsigned long kListExtendedStyles = 0x31; // grid lines, header drag and drop, full-row select
// A data.ini beyond this is no command list; it is not read into memory.
const size_t kMaxDataFile = 64u << 20;

// Column 0 always holds what InsertRow wrote with "%d".
int RowNumber(IDialogHost& host, int row)
{
    return (int)strtol(host.ListGetText(row, 0).c_str(), nullptr, 10);
}

// One line of data.ini holds a value: no line break, and only what code page 936 can hold.
bool StorableTexts(IDialogHost& host, const std::string& name, const std::string& data)
{
    for (const std::string* t : {&name, &data}) {
        if (t->find_first_of("\r\n") != std::string::npos) {
            host.ShowMessage(TXT_TEXT_LINE_BREAK, TXT_TITLE_NOTICE, ICON_WARNING);
            return false;
        }
    }
    for (const std::string* t : {&name, &data}) {
        if (t->find('\0') != std::string::npos || !FitsCp936(*t)) {
            host.ShowMessage(TXT_TEXT_NOT_STORABLE, TXT_TITLE_NOTICE, ICON_WARNING);
            return false;
        }
    }
    return true;
}

// A row numbered -1 ends the list for older versions, which would lose every row after
// it; one that a file already holds still loads.
bool StorableNumber(IDialogHost& host, int number)
{
    if (number != -1)
        return true;
    host.ShowMessage(TXT_NUMBER_MINUS_ONE, TXT_TITLE_NOTICE, ICON_WARNING);
    return false;
}

// Rows only enter through the handlers above, but a line break written raw would split
// the file's structure, so it never reaches the file.
std::string OneLine(std::string text)
{
    for (char& c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    return text;
}

} // namespace

void CHidBenchDlg::InitListColumns()
{
    m_host.ListAddExtendedStyle(kListExtendedStyles);
    m_host.ListInsertColumn(0, TXT_COL_NUMBER, 60);
    m_host.ListInsertColumn(1, TXT_COL_NAME, 80);
    m_host.ListInsertColumn(2, TXT_COL_DATA, 100);
    m_host.ListInsertColumn(3, TXT_COL_AUTOLEN, 60);
}

void CHidBenchDlg::InsertRow(const std::string& name, const std::string& data, int autoLen, int number)
{
    PlaceRow(name, data, autoLen, number, CStoredRow());
}

void CHidBenchDlg::SyncStoredRows()
{
    // Rows that reached the list some other way are written afresh.
    if (m_storedRows.size() != (size_t)m_host.ListCount())
        m_storedRows.assign((size_t)m_host.ListCount(), CStoredRow());
}

void CHidBenchDlg::PlaceRow(const std::string& name, const std::string& data, int autoLen, int number,
                            CStoredRow&& stored)
{
    // The rows stand in ascending order of number, so halving finds the first row that is
    // not below the new number: the row where a walk from the top would stop. A walk would
    // make loading a long list quadratic. A number past the last row (a sorted file, the
    // next number) is seen at once.
    int count = m_host.ListCount();
    int at = 0, end = count;
    if (count > 0 && RowNumber(m_host, count - 1) < number)
        at = count;
    while (at < end) {
        int mid = at + (end - at) / 2;
        if (RowNumber(m_host, mid) < number)
            at = mid + 1;
        else
            end = mid;
    }
    if (at < count && RowNumber(m_host, at) == number) {
        m_host.ShowMessage(TXT_NUMBER_EXISTS, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    SyncStoredRows();
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    m_host.ListInsertRow(at, text);
    m_host.ListSetText(at, 1, name);
    m_host.ListSetText(at, 2, data);
    m_host.ListSetText(at, 3, autoLen ? TXT_YES : TXT_NO);
    // Last: the name and the data may be the stored row's own.
    m_storedRows.insert(m_storedRows.begin() + at, std::move(stored));
    m_listChanged = true;
    ++m_listEdits;
}

void CHidBenchDlg::DeleteRow(int row)
{
    SyncStoredRows();
    m_host.ListDeleteRow(row);
    if (row >= 0 && (size_t)row < m_storedRows.size())
        m_storedRows.erase(m_storedRows.begin() + row);
    m_listChanged = true;
    ++m_listEdits;
}

void CHidBenchDlg::LoadList()
{
    m_iniUnusable = false;
    m_iniEncoding = PROFILE_CP936;
    std::string bytes;
    switch (ReadFileBounded(m_iniPath, kMaxDataFile, &bytes)) {
    case FILE_READ: break;
    case FILE_MISSING: return;
    case FILE_TOO_LARGE:
        m_host.ShowMessage(std::string(TXT_DATA_TOO_LARGE) + "\n" + m_iniPath, TXT_TITLE_NOTICE, ICON_WARNING);
        m_iniUnusable = true;
        return;
    default:
        // Present but not read (unreadable, or no regular file): never overwritten.
        m_iniUnusable = true;
        return;
    }
    CProfile profile;
    profile.Parse(std::move(bytes));
    m_iniEncoding = profile.Encoding();
    struct LoadedRow {
        int number;
        int autoLen;
        CStoredRow stored;
    };
    std::vector<LoadedRow> rows;
    rows.reserve(profile.SectionCount());
    for (int i = 0;; ++i) {
        std::string section = std::to_string(i);
        // The text first: a missing key ends the list, a row numbered -1 does not.
        std::string num;
        if (!profile.GetString(section, "num", &num) || num.empty())
            break;
        LoadedRow r;
        r.number = ProfileTextToInt(num);
        CStoredRow& stored = r.stored;
        stored.loaded = true;
        // Shown as the 260-byte buffers of the original read them; kept whole.
        auto read = [&](const char* key, std::string* shown, std::string* whole, std::string* raw) {
            profile.GetString(section, key, whole, (size_t)-1, raw);
            *shown = *whole;
            if (profile.Encoding() != PROFILE_CP936 || raw->size() > 259)
                profile.GetString(section, key, shown, 260);
        };
        read("name", &stored.name, &stored.nameWhole, &stored.nameRaw);
        read("data", &stored.data, &stored.dataWhole, &stored.dataRaw);
        r.autoLen = profile.GetInt(section, "bAutoGetLen", 0);
        rows.push_back(std::move(r));
    }
    // In number order every row goes in after the last one. A stable sort keeps the first
    // section of a repeated number ahead of the others, so it is the one kept and each
    // later one is refused, as inserting in section order would have it.
    auto byNumber = [](const LoadedRow& a, const LoadedRow& b) { return a.number < b.number; };
    if (m_host.ListCount() == 0 && !std::is_sorted(rows.begin(), rows.end(), byNumber))
        std::stable_sort(rows.begin(), rows.end(), byNumber);
    SyncStoredRows();
    m_storedRows.reserve(m_storedRows.size() + rows.size());
    for (LoadedRow& r : rows)
        PlaceRow(r.stored.name, r.stored.data, r.autoLen, r.number, std::move(r.stored));
    // What was read is what the file holds.
    m_listChanged = false;
}

void CHidBenchDlg::OnAdd()
{
    std::string data = m_host.GetItemText(IDC_EDIT_DATA);
    std::string name = m_host.GetItemText(IDC_EDIT_NAME);
    int number = DialogItemInt(m_host.GetItemText(IDC_EDIT_NUMBER));
    int autoLen = m_host.GetCheck(IDC_AUTO_LEN);
    if (!StorableTexts(m_host, name, data) || !StorableNumber(m_host, number))
        return;
    InsertRow(name, data, autoLen, number);
}

void CHidBenchDlg::OnModify()
{
    int selected = m_host.ListSelectedCount();
    if (selected == 0) {
        m_host.ShowMessage(TXT_SELECT_TO_MODIFY, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    if (selected > 1) {
        m_host.ShowMessage(TXT_MODIFY_AMBIGUOUS, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    if (!StorableTexts(m_host, m_host.GetItemText(IDC_EDIT_NAME), m_host.GetItemText(IDC_EDIT_DATA)))
        return;
    // The new number is tested before the row goes, so a refused modify loses nothing.
    int row = m_host.ListNextSelected(-1);
    int number = DialogItemInt(m_host.GetItemText(IDC_EDIT_NUMBER));
    if (!StorableNumber(m_host, number))
        return;
    for (int i = 0; i < m_host.ListCount(); ++i) {
        if (i != row && RowNumber(m_host, i) == number) {
            m_host.ShowMessage(TXT_NUMBER_EXISTS, TXT_TITLE_NOTICE, ICON_WARNING);
            return;
        }
    }
    OnDelete();
    OnAdd();
}

void CHidBenchDlg::OnDelete()
{
    // Every selected row goes, as deleting the first selected row once for each would,
    // in one pass: the walk over the selection costs a step for each selected row.
    std::vector<int> selected;
    for (int row = m_host.ListNextSelected(-1); row >= 0; row = m_host.ListNextSelected(row))
        selected.push_back(row);
    if (selected.empty())
        return;
    SyncStoredRows();
    m_host.ListDeleteSelected();
    size_t kept = 0, next = 0;
    for (size_t i = 0; i < m_storedRows.size(); ++i) {
        if (next < selected.size() && (size_t)selected[next] == i) {
            ++next;
            continue;
        }
        if (kept != i)
            m_storedRows[kept] = std::move(m_storedRows[i]);
        ++kept;
    }
    m_storedRows.resize(kept);
    m_listChanged = true;
    ++m_listEdits;
}

void CHidBenchDlg::OnItemChangedList(int item, int subItem, unsigned newState, long* result)
{
    if (item != -1 && subItem == 0 && (newState & LIST_STATE_SELECTED)) {
        m_host.SetItemText(IDC_EDIT_DATA, m_host.ListGetText(item, 2));
        m_host.SetItemText(IDC_EDIT_NAME, m_host.ListGetText(item, 1));
        m_host.SetItemText(IDC_EDIT_NUMBER, m_host.ListGetText(item, 0));
        m_host.SetCheck(IDC_AUTO_LEN, m_host.ListGetText(item, 3) == TXT_YES ? 1 : 0);
    }
    if (result)
        *result = 0;
}

int CHidBenchDlg::SaveList()
{
    if (m_iniUnusable)
        return 0;
    // The whole file is rewritten, so it holds exactly these rows, in the encoding it had.
    CProfileWriter writer(m_iniEncoding);
    int count = m_host.ListCount();
    bool aligned = m_storedRows.size() == (size_t)count;
    for (int i = 0; i < count; ++i) {
        const CStoredRow* stored = aligned && m_storedRows[i].loaded ? &m_storedRows[i] : nullptr;
        std::string name = m_host.ListGetText(i, 1), data = m_host.ListGetText(i, 2);
        writer.Section(std::to_string(i));
        writer.Key("num", OneLine(m_host.ListGetText(i, 0)));
        if (stored && stored->name == name)
            writer.Key("name", stored->nameWhole, stored->nameRaw);
        else
            writer.Key("name", OneLine(name));
        if (stored && stored->data == data)
            writer.Key("data", stored->dataWhole, stored->dataRaw);
        else
            writer.Key("data", OneLine(data));
        writer.Key("bAutoGetLen", m_host.ListGetText(i, 3) == TXT_YES ? "1" : "0");
    }
    const std::string& bytes = writer.Bytes();
    // Nothing changed: leave the file (and a read-only folder) alone. A file of another
    // size has changed, and is not read to tell.
    bool same = false;
    if (!RegularFileSizeDiffers(m_iniPath, bytes.size())) {
        std::string old;
        FileReadResult read = ReadFileBounded(m_iniPath, kMaxDataFile, &old);
        same = read == FILE_READ ? old == bytes : (read == FILE_MISSING && bytes.empty());
    }
    if (!same && !WriteFileAtomically(m_iniPath, bytes, nullptr, &m_listLock))
        return 0;
    m_listChanged = false;
    return 1;
}

void CHidBenchDlg::SaveIfChanged()
{
    // A data.ini that was not read at start is never written: the end says so even when
    // nothing was edited, since the list shown is not what the file holds.
    if ((m_listChanged || m_iniUnusable) && !SaveList())
        m_host.ShowMessage(std::string(TXT_SAVE_FAILED) + "\n" + m_iniPath, TXT_TITLE_NOTICE, ICON_WARNING);
}

void CHidBenchDlg::EditList(void (CHidBenchDlg::*handler)())
{
    unsigned before = m_listEdits;
    (this->*handler)();
    // A refused edit changed nothing: no save, and no second box after its own.
    if (m_listEdits != before)
        SaveIfChanged();
}

bool CHidBenchDlg::LockList(std::string* error)
{
    // Such a data.ini is never read nor replaced (its save is refused): nothing to hold.
    if (IsIrregularFile(m_iniPath))
        return true;
    return m_listLock.Acquire(m_iniPath, 10000, error);
}
