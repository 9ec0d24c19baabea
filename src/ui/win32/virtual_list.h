// The command list on a virtual list view (LVS_OWNERDATA): the rows live here, once, and
// the control asks for the texts of the rows it draws. The control keeps the selection
// and the focus; a copy of the selection as a set of runs, kept up from the control's
// notifications, answers the count and the walk to the next selected row.
//
// The core changes the rows in a burst (a whole file at start, a batch of deletions);
// the control hears of them once, in Sync, when the burst is over.
#pragma once

#include "platform/hidtypes.h" // <windows.h> first

#include <commctrl.h>
#include <string>

#include "app/row_list.h"

class CVirtualList {
public:
    // Takes the control's input first (see InputProc); the control keeps no rows of ours.
    void Attach(HWND list);
    HWND Window() const { return m_list; }

    void AddExtendedStyle(DWORD style);
    void InsertColumn(int column, const std::string& title, int width);
    int Count() const { return m_rows.Count(); }
    // An index outside the list appends, as LVM_INSERTITEM does. The new row is not selected.
    void InsertRow(int index, const std::string& column0);
    void SetText(int row, int column, const std::string& text);
    const std::string& Text(int row, int column) const { return m_rows.Text(row, column); }
    void DeleteRow(int row);
    void DeleteSelected();
    int NextSelected(int after) { return m_rows.NextSelected(after); }
    int SelectedCount() { return m_rows.SelectedCount(); }

    // Tells the control what the rows are now: their number and, where rows moved under
    // them, where the selection, the focus and the selection mark are.
    void Sync();

    // LVN_GETDISPINFOW, LVN_ODFINDITEMW, LVN_ODSTATECHANGED, LVN_ODCACHEHINT: answered here.
    // *result is what the dialog procedure gives back.
    bool OnNotify(const NMHDR* header, LRESULT* result);
    // LVN_ITEMCHANGED: the copy of the selection follows it. False for the changes Sync
    // makes itself, which nobody else is to hear of.
    bool OnItemChanged(const NMLISTVIEW* change);

private:
    enum Pending { PENDING_NONE, PENDING_COUNT, PENDING_ROWS, PENDING_STATE };
    // Rows [first, first + delta) came in (delta > 0) or rows [first, first - delta) went.
    void RowsMoved(int first, int delta);
    void Need(Pending what);
    // Wine's control repaints every row whose selection it changes, one by one, which
    // makes a change of thousands of rows take seconds. Input that may change many rows
    // runs with the control's drawing off, and the control is drawn once afterwards.
    static LRESULT CALLBACK InputProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
    bool ManyRowsMayChange(UINT message, WPARAM wParam);
    // The visible rows that show other rows once the control hears of the change.
    void InvalidateFrom(int row);
    void SetState(int row, UINT state, UINT mask);
    int FindItem(const NMLVFINDITEMW* find) const;

    HWND m_list = nullptr;
    CRowList m_rows;
    Pending m_pending = PENDING_NONE;
    // The first row that moved or came in since the control last heard.
    int m_firstMoved = 0;
    // The control's focused row and selection mark as they will be once Sync has run.
    int m_focus = -1;
    int m_mark = -1;
    // Sync is talking to the control.
    bool m_syncing = false;
    // The texts handed to the control stay valid until it asks again; a few of them, as
    // drawing may ask for a second before it is done with the first.
    std::wstring m_texts[4];
    unsigned m_nextText = 0;
};
