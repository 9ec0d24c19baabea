#include "ui/win32/hidbench_window.h"

#include <commctrl.h>

#include "host/resource.h"
#include "host/texts.h"
#include "records/records_texts.h"
#include "ui/win32/about_dlg.h"
#include "ui/win32/shell_util.h"

namespace {

const UINT WM_APP_START_NOTICE = WM_APP + 1;

// Enter in a multi-line edit without ES_WANTRETURN stands for the dialog's default push
// button; this dialog has none, so that is OK, as in the rest of the dialog. Wine's edit
// control drops the key when there is no default button, so the shell routes it itself.
LRESULT CALLBACK EnterIsOkProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_KEYDOWN && wParam == VK_RETURN && !(GetKeyState(VK_CONTROL) & 0x8000) &&
        !(GetWindowLongW(edit, GWL_STYLE) & ES_WANTRETURN)) {
        HWND dialog = GetParent(edit);
        LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
        if (HIWORD(def) != DC_HASDEFID || !GetDlgItem(dialog, LOWORD(def))) {
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return 0;
        }
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(edit, EnterIsOkProc, 0);
    return DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace

CHidBenchWindow::CHidBenchWindow(HINSTANCE instance, CHidPlatform& platform, CClock& clock, const std::string& iniPath)
    : m_instance(instance), m_dlg(*this, platform, clock, iniPath)
{
    // A shared icon of the resources: it is never destroyed.
    m_hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CHidBenchWindow::~CHidBenchWindow()
{
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

INT_PTR CHidBenchWindow::DoModal()
{
    return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_HIDBENCH_DIALOG), nullptr, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

unsigned CHidBenchWindow::Ticks(unsigned id) const
{
    auto it = m_ticks.find(id);
    return it == m_ticks.end() ? 0 : it->second;
}

void CHidBenchWindow::ShowAbout()
{
    CAboutDlg about(m_instance, m_hWnd);
    about.DoModal();
}

INT_PTR CALLBACK CHidBenchWindow::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CHidBenchWindow* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CHidBenchWindow*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->m_hWnd = dialog;
    } else {
        self = reinterpret_cast<CHidBenchWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
    }
    // Messages that come before WM_INITDIALOG (WM_SETFONT) go to the default processing.
    if (!self)
        return FALSE;
    return self->OnMessage(message, wParam, lParam);
}

INT_PTR CHidBenchWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: return OnInitDialog();
    case WM_SYSCOMMAND: return OnSysCommand(wParam);
    case WM_PAINT: return OnPaint();
    case WM_QUERYDRAGICON:
        // One of the messages whose result a dialog procedure returns directly.
        return reinterpret_cast<INT_PTR>(m_hIcon);
    case WM_COMMAND: OnCommand(wParam, lParam); return TRUE;
    case WM_NOTIFY: return OnNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_TIMER:
        // Message boxes and the About box run loops of their own; they dispatch the ticks
        // to this (then disabled) window as the dialog's loop does, so the bench tools go
        // on while a box is open. Then the default processing, which does nothing more.
        if (!m_destroyed && (wParam == TIMER_MONITOR || wParam == TIMER_READER_GID || wParam == TIMER_CONVERTER_GID)) {
            ++m_ticks[(unsigned)wParam];
            m_dlg.OnTimer((unsigned)wParam);
            CoreEventDone();
        }
        return FALSE;
    case WM_DESTROY: OnDestroy(); return FALSE;
    case WM_APP_START_NOTICE: ShowNotices(); return TRUE;
    }
    return FALSE;
}

BOOL CHidBenchWindow::OnInitDialog()
{
    // The pane and the list are looked up once; the host calls use these handles.
    m_editReceive = GetDlgItem(m_hWnd, IDC_EDIT_RECEIVE);
    m_list.Attach(GetDlgItem(m_hWnd, IDC_LIST));

    HMENU systemMenu = GetSystemMenu(m_hWnd, FALSE);
    // The records' entry goes before the program's own separator and About entry, which
    // stay the menu's end.
    if (systemMenu && m_onRecordsMenu) {
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, IDM_RECORDS, Widen(TXT_REC_MENU).c_str());
    }
    if (systemMenu) {
        std::wstring about = ResourceString(m_instance, IDS_ABOUTBOX);
        if (!about.empty()) {
            AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(child, cls, 16);
        if (lstrcmpiW(cls, L"Edit") == 0 && (GetWindowLongW(child, GWL_STYLE) & ES_MULTILINE))
            SetWindowSubclass(child, EnterIsOkProc, 0, 0);
    }
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // An edit control takes about 30000 characters unless told otherwise; the bench tools'
    // log would stop there without a word.
    if (m_editReceive)
        SendMessageW(m_editReceive, EM_SETLIMITTEXT, 0, 0);

    int result = m_dlg.OnInitDialog();
    m_list.Sync();

    // The template has the dialog at 0, 0; it opens in the middle instead.
    CenterDialog(m_hWnd);
    if (!m_notices.empty()) {
        m_noticePosted = true;
        PostMessageW(m_hWnd, WM_APP_START_NOTICE, 0, 0);
    }
    if (m_onInit)
        m_onInit(m_hWnd);
    // The focus goes to the first control with a tab stop.
    return result ? TRUE : FALSE;
}

BOOL CHidBenchWindow::OnSysCommand(WPARAM id)
{
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        ShowAbout();
        return TRUE;
    }
    if ((id & 0xFFF0) == IDM_RECORDS && m_onRecordsMenu) {
        m_onRecordsMenu();
        return TRUE;
    }
    return FALSE;
}

void CHidBenchWindow::SetStartNotice(const std::string& text)
{
    QueueNotice(text, TXT_TITLE_NOTICE, ICON_WARNING);
}

void CHidBenchWindow::QueueNotice(const std::string& text, const std::string& title, MessageIcon icon)
{
    m_notices.push_back({text, title, icon});
    // Before the dialog is made, its initialisation posts the message.
    if (m_hWnd && !m_destroyed && !m_noticePosted) {
        m_noticePosted = true;
        PostMessageW(m_hWnd, WM_APP_START_NOTICE, 0, 0);
    }
}

void CHidBenchWindow::ShowNotices()
{
    m_noticePosted = false;
    // Taken first: a notice queued while a box is open gets a message of its own.
    std::vector<Notice> notices;
    notices.swap(m_notices);
    for (const Notice& n : notices)
        ShowMessage(n.text, n.title, n.icon);
}

BOOL CHidBenchWindow::OnPaint()
{
    if (!IsIconic(m_hWnd))
        return FALSE;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    int cxIcon = GetSystemMetrics(SM_CXICON);
    int cyIcon = GetSystemMetrics(SM_CYICON);
    RECT rect;
    GetClientRect(m_hWnd, &rect);
    int x = (rect.right - rect.left - cxIcon + 1) / 2;
    int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
    return TRUE;
}

void CHidBenchWindow::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // OK (Enter with no push button focused) and Cancel (Escape, the close box) both end
    // the dialog. OK takes nothing from the fields: the core reads them when it needs them.
    if (id == IDOK || id == IDCANCEL) {
        if (code == BN_CLICKED)
            EndDialog(m_hWnd, id);
        return;
    }
    if (code == BN_CLICKED && lParam) {
        m_dlg.OnCommand(id);
        CoreEventDone();
    }
}

BOOL CHidBenchWindow::OnNotify(const NMHDR* header)
{
    if (!header || header->idFrom != IDC_LIST)
        return FALSE;
    // What a list without rows of its own asks: texts, a row by its typed number, ranges
    // of selected rows.
    LRESULT answer = 0;
    if (m_list.OnNotify(header, &answer)) {
        SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, answer);
        return TRUE;
    }
    if (header->code != LVN_ITEMCHANGED)
        return FALSE;
    const NMLISTVIEW* change = reinterpret_cast<const NMLISTVIEW*>(header);
    if (!m_list.OnItemChanged(change))
        return TRUE;
    long result = 0;
    // The core reads the list's own state bits.
    static_assert(LIST_STATE_SELECTED == LVIS_SELECTED, "LVIS_SELECTED");
    m_dlg.OnItemChangedList(change->iItem, change->iSubItem, change->uNewState, &result);
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    CoreEventDone();
    return TRUE;
}

void CHidBenchWindow::CoreEventDone()
{
    // The control hears of the rows once the core is done with them.
    m_list.Sync();
    if (m_onCoreEvent)
        m_onCoreEvent();
}

void CHidBenchWindow::OnDestroy()
{
    if (m_destroyed)
        return;
    // From here no tick reaches the core, and a box of the save has no owner.
    m_destroyed = true;
    for (unsigned id : {TIMER_MONITOR, TIMER_READER_GID, TIMER_CONVERTER_GID})
        ::KillTimer(m_hWnd, id);
    m_dlg.OnDestroy();
}

// ---- IDialogHost ------------------------------------------------------------------

std::string CHidBenchWindow::GetItemText(int id)
{
    HWND control = GetDlgItem(m_hWnd, id);
    return control ? Narrow(WindowTextW(control)) : std::string();
}

void CHidBenchWindow::SetItemText(int id, const std::string& text)
{
    SetDlgItemTextW(m_hWnd, id, Widen(text).c_str());
}

int CHidBenchWindow::GetCheck(int id)
{
    return IsDlgButtonChecked(m_hWnd, id) == BST_CHECKED ? 1 : 0;
}

void CHidBenchWindow::SetCheck(int id, int state)
{
    // BM_SETCHECK leaves the other radio buttons of a group as they are.
    CheckDlgButton(m_hWnd, id, state ? BST_CHECKED : BST_UNCHECKED);
}

void CHidBenchWindow::EnableItem(int id, bool enable)
{
    if (HWND control = GetDlgItem(m_hWnd, id))
        EnableWindow(control, enable ? TRUE : FALSE);
}

void CHidBenchWindow::ListAddExtendedStyle(unsigned long style)
{
    m_list.AddExtendedStyle(style);
}

void CHidBenchWindow::ListInsertColumn(int column, const std::string& title, int width)
{
    m_list.InsertColumn(column, title, width);
}

int CHidBenchWindow::ListCount()
{
    return m_list.Count();
}

void CHidBenchWindow::ListInsertRow(int index, const std::string& column0)
{
    m_list.InsertRow(index, column0);
}

void CHidBenchWindow::ListSetText(int row, int column, const std::string& text)
{
    m_list.SetText(row, column, text);
}

std::string CHidBenchWindow::ListGetText(int row, int column)
{
    return m_list.Text(row, column);
}

void CHidBenchWindow::ListDeleteRow(int row)
{
    m_list.DeleteRow(row);
}

void CHidBenchWindow::ListDeleteSelected()
{
    m_list.DeleteSelected();
}

int CHidBenchWindow::ListNextSelected(int after)
{
    return m_list.NextSelected(after);
}

int CHidBenchWindow::ListSelectedCount()
{
    return m_list.SelectedCount();
}

void CHidBenchWindow::PaneAppend(const std::string& text)
{
    if (!m_editReceive)
        return;
    int end = GetWindowTextLengthW(m_editReceive);
    SendMessageW(m_editReceive, EM_SETSEL, (WPARAM)end, (LPARAM)end);
    SendMessageW(m_editReceive, EM_SCROLLCARET, 0, 0);
    SendMessageW(m_editReceive, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(Widen(text).c_str()));
}

void CHidBenchWindow::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon)
{
    // Owned by the dialog, which it disables while open; a box raised while the window
    // goes away (a failed save) has no owner left. The icons carry the MB_ICON values.
    HWND owner = m_destroyed || !IsWindow(m_hWnd) ? nullptr : m_hWnd;
    // The box's loop paints the list: it must show the rows as they are.
    if (owner)
        m_list.Sync();
    MessageBoxW(owner, Widen(text).c_str(), Widen(title).c_str(), MB_OK | (UINT)icon);
}

void CHidBenchWindow::SetTimer(unsigned id, unsigned ms)
{
    // Setting an id again restarts it; the system raises intervals below 10 ms.
    if (m_hWnd && !m_destroyed)
        ::SetTimer(m_hWnd, id, ms, nullptr);
}

void CHidBenchWindow::KillTimer(unsigned id)
{
    if (m_hWnd)
        ::KillTimer(m_hWnd, id);
}
