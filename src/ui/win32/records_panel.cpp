/*
 * Shows the production records in a panel: tallies for the lot and for today, the recent records
 * and the recording state, with a field to start a lot and a button to export. The first
 * ShowBeside makes the window; after that it is only hidden and shown. Data flows from the view
 * through its change callback into Refresh, which copies everything to the controls, while the
 * operator's commands go back through NewLot and ExportCsv. The callback captures the panel and
 * the destructor clears it, so the view must outlive the panel. Messages of the store take another
 * way, through the main window's notice queue.
 */
#include "ui/win32/records_panel.h"

#include <commctrl.h>
#include <commdlg.h>
#include <cstdio>

#include "host/resource.h"
#include "host/texts.h"
#include "dialog_layout.h"
#include "records/export.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "ui/win32/hidbench_window.h"
#include "ui/win32/panel_window.h"
#include "ui/win32/shell_util.h"

namespace {

const wchar_t kButton[] = L"BUTTON";
const wchar_t kStatic[] = L"STATIC";
const wchar_t kEdit[] = L"EDIT";

// Without SS_NOPREFIX an ampersand in a text would vanish and underline the next character.
const DWORD LABEL = SS_LEFT | SS_NOPREFIX;
const DWORD FIGURES = SS_RIGHT | SS_NOPREFIX;
const DWORD PUSH = BS_PUSHBUTTON | WS_TABSTOP;

// In dialog units.
const short kWidth = 310;
const short kHeight = 382;
const short kColumn = 145;
// The right edge of the contents: 310 - 7 = 303.
const short kRight = kWidth - 7;

// The columns of the recent records, in dialog units; the text takes the rest.
const int kColumnWidths[] = {40, 50, 56};

// Called twice on the same rows, for labels and for values, so that the two statics side by side
// match line for line. Labels A and B give "A\r\nB", with no break at the end.
std::string Join(const std::vector<CPanelRow>& rows, bool values)
{
    std::string text;
    for (const CPanelRow& r : rows) {
        if (!text.empty())
            text += "\r\n";
        text += values ? r.value : r.label;
    }
    return text;
}

} // namespace

CRecordsPanel::CRecordsPanel(HINSTANCE instance, CRecordsView& view) : CPanelWindow(instance), m_view(view) {}

// The callback holds this object, so it is cleared before the base destructor destroys the window.
CRecordsPanel::~CRecordsPanel()
{
    m_view.SetOnChange(nullptr);
}

// The two windows passed in matter only when the panel is made; a later call shows it where it was
// left. After a failed creation the next call tries again.
bool CRecordsPanel::ShowBeside(HWND dialog, HWND besides)
{
    if (!m_hWnd) {
        // The list view's class must be registered before the template names it, or the dialog
        // cannot be created.
        INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);

        // The layout of the main dialog lends only its font. WS_VISIBLE is left out, so the panel
        // does not appear before it is placed.
        CDialogTemplate t(MainDialogLayout(), TXT_REC_TITLE, WS_POPUP | WS_CAPTION | WS_SYSMENU, kWidth, kHeight);
        t.Add(ID_LOT_CAPTION, kStatic, TXT_REC_LOT, LABEL, 7, 9, 26, 8);
        t.Add(ID_LOT, kEdit, "", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 34, 7, 150, 13);
        t.Add(ID_NEW_LOT, kButton, TXT_REC_NEW_LOT, PUSH, 190, 6, 54, 15);
        t.Add(ID_EXPORT, kButton, TXT_REC_EXPORT, PUSH, kRight - 54, 6, 54, 15);

        t.Add(ID_LOT_GROUP, kButton, TXT_REC_THIS_LOT, BS_GROUPBOX, 7, 26, kColumn, 112);
        t.Add(ID_LOT_LABELS, kStatic, "", LABEL, 14, 38, 90, 96);
        // The figures start at 7 + 145 - 52 = 100 and are 45 wide, so they end at 145, 7 units
        // inside the group's edge at 152.
        t.Add(ID_LOT_VALUES, kStatic, "", FIGURES, 7 + kColumn - 52, 38, 45, 96);
        // The same group set against the right edge: it starts at 303 - 145 = 158, 6 units after
        // the first one ends.
        t.Add(ID_TODAY_GROUP, kButton, TXT_REC_TODAY, BS_GROUPBOX, kRight - kColumn, 26, kColumn, 112);
        t.Add(ID_TODAY_LABELS, kStatic, "", LABEL, kRight - kColumn + 7, 38, 90, 96);
        t.Add(ID_TODAY_VALUES, kStatic, "", FIGURES, kRight - 52, 38, 45, 96);

        t.Add(ID_LAST_HOUR, kStatic, "", LABEL, 7, 143, kRight - 7, 8);
        t.Add(ID_RECENT_CAPTION, kStatic, TXT_REC_RECENT, LABEL, 7, 156, kRight - 7, 8);
        t.Add(ID_RECENT, WC_LISTVIEWW, "", LVS_REPORT | LVS_NOSORTHEADER | LVS_SINGLESEL | WS_BORDER, 7, 166,
              kRight - 7, 196);
        t.Add(ID_STATE_CAPTION, kStatic, TXT_REC_STATE, LABEL, 7, 368, 40, 8);
        t.Add(ID_STATE, kStatic, "", LABEL, 48, 368, kRight - 48, 8);

        if (!Create(t))
            return false;
        // Set only once the window exists; the first fill has already happened in WM_INITDIALOG,
        // inside Create.
        m_view.SetOnChange([this] { Refresh(); });
        // With another window beside the dialog the panel prefers the left side, otherwise the
        // right.
        PlaceBesideDialog(m_hWnd, dialog, besides != nullptr, besides);
    }
    // Shown without activation, so the focus stays where the operator is working.
    ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
    return true;
}

INT_PTR CRecordsPanel::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // FALSE keeps the system from moving the focus to a control of the panel.
    case WM_INITDIALOG: OnInitDialog(); return FALSE;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_CTLCOLORSTATIC:
        // "未记录" stands out.
        if (m_failing && reinterpret_cast<HWND>(lParam) == Control(ID_STATE)) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0xB0, 0x20, 0x20));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // A system colour brush belongs to the system and must not be deleted.
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
        }
        return FALSE;
    case WM_CLOSE:
        // The records go on; the panel only goes out of sight.
        ShowWindow(m_hWnd, SW_HIDE);
        return TRUE;
    }
    return FALSE;
}

void CRecordsPanel::OnInitDialog()
{
    SetProgramIcon();
    HWND list = Control(ID_RECENT);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    const char* titles[] = {TXT_REC_COL_TIME, TXT_REC_COL_TOOL, TXT_REC_COL_OUTCOME, TXT_REC_COL_TEXT};
    RECT client;
    GetClientRect(list, &client);
    int used = 0;
    for (int i = 0; i < 4; ++i) {
        int width;
        if (i < 3) {
            RECT r = {0, 0, kColumnWidths[i], 0};
            // Dialog units depend on the dialog's font, so the conversion needs the real window;
            // the width travels in the right edge.
            MapDialogRect(m_hWnd, &r);
            width = r.right;
            used += width;
        } else {
            // Room is kept for the vertical scroll bar, so that its appearing does not bring a
            // horizontal one. With 500 pixels inside, 292 used and a bar of 17, the text column
            // gets 191.
            width = client.right - used - GetSystemMetrics(SM_CXVSCROLL);
        }
        std::wstring text = Widen(titles[i]);
        LVCOLUMNW col = {};
        col.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.fmt = LVCFMT_LEFT;
        col.cx = width;
        col.pszText = &text[0];
        col.iSubItem = i;
        SendMessageW(list, LVM_INSERTCOLUMNW, (WPARAM)i, reinterpret_cast<LPARAM>(&col));
    }
    Refresh();
}

// Copies the whole state of the view, whatever changed. A call before the window exists does
// nothing.
void CRecordsPanel::Refresh()
{
    if (!m_hWnd)
        return;
    const bool enabled = m_view.Enabled();
    // The field follows the lot when it changes, not under the operator's typing.
    const std::string lot = m_view.Lot();
    HWND field = Control(ID_LOT);
    // A new lot always replaces the text. Otherwise the field is rewritten only when it has
    // neither the focus nor an edit: a lot typed but not yet started stays there even after the
    // focus moves to a button.
    if (lot != m_shownLot || (GetFocus() != field && !SendMessageW(field, EM_GETMODIFY, 0, 0))) {
        SetControlText(ID_LOT, Widen(lot));
        // Cleared by hand because SetControlText writes nothing, and so resets nothing, when the
        // text is already the same.
        SendMessageW(field, EM_SETMODIFY, FALSE, 0);
        m_shownLot = lot;
    }
    for (int id : {ID_LOT, ID_NEW_LOT, ID_EXPORT})
        EnableWindow(Control(id), enabled ? TRUE : FALSE);

    const std::vector<CPanelRow> lotRows = CRecordsView::TallyRows(m_view.LotTally());
    SetControlText(ID_LOT_LABELS, Widen(Join(lotRows, false)));
    SetControlText(ID_LOT_VALUES, Widen(Join(lotRows, true)));
    const std::vector<CPanelRow> todayRows = CRecordsView::TallyRows(m_view.TodayTally());
    SetControlText(ID_TODAY_LABELS, Widen(Join(todayRows, false)));
    SetControlText(ID_TODAY_VALUES, Widen(Join(todayRows, true)));
    SetControlText(ID_LAST_HOUR, Widen(m_view.LastHourText()));

    // Newest first; the list is drawn once, after all its rows.
    HWND list = Control(ID_RECENT);
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    // The rows are rebuilt from nothing each time, so a selected row does not stay selected.
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    const auto& recent = m_view.Recent();
    int row = 0;
    for (auto it = recent.rbegin(); it != recent.rend(); ++it, ++row) {
        const std::string cells[4] = {CRecordsView::RecentTime(*it), ToolLabel(it->tool), OutcomeLabel(it->outcome),
                                      CRecordsView::RecentText(*it)};
        for (int column = 0; column < 4; ++column) {
            std::wstring text = Widen(cells[column]);
            // The explicit zero gives even an empty cell an element for pszText to point to.
            text.push_back(L'\0');
            LVITEMW item = {};
            item.mask = LVIF_TEXT;
            item.iItem = row;
            item.iSubItem = column;
            item.pszText = &text[0];
            // Column 0 creates the row, so it has to come first; the others fill in cells of that
            // row, whose number this message takes in wParam.
            SendMessageW(list, column ? LVM_SETITEMTEXTW : LVM_INSERTITEMW, column ? (WPARAM)row : 0,
                         reinterpret_cast<LPARAM>(&item));
        }
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);

    const bool failing = m_view.Failing();
    SetControlText(ID_STATE, Widen(m_view.StateText()));
    // The colour is picked from m_failing when the static paints, so a change needs a repaint even
    // if the text stayed the same.
    if (failing != m_failing) {
        m_failing = failing;
        InvalidateRect(Control(ID_STATE), nullptr, TRUE);
    }
}

void CRecordsPanel::OnCommand(int id, int code)
{
    switch (id) {
    case ID_NEW_LOT:
        if (code == BN_CLICKED)
            OnNewLot();
        break;
    case ID_EXPORT:
        if (code == BN_CLICKED)
            OnExport();
        break;
    // The panel has no default push button, so the dialog manager sends IDOK for Enter. With the
    // focus elsewhere it is ignored.
    case IDOK:
        // Enter in the lot field starts the lot typed there.
        if (GetFocus() == Control(ID_LOT))
            OnNewLot();
        break;
    case IDCANCEL:
        // Escape: out of sight, as the close box.
        ShowWindow(m_hWnd, SW_HIDE);
        break;
    }
}

void CRecordsPanel::OnNewLot()
{
    m_view.NewLot(Narrow(WindowTextW(Control(ID_LOT))));
    // The typed text is no longer a pending edit; cleared before Refresh, so that the field can
    // follow the view again.
    SendMessageW(Control(ID_LOT), EM_SETMODIFY, FALSE, 0);
    Refresh();
}

// The structure holds only pointers, so the strings and the buffer are locals that live until the
// file dialog has returned.
void CRecordsPanel::OnExport()
{
    std::wstring folder = Widen(m_view.ExportFolder());
    std::wstring name = Widen(m_view.SuggestedExportName());
    std::vector<wchar_t> file(4096, L'\0');
    // copy writes no closing zero; the buffer is filled with zeros and its last element is left
    // out, so the name always ends.
    name.copy(file.data(), file.size() - 1);
    // Two strings, each ending in a zero, and one more zero at the end.
    std::wstring filter = Widen(TXT_REC_EXPORT_FILTER);
    filter.push_back(L'\0');
    filter += L"*.csv";
    filter.push_back(L'\0');
    filter.push_back(L'\0');
    const std::wstring caption = Widen(TXT_REC_EXPORT_CAPTION);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = (DWORD)file.size();
    ofn.lpstrInitialDir = folder.c_str();
    ofn.lpstrTitle = caption.c_str();
    // Added when the operator types no extension: "lot1" becomes "lot1.csv".
    ofn.lpstrDefExt = L"csv";
    // The program's own working folder stays where it is.
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY | OFN_EXPLORER;
    // Cancel and a failure of the dialog both give zero; then nothing is written and nothing is
    // said.
    if (GetSaveFileNameW(&ofn))
        ExportTo(Narrow(file.data()));
}

// Writes the file through the view and reports either outcome in a box owned by the panel. A
// message longer than the buffer is cut by snprintf, which still ends it with a zero.
void CRecordsPanel::ExportTo(const std::string& path)
{
    long count = 0;
    std::string error;
    char text[4096];
    UINT icon;
    if (m_view.ExportCsv(path, &count, &error)) {
        snprintf(text, sizeof text, TXT_REC_EXPORT_DONE_FMT, count, path.c_str());
        icon = MB_ICONINFORMATION;
    } else {
        snprintf(text, sizeof text, TXT_REC_EXPORT_FAILED_FMT, error.c_str());
        icon = MB_ICONWARNING;
    }
    MessageBoxW(m_hWnd, Widen(text).c_str(), Widen(TXT_REC_TITLE).c_str(), MB_OK | icon);
}

// Queued rather than shown here, so that no box opens, with a message loop of its own, inside the
// operation that reported the trouble.
void CRecordsMessages::OnStoreMessage(const std::string& text)
{
    m_window.QueueNotice(text, TXT_REC_TITLE, ICON_WARNING);
}
