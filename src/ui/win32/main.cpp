// HidBench on Windows: the main dialog, run modally; the program ends when it closes.
//   hidbench.exe [--simulate] [--data FILE] [--records FILE | --no-records] [--station NAME] [--lot LOT]
//                [--records-panel] [--selftest [--end-with-enter] [--pause-file FILE]]
#include "platform/hidtypes.h"  // <windows.h> first

#include <commctrl.h>
#include <shellapi.h>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/hidbench_dlg.h"
#include "app/texts.h"
#include "commands/gid.h"
#include "platform/clock.h"
#include "records/records_session.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "sim/bench_platform.h"
#include "ui/win32/hidbench_window.h"
#include "ui/win32/records_panel.h"
#include "ui/win32/self_test.h"
#include "ui/win32/shell_util.h"
#include "ui/win32/sim_panel.h"

namespace {

const wchar_t kUsage[] =
    L"hidbench [--simulate] [--data FILE] [--records FILE | --no-records] [--station NAME] [--lot LOT] "
    L"[--records-panel] [--selftest [--end-with-enter] [--pause-file FILE]]\n\n"
    L"--simulate\tUse the simulated bench (a reader with a blank card and a converter), with its panel.\n"
    L"--data FILE\tThe command list file (default: data.ini beside the program).\n"
    L"--records FILE\tThe production records file (default: records.db beside data.ini).\n"
    L"--no-records\tKeep no production records.\n"
    L"--station NAME\tThe station name in the records (default: the computer's name).\n"
    L"--lot LOT\tThe lot the verdicts go under from now on (kept in the records file).\n"
    L"--records-panel\tOpen the production records panel at start.\n"
    L"--selftest\tWork the dialog through a scripted run, end it with Escape and exit with the result.\n"
    L"--end-with-enter\tIn the scripted run, end with Enter in the data field instead.\n"
    L"--pause-file FILE\tIn the scripted run, create FILE where a screenshot is due and wait until it is removed.";

struct Options {
    bool simulate = false;
    bool recordsPanel = false;
    CRecordsOptions records;
    bool selfTest = false;
    bool endWithEnter = false;
    std::wstring data;
    std::wstring pauseFile;
};

bool ParseOptions(Options* o)
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv)
        return false;
    bool ok = true;
    for (int i = 1; i < argc && ok; ++i) {
        std::wstring a = argv[i];
        if (a == L"--simulate")
            o->simulate = true;
        else if (a == L"--selftest")
            o->selfTest = true;
        else if (a == L"--end-with-enter")
            o->endWithEnter = true;
        else if (a == L"--data" && i + 1 < argc)
            o->data = argv[++i];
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
        else if (a == L"--pause-file" && i + 1 < argc)
            o->pauseFile = argv[++i];
        else
            ok = false;
    }
    LocalFree(argv);
    // A file named and none wanted say two things.
    return ok && (o->records.enabled || o->records.path.empty());
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    Options options;
    if (!ParseOptions(&options)) {
        MessageBoxW(nullptr, kUsage, L"HidBench", MB_OK | MB_ICONINFORMATION);
        return 2;
    }

    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    unsigned char key[8];
    std::string keyError;
    const bool haveKey = LoadGidKey(key, &keyError) != 0;

    SimBenchOptions sim;
    // The simulated firmware shares the key the program uses.
    if (haveKey) {
        memcpy(sim.gidKey, key, sizeof key);
        sim.hasGidKey = true;
    }
    CBenchPlatform devices(options.simulate, sim);
    CSystemClock clock;

    // Empty: data.ini beside the executable.
    CHidBenchWindow window(instance, devices.Platform(), clock, Narrow(options.data));
    if (haveKey)
        window.Core().SetGidKey(key);
    else
        window.Core().SetGidKeyError(keyError);
    memset(key, 0, sizeof key);
    if (!haveKey)
        window.SetStartNotice(std::string(TXT_GID_KEY_INVALID) + "\n" + keyError);

    // The records open before the dialog starts: its first tick may already give a verdict.
    CRecordsMessages messages(window);
    std::unique_ptr<CRecordStore> store =
        OpenRecords(options.records, window.Core().m_iniPath, devices.Bench() != nullptr, clock, &messages);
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
    std::unique_ptr<CSelfTest> selfTest;
    if (options.selfTest)
        selfTest.reset(new CSelfTest(window, options.pauseFile, options.endWithEnter, panel.get(), &recordsPanel));
    window.SetOnInit([&panel, &selfTest, &recordsPanel, &options](HWND dialog) {
        if (panel)
            panel->ShowBeside(dialog);
        if (options.recordsPanel)
            recordsPanel.ShowBeside(dialog, panel ? panel->Window() : nullptr);
        if (selfTest)
            selfTest->Start(dialog);
    });

    INT_PTR result = window.DoModal();
    // The panels go with the dialog, and the records with the last verdict.
    panel.reset();
    window.Core().SetVerdictSink(nullptr);
    // What still waits gets a last try; what cannot be written is not lost without a word.
    if (store) {
        store->Close();
        if (store->Waiting()) {
            char text[2048];
            snprintf(text, sizeof text, TXT_REC_LOST_FMT, (unsigned long)store->Waiting(), store->Path().c_str());
            MessageBoxW(nullptr, Widen(text).c_str(), Widen(TXT_REC_TITLE).c_str(), MB_OK | MB_ICONWARNING);
        }
    }
    if (selfTest)
        return selfTest->Finish(result);
    // As the class library's application ends when its start-up returns false.
    return result == -1 ? 1 : 0;
}
