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
#include "link/device_lookup.h"
#include "platform/clock.h"
#include "trace/trace_platform.h"

namespace {

const int EXIT_OK = 0;
const int EXIT_FAILED = 1;
const int EXIT_USAGE = 2;

std::atomic<bool> g_stop(false);

void OnSignal(int)
{
    g_stop = true;
}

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

    // The records' options, and their store while a command that gives verdicts runs.
    CRecordsCli records;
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

// What the shared start-up hands a command that works through the dialog: the host, the
// dialog with data.ini loaded, and how the command's run becomes the exit status.
struct CDialogRun {
    const Options& o;
    CLI::App& command;
    CCliHost& host;
    CHidBenchDlg& dlg;
    // What loading data.ini showed (a duplicate number, an unreadable file) is a warning;
    // only the command's own boxes decide its exit status.
    size_t loadRefusals;
    size_t loadFailures;

    int Outcome(bool deviceOk) const
    {
        NoteLookupErrors(dlg, host);
        if (host.RefusalBoxes() > loadRefusals)
            return EXIT_USAGE;
        if (host.FailureBoxes() > loadFailures || !deviceOk)
            return EXIT_FAILED;
        return EXIT_OK;
    }
    // Writes data.ini as the window does when it closes; false if that showed a failure.
    bool Save()
    {
        size_t before = host.FailureBoxes();
        dlg.OnDestroy();
        return host.FailureBoxes() == before;
    }
    // With --simulate and --ticks the ticks follow each other without waiting.
    bool Paced() const { return !(o.simulate && o.ticks >= 0); }
};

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
            for (auto now = std::chrono::steady_clock::now(); !g_stop && now < until;
                 now = std::chrono::steady_clock::now())
                std::this_thread::sleep_for(
                    std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100)));
            if (g_stop)
                break;
        }
        if (!host.TimerRunning(id))
            break;
        dlg.OnTimer(id);
        NoteLookupErrors(dlg, host);
    }
}

// The rows of the list with these numbers, in the order given; false on the first
// number no row has, which goes in *missing.
bool RowsNumbered(CCliHost& host, const std::vector<std::string>& numbers, std::vector<int>* rows, std::string* missing)
{
    for (const std::string& s : numbers) {
        int n;
        int row = ParseInt(s, &n) ? FindRow(host, n) : -1;
        if (row < 0) {
            *missing = s;
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

// Sends the selected rows as the send button does.
int SendSelected(CDialogRun& r, const std::vector<int>& rows)
{
    r.host.SelectOnly(rows);
    size_t pane = r.host.PaneBytes();
    r.dlg.OnSend();
    bool ok = r.dlg.LastSendResult() && (!r.o.receive || r.host.PaneBytes() > pane);
    return r.Outcome(ok);
}

// The options of each command.

void NoOptions(CLI::App&, Options&) {}

void TargetOption(CLI::App& c, Options& o)
{
    c.add_option("--to", o.to, "reader | converter (default: converter)")
        ->check(CLI::IsMember({"reader", "converter"}));
}

void SendOptions(CLI::App& c, Options& o)
{
    TargetOption(c, o);
    c.add_flag("--auto-len", o.autoLen, "Replace the first byte of each frame by its length");
    c.add_flag("--receive", o.receive, "Read one reply after the last row");
    c.add_option("HEX", o.hex, "Frame as hex text, e.g. \"01 03 00 C0\"")->required();
}

void RunOptions(CLI::App& c, Options& o)
{
    TargetOption(c, o);
    c.add_flag("--receive", o.receive, "Read one reply after the last row");
    c.add_option("NUMBER", o.numbers, "Row numbers")->required();
}

void AddOptions(CLI::App& c, Options& o)
{
    c.add_option("NUMBER", o.number)->required();
    c.add_option("NAME", o.name)->required();
    c.add_option("HEX", o.newData)->required();
    c.add_flag("--auto-len", o.autoLen, "Set the row's auto-length flag");
}

void ModifyOptions(CLI::App& c, Options& o)
{
    c.add_option("NUMBER", o.number)->required();
    c.add_option("--number", o.newNumber, "New number");
    c.add_option("--name", o.newName, "New name");
    c.add_option("--data", o.newData, "New hex text");
    auto* setLen = c.add_flag("--auto-len", o.autoLen, "Set the auto-length flag");
    c.add_flag("--no-auto-len", o.noAutoLen, "Clear the auto-length flag")->excludes(setLen);
}

void DeleteOptions(CLI::App& c, Options& o)
{
    c.add_option("NUMBER", o.numbers)->required();
}

void MonitorOptions(CLI::App& c, Options& o)
{
    c.add_option("--interval", o.interval, "Milliseconds between ticks (default 300)")->check(CLI::Range(0, INT32_MAX));
    c.add_option("--ticks", o.ticks, "Stop after N ticks")->check(CLI::NonNegativeNumber);
}

void StampOptions(CLI::App& c, Options& o)
{
    c.add_option("KIND", o.kind, "reader | converter")->required()->check(CLI::IsMember({"reader", "converter"}));
    c.add_option("--ticks", o.ticks, "Stop after N ticks")->check(CLI::NonNegativeNumber);
}

const struct {
    const char* name;
    int id;
} kPresets[] = {{"general", IDC_SET_GENERAL},   {"dedicated", IDC_SET_DEDICATED},   {"restore", IDC_RESTORE_PARAMS},
                {"brand", IDC_SET_BRAND_LABEL}, {"neutral", IDC_SET_NEUTRAL_LABEL}, {"model", IDC_SET_MODEL}};

void PresetOptions(CLI::App& c, Options& o)
{
    std::vector<std::string> names;
    for (const auto& p : kPresets)
        names.push_back(p.name);
    c.add_option("NAME", o.preset, "general | dedicated | restore | brand | neutral | model")
        ->required()
        ->check(CLI::IsMember(names));
}

// The handlers.

int ListDevices(CHidPlatform& platform)
{
    const char* const labels[] = {"reader", "converter"};
    const CDeviceId ids[] = {{HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID}, {HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID}};
    int listed = LookupDevices(platform, ids, 2, [&](CFoundDevice& d) {
        const HIDD_ATTRIBUTES& a = d.attributes;
        if (d.handle == INVALID_HANDLE_VALUE) {
            // Standard output lists only the devices the bench can use.
            fprintf(stderr, "hidbench-cli: the %s could not be opened: %s: %s\n", labels[d.id], d.path.c_str(),
                    platform.LastError().c_str());
            fflush(stderr);
        } else {
            printf("%s %s %04x:%04x release %04x\n", labels[d.id], d.path.c_str(), a.VendorID, a.ProductID,
                   a.VersionNumber);
        }
        return false;
    });
    if (!listed)
        fprintf(stderr, "hidbench-cli: the device list cannot be read: %s\n", platform.LastError().c_str());
    fflush(stdout);
    return EXIT_OK;
}

int Send(CDialogRun& r)
{
    // The arguments stand in for the list: one selected row each, in order.
    while (r.host.ListCount())
        r.host.ListDeleteRow(0);
    std::vector<int> rows;
    for (size_t i = 0; i < r.o.hex.size(); ++i) {
        r.host.ListInsertRow((int)i, std::to_string(i));
        r.host.ListSetText((int)i, 2, r.o.hex[i]);
        r.host.ListSetText((int)i, 3, r.o.autoLen ? TXT_YES : TXT_NO);
        rows.push_back((int)i);
    }
    return SendSelected(r, rows);
}

int Receive(CDialogRun& r)
{
    // A new process has looked nothing up yet; the window would have.
    (r.o.to == "reader" ? r.dlg.m_reader : r.dlg.m_converter).Relookup();
    size_t pane = r.host.PaneBytes();
    r.dlg.OnReceive();
    return r.Outcome(r.host.PaneBytes() > pane);
}

int Run(CDialogRun& r)
{
    std::vector<int> rows;
    std::string missing;
    if (!RowsNumbered(r.host, r.o.numbers, &rows, &missing))
        return Usage("run: no row numbered " + missing);
    return SendSelected(r, rows);
}

int List(CDialogRun& r)
{
    for (int i = 0; i < r.host.ListCount(); ++i)
        printf("%s\t%s\t%s\t%s\n", r.host.ListGetText(i, 0).c_str(), r.host.ListGetText(i, 1).c_str(),
               r.host.ListGetText(i, 2).c_str(), r.host.ListGetText(i, 3).c_str());
    fflush(stdout);
    return r.Outcome(true);
}

int Add(CDialogRun& r)
{
    int n;
    if (!ParseInt(r.o.number, &n))
        return Usage("add: NUMBER must be a decimal integer");
    r.host.SetItemText(IDC_EDIT_NUMBER, r.o.number);
    r.host.SetItemText(IDC_EDIT_NAME, r.o.name);
    r.host.SetItemText(IDC_EDIT_DATA, r.o.newData);
    r.host.SetCheck(IDC_AUTO_LEN, r.o.autoLen);
    size_t boxes = r.host.Boxes();
    r.dlg.OnAdd();
    if (r.host.Boxes() > boxes)
        return Usage(r.host.LastBoxText());
    return r.Outcome(r.Save());
}

int Modify(CDialogRun& r)
{
    int n, row;
    if (!ParseInt(r.o.number, &n) || (row = FindRow(r.host, n)) < 0)
        return Usage("modify: no row numbered " + r.o.number);
    if (!r.o.newNumber.empty() && !ParseInt(r.o.newNumber, &n))
        return Usage("modify: --number must be a decimal integer");
    r.host.SelectOnly({row});
    long result = 0;
    r.dlg.OnItemChangedList(row, 0, LIST_STATE_SELECTED, &result);
    if (!r.o.newNumber.empty())
        r.host.SetItemText(IDC_EDIT_NUMBER, r.o.newNumber);
    if (r.command.count("--name"))
        r.host.SetItemText(IDC_EDIT_NAME, r.o.newName);
    if (r.command.count("--data"))
        r.host.SetItemText(IDC_EDIT_DATA, r.o.newData);
    if (r.o.autoLen)
        r.host.SetCheck(IDC_AUTO_LEN, 1);
    if (r.o.noAutoLen)
        r.host.SetCheck(IDC_AUTO_LEN, 0);
    size_t boxes = r.host.Boxes();
    r.dlg.OnModify();
    if (r.host.Boxes() > boxes)
        return Usage(r.host.LastBoxText());
    return r.Outcome(r.Save());
}

int Delete(CDialogRun& r)
{
    std::vector<int> rows;
    std::string missing;
    if (!RowsNumbered(r.host, r.o.numbers, &rows, &missing))
        return Usage("delete: no row numbered " + missing);
    r.host.SelectOnly(rows);
    r.dlg.OnDelete();
    return r.Outcome(r.Save());
}

int Monitor(CDialogRun& r)
{
    if (r.o.interval >= 0)
        r.host.SetItemText(IDC_INTERVAL, std::to_string(r.o.interval));
    r.host.SetCheck(IDC_AUTO_MONITOR, 1);
    r.dlg.OnCommand(IDC_AUTO_MONITOR);
    RunTimer(r.dlg, r.host, TIMER_MONITOR, r.o.ticks, r.Paced());
    r.host.SetCheck(IDC_AUTO_MONITOR, 0);
    r.dlg.OnCommand(IDC_AUTO_MONITOR);
    // The verdict of the run: at least one reader passed, and no test failed.
    return r.Outcome(r.dlg.m_monitor.g_nReadersPassed > 0 && r.host.FailureLines() == 0);
}

int Stamp(CDialogRun& r)
{
    bool reader = r.o.kind == "reader";
    int box = reader ? IDC_AUTO_READER_GID : IDC_AUTO_CONVERTER_GID;
    unsigned timer = reader ? TIMER_READER_GID : TIMER_CONVERTER_GID;
    r.host.SetCheck(box, 1);
    r.dlg.OnCommand(box);
    if (!r.host.TimerRunning(timer))
        return r.Outcome(false);
    RunTimer(r.dlg, r.host, timer, r.o.ticks, r.Paced());
    r.host.SetCheck(box, 0);
    r.dlg.OnCommand(box);
    return r.Outcome(r.host.FailureLines() == 0);
}

int Preset(CDialogRun& r)
{
    for (const auto& p : kPresets)
        if (r.o.preset == p.name)
            r.dlg.OnCommand(p.id);
    return r.Outcome(true);
}

// The commands that read the records back: before the key, the bench or the dialog.

// Three options and three handlers that only hand on: one line each reads as the table it is.
// clang-format off
void RecordsOptions(CLI::App& c, Options& o) { o.records.AddRecordsOptions(c); }
void TallyOptions(CLI::App& c, Options& o) { o.records.AddTallyOptions(c); }
void ReportOptions(CLI::App& c, Options& o) { o.records.AddReportOptions(c); }
int Records(Options& o, const CLI::App& c) { return o.records.RunRecords(c, CStartup::DataPath(o.data)); }
int Tally(Options& o, const CLI::App& c) { return o.records.RunTally(c, CStartup::DataPath(o.data)); }
int Report(Options& o, const CLI::App& c) { return o.records.RunReport(c, CStartup::DataPath(o.data)); }
// clang-format on

// A command needs the GID key.
const unsigned NEEDS_GID_KEY = 1;
// A command that changes the list holds data.ini from its load to its save, so two of
// them run together both land.
const unsigned CHANGES_LIST = 2;
// A command's verdicts go to the production records.
const unsigned GIVES_VERDICTS = 4;

// The subcommands, in the order --help lists them. Each has one handler, and runs as far
// into the shared start-up as that handler needs: on the records file alone (onRecords),
// on the bench before the dialog starts (onBench), or through the dialog with data.ini
// loaded (onDialog).
struct CCommand {
    const char* name;
    const char* description;
    void (*addOptions)(CLI::App& command, Options& o);
    int (*onRecords)(Options& o, const CLI::App& command);
    int (*onBench)(CHidPlatform& platform);
    int (*onDialog)(CDialogRun& run);
    unsigned flags;
};

const CCommand kCommands[] = {
    {"devices", "The attached readers and converters, in lookup order", NoOptions, nullptr, ListDevices, nullptr, 0},
    {"send", "Send each HEX text as one row, in order, as the send button does", SendOptions, nullptr, nullptr, Send,
     GIVES_VERDICTS},
    {"receive", "Look the device up and read one reply frame", TargetOption, nullptr, nullptr, Receive, GIVES_VERDICTS},
    {"run", "Send the stored rows with these numbers, in list order", RunOptions, nullptr, nullptr, Run,
     GIVES_VERDICTS},
    {"list", "The stored command list: number, name, data, auto length", NoOptions, nullptr, nullptr, List, 0},
    {"add", "Add a row to the command list", AddOptions, nullptr, nullptr, Add, CHANGES_LIST},
    {"modify", "Change a row of the command list", ModifyOptions, nullptr, nullptr, Modify, CHANGES_LIST},
    {"delete", "Delete rows of the command list", DeleteOptions, nullptr, nullptr, Delete, CHANGES_LIST},
    {"monitor",
     "The reader test monitor, until Ctrl-C or N ticks. With --simulate and --ticks, ticks follow each other without "
     "waiting for the interval",
     MonitorOptions, nullptr, nullptr, Monitor, GIVES_VERDICTS},
    {"stamp",
     "GID provisioning for one device kind, until Ctrl-C or N ticks (300 ms apart; back to back with --simulate and "
     "--ticks)",
     StampOptions, nullptr, nullptr, Stamp, NEEDS_GID_KEY | GIVES_VERDICTS},
    {"preset", "Run one configuration preset on the reader", PresetOptions, nullptr, nullptr, Preset, GIVES_VERDICTS},
    {"records", "Print the production records, oldest first", RecordsOptions, Records, nullptr, nullptr, 0},
    {"tally", "The per-reader tally: readers, passed, failed by kind, yield, GID stamps", TallyOptions, Tally, nullptr,
     nullptr, 0},
    {"report", "One self-contained HTML page: tally, readers per hour, failures, stamps, records", ReportOptions,
     Report, nullptr, nullptr, 0},
};
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

void AddGlobalOptions(CLI::App& app, Options& o)
{
    app.set_version_flag("--version", "hidbench-cli " HIDBENCH_VERSION);
    app.add_flag("--simulate", o.simulate, "Use the simulated bench instead of real devices");
    app.add_option("--sim-devices", o.simDevices, "With --simulate: reader,converter | reader | converter | none")
        ->capture_default_str();
    app.add_option("--sim-card", o.simCard,
                   "With --simulate: blank | none | foreign-key | write-protected | bad-readback")
        ->capture_default_str();
    app.add_option("--sim-busy", o.simBusy,
                   "With --simulate: not-ready polls before each reply. Each one waits a real poll "
                   "interval (50 ms at the reader), so with the default a passing monitor tick takes "
                   "about 0.45 s and `monitor --ticks 10000` over an hour; --sim-busy 0 for fast runs")
        ->capture_default_str()
        ->check(CLI::Range(0, 1000));
    app.add_option("--sim-busy-byte", o.simBusyByte,
                   "With --simulate: what the converter answers while not ready: ff | 00")
        ->capture_default_str();
    app.add_option(
        "--sim-gid-key", o.simGidKey,
        "With --simulate: the GID key the simulated firmware holds (16 hex digits; default: the key the program was built with, whatever HIDBENCH_GID_KEY says)");
    app.add_option("--data", o.data,
                   "The command list file (default: data.ini beside the executable when there is one, else in "
                   "$XDG_CONFIG_HOME/hidbench, or %APPDATA%\\HidBench on Windows)");
    app.add_option("--log", o.log,
                   "Also append every pane line to FILE, with the local date and time, and why a "
                   "device that was found could not be opened");
    app.add_option("--trace", o.trace,
                   "Write every feature report set or got, on every device, to FILE as a "
                   "USB trace (pcapng) for Wireshark");
}

// Fills in the simulated bench the --sim- options describe; the usage message for the
// first one that is wrong, or empty.
std::string SimOptions(const Options& o, SimBenchOptions* so)
{
    if (!ParseSimDevices(o.simDevices, &so->reader, &so->converter))
        return "--sim-devices: expected reader, converter, both separated by a comma, or none";
    if (!ParseSimCardKind(o.simCard, &so->card))
        return "--sim-card: expected blank, none, foreign-key, write-protected or bad-readback";
    so->busyPolls = o.simBusy;
    if (!ParseSimBusyByte(o.simBusyByte, &so->converterBusyByte))
        return "--sim-busy-byte: expected ff or 00";
    if (!o.simGidKey.empty()) {
        if (!ParseGidKey(o.simGidKey.c_str(), so->gidKey))
            return "--sim-gid-key: expected exactly 16 hex digits";
        so->hasGidKey = true;
    }
    return std::string();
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
    AddGlobalOptions(app, o);
    o.records.AddOptions(app);
    CLI::App* parsers[kCommandCount];
    for (size_t i = 0; i < kCommandCount; ++i) {
        parsers[i] = app.add_subcommand(kCommands[i].name, kCommands[i].description);
        kCommands[i].addOptions(*parsers[i], o);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0)
            return app.exit(e);
        return Usage(e.what());
    }

    size_t which = 0;
    while (which < kCommandCount && !app.got_subcommand(parsers[which]))
        ++which;
    if (which == kCommandCount)
        return Usage("no command");
    const CCommand& command = kCommands[which];
    if (command.onRecords)
        return command.onRecords(o, *parsers[which]);

    // The start-up every command shares, as far as the command needs it: the GID key, the
    // bench and its trace, then the dialog with data.ini loaded and the records open.
    CStartup startup;
    if (!startup.HasKey() && (command.flags & NEEDS_GID_KEY))
        return Usage(startup.KeyError());

    SimBenchOptions so;
    if (o.simulate) {
        std::string wrong = SimOptions(o, &so);
        if (!wrong.empty())
            return Usage(wrong);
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

    if (command.onBench)
        return command.onBench(*platform);

    CCliHost host(stdout, stderr);
    if (!o.log.empty() && !host.OpenLog(o.log))
        return Usage("--log: cannot open " + o.log);

    CSystemClock clock;
    std::string dataPath = CStartup::DataPath(o.data);
    CHidBenchDlg dlg(host, *platform, clock, dataPath);
    startup.Configure(dlg);
    if (command.flags & CHANGES_LIST) {
        std::string error;
        if (!dlg.LockList(&error)) {
            fprintf(stderr, "hidbench-cli: %s: %s\n", dataPath.c_str(), error.c_str());
            return EXIT_FAILED;
        }
    }
    dlg.OnInitDialog();
    if (command.flags & GIVES_VERDICTS)
        o.records.Attach(dlg, clock, o.simulate, dataPath);
    CDialogRun run{o, *parsers[which], host, dlg, host.RefusalBoxes(), host.FailureBoxes()};

    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);

    host.SetCheck(IDC_TARGET_READER, o.to == "reader");
    host.SetCheck(IDC_AUTO_RECEIVE, o.receive);
    return command.onDialog(run);
}

} // namespace

#ifdef _WIN32
#include "platform/hidtypes.h" // windows.h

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
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv)
{
    return CliMain(argc, argv);
}
#endif
