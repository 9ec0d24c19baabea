#include "ui/win32/virtual_list.h"

#include <algorithm>

#include "ui/win32/shell_util.h"

namespace {

// Where row x stands once rows [first, end) are gone from a list of `count` rows: a row
// that goes leaves its place to the next one kept, as the control moves its focus.
int AfterErase(int x, int first, int end, int count)
{
    if (x < first)
        return x;
    if (x >= end)
        return x - (end - first);
    const int left = count - (end - first);
    return left == 0 ? -1 : std::min(first, left - 1);
}

} // namespace

void CVirtualList::AddExtendedStyle(DWORD style)
{
    // The mask names only these bits, so every other extended style stays.
    if (m_list)
        SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, style, style);
}

void CVirtualList::InsertColumn(int column, const std::string& title, int width)
{
    if (!m_list)
        return;
    std::wstring text = Widen(title);
    text.push_back(L'\0');
    LVCOLUMNW col = {};
    col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    col.fmt = LVCFMT_LEFT;
    col.cx = width;
    col.pszText = &text[0];
    col.iSubItem = column;
    SendMessageW(m_list, LVM_INSERTCOLUMNW, (WPARAM)column, reinterpret_cast<LPARAM>(&col));
}

void CVirtualList::Need(Pending what)
{
    if (m_pending == PENDING_NONE && m_list) {
        // The control's focus and mark as they are before the rows move under them.
        m_focus = (int)SendMessageW(m_list, LVM_GETNEXTITEM, (WPARAM)-1, MAKELPARAM(LVNI_FOCUSED, 0));
        m_mark = (int)SendMessageW(m_list, LVM_GETSELECTIONMARK, 0, 0);
    }
    if (what > m_pending)
        m_pending = what;
}

void CVirtualList::RowsMoved(int first, int delta)
{
    const int count = m_rows.Count();
    if (delta > 0 && first >= count) {
        Need(PENDING_COUNT);
        return;
    }
    Need(PENDING_ROWS);
    // Rows from `first` on move: whatever the control marks at them must move too.
    const bool stateMoves =
        m_rows.NextSelected(first - 1) >= 0 || m_focus >= first || m_mark >= first;
    if (!stateMoves)
        return;
    Need(PENDING_STATE);
    if (delta > 0) {
        if (m_focus >= first)
            m_focus += delta;
        if (m_mark >= first)
            m_mark += delta;
    } else {
        m_focus = AfterErase(m_focus, first, first - delta, count);
        m_mark = AfterErase(m_mark, first, first - delta, count);
    }
}

void CVirtualList::InsertRow(int index, const std::string& column0)
{
    if (index < 0 || index > m_rows.Count())
        index = m_rows.Count();
    RowsMoved(index, 1);
    m_rows.Insert(index, column0);
}

void CVirtualList::SetText(int row, int column, const std::string& text)
{
    m_rows.SetText(row, column, text);
    // Only a row the control shows already needs drawing again; new rows are drawn once
    // the control hears of them.
    if (m_list && m_pending == PENDING_NONE && row >= 0 && row < m_rows.Count())
        SendMessageW(m_list, LVM_REDRAWITEMS, (WPARAM)row, (LPARAM)row);
}

void CVirtualList::DeleteRow(int row)
{
    if (row < 0 || row >= m_rows.Count())
        return;
    RowsMoved(row, -1);
    m_rows.Delete(row);
}

void CVirtualList::DeleteSelected()
{
    const std::vector<CRowSelection::Run>& runs = m_rows.Selection().Runs();
    if (runs.empty())
        return;
    Need(PENDING_STATE);
    // The focus and the mark land where the rows kept before them end.
    const int count = m_rows.Count();
    for (int* x : {&m_focus, &m_mark}) {
        if (*x < 0)
            continue;
        int gone = 0;
        bool deleted = false;
        for (const CRowSelection::Run& run : runs) {
            if (run.first > *x)
                break;
            if (*x < run.second) {
                deleted = true;
                gone += *x - run.first;
                break;
            }
            gone += run.second - run.first;
        }
        int at = *x - gone;
        const int left = count - m_rows.SelectedCount();
        *x = left == 0 ? -1 : (deleted ? std::min(at, left - 1) : at);
    }
    m_rows.DeleteSelected();
}

void CVirtualList::SetState(int row, UINT state, UINT mask)
{
    LVITEMW item = {};
    item.stateMask = mask;
    item.state = state;
    SendMessageW(m_list, LVM_SETITEMSTATE, (WPARAM)row, reinterpret_cast<LPARAM>(&item));
}

void CVirtualList::Sync()
{
    if (!m_list || !IsWindow(m_list) || m_pending == PENDING_NONE)
        return;
    const Pending what = m_pending;
    m_pending = PENDING_NONE;
    const int count = m_rows.Count();
    m_syncing = true;
    if (what == PENDING_COUNT) {
        // Rows at the end only: the control draws the new ones.
        SendMessageW(m_list, LVM_SETITEMCOUNT, (WPARAM)count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    } else if (what == PENDING_ROWS) {
        SendMessageW(m_list, LVM_SETITEMCOUNT, (WPARAM)count, LVSICF_NOSCROLL);
    } else {
        const int top = (int)SendMessageW(m_list, LVM_GETTOPINDEX, 0, 0);
        // Emptied, the control forgets its selection and focus at once (deselecting row by
        // row would cost a step for every row); then it takes them as the rows hold them.
        SendMessageW(m_list, LVM_SETITEMCOUNT, 0, LVSICF_NOSCROLL);
        SendMessageW(m_list, LVM_SETITEMCOUNT, (WPARAM)count, LVSICF_NOSCROLL);
        for (const CRowSelection::Run& run : m_rows.Selection().Runs())
            for (int row = run.first; row < run.second; ++row)
                SetState(row, LVIS_SELECTED, LVIS_SELECTED);
        if (m_focus >= 0 && m_focus < count)
            SetState(m_focus, LVIS_FOCUSED, LVIS_FOCUSED);
        SendMessageW(m_list, LVM_SETSELECTIONMARK, 0, (LPARAM)(m_mark < count ? m_mark : -1));
        // The rows shown stay where they were on the screen.
        const int now = (int)SendMessageW(m_list, LVM_GETTOPINDEX, 0, 0);
        RECT rect = {};
        rect.left = LVIR_BOUNDS;
        if (count > 0 && now != top && SendMessageW(m_list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect)))
            SendMessageW(m_list, LVM_SCROLL, 0, (LPARAM)((top - now) * (rect.bottom - rect.top)));
    }
    m_syncing = false;
}

bool CVirtualList::OnNotify(const NMHDR* header, LRESULT* result)
{
    *result = 0;
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        LVITEMW& item = const_cast<NMLVDISPINFOW*>(reinterpret_cast<const NMLVDISPINFOW*>(header))->item;
        if (item.mask & LVIF_TEXT) {
            std::wstring& text = m_texts[m_nextText++ % 4];
            text = Widen(m_rows.Text(item.iItem, item.iSubItem));
            item.pszText = &text[0];
        }
        if (item.mask & LVIF_INDENT)
            item.iIndent = 0;
        return true;
    }
    case LVN_ODFINDITEMW:
        *result = FindItem(reinterpret_cast<const NMLVFINDITEMW*>(header));
        return true;
    case LVN_ODSTATECHANGED: {
        const NMLVODSTATECHANGE* change = reinterpret_cast<const NMLVODSTATECHANGE*>(header);
        if (!m_syncing && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
            m_rows.SetSelected(change->iFrom, change->iTo + 1, (change->uNewState & LVIS_SELECTED) != 0);
        return true;
    }
    case LVN_ODCACHEHINT:
        return true;
    }
    return false;
}

bool CVirtualList::OnItemChanged(const NMLISTVIEW* change)
{
    if (m_syncing)
        return false;
    if (!(change->uChanged & LVIF_STATE))
        return true;
    const bool selected = (change->uNewState & LVIS_SELECTED) != 0;
    if (change->iItem == -1) {
        // Every row at once.
        if (selected)
            m_rows.SetSelected(0, m_rows.Count(), true);
        else if (change->uOldState & LVIS_SELECTED)
            m_rows.SetSelected(0, m_rows.Count(), false);
    } else {
        m_rows.SetSelected(change->iItem, change->iItem + 1, selected);
    }
    return true;
}

int CVirtualList::FindItem(const NMLVFINDITEMW* find) const
{
    // Typing in the list finds the next row whose number starts with what was typed.
    const LVFINDINFOW& info = find->lvfi;
    if (!(info.flags & (LVFI_STRING | LVFI_PARTIAL)) || !info.psz)
        return -1;
    const int want = lstrlenW(info.psz);
    const int count = m_rows.Count();
    int start = find->iStart;
    if (start < 0 || start >= count)
        start = 0;
    for (int k = 0; k < count; ++k) {
        int row = start + k;
        if (row >= count) {
            if (!(info.flags & LVFI_WRAP))
                break;
            row -= count;
        }
        const std::wstring text = Widen(m_rows.Text(row, 0));
        const int have = (int)text.size();
        const bool partial = (info.flags & LVFI_PARTIAL) != 0;
        if ((partial ? have < want : have != want))
            continue;
        if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, text.c_str(), want, info.psz, want) == CSTR_EQUAL)
            return row;
    }
    return -1;
}
