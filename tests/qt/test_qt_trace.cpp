// The USB trace from the Qt window: started and stopped from the dialog's context menu,
// and the one box when it cannot be written, while the bench goes on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "host/resource.h"
#include "host/texts.h"
#include "qt/qt_support.h"
#include "sim/sim_bench.h"
#include "support/fake_clock.h"
#include "trace/trace_platform.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/hidbench_window.h"
#include "ui/qt/trace_control.h"

namespace {

// Takes the section header, then no byte more.
class CFullAfterHeader : public CTraceOutput {
public:
    // The post-increment lets a single call succeed: the first sees 0 and returns 1, the second
    // sees 1 and returns 0, and so does each call after it.
    int Write(const void*, size_t) override { return m_writes++ == 0; }
    void Truncate(uint64_t) override {}
    int Close() override { return 1; }
    std::string Error() const override { return "No space left on device"; }

private:
    int m_writes = 0;
};

// Gives a new time on each call, one million further on: 1000000, then 2000000. The counter is
// static, so it runs on through the whole process; only the steps between calls matter here, not
// the start.
int64_t EverySecond()
{
    static int64_t usec = 0;
    return usec += 1000000;
}

// The window is built on the trace platform, which wraps the bench's bus, so what the window does
// on USB passes through the trace.
class QtTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SimBenchOptions options;
        options.busyPolls = 0;
        m_bench = std::make_unique<CSimBench>(options);
        m_trace = std::make_unique<CTracePlatform>(m_bench->Bus());
        m_window = std::make_unique<CHidBenchWindow>(*m_trace, m_clock,
                                                     QFile::encodeName(m_dir.filePath("data.ini")).toStdString());
        m_control = std::make_unique<CTraceControl>(*m_trace, *m_window);
        m_window->SetTraceControl(m_control.get());
        m_window->Start();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // The window holds a plain pointer to the control, and the control was built on the window. So
    // the pointer is taken back first, the control goes while the window still stands, and the
    // window goes last.
    void TearDown() override
    {
        m_window->SetTraceControl(nullptr);
        m_control.reset();
        m_window.reset();
    }

    // Opens the context menu on the dialog's background and picks its last entry; returns
    // the entries' texts.
    QStringList PickLastMenuEntry(const std::function<bool(QWidget*)>& other = {})
    {
        QStringList entries;
        // The callback returns true for a window it has dealt with and false for one it leaves
        // alone. The watcher has to live until the end of the wait below, because the file dialog
        // appears only then.
        CWindowWatcher watcher([&](QWidget* top) {
            if (auto* menu = qobject_cast<QMenu*>(top)) {
                QAction* last = nullptr;
                for (QAction* a : menu->actions())
                    if (!a->isSeparator()) {
                        entries << a->text();
                        last = a;
                    }
                // A menu without entries gets no click. Otherwise the click lands in the middle of
                // the last entry, through the menu's own mouse handling.
                if (last)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(last).center());
                return true;
            }
            return other ? other(top) : false;
        });
        // Four pixels in from the right edge and two up from the bottom, where no control lies to
        // take the event.
        QPoint at(m_window->width() - 4, m_window->height() - 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_window->mapToGlobal(at));
        QApplication::sendEvent(m_window.get(), &event);
        // The file dialog comes once the menu has closed.
        QTest::qWait(50);
        return entries;
    }

    // The click toggles the monitor, so a second call on the same window would switch it off. The
    // ASSERT leaves only this helper, not the test that called it.
    void RunMonitorUntilPassed()
    {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(m_window->Control(IDC_AUTO_MONITOR)), Qt::LeftButton);
        auto* pane = qobject_cast<CDialogEdit*>(m_window->Control(IDC_EDIT_RECEIVE));
        ASSERT_TRUE(pane);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane->Text().contains(U("读卡器测试成功第 1 个")); }, 5000));
    }

    // Members are destroyed in reverse order, so the window goes before the clock, the trace
    // platform and the bench it was built on, and the directory is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<CSimBench> m_bench;
    std::unique_ptr<CTracePlatform> m_trace;
    CFakeClock m_clock;
    std::unique_ptr<CHidBenchWindow> m_window;
    std::unique_ptr<CTraceControl> m_control;
};

TEST_F(QtTraceTest, ContextMenuStartsTheTraceIntoAChosenFileAndStopsIt)
{
    // The space and the Chinese characters check that the name survives the way from the dialog to
    // the trace and back out of Path() as UTF-8.
    const QString file = m_dir.filePath(U("USB 跟踪.pcapng"));
    QString dialogTitle;
    QStringList entries = PickLastMenuEntry([&](QWidget* top) {
        auto* dialog = qobject_cast<QFileDialog*>(top);
        if (!dialog)
            return false;
        dialogTitle = dialog->windowTitle();
        dialog->selectFile(file);
        // QFileDialog makes accept() protected, while QDialog has it public. The call is virtual,
        // so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
        return true;
    });
    EXPECT_EQ(entries, (QStringList{U("关于 HidBench(&A)..."), U("开始 USB 跟踪(&T)...")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_trace->Tracing(); }, 5000));
    EXPECT_EQ(dialogTitle, U("保存 USB 跟踪"));
    EXPECT_EQ(QString::fromUtf8(m_trace->Path().c_str()), file);

    RunMonitorUntilPassed();
    // The last entry now stops the trace, so the same helper serves without a handler for a file
    // dialog.
    entries = PickLastMenuEntry();
    EXPECT_EQ(entries, (QStringList{U("关于 HidBench(&A)..."), U("停止 USB 跟踪(&T)")}));
    EXPECT_FALSE(m_trace->Tracing());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A pcapng file opens with the section header's block type, which reads the same in either
    // byte order.
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x0A\x0D\x0D\x0A", 4)));
    EXPECT_TRUE(bytes.contains("reader, vendor 0x4113, product 0x00F0"));
}

TEST_F(QtTraceTest, WriteFailureIsOneBoxAndTheBenchGoesOn)
{
    std::string error;
    m_trace->SetTimeSource(EverySecond); // every transfer is written at once
    // The trace takes ownership of the output. The name opens no file here; it is what the box is
    // expected to show before the error text.
    ASSERT_TRUE(m_trace->Start(std::unique_ptr<CTraceOutput>(new CFullAfterHeader), "full.pcapng", &error));
    int boxes = 0;
    QString text;
    CWindowWatcher watcher([&](QWidget* top) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box)
            return false;
        ++boxes;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    RunMonitorUntilPassed();
    // A few more ticks with the trace stopped.
    QTest::qWait(1000);
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(text, U(TXT_TRACE_WRITE_FAILED) + U("\nfull.pcapng: No space left on device"));
    EXPECT_FALSE(m_trace->Tracing());
    // The status must still say connected: a trace that has stopped itself may not cut the window
    // off from the bus.
    EXPECT_EQ(qobject_cast<QLabel*>(m_window->Control(IDC_STATUS))->text(), U(TXT_STATUS_CONNECTED));
}

TEST_F(QtTraceTest, FileThatCannotBeWrittenIsToldAtStart)
{
    QString text;
    CWindowWatcher watcher([&](QWidget* top) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box)
            return false;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    // On Linux /dev/full can be opened, but a write to it fails with ENOSPC, so Start gets past
    // the opening and fails on the first bytes that reach the device. Start is called directly,
    // which leaves out the menu and the file dialog.
    EXPECT_FALSE(m_control->Start(QStringLiteral("/dev/full")));
    EXPECT_EQ(text, U("无法创建跟踪文件。\n/dev/full: ") + QString::fromLocal8Bit(strerror(ENOSPC)));
    EXPECT_FALSE(m_trace->Tracing());
}

} // namespace
