/*
 * Runs a scripted session on the live main window, the simulated bench's panel and the records'
 * panel, and turns what it sees into an exit code. A window timer calls Tick, which runs the
 * current row of the step table; a row checks what the row before set going, starts the next
 * action and says whether to wait or move on. Actions that open a modal box are posted, so the
 * tick returns and the box's own message loop delivers the later ticks. Rows pass each other the
 * pane text, tick counts and box handles, so their order matters. A failed check ends the run once
 * its step returns; Ended, given the dialog's result, adds the closing checks and yields 0 or 1.
 */
#include "self_test.h"

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/encoding.h"
#include "app/profile.h"
#include "host/resource.h"
#include "host/texts.h"
#include "dialog_layout.h"
#include "link/crc8.h"
#include "sim/sim_bench.h"
#include "sim/sim_reader.h"
#include "records/records_texts.h"
#include "ui/win32/records_panel.h"
#include "ui/win32/shell_util.h"
#include "ui/win32/sim_panel.h"

namespace {

// Must differ from the dialog's own timer ids: SetTimer with an id already in use on a window
// replaces that timer.
const UINT_PTR kSelfTestTimer = 0x5E1F;
// Time between ticks, and so between a finished step and the next. Windows hands out timer
// messages after the posted ones, so clicks and keys a step has posted are normally handled before
// the next step looks.
const UINT kStepMs = 50;
// Longest a step may keep answering STEP_WAIT, counted from the end of the step before it.
const DWORD kStepTimeoutMs = 20000;
// For steps that first wait for the pause file to go: something outside the program decides when
// that is, so they get three minutes.
const DWORD kPauseTimeoutMs = 180000;

// The row the run adds: a converter frame reading the GID store (01, command 03, no data,
// CRC-8 of 03 00), with a name in Chinese so that data.ini shows code page 936.
const char kRowNumber[] = "1";
const char kRowName[] = "读取转换器GID";
const char kRowData[] = "01 03 00 C0";

// A timer procedure receives no pointer of the caller's, so the run it works for is kept here.
// Started sets it and the destructor clears it; one run at a time can receive ticks.
CSelfTest* s_running = nullptr;

// Carries the search into FindOwnedProc and its result back. The found member stays null when no
// window matches.
struct FindOwned {
    HWND owner;
    std::wstring caption;
    HWND found;
};

// EnumThreadWindows callback: returning FALSE stops the enumeration at the first match, TRUE goes
// on to the next window.
BOOL CALLBACK FindOwnedProc(HWND window, LPARAM lParam)
{
    FindOwned* find = reinterpret_cast<FindOwned*>(lParam);
    // Longer class names are cut to 15 characters, which does no harm: #32770 has six, so a cut
    // name cannot equal it.
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    // #32770 is the window class of dialogs, message boxes included, so the owner and the caption
    // have to tell them apart. A box not yet shown does not count, and the step asking for it
    // waits for a later tick.
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == find->owner &&
        WindowTextW(window) == find->caption) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

// Ends every dialog owned by the given window, whatever its caption and whether visible or not. It
// returns TRUE throughout, so the enumeration does not stop at the first one.
BOOL CALLBACK CloseOwnedProc(HWND window, LPARAM owner)
{
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (wcscmp(cls, L"#32770") == 0 && GetWindow(window, GW_OWNER) == reinterpret_cast<HWND>(owner))
        EndDialog(window, IDCANCEL);
    return TRUE;
}

// Ends the run at once: boxes still open first, or their loops would keep the dialog's
// going. The list is still saved as the window goes, and the exit code tells.
void Abort(HWND dialog)
{
    EnumThreadWindows(GetCurrentThreadId(), CloseOwnedProc, reinterpret_cast<LPARAM>(dialog));
    // IDABORT is neither of the results Ended accepts, so an aborted run also fails the check on
    // how the dialog ended.
    EndDialog(dialog, IDABORT);
}

struct Children {
    std::vector<HWND> windows;
};

BOOL CALLBACK ChildrenProc(HWND window, LPARAM lParam)
{
    reinterpret_cast<Children*>(lParam)->windows.push_back(window);
    return TRUE;
}

// EnumChildWindows also visits children of children, so a text or button nested deeper in a box is
// found as well.
std::vector<HWND> ChildWindows(HWND parent)
{
    Children children;
    EnumChildWindows(parent, ChildrenProc, reinterpret_cast<LPARAM>(&children));
    return children.windows;
}

// The text of one cell of a list view.
std::string CellText(HWND list, int row, int column)
{
    // The row travels in wParam and the column in iSubItem. Text beyond 511 characters is cut, and
    // the zeroed buffer reads as an empty text if the list fills in nothing.
    wchar_t text[512] = {};
    LVITEMW item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 512;
    SendMessageW(list, LVM_GETITEMTEXTW, (WPARAM)row, reinterpret_cast<LPARAM>(&item));
    return Narrow(text);
}

// The name comes back in the spelling the class was registered with, so callers compare it with
// both "Static" and "STATIC".
std::string ClassOf(HWND window)
{
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    return Narrow(cls);
}

// The bytes of a line of hex text "01 03 ... \n"; false when it is not one.
bool ParseReplyLine(const std::string& line, std::vector<unsigned char>* bytes)
{
    // Each byte takes three characters, two digits and a blank, and the line feed adds one: 12
    // bytes make 37 characters, and 37 % 3 is 1. The shortest line is one byte, "01 \n"; "FF\n"
    // has only three characters and is refused.
    if (line.size() < 4 || line.back() != '\n' || line.size() % 3 != 1)
        return false;
    // The bound leaves out the line feed: with four characters only i = 0 runs, since 3 + 1 is not
    // below 4. It also keeps line[i + 2] inside the string.
    for (size_t i = 0; i + 1 < line.size(); i += 3) {
        if (line[i + 2] != ' ')
            return false;
        char pair[3] = {line[i], line[i + 1], 0};
        char* end = nullptr;
        unsigned long v = strtoul(pair, &end, 16);
        // strtoul stops at the first character that is no digit: for "0G" end points at the G, one
        // short of pair + 2, and the line is refused.
        if (end != pair + 2)
            return false;
        // Bytes are appended as they are read, so after a false result the vector may already hold
        // those before the bad pair.
        bytes->push_back((unsigned char)v);
    }
    return true;
}

// The line the pane should gain when a reader passes as number count. It is built from the
// program's own format text, so a change of wording there does not break the comparison.
std::string PassLine(int count)
{
    char text[128];
    snprintf(text, sizeof text, TXT_READER_PASSED_FMT, count);
    return std::string(text) + TXT_LINE_END;
}

// Whether text is one or more copies of line and nothing else.
bool OnlyLines(const std::string& text, const std::string& line)
{
    // An empty text is refused, so a match means at least one line. The line itself must not be
    // empty, as its size is the divisor; callers pass a text with its line end.
    if (text.empty() || text.size() % line.size())
        return false;
    for (size_t i = 0; i < text.size(); i += line.size())
        if (text.compare(i, line.size(), line) != 0)
            return false;
    return true;
}

// What the panel's result fields show before the devices have done anything, and again for the
// signal after a new reader is put in.
const char kNothing[] = "—";
// The number of signals follows this prefix. It depends on how many ticks have gone by, so a step
// compares just the start of the field.
const char kSignalPrefix[] = "01 05 00（共 "; // a pass: the reader signals 01 05 00

} // namespace

// The step table is built before any window exists. Its lambdas capture this and read the window
// members only when they run, so the object has to stay at its address. The end key must be known
// by now, as AddSteps picks the last row's name from it.
CSelfTest::CSelfTest(const std::wstring& pauseFile, bool endWithEnter)
    : m_pauseFile(pauseFile), m_endWithEnter(endWithEnter)
{
    AddSteps();
}

// Keeps plain pointers without taking ownership, so the three objects must outlive the run. It has
// to be called before the first tick, because steps use m_window unchecked; the two panels may be
// null, which the look-up helpers answer with null or an empty text.
void CSelfTest::Made(CHidBenchWindow& window, CSimPanel* panel, CRecordsPanel* records)
{
    m_window = &window;
    m_panel = panel;
    m_records = records;
}

// A tick that still arrives later finds no run and does nothing. The comparison leaves the entry
// alone if another run has taken it over.
CSelfTest::~CSelfTest()
{
    if (s_running == this)
        s_running = nullptr;
}

// Call it once the dialog exists. The step, its start time and s_running are set before the timer
// starts, so the first tick finds them ready.
void CSelfTest::Started(HWND dialog)
{
    m_dialog = dialog;
    m_step = 0;
    m_stepStart = GetTickCount();
    s_running = this;
    // A timer with its own procedure: its ticks never reach the dialog, and the loops of
    // message boxes and of the About box deliver them too, so the run goes on there.
    ::SetTimer(dialog, kSelfTestTimer, kStepMs, OnTimerProc);
}

// Hands the tick to the running session; the arguments are not needed, since there is one run and
// one timer.
void CALLBACK CSelfTest::OnTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    if (s_running)
        s_running->Tick();
}

// Runs the current step once and judges it: a failed check or a timeout aborts the run, STEP_DONE
// moves on, and STEP_WAIT leaves the same step for the next tick.
void CSelfTest::Tick()
{
    // A step that sends a message can end up in a nested message loop, which delivers this timer
    // again. Without m_busy the same step would then start a second time inside itself.
    if (m_busy || !IsWindow(m_dialog))
        return;
    // Past the last step there are two cases. After a failure m_finished is false and the abort
    // has already been asked for; after a full run the last key gets kStepTimeoutMs to end the
    // dialog.
    if (m_step >= m_steps.size()) {
        // The last key should have ended the dialog by now.
        if (m_finished && GetTickCount() - m_stepStart > kStepTimeoutMs) {
            Check(false, "the dialog ends after the last key");
            ::KillTimer(m_dialog, kSelfTestTimer);
            Abort(m_dialog);
        }
        return;
    }
    m_busy = true;
    Step& step = m_steps[m_step];
    // Failure is read from the counter rather than from the result, so a step that returns
    // STEP_DONE after a failed check still fails.
    int failuresBefore = m_failures;
    StepResult result = step.run();
    bool failed = m_failures > failuresBefore;
    // Only a waiting step can time out; one that is slow but finishes passes. The unsigned
    // subtraction stays right when GetTickCount wraps round to zero.
    if (!failed && result == STEP_WAIT && GetTickCount() - m_stepStart > step.timeoutMs) {
        Check(false, std::string("step timed out: ") + step.name);
        failed = true;
    }
    if (failed) {
        fprintf(stderr, "selftest: %s failed\n", step.name);
        // Moving past the end keeps any tick still to come from running another step. m_finished
        // stays false, so Ended records that not every step ran.
        m_step = m_steps.size();
        ::KillTimer(m_dialog, kSelfTestTimer);
        Abort(m_dialog);
    } else if (result == STEP_DONE) {
        fprintf(stderr, "selftest: %s\n", step.name);
        if (++m_step == m_steps.size())
            m_finished = true;
        // Starts the next step's time, or after the last step the time the dialog has left to end.
        m_stepStart = GetTickCount();
    }
    fflush(stderr);
    m_busy = false;
}

// To be called after the dialog has returned, while the window object still exists, since it is
// asked whether it was destroyed. The closing checks add to the failures of the session; the
// result is 0 with none and 1 otherwise.
int CSelfTest::Ended(INT_PTR dialogResult)
{
    Check(m_finished, "every step ran");
    if (m_endWithEnter)
        Check(dialogResult == IDOK, "Enter in the data field ends the dialog with OK");
    else
        Check(dialogResult == IDCANCEL, "Escape ends the dialog with Cancel");
    Check(m_window->Destroyed(), "the window was destroyed and the list saved");
    fprintf(stderr, "selftest: %s\n", m_failures ? "FAILED" : "passed");
    fflush(stderr);
    return m_failures ? 1 : 0;
}

// Counts a failure and goes on instead of stopping, so the other checks of the step still report.
// It returns ok so that a caller can skip code that needs what was checked, such as a window
// handle.
bool CSelfTest::Check(bool ok, const std::string& what)
{
    if (!ok) {
        ++m_failures;
        fprintf(stderr, "selftest: check failed: %s\n", what.c_str());
    }
    return ok;
}

// A missing control reads as an empty text, the same as an empty one; the first step checks that
// the controls of the template exist.
std::string CSelfTest::Text(int id) const
{
    HWND control = GetDlgItem(m_dialog, id);
    return control ? Narrow(WindowTextW(control)) : std::string();
}

void CSelfTest::Click(int id) const
{
    // Posted: a handler that opens a message box must not run inside this tick.
    PostMessageW(GetDlgItem(m_dialog, id), BM_CLICK, 0, 0);
}

// Without an owner given it looks for boxes of the main dialog. Null means that no such box is
// visible yet, which steps answer with STEP_WAIT.
HWND CSelfTest::OwnedDialog(const std::string& caption, HWND owner) const
{
    FindOwned find = {owner ? owner : m_dialog, Widen(caption), nullptr};
    EnumThreadWindows(GetCurrentThreadId(), FindOwnedProc, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

void CSelfTest::PressKey(HWND target, WORD key) const
{
    // Through the input queue, as from the keyboard: the dialog manager of the window
    // with the focus makes of it what it makes of a key press.
    SetForegroundWindow(target);
    // Press and release go in one call, so no other input can come between them.
    INPUT input[2] = {};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // SendInput returns how many events it put into the queue; anything but 2 leads to the posted
    // messages below.
    if (SendInput(2, input, sizeof(INPUT)) != 2) {
        // No input queue to be had: the key goes to the focus window's queue directly.
        HWND focus = GetFocus();
        HWND to = focus ? focus : target;
        PostMessageW(to, WM_KEYDOWN, key, 1);
        // The two top bits say that the key was down and is now being released, as in a real
        // WM_KEYUP; the low 1 is the repeat count.
        PostMessageW(to, WM_KEYUP, key, (LPARAM)0xC0000001);
    }
}

HWND CSelfTest::PanelItem(int id) const
{
    return m_panel ? m_panel->Control(id) : nullptr;
}

std::string CSelfTest::PanelText(int id) const
{
    HWND control = PanelItem(id);
    return control ? Narrow(WindowTextW(control)) : std::string();
}

// Tells an outside watcher by a file that the screen is ready, with the step's short name as its
// content. It does not block: a later step waits while Paused is true, and removing the file lets
// the run go on. Without a pause file it does nothing.
void CSelfTest::Pause(const char* name)
{
    if (m_pauseFile.empty())
        return;
    // Written beside, then renamed: whoever waits for the file never reads half of it.
    std::wstring temp = m_pauseFile + L".tmp";
    // CREATE_ALWAYS overwrites a temporary file left by an earlier run. The handle has to be
    // closed before the rename, as it was opened without sharing.
    HANDLE f = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!Check(f != INVALID_HANDLE_VALUE, "pause file created"))
        return;
    DWORD written = 0;
    WriteFile(f, name, (DWORD)strlen(name), &written, nullptr);
    CloseHandle(f);
    Check(MoveFileExW(temp.c_str(), m_pauseFile.c_str(), MOVEFILE_REPLACE_EXISTING) != 0, "pause file in place");
}

// True as long as the file exists. With no pause file set it is false, so the steps that ask go
// straight on.
bool CSelfTest::Paused() const
{
    return !m_pauseFile.empty() && GetFileAttributesW(m_pauseFile.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string CSelfTest::RecordsText(int id) const
{
    HWND control = m_records ? m_records->Control(id) : nullptr;
    return control ? Narrow(WindowTextW(control)) : std::string();
}

// The session, one row a step: its name, what it does and checks (STEP_WAIT: not yet, ask
// again on the next tick) and how long it may keep waiting.
void CSelfTest::AddSteps()
{
    // A waiting step runs again from its first line on each tick, so the test that returns
    // STEP_WAIT comes before anything that clicks or changes marks. Steps that start by asking
    // Paused have the longer timeout.
    m_steps = {
        {"the dialog opens as its template and initialisation say",
         [this] {
             Check(Narrow(WindowTextW(m_dialog)) == TXT_DIALOG_CAPTION, "caption");
             const LayoutDialog& layout = MainDialogLayout();
             for (size_t i = 0; i < layout.count; ++i) {
                 const LayoutControl& c = layout.controls[i];
                 // Controls without an id cannot be looked up with GetDlgItem.
                 if (c.id == HB_ID_NONE)
                     continue;
                 HWND control = GetDlgItem(m_dialog, c.id);
                 if (!Check(control != nullptr, std::string("control ") + c.idName))
                     continue;
                 // Where the dialog manager put it, against the template in dialog units: it
                 // maps position and size each on its own, as MapDialogRect maps each field.
                 RECT expected = {c.x, c.y, c.w, c.h};
                 MapDialogRect(m_dialog, &expected);
                 RECT actual;
                 GetWindowRect(control, &actual);
                 MapWindowPoints(nullptr, m_dialog, reinterpret_cast<POINT*>(&actual), 2);
                 // After the mapping, right and bottom of expected hold a width and a height, not
                 // edges. Rounding makes the difference: with 13 pixels to 8 vertical units, y = 7
                 // and h = 7 give 11 each, 22 together, while a bottom edge at 14 units would map
                 // to 23.
                 Check(actual.left == expected.left && actual.top == expected.top &&
                           actual.right - actual.left == expected.right &&
                           actual.bottom - actual.top == expected.bottom,
                       std::string("place and size of ") + c.idName);
                 if (c.kind == LK_CHECKBOX || c.kind == LK_RADIOBUTTON)
                     Check(IsDlgButtonChecked(m_dialog, c.id) == BST_UNCHECKED, std::string(c.idName) + " clear");
                 // Edits and the list hold data rather than a caption, and the status text is set
                 // by the initialisation; those are checked separately below.
                 if (c.kind != LK_EDIT && c.kind != LK_LISTVIEW && c.id != IDC_STATUS)
                     Check(Text(c.id) == c.caption, std::string("caption of ") + c.idName);
             }
             Check(Text(IDC_INTERVAL) == TXT_INTERVAL_DEFAULT, "interval preset");
             Check(Text(IDC_STATUS) == TXT_STATUS_INITIAL, "status text");
             // A key from HIDBENCH_GID_KEY is told once in the pane. The run goes on from an
             // empty pane, as the operator may clear it.
             wchar_t variable[64] = {};
             // Any result above zero means that the variable is set and not empty. A value too
             // long for the buffer also counts, because the call then returns the size it would
             // need.
             const bool overridden = GetEnvironmentVariableW(L"HIDBENCH_GID_KEY", variable, 64) > 0;
             // Only the variable's presence matters here, so the key does not stay behind on the
             // stack.
             SecureZeroMemory(variable, sizeof variable);
             const std::string notice = overridden ? std::string(TXT_GID_KEY_FROM_ENVIRONMENT) + TXT_LINE_END : "";
             Check(Text(IDC_EDIT_RECEIVE) == notice, "pane at start: " + Text(IDC_EDIT_RECEIVE));
             SetDlgItemTextW(m_dialog, IDC_EDIT_RECEIVE, L"");
             Check(!IsWindowVisible(GetDlgItem(m_dialog, IDC_REPEAT_SEND)), "button 1012 hidden");

             // The system menu ends with a separator and the About entry.
             HMENU menu = GetSystemMenu(m_dialog, FALSE);
             int n = menu ? GetMenuItemCount(menu) : 0;
             if (Check(n >= 2, "system menu")) {
                 wchar_t text[64] = {};
                 GetMenuStringW(menu, (UINT)(n - 1), text, 64, MF_BYPOSITION);
                 Check(GetMenuItemID(menu, n - 1) == IDM_ABOUTBOX, "About entry id");
                 Check(Narrow(text) == TXT_ABOUT_MENU, "About entry text");
                 Check((GetMenuState(menu, (UINT)(n - 2), MF_BYPOSITION) & MF_SEPARATOR) != 0, "separator");
             }

             // The list: its extended styles and columns, and no rows in a fresh folder.
             HWND list = GetDlgItem(m_dialog, IDC_LIST);
             LRESULT ex = SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
             // The bits of 0x31 must all be set; further styles are allowed.
             Check((ex & 0x31) == 0x31, "list extended styles");
             const char* titles[] = {TXT_COL_NUMBER, TXT_COL_NAME, TXT_COL_DATA, TXT_COL_AUTOLEN};
             const int widths[] = {60, 80, 100, 60};
             for (int i = 0; i < 4; ++i) {
                 wchar_t title[64] = {};
                 LVCOLUMNW col = {};
                 col.mask = LVCF_TEXT | LVCF_WIDTH;
                 col.pszText = title;
                 col.cchTextMax = 64;
                 Check(SendMessageW(list, LVM_GETCOLUMNW, (WPARAM)i, reinterpret_cast<LPARAM>(&col)) != 0 &&
                           Narrow(title) == titles[i] && col.cx == widths[i],
                       "list column " + std::to_string(i));
             }
             Check(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) == 0, "empty list");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the panel of the simulated bench opens beside the dialog",
         [this] {
             // STEP_DONE after a failed check does not let the run go on, as Tick counts the
             // failure. The return just keeps the code below from using a null panel.
             if (!Check(m_panel && m_panel->Window(), "the panel is there (run with --simulate)"))
                 return STEP_DONE;
             HWND panel = m_panel->Window();
             Check(IsWindowVisible(panel) != 0, "panel shown");
             Check(Narrow(WindowTextW(panel)) == "模拟设备", "panel caption");
             Check(GetWindow(panel, GW_OWNER) == nullptr, "panel owned by nothing");
             Check(IsWindowEnabled(panel) != 0, "panel enabled");
             RECT dialog, beside, overlap;
             GetWindowRect(m_dialog, &dialog);
             GetWindowRect(panel, &beside);
             Check(!IntersectRect(&overlap, &dialog, &beside), "panel beside the dialog, not over it");
             Check(beside.top == dialog.top, "panel level with the dialog");
             MONITORINFO info = {};
             info.cbSize = sizeof info;
             // The work area leaves out the taskbar. On a monitor too narrow for both windows and
             // the gap of 8 pixels the position is not checked.
             if (GetMonitorInfoW(MonitorFromWindow(m_dialog, MONITOR_DEFAULTTONEAREST), &info)) {
                 const RECT& work = info.rcWork;
                 // Where the two fit side by side, both are on the screen.
                 if ((dialog.right - dialog.left) + 8 + (beside.right - beside.left) <= work.right - work.left)
                     Check(dialog.left >= work.left && beside.left >= work.left && dialog.right <= work.right &&
                               beside.right <= work.right,
                           "dialog and panel on the screen");
             }
             // The panel is its layout table: every addressed control of the class its kind
             // names, the arrows on the polls' edit.
             const LayoutDialog& table = SimPanelLayout();
             for (size_t i = 0; i < table.count; ++i) {
                 const LayoutControl& c = table.controls[i];
                 if (c.id == HB_ID_NONE)
                     continue;
                 wchar_t cls[64] = L"";
                 GetClassNameW(PanelItem(c.id), cls, 64);
                 // Check boxes, radio buttons and push buttons are all of class Button, so every
                 // kind not named here falls through to that.
                 const wchar_t* want = c.kind == LK_COMBOBOX ? L"ComboBox"
                                       : c.kind == LK_UPDOWN ? L"msctls_updown32"
                                       : c.kind == LK_STATIC ? L"Static"
                                       : c.kind == LK_EDIT   ? L"Edit"
                                                             : L"Button";
                 // Window class names do not depend on case, and the system may report one in
                 // another spelling.
                 Check(_wcsicmp(cls, want) == 0, std::string("class of ") + c.idName + ": " + Narrow(cls));
             }
             Check(reinterpret_cast<HWND>(SendMessageW(PanelItem(CSimPanel::ID_BUSY_POLLS_SPIN), UDM_GETBUDDY, 0, 0)) ==
                       PanelItem(CSimPanel::ID_BUSY_POLLS),
                   "the arrows keep the polls' number");
             Check(IsDlgButtonChecked(panel, CSimPanel::ID_READER_ATTACHED) == BST_CHECKED, "reader attached");
             Check(IsDlgButtonChecked(panel, CSimPanel::ID_CONVERTER_ATTACHED) == BST_CHECKED, "converter attached");
             Check(PanelText(CSimPanel::ID_CARD) == "空白卡", "card: " + PanelText(CSimPanel::ID_CARD));
             Check(SendMessageW(PanelItem(CSimPanel::ID_CARD), CB_GETCOUNT, 0, 0) == 5, "five kinds of card");
             Check(PanelText(CSimPanel::ID_BUSY_POLLS) == "1",
                   "not-ready polls: " + PanelText(CSimPanel::ID_BUSY_POLLS));
             Check(PanelText(CSimPanel::ID_BUSY_BYTE) == "FF", "not-ready byte: " + PanelText(CSimPanel::ID_BUSY_BYTE));
             Check(SendMessageW(PanelItem(CSimPanel::ID_BUSY_BYTE), CB_GETCOUNT, 0, 0) == 2, "two not-ready bytes");
             for (int id : {CSimPanel::ID_INDICATOR, CSimPanel::ID_SIGNAL, CSimPanel::ID_READER_GID,
                            CSimPanel::ID_CONVERTER_GID})
                 Check(PanelText(id) == kNothing, "nothing seen yet: " + PanelText(id));
             const std::string zeros16 = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
             Check(PanelText(CSimPanel::ID_PARAMS) ==
                       "10: " + zeros16 + "\r\n20: " + zeros16 + "\r\n7A: 00 00 00 00 00 00",
                   "parameter memory: " + PanelText(CSimPanel::ID_PARAMS));
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the system menu opens the About box",
         [this] {
             // Posted, because the box runs its own message loop: if the command were sent, this
             // tick would not return until the box closed, m_busy would stay set and no step could
             // close it.
             PostMessageW(m_dialog, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the About box shows the version; Escape closes it",
         [this] {
             HWND about = OwnedDialog(TXT_ABOUT_CAPTION);
             if (!about)
                 return STEP_WAIT;
             bool version = false;
             for (HWND child : ChildWindows(about))
                 version = version || Narrow(WindowTextW(child)) == TXT_ABOUT_VERSION;
             Check(version, "version line");
             Check(!IsWindowEnabled(m_dialog), "main dialog disabled under the box");
             // A modal box disables its owner, the main dialog. The panel has no owner and must
             // stay usable.
             Check(m_panel && IsWindowEnabled(m_panel->Window()), "panel enabled under the box");
             // Kept for the next steps, which send the key to this window and then wait until the
             // handle is no longer a window.
             m_box = about;
             Pause("about");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"Escape closes the About box",
         [this] {
             if (Paused())
                 return STEP_WAIT;
             PressKey(m_box, VK_ESCAPE);
             return STEP_DONE;
         },
         kPauseTimeoutMs},

        {"back in the main dialog, unchanged",
         [this] {
             if (IsWindow(m_box))
                 return STEP_WAIT;
             Check(IsWindowEnabled(m_dialog) != 0, "main dialog enabled");
             Check(Text(IDC_INTERVAL) == TXT_INTERVAL_DEFAULT, "interval unchanged");
             // The texts are set at once while the click is posted, so the fields are complete
             // when the add handler reads them.
             SetDlgItemTextW(m_dialog, IDC_EDIT_NUMBER, Widen(kRowNumber).c_str());
             SetDlgItemTextW(m_dialog, IDC_EDIT_NAME, Widen(kRowName).c_str());
             SetDlgItemTextW(m_dialog, IDC_EDIT_DATA, Widen(kRowData).c_str());
             Click(IDC_ADD);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the add button puts the row in the list; selecting it fills the fields",
         [this] {
             if (m_window->ListCount() == 0)
                 return STEP_WAIT;
             Check(m_window->ListCount() == 1, "one row");
             Check(m_window->ListGetText(0, 0) == kRowNumber && m_window->ListGetText(0, 1) == kRowName &&
                       m_window->ListGetText(0, 2) == kRowData && m_window->ListGetText(0, 3) == TXT_NO,
                   "row texts");
             // Saved with the add, not only when the window goes.
             std::string name, saved;
             Utf8ToCp936(kRowName, &name);
             // The whole file is compared byte for byte, with the name in code page 936: one
             // section, [0], for the first row, and nothing else.
             Check(ReadWholeFile(m_window->Core().m_iniPath, &saved) && saved == std::string("[0]\r\nnum=1\r\nname=") +
                                                                                     name + "\r\ndata=" + kRowData +
                                                                                     "\r\nbAutoGetLen=0\r\n",
                   "data.ini holds the row at once");
             // Emptied first, so that the texts found below can only come from selecting the row.
             SetDlgItemTextW(m_dialog, IDC_EDIT_NAME, L"");
             SetDlgItemTextW(m_dialog, IDC_EDIT_NUMBER, L"");
             LVITEMW state = {};
             state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
             state.state = LVIS_SELECTED | LVIS_FOCUSED;
             // The list notifies the dialog before this call returns, so the fields can be checked
             // in the same step.
             SendMessageW(GetDlgItem(m_dialog, IDC_LIST), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
             Check(Text(IDC_EDIT_NAME) == kRowName && Text(IDC_EDIT_NUMBER) == kRowNumber, "fields from the row");
             Check(IsDlgButtonChecked(m_dialog, IDC_AUTO_LEN) == BST_UNCHECKED, "auto-length from the row");
             // Posted messages are handled in order: auto-receive is ticked before the send
             // button's handler runs.
             Click(IDC_AUTO_RECEIVE);
             Click(IDC_SEND);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the send button sends the row to the converter with auto-receive",
         [this] {
             // The first step emptied the pane, so any text here was added since.
             m_reply = Text(IDC_EDIT_RECEIVE);
             if (m_reply.empty())
                 return STEP_WAIT;
             Check(IsDlgButtonChecked(m_dialog, IDC_AUTO_RECEIVE) == BST_CHECKED, "auto-receive ticked");
             // Read at once, the reply may not be ready yet: the device then answers FF alone.
             if (m_reply == "FF\n")
                 Click(IDC_RECEIVE);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the pane shows the converter's reply",
         [this] {
             std::string pane = Text(IDC_EDIT_RECEIVE);
             // After a lone FF the receive button was clicked; wait until that adds something to
             // the pane.
             if (pane == m_reply && m_reply == "FF\n")
                 return STEP_WAIT;
             // Leaves out the not-ready line, if there was one: of "FF\n01 03 08 ... \n" the text
             // from position 3 on is parsed.
             std::string line = pane.substr(m_reply == "FF\n" ? m_reply.size() : 0);
             std::vector<unsigned char> reply;
             // Twelve bytes: 01, the command 03, the length 08, eight data bytes and the CRC.
             if (Check(ParseReplyLine(line, &reply), "one line of hex text: " + pane) &&
                 Check(reply.size() == 12 && reply[0] == 0x01 && reply[1] == 0x03 && reply[2] == 0x08,
                       "the converter's answer to command 03: " + pane)) {
                 // The CRC covers ten bytes, from the command to the last data byte; the leading
                 // 01 is left out, as it is in the frame that was sent.
                 Check(Crc8(reply.data() + 1, 10) == reply[11], "CRC-8 of the reply");
             }
             m_reply = pane;
             // Taken before the click, so the next step counts ticks from here.
             m_ticksMark = m_window->Ticks(TIMER_MONITOR);
             Click(IDC_AUTO_MONITOR);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"auto-monitor tests the reader on every tick and counts it once",
         [this] {
             // Three ticks with a single pass line show that a reader which stays attached is not
             // counted again on each tick.
             if (m_window->Ticks(TIMER_MONITOR) < m_ticksMark + 3)
                 return STEP_WAIT;
             Check(IsDlgButtonChecked(m_dialog, IDC_AUTO_MONITOR) == BST_CHECKED, "auto-monitor ticked");
             Check(Text(IDC_STATUS) == TXT_STATUS_CONNECTED, "status: " + Text(IDC_STATUS));
             m_pane = m_reply + PassLine(1);
             Check(Text(IDC_EDIT_RECEIVE) == m_pane, "pane: " + Text(IDC_EDIT_RECEIVE));
             // The fields still hold the row: adding it again is refused with a box.
             Click(IDC_ADD);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"a duplicate number is refused with a notice owned by the dialog",
         [this] {
             HWND box = OwnedDialog(TXT_TITLE_NOTICE);
             if (!box)
                 return STEP_WAIT;
             bool text = false;
             bool icon = false;
             int buttons = 0;
             // LoadIconW returns the shared system icon, so comparing handles is enough to
             // recognise it in the box.
             HICON warning = LoadIconW(nullptr, IDI_WARNING);
             for (HWND child : ChildWindows(box)) {
                 text = text || Narrow(WindowTextW(child)) == TXT_NUMBER_EXISTS;
                 if (ClassOf(child) == "Static" || ClassOf(child) == "STATIC")
                     icon = icon || reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)) == warning;
                 if ((ClassOf(child) == "Button" || ClassOf(child) == "BUTTON") && IsWindowVisible(child))
                     ++buttons;
             }
             Check(text, "notice text");
             Check(icon, "exclamation icon");
             Check(buttons == 1, "only an OK button");
             m_box = box;
             // The mark is taken with the box already open, so the ticks counted from here ran in
             // the box's message loop.
             m_ticksMark = m_window->Ticks(TIMER_MONITOR);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the monitor goes on while the box is open",
         [this] {
             if (m_window->Ticks(TIMER_MONITOR) < m_ticksMark + 2)
                 return STEP_WAIT;
             Check(IsWindow(m_box) != 0, "box still open");
             Pause("notice");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the panel takes a click while the box is open",
         [this] {
             if (Paused())
                 return STEP_WAIT;
             HWND reader = PanelItem(CSimPanel::ID_READER_ATTACHED);
             if (!Check(reader != nullptr, "the panel's reader box"))
                 return STEP_DONE;
             Check(IsWindow(m_box) != 0, "box still open");
             Check(!IsWindowEnabled(m_dialog), "main dialog disabled under the box");
             Check(IsWindowEnabled(m_panel->Window()) && IsWindowEnabled(reader), "panel enabled under the box");
             // A button message rather than a pointer click: under a loaded Xvfb the pointer
             // sometimes lands elsewhere, and what matters here is that the panel, enabled, acts
             // inside the box's loop.
             SendMessageW(reader, BM_CLICK, 0, 0);
             return STEP_DONE;
         },
         kPauseTimeoutMs},

        {"the click unplugs the reader",
         [this] {
             if (m_panel->Bench().ReaderAttached())
                 return STEP_WAIT;
             Check(IsDlgButtonChecked(m_panel->Window(), CSimPanel::ID_READER_ATTACHED) == BST_UNCHECKED,
                   "reader box cleared");
             // Taken once the bench has lost its reader, so the next monitor tick is certain to
             // look for one in vain.
             m_ticksMark = m_window->Ticks(TIMER_MONITOR);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"a tick in the box's loop finds no reader",
         [this] {
             if (m_window->Ticks(TIMER_MONITOR) < m_ticksMark + 1)
                 return STEP_WAIT;
             Check(Text(IDC_STATUS) == TXT_STATUS_DISCONNECTED, "status: " + Text(IDC_STATUS));
             Check(IsWindow(m_box) != 0, "box still open");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"Enter closes the box",
         [this] {
             if (Paused())
                 return STEP_WAIT;
             PressKey(m_box, VK_RETURN);
             return STEP_DONE;
         },
         kPauseTimeoutMs},

        {"the list and the pane are as before",
         [this] {
             if (IsWindow(m_box))
                 return STEP_WAIT;
             Check(m_window->ListCount() == 1, "still one row");
             // Without a reader the monitor logs nothing.
             Check(Text(IDC_EDIT_RECEIVE) == m_pane, "pane: " + Text(IDC_EDIT_RECEIVE));
             Check(Text(IDC_STATUS) == TXT_STATUS_DISCONNECTED, "status: " + Text(IDC_STATUS));
             return STEP_DONE;
         },
         kStepTimeoutMs},

        // With the box closed: the keyboard in the panel under the dialog's loop, the not-ready
        // polls and byte, the reader plugged back, the card and a new reader.
        {"Tab moves on in the panel",
         [this] {
             HWND panel = m_panel->Window();
             // Keys go to the window with the focus, so the panel comes to the front and the
             // starting control gets the focus before Tab is pressed.
             SetForegroundWindow(panel);
             SetFocus(PanelItem(CSimPanel::ID_READER_ATTACHED));
             PressKey(panel, VK_TAB);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the focus goes to the converter's box",
         [this] {
             // GetFocus answers for the calling thread only; it works here because the ticks run
             // on the thread that owns the panel.
             if (GetFocus() != PanelItem(CSimPanel::ID_CONVERTER_ATTACHED))
                 return STEP_WAIT;
             // The arrows of the not-ready field step its number.
             SetFocus(PanelItem(CSimPanel::ID_BUSY_POLLS));
             PressKey(m_panel->Window(), VK_UP);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the up arrow gives the devices one more not-ready poll",
         [this] {
             // The simulated reader is asked rather than the field, since the number has to reach
             // the device: 1 at the start, 2 after one key press.
             if (m_panel->Bench().Reader()->m_busyPolls != 2)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_BUSY_POLLS) == "2",
                   "not-ready polls: " + PanelText(CSimPanel::ID_BUSY_POLLS));
             PressKey(m_panel->Window(), VK_DOWN);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the down arrow takes it back",
         [this] {
             if (m_panel->Bench().Reader()->m_busyPolls != 1)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_BUSY_POLLS) == "1",
                   "not-ready polls: " + PanelText(CSimPanel::ID_BUSY_POLLS));
             // The arrows on the closed list of the converter's not-ready byte.
             SetFocus(PanelItem(CSimPanel::ID_BUSY_BYTE));
             PressKey(m_panel->Window(), VK_DOWN);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the down arrow makes the converter answer 00 while not ready",
         [this] {
             if (m_panel->Bench().ConverterBusyByte() != 0x00)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_BUSY_BYTE) == "00", "not-ready byte: " + PanelText(CSimPanel::ID_BUSY_BYTE));
             PressKey(m_panel->Window(), VK_UP);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the up arrow gives FF again",
         [this] {
             if (m_panel->Bench().ConverterBusyByte() != 0xFF)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_BUSY_BYTE) == "FF", "not-ready byte: " + PanelText(CSimPanel::ID_BUSY_BYTE));
             // Sent: nothing of the panel opens a box.
             SendMessageW(PanelItem(CSimPanel::ID_READER_ATTACHED), BM_CLICK, 0, 0);
             // The click was sent, so its handler has finished and the bench can be asked at once.
             Check(m_panel->Bench().ReaderAttached(), "reader plugged back");
             Check(IsDlgButtonChecked(m_panel->Window(), CSimPanel::ID_READER_ATTACHED) == BST_CHECKED,
                   "reader box ticked");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"plugged back, the reader passes and counts as the second",
         [this] {
             std::string pane = Text(IDC_EDIT_RECEIVE);
             if (pane == m_pane)
                 return STEP_WAIT;
             // The monitor has had a tick without a reader in between, so the one plugged back
             // counts as new and the pane gains the line for number 2.
             Check(pane == m_pane + PassLine(2), "pane: " + pane);
             Check(Text(IDC_STATUS) == TXT_STATUS_CONNECTED, "status: " + Text(IDC_STATUS));
             Check(PanelText(CSimPanel::ID_SIGNAL).compare(0, strlen(kSignalPrefix), kSignalPrefix) == 0,
                   "signal: " + PanelText(CSimPanel::ID_SIGNAL));
             Check(PanelText(CSimPanel::ID_INDICATOR) != kNothing, "indicator: " + PanelText(CSimPanel::ID_INDICATOR));
             m_pane = pane;
             Pause("panel");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the down arrow on the card box lays a card with another key",
         [this] {
             if (Paused())
                 return STEP_WAIT;
             SetFocus(PanelItem(CSimPanel::ID_CARD));
             PressKey(m_panel->Window(), VK_DOWN);
             return STEP_DONE;
         },
         kPauseTimeoutMs},

        {"the next tick fails to authenticate",
         [this] {
             std::string pane = Text(IDC_EDIT_RECEIVE);
             if (pane == m_pane)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_CARD) == "其他密钥", "card: " + PanelText(CSimPanel::ID_CARD));
             Check(m_panel->Bench().Card() == SIM_CARD_FOREIGN_KEY, "the bench's card");
             // More than one monitor tick may fall before this step looks, each adding its own
             // line, so the old pane may be followed by one or more failure lines but by nothing
             // else.
             Check(pane.compare(0, m_pane.size(), m_pane) == 0 &&
                       OnlyLines(pane.substr(m_pane.size()), std::string(TXT_AUTH_FAILED) + TXT_LINE_END),
                   "pane: " + pane);
             PressKey(m_panel->Window(), VK_UP);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the up arrow lays a blank card again",
         [this] {
             if (m_panel->Bench().Card() != SIM_CARD_BLANK)
                 return STEP_WAIT;
             Check(PanelText(CSimPanel::ID_CARD) == "空白卡", "card: " + PanelText(CSimPanel::ID_CARD));
             // Taken afresh, as further failure lines may have come until the card was changed
             // back. No monitor tick can fall between these marks, because it needs the same
             // thread.
             m_pane = Text(IDC_EDIT_RECEIVE);
             m_ticksMark = m_window->Ticks(TIMER_MONITOR);
             m_signalsMark = m_panel->Bench().Reader()->m_signals.Total();
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the reader passes again without being counted again",
         [this] {
             if (m_window->Ticks(TIMER_MONITOR) < m_ticksMark + 2)
                 return STEP_WAIT;
             Check(Text(IDC_EDIT_RECEIVE) == m_pane, "pane: " + Text(IDC_EDIT_RECEIVE));
             // Each pass gives a signal even though it adds no line to the pane, so two ticks
             // raise the total by at least 2.
             Check(m_panel->Bench().Reader()->m_signals.Total() >= m_signalsMark + 2, "a signal for each pass");
             // Between two ticks: no tick finds the bench without a reader.
             SendMessageW(PanelItem(CSimPanel::ID_SWAP_READER), BM_CLICK, 0, 0);
             Check(PanelText(CSimPanel::ID_SIGNAL) == kNothing,
                   "the new reader has had no signal: " + PanelText(CSimPanel::ID_SIGNAL));
             m_ticksMark = m_window->Ticks(TIMER_MONITOR);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"a reader swapped between ticks is not counted",
         [this] {
             if (m_window->Ticks(TIMER_MONITOR) < m_ticksMark + 2)
                 return STEP_WAIT;
             // The monitor starts a new count after a tick that finds no reader. The swap left no
             // such tick, so the pane gains no line for the new reader.
             Check(Text(IDC_EDIT_RECEIVE) == m_pane, "pane: " + Text(IDC_EDIT_RECEIVE));
             Check(IsDlgButtonChecked(m_panel->Window(), CSimPanel::ID_READER_ATTACHED) == BST_CHECKED,
                   "reader box ticked");
             // Read in the same tick as the field below, so no pass can change the number between
             // the two.
             const unsigned long long signalled = m_panel->Bench().Reader()->m_signals.Total();
             char expected[64];
             snprintf(expected, sizeof expected, "01 05 00（共 %u 次）", (unsigned)signalled);
             Check(signalled > 0 && PanelText(CSimPanel::ID_SIGNAL) == expected,
                   "signal of the new reader: " + PanelText(CSimPanel::ID_SIGNAL));
             return STEP_DONE;
         },
         kStepTimeoutMs},

        // The production records of what the run did so far: the panel from the system menu,
        // its tally and recent records, the export through the file box, and a new lot.
        {"the system menu opens the production records' panel",
         [this] {
             HMENU menu = GetSystemMenu(m_dialog, FALSE);
             const int n = menu ? GetMenuItemCount(menu) : 0;
             // Counted from the end, the menu holds About, a separator, the records entry and
             // another separator: positions n - 1 to n - 4.
             if (Check(n >= 4, "system menu")) {
                 wchar_t text[64] = {};
                 GetMenuStringW(menu, (UINT)(n - 3), text, 64, MF_BYPOSITION);
                 Check(GetMenuItemID(menu, n - 3) == IDM_RECORDS, "records entry id");
                 Check(Narrow(text) == TXT_REC_MENU, "records entry text: " + Narrow(text));
                 Check((GetMenuState(menu, (UINT)(n - 4), MF_BYPOSITION) & MF_SEPARATOR) != 0, "separator before it");
             }
             if (!Check(m_records != nullptr, "the records' panel is there"))
                 return STEP_DONE;
             // The window is made when the menu entry is first chosen, so the steps that follow
             // have to ask for its handle again.
             Check(m_records->Window() == nullptr, "not made before it is wanted");
             PostMessageW(m_dialog, WM_SYSCOMMAND, IDM_RECORDS, 0);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the records' panel shows the bench's readers",
         [this] {
             HWND panel = m_records->Window();
             if (!panel || !IsWindowVisible(panel))
                 return STEP_WAIT;
             Check(Narrow(WindowTextW(panel)) == TXT_REC_TITLE, "caption");
             Check(GetWindow(panel, GW_OWNER) == nullptr, "owned by nothing");
             RECT dialog, records, bench, overlap;
             GetWindowRect(m_dialog, &dialog);
             GetWindowRect(panel, &records);
             GetWindowRect(m_panel->Window(), &bench);
             auto place = [](const RECT& r) {
                 return std::to_string(r.left) + "," + std::to_string(r.top) + "-" + std::to_string(r.right) + "," +
                        std::to_string(r.bottom);
             };
             Check(!IntersectRect(&overlap, &dialog, &records),
                   "beside the dialog, not over it: " + place(records) + " and " + place(dialog));
             Check(!IntersectRect(&overlap, &bench, &records), "clear of the bench's panel");
             // Two readers so far, both passed: the first, and the one plugged back (the card
             // changes and the swap came within its attachment).
             const std::string lotValues = RecordsText(CRecordsPanel::ID_LOT_VALUES);
             // The first four lines are the readers, those passed, those failed and the share
             // passed: 2, 2, 0 and 100.0%.
             Check(lotValues == "2\r\n2\r\n0\r\n100.0%\r\n0\r\n0", "lot tally: " + lotValues);
             // Nothing was recorded under another lot yet, so both tallies must agree.
             Check(RecordsText(CRecordsPanel::ID_TODAY_VALUES) == lotValues,
                   "today's tally: " + RecordsText(CRecordsPanel::ID_TODAY_VALUES));
             const std::string words = "读卡器\r\n合格\r\n不合格\r\n";
             Check(RecordsText(CRecordsPanel::ID_LOT_LABELS).compare(0, words.size(), words) == 0,
                   "tally words: " + RecordsText(CRecordsPanel::ID_LOT_LABELS));
             Check(RecordsText(CRecordsPanel::ID_LAST_HOUR) == "最近一小时：2 个读卡器",
                   "last hour: " + RecordsText(CRecordsPanel::ID_LAST_HOUR));
             Check(RecordsText(CRecordsPanel::ID_STATE) == TXT_REC_STATE_OK,
                   "state: " + RecordsText(CRecordsPanel::ID_STATE));
             // Newest first: the failed authentication, counted once with its repeats; the
             // converter's reply the oldest.
             HWND list = m_records->Control(CRecordsPanel::ID_RECENT);
             const int rows = (int)SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
             if (Check(rows >= 4, "recent records: " + std::to_string(rows))) {
                 Check(CellText(list, 0, 1) == "读卡器测试" && CellText(list, 0, 2) == "校验密码失败",
                       "newest: " + CellText(list, 0, 1) + " " + CellText(list, 0, 2));
                 // Just the start is compared, which leaves room for text after it.
                 Check(CellText(list, 0, 3).find(TXT_AUTH_FAILED) == 0, "its text: " + CellText(list, 0, 3));
                 Check(CellText(list, rows - 1, 1) == "收发数据" && CellText(list, rows - 1, 2) == "收到回复",
                       "oldest: " + CellText(list, rows - 1, 1) + " " + CellText(list, rows - 1, 2));
             }
             // The export through the file box, into the program's folder.
             wchar_t module[MAX_PATH] = {};
             GetModuleFileNameW(nullptr, module, MAX_PATH);
             std::wstring folder = module;
             // Keeps the path up to and including the last separator. If there were none, npos + 1
             // is 0 and the folder becomes empty, which leaves a plain file name.
             folder.resize(folder.find_last_of(L"\\/") + 1);
             m_exportPath = folder + L"导出记录.csv";
             PostMessageW(m_records->Control(CRecordsPanel::ID_EXPORT), BM_CLICK, 0, 0);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the file box takes the export's name",
         [this] {
             // The file box belongs to the records' panel, not to the main dialog, so the owner is
             // given.
             HWND box = OwnedDialog(TXT_REC_EXPORT_CAPTION, m_records->Window());
             if (!box)
                 return STEP_WAIT;
             // The file name field: an edit of its own, or the edit of a combo box.
             HWND name = GetDlgItem(box, 0x480); // edt1
             if (!name)
                 name = GetDlgItem(box, 0x47C); // cmb13
             if (!Check(name != nullptr, "the file box's name field"))
                 return STEP_DONE;
             Check(Narrow(WindowTextW(name)).compare(0, 8, "records-") == 0,
                   "suggested name: " + Narrow(WindowTextW(name)));
             // A full path makes the export independent of the folder in which the box opened.
             SetWindowTextW(name, m_exportPath.c_str());
             // Posted, because accepting the name leads on to the export's message box, whose loop
             // must not run inside this tick.
             PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the export says how many records it wrote",
         [this] {
             // The records' panel has the same caption, but it has no owner and so cannot be taken
             // for the box.
             HWND box = OwnedDialog(TXT_REC_TITLE, m_records->Window());
             if (!box)
                 return STEP_WAIT;
             std::string text;
             for (HWND child : ChildWindows(box))
                 if (Narrow(WindowTextW(child)).find("已导出") == 0)
                     text = Narrow(WindowTextW(child));
             Check(!text.empty(), "the export's box text");
             // The file: UTF-8 with a byte-order mark, then the header.
             HANDLE f = CreateFileW(m_exportPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
             char head[16] = {};
             DWORD got = 0;
             if (Check(f != INVALID_HANDLE_VALUE, "the exported file")) {
                 // One byte less than the buffer, so the zeroed last byte stays.
                 ReadFile(f, head, sizeof head - 1, &got, nullptr);
                 CloseHandle(f);
             }
             // Eight bytes: three of the byte-order mark and the five of "uuid,".
             Check(got >= 8 && memcmp(head, "\xEF\xBB\xBFuuid,", 8) == 0, "byte-order mark and header");
             m_box = box;
             PressKey(box, VK_RETURN);
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"新批次 starts the lot typed in its field",
         [this] {
             if (IsWindow(m_box))
                 return STEP_WAIT;
             SetWindowTextW(m_records->Control(CRecordsPanel::ID_LOT), L"烟台-2412");
             SendMessageW(m_records->Control(CRecordsPanel::ID_NEW_LOT), BM_CLICK, 0, 0);
             Check(RecordsText(CRecordsPanel::ID_LOT) == "烟台-2412",
                   "lot field: " + RecordsText(CRecordsPanel::ID_LOT));
             // With no readers there is no share to work out, so a dash stands in its place.
             Check(RecordsText(CRecordsPanel::ID_LOT_VALUES) == "0\r\n0\r\n0\r\n-\r\n0\r\n0",
                   "the new lot's tally: " + RecordsText(CRecordsPanel::ID_LOT_VALUES));
             // A new lot starts its own tally from zero and leaves the day's as it was.
             Check(RecordsText(CRecordsPanel::ID_TODAY_VALUES) == "2\r\n2\r\n0\r\n100.0%\r\n0\r\n0",
                   "today's tally: " + RecordsText(CRecordsPanel::ID_TODAY_VALUES));
             // A failing card under the new lot: one reader of it, failed.
             SendMessageW(PanelItem(CSimPanel::ID_CARD), CB_SETCURSEL, 3, 0);
             // CB_SETCURSEL does not notify the parent, unlike a choice by the user, so the step
             // sends the notification itself. The index counts from zero: 3 is the fourth of the
             // five cards.
             SendMessageW(m_panel->Window(), WM_COMMAND, MAKEWPARAM(CSimPanel::ID_CARD, CBN_SELENDOK),
                          reinterpret_cast<LPARAM>(PanelItem(CSimPanel::ID_CARD)));
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {"the lot counts the failing reader",
         [this] {
             const std::string values = RecordsText(CRecordsPanel::ID_LOT_VALUES);
             if (values == "0\r\n0\r\n0\r\n-\r\n0\r\n0")
                 return STEP_WAIT;
             // One line more than before: after 1 reader, 0 passed and 1 failed comes the count
             // for the kind of failure, again 1, and then the share passed, 0.0%.
             Check(values == "1\r\n0\r\n1\r\n1\r\n0.0%\r\n0\r\n0", "the lot's tally: " + values);
             Check(RecordsText(CRecordsPanel::ID_LOT_LABELS).find("写数据失败") != std::string::npos,
                   "its kind: " + RecordsText(CRecordsPanel::ID_LOT_LABELS));
             Pause("records");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        // The end.
        {"the end as it is",
         [this] {
             Pause("final");
             return STEP_DONE;
         },
         kStepTimeoutMs},

        {m_endWithEnter ? "Enter ends the dialog" : "Escape ends the dialog",
         [this] {
             if (Paused())
                 return STEP_WAIT;
             // The two ways out give different dialog results, and Ended expects the one that
             // belongs to this setting.
             if (m_endWithEnter) {
                 // The multi-line data field leaves Enter to the dialog: that is OK.
                 SetFocus(GetDlgItem(m_dialog, IDC_EDIT_DATA));
                 PressKey(m_dialog, VK_RETURN);
             } else {
                 PressKey(m_dialog, VK_ESCAPE);
             }
             // This is the last row, so Tick sets m_finished before the key is handled: the
             // message loop gets to it only after the tick has returned.
             return STEP_DONE;
         },
         kPauseTimeoutMs},
    };
}
