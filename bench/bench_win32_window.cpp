// The Win32 dialog's figures, taken through the dialog itself (CHidBenchWindow with its
// resource template and controls), in wall time, each the median of several runs in this
// one process run. Under Wine here, which stands in for Windows. The program saves each
// edit at once (written out and flushed), so the figures of an edit hold its save, and
// closing a dialog that was not edited writes nothing.
//   win_load_close_10k data.ini of 10,000 rows: the dialog made (LoadList), shown until
//                      every window of it has been painted, and closed; win_shown_10k and
//                      win_close_10k its two parts
//   win_startup_empty  a fresh process to the dialog painted on the screen: no data.ini
//   win_startup_10k    the same with 10,000 rows
//   win_delete_all_50k 50,000 rows shown: every row selected (a click on the first row,
//                      Shift+End) and drawn, the delete button and its save, the list
//                      drawn again; win_select_all_50k the selecting part of it
//   win_add_one_10k    10,000 rows shown: the add button with a number that goes into the
//                      middle, and its save, the list drawn again
// Each line: name, median ms, runs, fastest, slowest.
//   bench_win32_window.exe [RUNS [FOLDER]]
#include "platform/hidtypes.h" // <windows.h> first

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/resource.h"
#include "app/startup.h"
#include "platform/clock.h"
#include "shell_bench.h"
#include "compose/bench_platform.h"
#include "ui/win32/hidbench_window.h"
#include "ui/win32/shell_util.h"

namespace {

const UINT_PTR kBenchTimer = 0xBE7C;

double NowMs()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

// When the last paint of the dialog or of one of its controls ended.
double g_lastPaintEnd = 0;

LRESULT CALLBACK PaintWatchProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_PAINT)
        g_lastPaintEnd = NowMs();
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(window, PaintWatchProc, 0);
    return result;
}

// The dialog's own controls only: a subclassed window costs a call to the server for
// each message under Wine, and the list sends its header messages for every row it
// selects, which would be counted in.
BOOL CALLBACK WatchChild(HWND child, LPARAM dialog)
{
    if (GetParent(child) == reinterpret_cast<HWND>(dialog))
        SetWindowSubclass(child, PaintWatchProc, 0, 0);
    return TRUE;
}

// What runs once the dialog is up: the window loop delivers a timer only when no window
// of the thread is waiting to be painted, so at the timer the dialog is on the screen.
std::function<void(HWND)> g_onShown;

void CALLBACK ShownTimerProc(HWND dialog, UINT, UINT_PTR id, DWORD)
{
    KillTimer(dialog, id);
    std::function<void(HWND)> run;
    run.swap(g_onShown);
    if (run)
        run(dialog);
}

struct CDialogRun {
    CSystemClock clock;
    SimBenchOptions options;
    CBenchPlatform devices{false, options};
    CHidBenchWindow window;

    // As the program starts: the machine's own devices, the key the program uses.
    explicit CDialogRun(const std::string& ini) : window(GetModuleHandleW(nullptr), devices.Platform(), clock, ini)
    {
        CStartup().Configure(window.Core());
    }
    // Shows the dialog, runs `shown` once it is painted (it ends the dialog), and returns
    // when the dialog has gone.
    bool Run(std::function<void(HWND)> shown)
    {
        g_onShown = std::move(shown);
        window.SetOnInit([](HWND dialog) {
            SetWindowSubclass(dialog, PaintWatchProc, 0, 0);
            EnumChildWindows(dialog, WatchChild, reinterpret_cast<LPARAM>(dialog));
            SetTimer(dialog, kBenchTimer, USER_TIMER_MINIMUM, ShownTimerProc);
        });
        return window.DoModal() != -1;
    }
};

void Command(HWND dialog, int id)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A click on the first row, then Shift+End: what the operator does to select every row.
// The messages go to the list's window procedure as the keyboard and mouse bring them.
void SelectAllAsOperator(HWND list)
{
    RECT rect = {};
    rect.left = LVIR_BOUNDS;
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rect));
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    SetFocus(list);
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(list, WM_LBUTTONUP, 0, at);
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(list, WM_KEYDOWN, VK_END, 1);
    SendMessageW(list, WM_KEYUP, VK_END, 0xC0000001);
    keys[VK_SHIFT] = keys[VK_LSHIFT] = 0;
    SetKeyboardState(keys);
}

int FirstVisibleChild(const std::string& ini, const std::string& out)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    CDialogRun run(ini);
    double visible = 0;
    run.Run([&](HWND dialog) {
        visible = g_lastPaintEnd;
        EndDialog(dialog, IDCANCEL);
    });
    char text[64];
    snprintf(text, sizeof text, "%.3f\n", visible);
    return WriteShellBenchFile(out, text) && visible > 0 ? 0 : 1;
}

// From CreateProcess to the child's dialog painted, in ms; negative on failure.
double StartupRun(const std::wstring& self, const std::string& ini, const std::string& out)
{
    DeleteFileA(out.c_str());
    std::wstring line = L"\"" + self + L"\" --first-visible \"" + Widen(ini) + L"\" \"" + Widen(out) + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    const double t0 = NowMs();
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    FILE* f = fopen(out.c_str(), "rb");
    double visible = 0;
    if (f) {
        if (fscanf(f, "%lf", &visible) != 1)
            visible = 0;
        fclose(f);
    }
    DeleteFileA(out.c_str());
    return code == 0 && visible > t0 ? visible - t0 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--first-visible") == 0)
        return FirstVisibleChild(argv[2], argv[3]);
    const int runs = argc > 1 && atoi(argv[1]) > 0 ? atoi(argv[1]) : 7;
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    const std::string dir = argc > 2 ? std::string(argv[2]) + "\\" : std::string(temp);
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string none = dir + "bench-win-none-" + tag + ".ini";
    const std::string rows10k = dir + "bench-win-10k-" + tag + ".ini";
    const std::string rows50k = dir + "bench-win-50k-" + tag + ".ini";
    const std::string work = dir + "bench-win-work-" + tag + ".ini";
    const std::string out = dir + "bench-win-out-" + tag + ".txt";
    const std::string bytes10k = ShellBenchIni(10000, 2);
    const std::string bytes50k = ShellBenchIni(50000, 1);
    DeleteFileA(none.c_str());
    if (!WriteShellBenchFile(rows10k, bytes10k) || !WriteShellBenchFile(rows50k, bytes50k)) {
        fprintf(stderr, "cannot write in %s\n", dir.c_str());
        return 1;
    }
    bool ok = true;

    // Start-up first, the two kinds in turn, each a process of its own.
    std::vector<double> startEmpty, start10k;
    const auto start = [&](const std::string& ini) { return StartupRun(exe, ini, out); };
    ok = StartupFigures(runs, start, none, rows10k, &startEmpty, &start10k) && ok;

    // Made, shown and closed, 10,000 rows; the first run warms up and is dropped.
    std::vector<double> loadClose, shownOnly, closeOnly;
    for (int r = 0; r <= runs; ++r) {
        WriteShellBenchFile(work, bytes10k);
        const double t0 = NowMs();
        CDialogRun run(work);
        double visible = 0;
        int rows = 0;
        ok = run.Run([&](HWND dialog) {
            visible = g_lastPaintEnd;
            rows = run.window.ListCount();
            EndDialog(dialog, IDCANCEL);
        }) && ok;
        const double t1 = NowMs();
        // Nothing was edited: the file stays as it was.
        if (rows != 10000 || FileSizeOf(work) != (long)bytes10k.size())
            ok = false;
        if (r == 0)
            continue;
        loadClose.push_back(t1 - t0);
        shownOnly.push_back(visible - t0);
        closeOnly.push_back(t1 - visible);
    }

    // Every row selected and deleted, 50,000 rows.
    std::vector<double> deleteAll, selectAll;
    for (int r = 0; r < runs; ++r) {
        WriteShellBenchFile(work, bytes50k);
        CDialogRun run(work);
        ok = run.Run([&](HWND dialog) {
            HWND list = GetDlgItem(dialog, IDC_LIST);
            const double t0 = NowMs();
            SelectAllAsOperator(list);
            UpdateWindow(list);
            selectAll.push_back(NowMs() - t0);
            if (run.window.ListSelectedCount() != 50000)
                ok = false;
            Command(dialog, IDC_DELETE);
            UpdateWindow(list);
            deleteAll.push_back(NowMs() - t0);
            if (run.window.ListCount() != 0 || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != 0 || FileSizeOf(work) != 0)
                ok = false;
            EndDialog(dialog, IDCANCEL);
        }) && ok;
    }

    // One row added to 10,000, into the middle, with its save.
    std::vector<double> addOne;
    {
        WriteShellBenchFile(work, bytes10k);
        CDialogRun run(work);
        ok = run.Run([&](HWND dialog) {
            HWND list = GetDlgItem(dialog, IDC_LIST);
            long size = FileSizeOf(work);
            for (int r = 0; r <= runs; ++r) {
                // Typed before the click: not part of the figure.
                SetDlgItemTextW(dialog, IDC_EDIT_NUMBER, std::to_wstring(10001 + 2 * r).c_str());
                SetDlgItemTextW(dialog, IDC_EDIT_NAME, L"added");
                SetDlgItemTextW(dialog, IDC_EDIT_DATA, L"01 02 03");
                UpdateWindow(dialog);
                const double t0 = NowMs();
                Command(dialog, IDC_ADD);
                UpdateWindow(list);
                const double t = NowMs() - t0;
                const long now = FileSizeOf(work);
                if (run.window.ListCount() != 10001 + r || SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) != 10001 + r ||
                    now == size)
                    ok = false; // no row, or the file was not written
                size = now;
                if (r > 0)
                    addOne.push_back(t);
            }
            EndDialog(dialog, IDCANCEL);
        }) && ok;
    }

    DeleteFileA(rows10k.c_str());
    DeleteFileA(rows50k.c_str());
    DeleteFileA(work.c_str());
    PrintFigure("win_load_close_10k", loadClose);
    PrintFigure("win_shown_10k", shownOnly);
    PrintFigure("win_close_10k", closeOnly);
    PrintFigure("win_startup_empty", startEmpty);
    PrintFigure("win_startup_10k", start10k);
    PrintFigure("win_delete_all_50k", deleteAll);
    PrintFigure("win_select_all_50k", selectAll);
    PrintFigure("win_add_one_10k", addOne);
    if (!ok) {
        fprintf(stderr, "bench_win32_window: a run went wrong (rows lost, no paint, or a save missing)\n");
        return 1;
    }
    return 0;
}
