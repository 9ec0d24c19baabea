/*
 * Builds dialog templates word by word in memory, makes modeless panels from them and places a
 * panel beside the main dialog. A template's constructor writes the header and Add appends one
 * control at a time; Create hands the finished buffer to the system, and the dialog procedure
 * passes the messages on to the derived class's OnMessage. Create also enters the window in a list
 * that a message filter hook on the thread walks, and Destroy takes it out before the window goes.
 * The list, the hook handle and the re-entry flag are statics without a lock, so all panels belong
 * on one thread.
 */
#include "ui/win32/panel_window.h"

#include <algorithm>
#include <commctrl.h>

#include "host/resource.h"
#include "ui/win32/shell_util.h"

CDialogTemplate::CDialogTemplate(const LayoutDialog& font, const std::string& caption, DWORD style, short cx, short cy)
{
    Word(1);      // version
    Word(0xFFFF); // extended template
    DWord(0);     // help id
    DWord(0);     // extended style
    // DS_SETFONT tells the system that the size, weight, italic, character set and face name
    // written below are there; without it they would be read as the first control.
    DWord(style | DS_SETFONT);
    // An index rather than a pointer, since the vector may move as it grows. The zero written next
    // is the control count, which Add raises.
    m_count = m_words.size();
    Word(0);
    Word(0);
    Word(0);
    Word((WORD)cx);
    Word((WORD)cy);
    Word(0); // no menu
    Word(0); // the dialog class
    Text(Widen(caption));
    Word((WORD)font.fontPoints);
    Word((WORD)font.fontWeight);
    // Two single-byte fields in one word: italic in the low byte, which comes first in memory,
    // then the character set.
    Word(MAKEWORD(font.fontItalic, font.fontCharset));
    Text(Widen(font.fontName));
}

namespace {

// All buttons share one window class and differ only in their style bits, which the layout table
// supplies. A kind not listed becomes a static.
const wchar_t* ClassOf(LayoutKind kind)
{
    switch (kind) {
    case LK_PUSHBUTTON:
    case LK_DEFPUSHBUTTON:
    case LK_CHECKBOX:
    case LK_RADIOBUTTON:
    case LK_GROUPBOX: return L"BUTTON";
    case LK_EDIT: return L"EDIT";
    case LK_LISTVIEW: return WC_LISTVIEWW;
    case LK_STATIC:
    case LK_ICON: return L"STATIC";
    case LK_COMBOBOX: return L"COMBOBOX";
    case LK_UPDOWN: return UPDOWN_CLASSW;
    }
    return L"STATIC";
}

} // namespace

// The delegated constructor writes the header before any control is added. The table's order
// becomes the order of the controls, and so the tab order.
CDialogTemplate::CDialogTemplate(const LayoutDialog& dialog)
    : CDialogTemplate(dialog, dialog.caption, dialog.style, (short)dialog.w, (short)dialog.h)
{
    for (size_t i = 0; i < dialog.count; ++i) {
        const LayoutControl& c = dialog.controls[i];
        Add(c.id, ClassOf(c.kind), c.caption, c.style, (short)c.x, (short)c.y, (short)c.w, (short)c.h);
    }
}

// Appends one control after whatever is there. The padding counts words from the buffer's start:
// after 27 words one zero goes in, so the item starts at word 28, byte 56.
void CDialogTemplate::Add(int id, const wchar_t* cls, const std::string& caption, DWORD style, short x, short y,
                          short cx, short cy)
{
    // Each item starts on a DWORD.
    if (m_words.size() % 2)
        Word(0);
    DWord(0); // help id
    DWord(0); // extended style
    DWord(style | WS_CHILD | WS_VISIBLE);
    Word((WORD)x);
    Word((WORD)y);
    Word((WORD)cx);
    Word((WORD)cy);
    DWord((DWORD)id);
    Text(cls);
    Text(Widen(caption));
    Word(0); // no creation data
    // The control is complete by now; the system reads exactly as many items as this count says.
    ++m_words[m_count];
}

void CDialogTemplate::DWord(DWORD d)
{
    Word(LOWORD(d));
    Word(HIWORD(d));
}

// An empty text is the closing zero alone, which the template format reads as no text.
void CDialogTemplate::Text(const std::wstring& text)
{
    for (wchar_t c : text)
        Word((WORD)c);
    Word(0);
}

namespace {

// The windows of this thread's panels; the program has one thread of windows.
std::vector<HWND> s_modeless;
HHOOK s_filter = nullptr;
bool s_inFilter = false;

// Runs for each message a modal loop on this thread is about to handle. TRUE tells that loop the
// message is dealt with, so it must not dispatch it again.
LRESULT CALLBACK MessageFilterProc(int code, WPARAM wParam, LPARAM lParam)
{
    // IsDialogMessage calls the filter itself: not again from inside it.
    if (code == MSGF_DIALOGBOX && !s_inFilter) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        for (HWND window : s_modeless) {
            if (msg && (msg->hwnd == window || IsChild(window, msg->hwnd))) {
                s_inFilter = true;
                BOOL handled = IsDialogMessageW(window, msg);
                s_inFilter = false;
                if (handled)
                    return TRUE;
                // The walk ends here or at the return above: a handler run by IsDialogMessageW may
                // have added or removed a panel, which would invalidate the iteration.
                break;
            }
        }
    }
    return CallNextHookEx(s_filter, code, wParam, lParam);
}

} // namespace

// Adding a window twice has no effect. The first one sets the hook, for this thread only.
void AddModelessDialog(HWND window)
{
    if (std::find(s_modeless.begin(), s_modeless.end(), window) == s_modeless.end())
        s_modeless.push_back(window);
    if (!s_filter)
        s_filter = SetWindowsHookExW(WH_MSGFILTER, MessageFilterProc, nullptr, GetCurrentThreadId());
}

// A window not in the list is ignored; the hook goes with the last one.
void RemoveModelessDialog(HWND window)
{
    s_modeless.erase(std::remove(s_modeless.begin(), s_modeless.end(), window), s_modeless.end());
    if (s_modeless.empty() && s_filter) {
        UnhookWindowsHookEx(s_filter);
        s_filter = nullptr;
    }
}

void PlaceBesideDialog(HWND panel, HWND dialog, bool preferLeft, HWND besides)
{
    if (!panel || !dialog)
        return;
    const int gap = 8;
    RECT own;
    GetWindowRect(panel, &own);
    const int width = own.right - own.left;
    RECT frame;
    GetWindowRect(dialog, &frame);
    const int frameWidth = frame.right - frame.left;
    // What the panel keeps clear of: the dialog and whatever is beside it already.
    RECT taken = frame;
    if (besides && IsWindowVisible(besides)) {
        RECT other;
        GetWindowRect(besides, &other);
        taken.left = std::min(taken.left, other.left);
        taken.right = std::max(taken.right, other.right);
    }
    const int right = taken.right + gap;
    const int left = taken.left - gap - width;
    MONITORINFO info = {};
    info.cbSize = sizeof info;
    int x = preferLeft ? left : right;
    // If the monitor cannot be read, the panel simply takes the preferred side.
    if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &info)) {
        const RECT& screen = info.rcWork;
        const bool fitsRight = right + width <= screen.right;
        const bool fitsLeft = left >= screen.left;
        if (preferLeft ? !fitsLeft : !fitsRight) {
            if (preferLeft ? fitsRight : fitsLeft) {
                x = preferLeft ? right : left;
            } else if (!besides && frameWidth + gap + width <= screen.right - screen.left) {
                // Room on neither side: the two side by side in the middle.
                const int middle = screen.left + (screen.right - screen.left - frameWidth - gap - width) / 2;
                // With a work area of 0 to 1920, a dialog at 800 to 1600 and a panel 900 wide,
                // neither side fits (2508 and -108). Together they need 1708, so the dialog moves
                // to 106 and the panel to 914.
                SetWindowPos(dialog, nullptr, middle, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                x = middle + frameWidth + gap;
            } else if (besides && (taken.right - taken.left) + gap + width <= screen.right - screen.left) {
                // The dialog and the window beside it move over together to make room.
                const int groupLeft = screen.left +
                                      (screen.right - screen.left - (taken.right - taken.left) - gap - width) / 2;
                // For a panel 500 wide on the left of a group at 300 to 1500 in a work area of 0
                // to 1920, groupLeft is 106 and the shift is 106 + 500 + 8 - 300 = 314. The panel
                // goes to 106 and the group starts at 614.
                const int shift = (preferLeft ? groupLeft + width + gap : groupLeft) - taken.left;
                for (HWND w : {dialog, besides}) {
                    RECT r;
                    GetWindowRect(w, &r);
                    SetWindowPos(w, nullptr, r.left + shift, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                x = preferLeft ? groupLeft : taken.right + shift + gap;
            } else if (besides) {
                // Three windows wider than the screen: on it at least, over the side of
                // the dialog it wanted.
                x = preferLeft ? screen.left : screen.right - width;
            }
        }
    }
    SetWindowPos(panel, nullptr, x, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CPanelWindow::~CPanelWindow()
{
    Destroy();
}

HWND CPanelWindow::Control(int id) const
{
    return m_hWnd ? GetDlgItem(m_hWnd, id) : nullptr;
}

// WM_INITDIALOG arrives during the creating call, so the derived class's OnMessage runs before
// this function returns; the derived object must be ready for it.
bool CPanelWindow::Create(const CDialogTemplate& dialog)
{
    m_hWnd = CreateDialogIndirectParamW(m_instance, dialog.Get(), nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    if (!m_hWnd)
        return false;
    // Tab, the arrows and Space work in it whichever loop runs.
    AddModelessDialog(m_hWnd);
    return true;
}

// Does nothing the second time, so a derived destructor may call it ahead of the base one.
void CPanelWindow::Destroy()
{
    if (!m_hWnd)
        return;
    RemoveModelessDialog(m_hWnd);
    if (IsWindow(m_hWnd)) {
        // The derived object may be gone already: its messages end here.
        SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        DestroyWindow(m_hWnd);
    }
    m_hWnd = nullptr;
}

INT_PTR CALLBACK CPanelWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CPanelWindow* self;
    if (message == WM_INITDIALOG) {
        self = reinterpret_cast<CPanelWindow*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        // Set before OnMessage sees WM_INITDIALOG, because the handler already looks up controls
        // through it.
        self->m_hWnd = window;
    } else {
        self = reinterpret_cast<CPanelWindow*>(GetWindowLongPtrW(window, DWLP_USER));
    }
    // Null before WM_INITDIALOG and again once Destroy has cleared the slot; the default
    // processing takes those messages.
    if (!self)
        return FALSE;
    return self->OnMessage(message, wParam, lParam);
}

void CPanelWindow::SetProgramIcon()
{
    HICON icon = LoadIconW(m_instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    if (icon) {
        SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
}

void CPanelWindow::SetControlText(int id, const std::wstring& text)
{
    HWND control = Control(id);
    if (control && WindowTextW(control) != text)
        SetWindowTextW(control, text.c_str());
}
