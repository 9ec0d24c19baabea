/*
 * Starts and stops the USB trace on behalf of the main window and reports its failures there. The
 * menu entry leads to Stop or, through a file dialog, to Start; write failures during a trace
 * arrive through a handler set in the constructor. The trace platform and the window are held by
 * reference and must outlive this object.
 */
#include "ui/qt/trace_control.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <string>

#include "host/texts.h"
#include "trace/trace_platform.h"
#include "ui/qt/hidbench_window.h"

CTraceControl::CTraceControl(CTracePlatform& trace, CHidBenchWindow& window) : m_trace(trace), m_window(window)
{
    // Turns null when the window is destroyed, so a late failure finds no window and is dropped.
    QPointer<CHidBenchWindow> owner(&window);
    m_trace.SetFailureHandler([owner](const std::string& why) {
        // The failure comes inside a device call; the box waits until that handler is
        // done, as a box inside an exchange would let a timer tick into it.
        if (!owner)
            return;
        QTimer::singleShot(0, owner.data(), [owner, why] {
            if (owner)
                owner->ShowMessage(std::string(TXT_TRACE_WRITE_FAILED) + "\n" + why, TXT_TITLE_NOTICE, ICON_WARNING);
        });
    });
}

CTraceControl::~CTraceControl()
{
    // Ends the reports to the window, since the trace platform may live on after this object.
    m_trace.SetFailureHandler(nullptr);
}

void CTraceControl::AddEntry(QMenu& menu)
{
    menu.addSeparator();
    // The state is read when the entry is added, so the menu has to be filled afresh each time it
    // opens.
    if (m_trace.Tracing()) {
        QAction* stop = menu.addAction(QString::fromUtf8(TXT_TRACE_STOP_MENU));
        QObject::connect(stop, &QAction::triggered, &m_window, [this] { Stop(); });
    } else {
        QAction* start = menu.addAction(QString::fromUtf8(TXT_TRACE_START_MENU));
        // Queued: the file dialog opens once the menu has closed.
        QObject::connect(
            start, &QAction::triggered, &m_window, [this] { AskAndStart(); }, Qt::QueuedConnection);
    }
}

bool CTraceControl::Start(const QString& file, bool later)
{
    std::string error;
    if (m_trace.Start(QFile::encodeName(file).toStdString(), &error))
        return true;
    // The box is this method's own job; callers need not report a false result again.
    const std::string text = std::string(TXT_TRACE_OPEN_FAILED) + "\n" + error;
    if (later)
        QTimer::singleShot(0, &m_window, [this, text] { m_window.ShowMessage(text, TXT_TITLE_NOTICE, ICON_WARNING); });
    else
        m_window.ShowMessage(text, TXT_TITLE_NOTICE, ICON_WARNING);
    return false;
}

void CTraceControl::Stop()
{
    m_trace.Stop();
}

void CTraceControl::AskAndStart()
{
    // The time to the second keeps suggested names apart from one trace to the next.
    const QString suggested = QDir::home().filePath(
        QStringLiteral("hidbench-%1.pcapng")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    const QString file = QFileDialog::getSaveFileName(&m_window, QString::fromUtf8(TXT_TRACE_SAVE_TITLE), suggested,
                                                      QString::fromUtf8(TXT_TRACE_FILE_FILTER));
    if (!file.isEmpty())
        Start(file);
}
