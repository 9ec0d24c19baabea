// HidBench on the Linux desktop: the main dialog, run modally; the program ends when it
// closes.
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/hidbench_dlg.h"
#include "app/startup.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "compose/bench_platform.h"
#include "hidbench_version.h"
#include "platform/clock.h"
#include "records/records_session.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "trace/trace_platform.h"
#include "ui/qt/hidbench_window.h"
#include "ui/qt/records_panel.h"
#include "ui/qt/sim_panel.h"
#include "ui/qt/trace_control.h"

namespace {

// A panel's picture goes beside the window's: "shot.png" gives "shot-sim.png".
QString PanelShotPath(const QString& file, const QString& panel)
{
    const QFileInfo info(file);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? file : file.left(file.size() - suffix.size() - 1);
    return base + QLatin1Char('-') + panel + (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix);
}

bool SavePicture(QWidget& widget, const QString& file)
{
    if (widget.grab().save(file, "PNG"))
        return true;
    fprintf(stderr, "hidbench: cannot write %s\n", QFile::encodeName(file).constData());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the window system is opened, so it works without a display too.
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--version") || !strcmp(argv[i], "-v")) {
            printf("hidbench %s\n", HIDBENCH_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HidBench"));
    QApplication::setApplicationVersion(QStringLiteral(HIDBENCH_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Bench tool for the USB HID card reader and converter."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption simulate(QStringLiteral("simulate"),
                                QStringLiteral("Use the simulated bench: a reader with a blank card and a converter."));
    QCommandLineOption data(QStringLiteral("data"),
                            QStringLiteral("The command list file (default: data.ini beside the program when "
                                           "there is one, else in $XDG_CONFIG_HOME/hidbench)."),
                            QStringLiteral("FILE"));
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save a picture of the window after start-up as PNG, then exit "
                                                 "(with --simulate also one of the bench panel, FILE with -sim "
                                                 "before its extension; with --records-panel one of that panel, "
                                                 "with -records)."),
                                  QStringLiteral("FILE"));
    QCommandLineOption records(QStringLiteral("records"),
                               QStringLiteral("The production records file (default: records.db beside data.ini)."),
                               QStringLiteral("FILE"));
    QCommandLineOption noRecords(QStringLiteral("no-records"), QStringLiteral("Keep no production records."));
    QCommandLineOption station(QStringLiteral("station"),
                               QStringLiteral("The station name in the records (default: the host name)."),
                               QStringLiteral("NAME"));
    QCommandLineOption lot(QStringLiteral("lot"),
                           QStringLiteral("The lot the verdicts go under from now on (kept in the records file)."),
                           QStringLiteral("LOT"));
    QCommandLineOption recordsPanelOption(QStringLiteral("records-panel"),
                                          QStringLiteral("Open the production records panel at start."));
    parser.addOption(simulate);
    parser.addOption(data);
    QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Write every feature report set or got, on every device, to FILE as a "
                       "USB trace (pcapng) for Wireshark; the context menu starts and stops it too."),
        QStringLiteral("FILE"));
    parser.addOption(screenshot);
    parser.addOption(trace);
    parser.addOption(records);
    parser.addOption(noRecords);
    parser.addOption(station);
    parser.addOption(lot);
    parser.addOption(recordsPanelOption);
    parser.process(app);
    if (parser.isSet(records) && parser.isSet(noRecords)) {
        fprintf(stderr, "hidbench: --records and --no-records exclude each other\n");
        return 2;
    }

    CStartup startup;

    // The simulated firmware holds the key the program was built with.
    SimBenchOptions options;
    CBenchPlatform devices(parser.isSet(simulate), options);
    CTracePlatform tracing(devices.Platform());
    CSystemClock clock;

    const std::string iniPath = CStartup::DataPath(
        parser.isSet(data) ? QFile::encodeName(parser.value(data)).toStdString() : std::string());
    CHidBenchWindow window(tracing, clock, iniPath);
    CTraceControl traceControl(tracing, window);
    window.SetTraceControl(&traceControl);
    // From the first report on; a trace that cannot be written is told in a box once the
    // dialog is up, and the bench runs without it.
    if (parser.isSet(trace))
        traceControl.Start(parser.value(trace), true);
    startup.Configure(window.Core());

    // The records open before the dialog starts: its first tick may already give a verdict.
    CRecordsOptions recordOptions;
    recordOptions.enabled = !parser.isSet(noRecords);
    recordOptions.path = QFile::encodeName(parser.value(records)).toStdString();
    recordOptions.station = parser.value(station).toUtf8().toStdString();
    recordOptions.hasLot = parser.isSet(lot);
    recordOptions.lot = parser.value(lot).toUtf8().toStdString();
    CRecordsMessages messages(window);
    std::unique_ptr<CRecordStore> store = OpenRecords(recordOptions, window.Core().m_iniPath,
                                                      devices.Bench() != nullptr, clock, &messages);
    window.Core().SetVerdictSink(store.get());
    CRecordsView recordsView(store.get(), clock);
    std::unique_ptr<CRecordsPanel> recordsPanel;
    window.Start();

    // The simulated bench gets its own window beside the dialog, refreshed after every
    // event of the core.
    std::unique_ptr<CSimPanel> panel;
    if (devices.Bench())
        panel = std::make_unique<CSimPanel>(*devices.Bench());

    // Made when first wanted: from the context menu, or at start with --records-panel.
    auto showRecords = [&] {
        if (!recordsPanel) {
            recordsPanel = std::make_unique<CRecordsPanel>(recordsView);
            recordsPanel->PlaceBeside(window, panel.get());
        }
        recordsPanel->show();
        recordsPanel->raise();
    };
    window.SetOnRecordsMenu(showRecords);

    if (parser.isSet(screenshot)) {
        window.show();
        if (panel)
            panel->ShowBeside(window);
        if (parser.isSet(recordsPanelOption))
            showRecords();
        QApplication::processEvents();
        const QString file = parser.value(screenshot);
        bool saved = SavePicture(window, file);
        if (panel)
            saved = SavePicture(*panel, PanelShotPath(file, QStringLiteral("sim"))) && saved;
        if (recordsPanel)
            saved = SavePicture(*recordsPanel, PanelShotPath(file, QStringLiteral("records"))) && saved;
        window.reject();
        return saved ? 0 : 1;
    }

    // The panel comes once the dialog is up: exec has to show the dialog itself for it to
    // be modal.
    if (panel || parser.isSet(recordsPanelOption)) {
        const bool openRecords = parser.isSet(recordsPanelOption);
        QTimer::singleShot(0, &window, [&window, &panel, &showRecords, openRecords] {
            if (panel)
                panel->ShowBeside(window);
            if (openRecords)
                showRecords();
            window.activateWindow();
        });
    }
    if (!startup.HasKey()) {
        const std::string text = startup.KeyNotice();
        QTimer::singleShot(0, &window, [&window, text] { window.ShowMessage(text, TXT_TITLE_NOTICE, ICON_WARNING); });
    }
    window.exec();
    // The panel and the view go before the store they watch.
    recordsPanel.reset();
    window.Core().SetVerdictSink(nullptr);
    // What still waits gets a last try; what cannot be written is not lost without a word.
    if (store) {
        store->Close();
        const std::string lost = store->LostText();
        if (!lost.empty())
            QMessageBox::warning(nullptr, QString::fromUtf8(TXT_REC_TITLE), QString::fromUtf8(lost.c_str()));
    }
    return 0;
}
