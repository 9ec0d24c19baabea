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

// A selection of more rows than this, deselected by a click, makes the click a large change.
const int kManyRows = 64;

} // namespace

void CVirtualList::Attach(HWND list)
{
    m_list = list;
    if (list)
        SetWindowSubclass(list, InputProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

bool CVirtualList::ManyRowsMayChange(UINT message, WPARAM wParam)
{
    // Shift selects the rows from the mark on; otherwise a move or a click selects one row
    // and deselects the rest.
    const bool many = m_rows.Selection().Count() > kManyRows;
    switch (message) {
    case WM_KEYDOWN:
    case WM_CHAR: return many || (GetKeyState(VK_SHIFT) & 0x8000);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: return many || (wParam & MK_SHIFT);
    }
    return false;
}

LRESULT CALLBACK CVirtualList::InputProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                         DWORD_PTR self)
{
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(list, InputProc, 0);
    else if (reinterpret_cast<CVirtualList*>(self)->ManyRowsMayChange(message, wParam)) {
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        LRESULT result = DefSubclassProc(list, message, wParam, lParam);
        // The window may have gone while its input ran (a box of the dialog, then exit).
        if (IsWindow(list)) {
            SendMessageW(list, WM_SETREDRAW, TRUE, 0);
            InvalidateRect(list, nullptr, TRUE);
        }
        return result;
    }
    return DefSubclassProc(list, message, wParam, lParam);
}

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
    // Widths are given in pixels at 96 DPI; the program is DPI aware, so they grow with
    // the system's DPI as the dialog units around them do.
    HDC screen = GetDC(nullptr);
    col.cx = MulDiv(width, screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96, 96);
    if (screen)
        ReleaseDC(nullptr, screen);
    col.pszText = &text[0];
    col.iSubItem = column;
    SendMessageW(m_list, LVM_INSERTCOLUMNW, (WPARAM)column, reinterpret_cast<LPARAM>(&col));
}

void CVirtualList::Need(Pending what)
{
    if (m_pending == PENDING_NONE) {
        m_firstMoved = m_rows.Count();
        if (m_list) {
            // The control's focus and mark as they are before the rows move under them.
            m_focus = (int)SendMessageW(m_list, LVM_GETNEXTITEM, (WPARAM)-1, MAKELPARAM(LVNI_FOCUSED, 0));
            m_mark = (int)SendMessageW(m_list, LVM_GETSELECTIONMARK, 0, 0);
        }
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
    m_firstMoved = std::min(m_firstMoved, first);
    // Rows from `first` on move: whatever the control marks at them must move too.
    const bool stateMoves = m_rows.NextSelected(first - 1) >= 0 || m_focus >= first || m_mark >= first;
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
    // A row the control knows at this place is drawn again; rows that moved or came in
    // are drawn once the control hears of them.
    if (m_list && (m_pending == PENDING_NONE || row < m_firstMoved) && row >= 0 && row < m_rows.Count())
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
    m_firstMoved = std::min(m_firstMoved, runs.front().first);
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
        // Only the rows shown from the first one that moved show something else now.
        SendMessageW(m_list, LVM_SETITEMCOUNT, (WPARAM)count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
        InvalidateFrom(m_firstMoved);
    } else {
        SendMessageW(m_list, WM_SETREDRAW, FALSE, 0);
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
        SendMessageW(m_list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(m_list, nullptr, TRUE);
    }
    m_syncing = false;
}

void CVirtualList::InvalidateFrom(int row)
{
    const int top = (int)SendMessageW(m_list, LVM_GETTOPINDEX, 0, 0);
    if (row <= top) {
        InvalidateRect(m_list, nullptr, TRUE);
        return;
    }
    const int shown = (int)SendMessageW(m_list, LVM_GETCOUNTPERPAGE, 0, 0);
    if (row > top + shown)
        return;
    RECT rect = {};
    rect.left = LVIR_BOUNDS;
    RECT client;
    GetClientRect(m_list, &client);
    // A row that is gone has no rectangle: from the last row kept, or the top, down.
    const int at = std::min(row, m_rows.Count()) - 1;
    if (at >= top && SendMessageW(m_list, LVM_GETITEMRECT, (WPARAM)at, reinterpret_cast<LPARAM>(&rect)))
        client.top = std::max(client.top, rect.bottom);
    InvalidateRect(m_list, &client, TRUE);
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
    case LVN_ODFINDITEMW: *result = FindItem(reinterpret_cast<const NMLVFINDITEMW*>(header)); return true;
    case LVN_ODSTATECHANGED: {
        const NMLVODSTATECHANGE* change = reinterpret_cast<const NMLVODSTATECHANGE*>(header);
        if (!m_syncing && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED))
            m_rows.SetSelected(change->iFrom, change->iTo + 1, (change->uNewState & LVIS_SELECTED) != 0);
        return true;
    }
    case LVN_ODCACHEHINT: return true;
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
