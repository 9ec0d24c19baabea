// The command list: rows kept in the list control in ascending order of number, edited
// through the fields below it, stored in data.ini.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/encoding.h"
#include "app/hidbench_dlg.h"
#include "app/profile.h"
#include "app/texts.h"

namespace {

const unsigned long kListExtendedStyles = 0x31;   // grid lines, header drag and drop, full-row select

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
    // The rows stand in ascending order of number, so halving finds the first row that is
    // not below the new number: the row where a walk from the top would stop. A walk would
    // make loading a long list quadratic.
    int count = m_host.ListCount();
    int at = 0, end = count;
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
    char text[16];
    snprintf(text, sizeof text, "%d", number);
    m_host.ListInsertRow(at, text);
    m_host.ListSetText(at, 1, name);
    m_host.ListSetText(at, 2, data);
    m_host.ListSetText(at, 3, autoLen ? TXT_YES : TXT_NO);
}

void CHidBenchDlg::LoadList()
{
    CProfile profile;
    if (!profile.Load(m_iniPath)) {
        // Missing is an empty list; present but unreadable must not be overwritten at exit.
        m_iniUnreadable = FileExists(m_iniPath);
        return;
    }
    for (int i = 0;; ++i) {
        std::string section = std::to_string(i);
        // The text first: a missing key ends the list, a row numbered -1 does not.
        std::string num;
        if (!profile.GetString(section, "num", &num) || num.empty())
            break;
        std::string name, data;
        profile.GetString(section, "name", &name);
        profile.GetString(section, "data", &data);
        int autoLen = profile.GetInt(section, "bAutoGetLen", 0);
        InsertRow(name, data, autoLen, ProfileTextToInt(num));
    }
}

void CHidBenchDlg::OnAdd()
{
    std::string data = m_host.GetItemText(IDC_EDIT_DATA);
    std::string name = m_host.GetItemText(IDC_EDIT_NAME);
    int number = DialogItemInt(m_host.GetItemText(IDC_EDIT_NUMBER));
    int autoLen = m_host.GetCheck(IDC_AUTO_LEN);
    if (!StorableTexts(m_host, name, data))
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
    int count = m_host.ListSelectedCount();
    for (int k = 0; k < count; ++k) {
        int row = m_host.ListNextSelected(-1);
        if (row >= 0)
            m_host.ListDeleteRow(row);
    }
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
    if (m_iniUnreadable)
        return 0;
    // The whole file is rewritten, so it holds exactly these rows.
    CProfileWriter writer;
    int count = m_host.ListCount();
    for (int i = 0; i < count; ++i) {
        writer.Section(std::to_string(i));
        writer.Key("num", OneLine(m_host.ListGetText(i, 0)));
        writer.Key("name", OneLine(m_host.ListGetText(i, 1)));
        writer.Key("data", OneLine(m_host.ListGetText(i, 2)));
        writer.Key("bAutoGetLen", m_host.ListGetText(i, 3) == TXT_YES ? "1" : "0");
    }
    std::string bytes = writer.Bytes();
    // Nothing changed: leave the file (and a read-only folder) alone.
    std::string old;
    if (ReadWholeFile(m_iniPath, &old) ? old == bytes : (bytes.empty() && !FileExists(m_iniPath)))
        return 1;
    return WriteFileAtomically(m_iniPath, bytes) ? 1 : 0;
}
