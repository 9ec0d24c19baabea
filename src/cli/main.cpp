// hidbench-cli: the bench from the command line. Every command goes through the dialog
// core and its handlers, with CCliHost in place of the window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/hidbench_dlg.h"
#include "app/startup.h"
#include "host/resource.h"
#include "host/texts.h"
#include "cli/cli_host.h"
#include "cli/records_cli.h"
#include "commands/gid.h"
#include "compose/bench_platform.h"
#include "hidbench_version.h"
#include "platform/clock.h"
#include "trace/trace_platform.h"

namespace {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

std::atomic<bool> g_stop(false);

void OnSignal(int) { g_stop = true; }

int Usage(const std::string& reason)
{
    fprintf(stderr, "hidbench-cli: %s\n", reason.c_str());
    return EXIT_USAGE;
}

bool ParseInt(const std::string& text, int* value)
{
    try {
        size_t used = 0;
        long long v = std::stoll(text, &used, 10);
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX)
            return false;
        *value = (int)v;
        return true;
    } catch (...) {
        return false;
    }
}

int FindRow(IDialogHost& host, int number)
{
    for (int i = 0; i < host.ListCount(); ++i) {
        int n;
        if (ParseInt(host.ListGetText(i, 0), &n) && n == number)
            return i;
    }
    return -1;
}

struct Options {
    bool simulate = false;
    std::string simDevices = "reader,converter";
    std::string simCard = "blank";
    int simBusy = 1;
    std::string simBusyByte = "ff";
    std::string simGidKey;
    std::string data;
    std::string log;
    std::string trace;

    std::string to = "converter";
    bool autoLen = false;
    bool noAutoLen = false;
    bool receive = false;
    std::vector<std::string> hex;
    std::vector<std::string> numbers;
    std::string number, name, newNumber, newName, newData;
    int interval = -1;
    long ticks = -1;
    std::string kind;
    std::string preset;
};

// Why a lookup passed over a reader or converter it could not open. The pane keeps the
// window's own texts, so this goes to standard error and the log.
void NoteLookupErrors(CHidBenchDlg& dlg, CCliHost& host)
{
    const struct {
        const char* label;
        const CHidDevice& device;
    } devices[] = {{"reader", dlg.m_reader}, {"converter", dlg.m_converter}};
    for (const auto& d : devices) {
        const std::string& why = d.device.LookupError();
        host.Note(d.label, why.empty() ? why : std::string("the ") + d.label + " could not be opened: " + why);
    }
}

// Runs timer `id` of the dialog: `ticks` times back to back, or every interval until
// Ctrl-C.
void RunTimer(CHidBenchDlg& dlg, CCliHost& host, unsigned id, long ticks, bool paced)
{
    unsigned interval = host.TimerInterval(id);
    for (long n = 0; !g_stop && (ticks < 0 || n < ticks); ++n) {
        if (n > 0 && paced) {
            // Slices of at most 100 ms: few wake-ups while idle, and Ctrl-C still ends the
            // run promptly.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval ? interval : 10);
            for (auto now = std::chrono::steady_clock::now(); !g_stop && now < until; now = std::chrono::steady_clock::now())
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100)));
            if (g_stop)
                break;
        }
        if (!host.TimerRunning(id))
            break;
        dlg.OnTimer(id);
        NoteLookupErrors(dlg, host);
    }
}

int ListDevices(CHidPlatform& platform)
{
    struct Kind {
        const char* label;
        unsigned short pid;
    } kinds[] = {{"reader", HIDBENCH_READER_PID}, {"converter", HIDBENCH_CONVERTER_PID}};
    if (!platform.OpenInterfaceList()) {
        fprintf(stderr, "hidbench-cli: the device list cannot be read: %s\n", platform.LastError().c_str());
        return EXIT_OK;
    }
    for (unsigned long index = 0;; ++index) {
        char name[260];
        if (!platform.EnumInterface(index, name, sizeof name))
            break;
        platform.LowerName(name);
        for (const Kind& k : kinds) {
            char pattern[32];
            snprintf(pattern, sizeof pattern, "vid_%04x&pid_%04x", HIDBENCH_VENDOR_ID, k.pid);
            if (!strstr(name, pattern))
                continue;
            std::string path = platform.InterfacePath(name);
            HANDLE h = platform.OpenPath(path.c_str());
            HIDD_ATTRIBUTES a;
            memset(&a, 0, sizeof a);
            a.Size = 12;
            int read = h != INVALID_HANDLE_VALUE && platform.GetAttributes(h, &a);
            if (!read) {
                // Standard output lists only the devices the bench can use.
                fprintf(stderr, "hidbench-cli: the %s could not be opened: %s: %s\n", k.label, path.c_str(),
                        platform.LastError().c_str());
                fflush(stderr);
            } else if (a.VendorID == HIDBENCH_VENDOR_ID && a.ProductID == k.pid &&
                       a.VersionNumber == HIDBENCH_DEVICE_RELEASE) {
                printf("%s %s %04x:%04x release %04x\n", k.label, path.c_str(), a.VendorID, a.ProductID,
                       a.VersionNumber);
            }
            if (h != INVALID_HANDLE_VALUE)
                platform.CloseDevice(h);
        }
    }
    platform.CloseInterfaceList();
    fflush(stdout);
    return EXIT_OK;
}

int CliMain(int argc, char** argv)
{
    Options o;
    CLI::App app{"HidBench on the command line: manual frames, the production card test, GID stamping\n"
                 "and presets, through the same core as the window. Standard output carries what the\n"
                 "received-data pane would show; standard error the status text and every message box\n"
                 "as \"TITLE: TEXT\". Exit status: 0 done, 1 a device operation or preset failed (monitor:\n"
                 "no reader passed, or a test failed), 2 usage error or refused input.",
                 "hidbench-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "hidbench-cli " HIDBENCH_VERSION);
    app.add_flag("--simulate", o.simulate, "Use the simulated bench instead of real devices");
    app.add_option("--sim-devices", o.simDevices, "With --simulate: reader,converter | reader | converter | none")
        ->capture_default_str();
    app.add_option("--sim-card", o.simCard, "With --simulate: blank | none | foreign-key | write-protected | bad-readback")
        ->capture_default_str();
    app.add_option("--sim-busy", o.simBusy, "With --simulate: not-ready polls before each reply")
        ->capture_default_str()->check(CLI::Range(0, 1000));
    app.add_option("--sim-busy-byte", o.simBusyByte, "With --simulate: what the converter answers while not ready: ff | 00")
        ->capture_default_str();
    app.add_option("--sim-gid-key", o.simGidKey, "With --simulate: the GID key the simulated firmware holds (16 hex digits; default: the key the program was built with, whatever HIDBENCH_GID_KEY says)");
    app.add_option("--data", o.data, "The command list file (default: data.ini beside the executable when there is one, else in "
                                    "$XDG_CONFIG_HOME/hidbench, or %APPDATA%\\HidBench on Windows)");
    app.add_option("--log", o.log, "Also append every pane line to FILE, with the local date and time, and why a "
                                   "device that was found could not be opened");
    app.add_option("--trace", o.trace, "Write every feature report set or got, on every device, to FILE as a "
                                       "USB trace (pcapng) for Wireshark");

    auto* devices = app.add_subcommand("devices", "The attached readers and converters, in lookup order");

    auto* send = app.add_subcommand("send", "Send each HEX text as one row, in order, as the send button does");
    send->add_option("--to", o.to, "reader | converter (default: converter)")->check(CLI::IsMember({"reader", "converter"}));
    send->add_flag("--auto-len", o.autoLen, "Replace the first byte of each frame by its length");
    send->add_flag("--receive", o.receive, "Read one reply after the last row");
    send->add_option("HEX", o.hex, "Frame as hex text, e.g. \"01 03 00 C0\"")->required();

    auto* receive = app.add_subcommand("receive", "Look the device up and read one reply frame");
    receive->add_option("--to", o.to, "reader | converter (default: converter)")->check(CLI::IsMember({"reader", "converter"}));

    auto* run = app.add_subcommand("run", "Send the stored rows with these numbers, in list order");
    run->add_option("--to", o.to, "reader | converter (default: converter)")->check(CLI::IsMember({"reader", "converter"}));
    run->add_flag("--receive", o.receive, "Read one reply after the last row");
    run->add_option("NUMBER", o.numbers, "Row numbers")->required();

    auto* list = app.add_subcommand("list", "The stored command list: number, name, data, auto length");

    auto* add = app.add_subcommand("add", "Add a row to the command list");
    add->add_option("NUMBER", o.number)->required();
    add->add_option("NAME", o.name)->required();
    add->add_option("HEX", o.newData)->required();
    add->add_flag("--auto-len", o.autoLen, "Set the row's auto-length flag");

    auto* modify = app.add_subcommand("modify", "Change a row of the command list");
    modify->add_option("NUMBER", o.number)->required();
    modify->add_option("--number", o.newNumber, "New number");
    modify->add_option("--name", o.newName, "New name");
    modify->add_option("--data", o.newData, "New hex text");
    auto* setLen = modify->add_flag("--auto-len", o.autoLen, "Set the auto-length flag");
    modify->add_flag("--no-auto-len", o.noAutoLen, "Clear the auto-length flag")->excludes(setLen);

    auto* del = app.add_subcommand("delete", "Delete rows of the command list");
    del->add_option("NUMBER", o.numbers)->required();

    auto* monitor = app.add_subcommand("monitor", "The reader test monitor, until Ctrl-C or N ticks. With --simulate "
                                                  "and --ticks, ticks follow each other without waiting for the interval");
    monitor->add_option("--interval", o.interval, "Milliseconds between ticks (default 300)")
        ->check(CLI::Range(0, INT32_MAX));
    monitor->add_option("--ticks", o.ticks, "Stop after N ticks")->check(CLI::NonNegativeNumber);

    auto* stamp = app.add_subcommand("stamp", "GID provisioning for one device kind, until Ctrl-C or N ticks (300 ms "
                                              "apart; back to back with --simulate and --ticks)");
    stamp->add_option("KIND", o.kind, "reader | converter")->required()->check(CLI::IsMember({"reader", "converter"}));
    stamp->add_option("--ticks", o.ticks, "Stop after N ticks")->check(CLI::NonNegativeNumber);

    auto* preset = app.add_subcommand("preset", "Run one configuration preset on the reader");
    preset->add_option("NAME", o.preset, "general | dedicated | restore | brand | neutral | model")
        ->required()
        ->check(CLI::IsMember({"general", "dedicated", "restore", "brand", "neutral", "model"}));

    CRecordsCli records(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        return Usage(e.what());
    }

    if (records.Wanted())
        return records.Run(CStartup::DataPath(o.data));

    CStartup startup;
    if (!startup.HasKey() && app.got_subcommand(stamp))
        return Usage(startup.KeyError());

    SimBenchOptions so;
    if (o.simulate) {
        if (!ParseSimDevices(o.simDevices, &so.reader, &so.converter))
            return Usage("--sim-devices: expected reader, converter, both separated by a comma, or none");
        if (!ParseSimCardKind(o.simCard, &so.card))
            return Usage("--sim-card: expected blank, none, foreign-key, write-protected or bad-readback");
        so.busyPolls = o.simBusy;
        if (!ParseSimBusyByte(o.simBusyByte, &so.converterBusyByte))
            return Usage("--sim-busy-byte: expected ff or 00");
        if (!o.simGidKey.empty()) {
            if (!ParseGidKey(o.simGidKey.c_str(), so.gidKey))
                return Usage("--sim-gid-key: expected exactly 16 hex digits");
            so.hasGidKey = true;
        }
    }
    CBenchPlatform bench(o.simulate, so);
    CTracePlatform trace(bench.Platform());
    CHidPlatform* platform = &trace;
    if (!o.trace.empty()) {
        std::string error;
        if (!trace.Start(o.trace, &error))
            return Usage("--trace: cannot write " + error);
        trace.SetFailureHandler([](const std::string& why) {
            fprintf(stderr, "hidbench-cli: trace stopped, the bench goes on: %s\n", why.c_str());
        });
    }

    if (app.got_subcommand(devices))
        return ListDevices(*platform);

    CCliHost host(stdout, stderr);
    if (!o.log.empty() && !host.OpenLog(o.log))
        return Usage("--log: cannot open " + o.log);

    CSystemClock clock;
    std::string dataPath = CStartup::DataPath(o.data);
    CHidBenchDlg dlg(host, *platform, clock, dataPath);
    startup.Configure(dlg);
    // A command that changes the list holds data.ini from its load to its save, so two
    // of them run together both land.
    if (app.got_subcommand(add) || app.got_subcommand(modify) || app.got_subcommand(del)) {
        std::string error;
        if (!dlg.LockList(&error)) {
            fprintf(stderr, "hidbench-cli: %s: %s\n", dataPath.c_str(), error.c_str());
            return EXIT_FAILED;
        }
    }
    dlg.OnInitDialog();
    records.Attach(dlg, clock, o.simulate, dataPath);
    // What loading data.ini showed (a duplicate number, an unreadable file) is a warning;
    // only the command's own boxes decide its exit status.
    const size_t loadRefusals = host.RefusalBoxes(), loadFailures = host.FailureBoxes();

    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    auto outcome = [&](bool deviceOk) {
        NoteLookupErrors(dlg, host);
        if (host.RefusalBoxes() > loadRefusals)
            return EXIT_USAGE;
        if (host.FailureBoxes() > loadFailures || !deviceOk)
            return EXIT_FAILED;
        return EXIT_OK;
    };
    auto save = [&]() {
        size_t before = host.FailureBoxes();
        dlg.OnDestroy();
        return host.FailureBoxes() == before;
    };
    host.SetCheck(IDC_TARGET_READER, o.to == "reader");
    host.SetCheck(IDC_AUTO_RECEIVE, o.receive);

    if (app.got_subcommand(send)) {
        // The arguments stand in for the list: one selected row each, in order.
        while (host.ListCount())
            host.ListDeleteRow(0);
        std::vector<int> rows;
        for (size_t i = 0; i < o.hex.size(); ++i) {
            host.ListInsertRow((int)i, std::to_string(i));
            host.ListSetText((int)i, 2, o.hex[i]);
            host.ListSetText((int)i, 3, o.autoLen ? TXT_YES : TXT_NO);
            rows.push_back((int)i);
        }
        host.SelectOnly(rows);
        size_t pane = host.PaneBytes();
        dlg.OnSend();
        bool ok = dlg.LastSendResult() && (!o.receive || host.PaneBytes() > pane);
        return outcome(ok);
    }
    if (app.got_subcommand(receive)) {
        // A new process has looked nothing up yet; the window would have.
        (o.to == "reader" ? dlg.m_reader : dlg.m_converter).Relookup();
        size_t pane = host.PaneBytes();
        dlg.OnReceive();
        return outcome(host.PaneBytes() > pane);
    }
    if (app.got_subcommand(run)) {
        std::vector<int> rows;
        for (const std::string& s : o.numbers) {
            int n;
            int row = ParseInt(s, &n) ? FindRow(host, n) : -1;
            if (row < 0)
                return Usage("run: no row numbered " + s);
            rows.push_back(row);
        }
        host.SelectOnly(rows);
        size_t pane = host.PaneBytes();
        dlg.OnSend();
        bool ok = dlg.LastSendResult() && (!o.receive || host.PaneBytes() > pane);
        return outcome(ok);
    }
    if (app.got_subcommand(list)) {
        for (int i = 0; i < host.ListCount(); ++i)
            printf("%s\t%s\t%s\t%s\n", host.ListGetText(i, 0).c_str(), host.ListGetText(i, 1).c_str(),
                   host.ListGetText(i, 2).c_str(), host.ListGetText(i, 3).c_str());
        fflush(stdout);
        return outcome(true);
    }
    if (app.got_subcommand(add)) {
        int n;
        if (!ParseInt(o.number, &n))
            return Usage("add: NUMBER must be a decimal integer");
        host.SetItemText(IDC_EDIT_NUMBER, o.number);
        host.SetItemText(IDC_EDIT_NAME, o.name);
        host.SetItemText(IDC_EDIT_DATA, o.newData);
        host.SetCheck(IDC_AUTO_LEN, o.autoLen);
        size_t boxes = host.Boxes();
        dlg.OnAdd();
        if (host.Boxes() > boxes)
            return Usage(host.LastBoxText());
        return outcome(save());
    }
    if (app.got_subcommand(modify)) {
        int n, row;
        if (!ParseInt(o.number, &n) || (row = FindRow(host, n)) < 0)
            return Usage("modify: no row numbered " + o.number);
        if (!o.newNumber.empty() && !ParseInt(o.newNumber, &n))
            return Usage("modify: --number must be a decimal integer");
        host.SelectOnly({row});
        long result = 0;
        dlg.OnItemChangedList(row, 0, 0x0002, &result);
        if (!o.newNumber.empty())
            host.SetItemText(IDC_EDIT_NUMBER, o.newNumber);
        if (modify->count("--name"))
            host.SetItemText(IDC_EDIT_NAME, o.newName);
        if (modify->count("--data"))
            host.SetItemText(IDC_EDIT_DATA, o.newData);
        if (o.autoLen)
            host.SetCheck(IDC_AUTO_LEN, 1);
        if (o.noAutoLen)
            host.SetCheck(IDC_AUTO_LEN, 0);
        size_t boxes = host.Boxes();
        dlg.OnModify();
        if (host.Boxes() > boxes)
            return Usage(host.LastBoxText());
        return outcome(save());
    }
    if (app.got_subcommand(del)) {
        std::vector<int> rows;
        for (const std::string& s : o.numbers) {
            int n;
            int row = ParseInt(s, &n) ? FindRow(host, n) : -1;
            if (row < 0)
                return Usage("delete: no row numbered " + s);
            rows.push_back(row);
        }
        host.SelectOnly(rows);
        dlg.OnDelete();
        return outcome(save());
    }
    if (app.got_subcommand(monitor)) {
        if (o.interval >= 0)
            host.SetItemText(IDC_INTERVAL, std::to_string(o.interval));
        host.SetCheck(IDC_AUTO_MONITOR, 1);
        dlg.OnCommand(IDC_AUTO_MONITOR);
        RunTimer(dlg, host, TIMER_MONITOR, o.ticks, !(o.simulate && o.ticks >= 0));
        host.SetCheck(IDC_AUTO_MONITOR, 0);
        dlg.OnCommand(IDC_AUTO_MONITOR);
        // The verdict of the run: at least one reader passed, and no test failed.
        return outcome(dlg.m_monitor.g_nReadersPassed > 0 && host.FailureLines() == 0);
    }
    if (app.got_subcommand(stamp)) {
        bool reader = o.kind == "reader";
        int box = reader ? IDC_AUTO_READER_GID : IDC_AUTO_CONVERTER_GID;
        unsigned timer = reader ? TIMER_READER_GID : TIMER_CONVERTER_GID;
        host.SetCheck(box, 1);
        dlg.OnCommand(box);
        if (!host.TimerRunning(timer))
            return outcome(false);
        RunTimer(dlg, host, timer, o.ticks, !(o.simulate && o.ticks >= 0));
        host.SetCheck(box, 0);
        dlg.OnCommand(box);
        return outcome(host.FailureLines() == 0);
    }
    if (app.got_subcommand(preset)) {
        static const struct {
            const char* name;
            int id;
        } presets[] = {{"general", IDC_SET_GENERAL}, {"dedicated", IDC_SET_DEDICATED}, {"restore", IDC_RESTORE_PARAMS},
                       {"brand", IDC_SET_BRAND_LABEL}, {"neutral", IDC_SET_NEUTRAL_LABEL}, {"model", IDC_SET_MODEL}};
        for (const auto& p : presets)
            if (o.preset == p.name)
                dlg.OnCommand(p.id);
        return outcome(true);
    }
    return Usage("no command");
}

} // namespace

#ifdef _WIN32
#include "platform/hidtypes.h"   // windows.h

// Windows hands main its arguments in the ANSI code page: on a Chinese system that is code
// page 936, not the UTF-8 the core takes, and text outside the code page becomes '?'. The
// UTF-16 arguments (wmain, linked with -municode) hold every character.
extern "C" int wmain(int argc, wchar_t** wargv)
{
    std::vector<std::string> args((size_t)argc);
    std::vector<char*> argv((size_t)argc + 1, nullptr);
    for (int i = 0; i < argc; ++i) {
        // With length -1 the count includes the terminating zero.
        int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
        args[i].assign((size_t)(n > 1 ? n : 1), '\0');
        if (n > 1)
            WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, &args[i][0], n, nullptr, nullptr);
        args[i].resize(args[i].size() - 1);
        argv[i] = &args[i][0];
    }
    return CliMain(argc, argv.data());
}
#else
// Past the catches in CliMain only running out of memory throws, and terminate is the end
// for that.
int main(int argc, char** argv) { return CliMain(argc, argv); } // NOLINT(bugprone-exception-escape)
#endif
