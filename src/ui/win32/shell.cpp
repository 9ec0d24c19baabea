// HidBench on Windows: the main dialog, run modally; the program ends when it closes.
//   hidbench.exe [--simulate] [--data FILE] [--trace FILE] [--records FILE | --no-records] [--station NAME]
//                [--lot LOT] [--records-panel] | --version
#include "ui/win32/shell.h" // <windows.h> first

#include <commctrl.h>
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "app/startup.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "hidbench_version.h"
#include "platform/clock.h"
#include "records/records_session.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "compose/bench_platform.h"
#include "trace/trace_platform.h"
#include "ui/win32/hidbench_window.h"
#include "ui/win32/records_panel.h"
#include "ui/win32/shell_util.h"
#include "ui/win32/sim_panel.h"

namespace {

const wchar_t kUsage[] =
    L"hidbench [--simulate] [--data FILE] [--trace FILE] [--records FILE | --no-records] [--station NAME] [--lot LOT] "
    L"[--records-panel] | --version\n\n"
    L"--simulate\tUse the simulated bench (a reader with a blank card and a converter), with its panel.\n"
    L"--data FILE\tThe command list file (default: data.ini beside the program when it is there and may be "
    L"written, else in %APPDATA%\\HidBench).\n"
    L"--trace FILE\tWrite every feature report set or got, on every device, to FILE as a USB trace (pcapng) for Wireshark.\n"
    L"--records FILE\tThe production records file (default: records.db beside data.ini).\n"
    L"--no-records\tKeep no production records.\n"
    L"--station NAME\tThe station name in the records (default: the computer's name).\n"
    L"--lot LOT\tThe lot the verdicts go under from now on (kept in the records file).\n"
    L"--records-panel\tOpen the production records panel at start.\n"
    L"--version\tShow the program's version.";

struct Options {
    bool version = false;
    bool simulate = false;
    bool recordsPanel = false;
    CRecordsOptions records;
    std::wstring data;
    std::wstring trace;
};

bool ParseOptions(const std::vector<std::wstring>& argv, Options* o)
{
    const size_t argc = argv.size();
    bool ok = true;
    for (size_t i = 0; i < argc && ok; ++i) {
        const std::wstring& a = argv[i];
        if (a == L"--version")
            o->version = true;
        else if (a == L"--simulate")
            o->simulate = true;
        else if (a == L"--data" && i + 1 < argc)
            o->data = argv[++i];
        else if (a == L"--trace" && i + 1 < argc)
            o->trace = argv[++i];
        else if (a == L"--records" && i + 1 < argc)
            o->records.path = Narrow(argv[++i]);
        else if (a == L"--no-records")
            o->records.enabled = false;
        else if (a == L"--station" && i + 1 < argc)
            o->records.station = Narrow(argv[++i]);
        else if (a == L"--lot" && i + 1 < argc) {
            o->records.hasLot = true;
            o->records.lot = Narrow(argv[++i]);
        } else if (a == L"--records-panel")
            o->recordsPanel = true;
        else
            ok = false;
    }
    // A file named and none wanted say two things.
    return ok && (o->records.enabled || o->records.path.empty());
}

// A window program has no console of its own: the version goes to the standard output it
// was given (a pipe or a file), else to the console of the prompt that started it, else
// into a box.
void ShowVersion()
{
    static const char kText[] = "hidbench " HIDBENCH_VERSION "\r\n";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((!out || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS))
        out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
    DWORD written = 0;
    if (out && out != INVALID_HANDLE_VALUE && WriteFile(out, kText, sizeof kText - 1, &written, nullptr))
        return;
    MessageBoxW(nullptr, L"hidbench " HIDBENCH_VERSION, L"HidBench", MB_OK | MB_ICONINFORMATION);
}

// A trace that fails to write is told once the handler that was writing it has returned:
// a box inside a device exchange would let the next timer tick into it.
CHidBenchWindow* g_traceWindow = nullptr;
std::string g_traceFailure;

void CALLBACK ShowTraceFailure(HWND, UINT, UINT_PTR id, DWORD)
{
    KillTimer(nullptr, id);
    if (g_traceWindow)
        g_traceWindow->ShowMessage(std::string(TXT_TRACE_WRITE_FAILED) + "\n" + g_traceFailure, TXT_TITLE_NOTICE,
                                   ICON_WARNING);
}

} // namespace

std::vector<std::wstring> ProgramArguments()
{
    std::vector<std::wstring> args;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i)
        args.push_back(argv[i]);
    LocalFree(argv);
    return args;
}

int RunHidBench(HINSTANCE instance, const std::vector<std::wstring>& args, CShellHooks* hooks)
{
    Options options;
    if (!ParseOptions(args, &options)) {
        MessageBoxW(nullptr, kUsage, L"HidBench", MB_OK | MB_ICONINFORMATION);
        return 2;
    }
    if (options.version) {
        ShowVersion();
        return 0;
    }

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    CStartup startup;

    // The simulated firmware holds the key the program was built with.
    SimBenchOptions sim;
    CBenchPlatform devices(options.simulate, sim);
    CTracePlatform tracing(devices.Platform());
    CSystemClock clock;

    const std::string iniPath = CStartup::DataPath(Narrow(options.data));
    CHidBenchWindow window(instance, tracing, clock, iniPath);
    startup.Configure(window.Core());
    std::string notice = startup.KeyNotice();
    std::string traceError;
    // A trace that cannot be written is told at start; the bench runs without it.
    if (!options.trace.empty() && !tracing.Start(Narrow(options.trace), &traceError))
        notice += (notice.empty() ? "" : "\n\n") + std::string(TXT_TRACE_OPEN_FAILED) + "\n" + traceError;
    if (!notice.empty())
        window.SetStartNotice(notice);
    g_traceWindow = &window;
    tracing.SetFailureHandler([](const std::string& why) {
        g_traceFailure = why;
        if (g_traceWindow)
            SetTimer(nullptr, 0, 0, ShowTraceFailure);
        else // the last write, after the dialog has gone
            MessageBoxW(nullptr, Widen(std::string(TXT_TRACE_WRITE_FAILED) + "\n" + why).c_str(),
                        Widen(TXT_TITLE_NOTICE).c_str(), MB_OK | MB_ICONEXCLAMATION);
    });

    // The records open before the dialog starts: its first tick may already give a verdict.
    CRecordsMessages messages(window);
    std::unique_ptr<CRecordStore> store = OpenRecords(options.records, window.Core().m_iniPath,
                                                      devices.Bench() != nullptr, clock, &messages);
    window.Core().SetVerdictSink(store.get());
    CRecordsView recordsView(store.get(), clock);
    CRecordsPanel recordsPanel(instance, recordsView);

    // The simulated bench gets its own window beside the dialog, refreshed after every
    // event of the core.
    std::unique_ptr<CSimPanel> panel;
    if (devices.Bench()) {
        panel.reset(new CSimPanel(instance, *devices.Bench()));
        window.SetOnCoreEvent([&panel] {
            if (panel)
                panel->Refresh();
        });
    }
    // From the system menu, or at start with --records-panel.
    window.SetOnRecordsMenu([&window, &panel, &recordsPanel] {
        recordsPanel.ShowBeside(window.Window(), panel ? panel->Window() : nullptr);
    });
    if (hooks)
        hooks->Made(window, panel.get(), &recordsPanel);
    window.SetOnInit([&panel, hooks, &recordsPanel, &options](HWND dialog) {
        if (panel)
            panel->ShowBeside(dialog);
        if (options.recordsPanel)
            recordsPanel.ShowBeside(dialog, panel ? panel->Window() : nullptr);
        if (hooks)
            hooks->Started(dialog);
    });

    INT_PTR result = window.DoModal();
    g_traceWindow = nullptr;
    tracing.Stop();
    // The panels go with the dialog, and the records with the last verdict.
    panel.reset();
    window.Core().SetVerdictSink(nullptr);
    // What still waits gets a last try; what cannot be written is not lost without a word.
    if (store) {
        store->Close();
        const std::string lost = store->LostText();
        if (!lost.empty())
            MessageBoxW(nullptr, Widen(lost).c_str(), Widen(TXT_REC_TITLE).c_str(), MB_OK | MB_ICONWARNING);
    }
    if (hooks)
        return hooks->Ended(result);
    // A dialog that could not be made is a failed start.
    return result == -1 ? 1 : 0;
}
