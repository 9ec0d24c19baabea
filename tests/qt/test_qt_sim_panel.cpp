// The simulated bench's panel driven through its widgets, beside the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "host/resource.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "dialog_layout.h"
#include "sim/sim_bench.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "ui/qt/command_list.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/hidbench_window.h"
#include "ui/qt/sim_panel.h"

// Readable failures.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Runs the action; every message box it opens gets `inside` run from the box's own loop,
// then its OK button. Returns the boxes' texts.
QStringList CloseBoxesDuring(const std::function<void()>& action, const std::function<void()>& inside = {})
{
    QStringList texts;
    QPointer<QMessageBox> last;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last)
            return;
        last = box;
        texts << box->text();
        if (inside)
            inside();
        box->button(QMessageBox::Ok)->click();
    });
    timer.start(0);
    action();
    return texts;
}

class SimPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SimBenchOptions options;
        options.busyPolls = 0;
        m_bench = std::make_unique<CSimBench>(options);
        m_window = std::make_unique<CHidBenchWindow>(
            m_bench->Bus(), m_clock, QFile::encodeName(m_dir.filePath(QStringLiteral("data.ini"))).toStdString());
        unsigned char key[8];
        std::string error;
        ASSERT_TRUE(LoadGidKey(key, &error)) << error;
        m_window->Core().SetGidKey(key);
        m_window->Start();
        m_window->show();
        m_panel = std::make_unique<CSimPanel>(*m_bench);
        m_panel->ShowBeside(*m_window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_panel.get()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    template <class T>
    T* Panel(const char* name) const
    {
        T* w = m_panel->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString View(const char* name) const { return Panel<QLabel>(name)->text(); }
    // Through the panel's window, as the window system delivers it: a window blocked by a
    // modal one gets nothing. A check box takes clicks only on its box and caption, so
    // not at the middle of a wide row.
    void ClickPanel(const char* name)
    {
        auto* button = Panel<QAbstractButton>(name);
        QPoint at = button->rect().center();
        if (qobject_cast<QCheckBox*>(button)) {
            QStyleOptionButton option;
            option.initFrom(button);
            at = button->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, button).center();
        }
        QTest::mouseClick(m_panel->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(m_panel.get(), at));
    }

    // By the keyboard, as the operator would without opening the list.
    void PickCard(const char* label)
    {
        auto* combo = Panel<QComboBox>("IDC_SIM_CARD");
        const int target = combo->findText(U(label));
        ASSERT_GE(target, 0) << label;
        while (combo->currentIndex() < target)
            QTest::keyClick(combo, Qt::Key_Down);
        while (combo->currentIndex() > target)
            QTest::keyClick(combo, Qt::Key_Up);
    }

    QWidget* Control(int id) const { return m_window->Control(id); }
    void Click(int id) { QTest::mouseClick(qobject_cast<QAbstractButton*>(Control(id)), Qt::LeftButton); }
    QString Status() const { return qobject_cast<QLabel*>(Control(IDC_STATUS))->text(); }
    QString PaneText() const { return qobject_cast<CDialogEdit*>(Control(IDC_EDIT_RECEIVE))->Text(); }

    void StartMonitor()
    {
        auto* interval = qobject_cast<QLineEdit*>(Control(IDC_INTERVAL));
        interval->setText(QStringLiteral("20"));
        Click(IDC_AUTO_MONITOR);
    }
    // The tests run one timer at a time, so the next core event is its tick.
    bool NextTick()
    {
        QSignalSpy spy(m_window.get(), &CHidBenchWindow::coreEventDone);
        return spy.wait(3000);
    }

    QTemporaryDir m_dir;
    CFakeClock m_clock;
    std::unique_ptr<CSimBench> m_bench;
    std::unique_ptr<CHidBenchWindow> m_window;
    std::unique_ptr<CSimPanel> m_panel;
};

TEST_F(SimPanelTest, ShowsTheBenchAsItStarts)
{
    EXPECT_EQ(m_panel->windowTitle(), U("模拟设备"));
    EXPECT_TRUE(Panel<QCheckBox>("IDC_SIM_READER_ATTACHED")->isChecked());
    EXPECT_TRUE(Panel<QCheckBox>("IDC_SIM_CONVERTER_ATTACHED")->isChecked());
    EXPECT_EQ(Panel<QComboBox>("IDC_SIM_CARD")->currentText(), U("空白卡"));
    EXPECT_EQ(View("IDC_SIM_INDICATOR"), U("—"));
    EXPECT_EQ(View("IDC_SIM_SIGNAL"), U("—"));
    EXPECT_EQ(View("IDC_SIM_READER_GID"), U("—"));
    EXPECT_EQ(View("IDC_SIM_CONVERTER_GID"), U("—"));
    const QString zeros16 = QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(View("IDC_SIM_PARAMS"), QStringLiteral("10: ") + zeros16 + QStringLiteral("\n20: ") + zeros16 +
                                          QStringLiteral("\n7A: 00 00 00 00 00 00"));
}

TEST_F(SimPanelTest, ControlsAreTheLayoutTables)
{
    // Built from the table: each addressed control under its name, where the table puts
    // it above the parameter view; the view holds its rows whole and the rows under it
    // stay under it.
    const LayoutDialog& layout = SimPanelLayout();
    const DialogBaseUnits base = BaseUnitsOf(m_panel->font());
    const QLabel* params = Panel<QLabel>("IDC_SIM_PARAMS");
    ASSERT_NE(params, nullptr);
    for (size_t i = 0; i < layout.count; ++i) {
        const LayoutControl& c = layout.controls[i];
        if (c.id == HB_ID_NONE || c.kind == LK_UPDOWN)
            continue;
        SCOPED_TRACE(c.idName);
        QWidget* w = Panel<QWidget>(c.idName);
        ASSERT_NE(w, nullptr);
        if (c.y < 169) {
            EXPECT_EQ(w->pos(), ControlRect(c, base).topLeft());
        } else if (c.y >= 206) {
            EXPECT_GT(w->y(), params->geometry().bottom());
        }
        if (c.kind == LK_COMBOBOX) {
            EXPECT_TRUE(qobject_cast<QComboBox*>(w));
        }
    }
    EXPECT_TRUE(qobject_cast<QSpinBox*>(Panel<QWidget>("IDC_SIM_BUSY_POLLS")));
    EXPECT_GE(params->width(), params->sizeHint().width());
    EXPECT_GE(params->height(), params->sizeHint().height());
    EXPECT_TRUE(m_panel->rect().contains(Panel<QWidget>("IDC_SIM_SEEN_GROUP")->geometry()));
}

TEST_F(SimPanelTest, UnplugPlugAndSwapActBetweenTicks)
{
    StartMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaneText().contains(U("读卡器测试成功第 1 个")); }, 5000));
    EXPECT_TRUE(View("IDC_SIM_SIGNAL").startsWith(U("01 05 00（共 "))) << View("IDC_SIM_SIGNAL").toStdString();

    ClickPanel("IDC_SIM_READER_ATTACHED");
    EXPECT_FALSE(m_bench->ReaderAttached());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(Status(), U(TXT_STATUS_DISCONNECTED));

    // Plugged back, it counts as a new reader at its next pass.
    ClickPanel("IDC_SIM_READER_ATTACHED");
    EXPECT_TRUE(m_bench->ReaderAttached());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(Status(), U(TXT_STATUS_CONNECTED));
    EXPECT_EQ(PaneText().count(U("读卡器测试成功第 2 个")), 1);

    // Swapped between two ticks, no tick finds the bench without a reader: not counted.
    // The views follow the new reader.
    const QString before = PaneText();
    ClickPanel("IDC_SIM_SWAP_READER");
    const CSimReader* fresh = m_bench->Reader().get();
    EXPECT_EQ(View("IDC_SIM_SIGNAL"), U("—"));
    ASSERT_TRUE(NextTick());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(PaneText(), before);
    ASSERT_FALSE(fresh->m_signals.empty());
    EXPECT_EQ(View("IDC_SIM_SIGNAL"), U("01 05 00（共 %1 次）").arg((qulonglong)fresh->m_signals.Total()));
    EXPECT_TRUE(Panel<QCheckBox>("IDC_SIM_READER_ATTACHED")->isChecked());
}

TEST_F(SimPanelTest, CardKindDecidesTheMonitorsOutcome)
{
    StartMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return PaneText().contains(U("读卡器测试成功第 1 个")); }, 5000));
    struct {
        const char* card;
        const char* line; // appended by the next tick
        bool passes;
    } cases[] = {
        {"其他密钥", TXT_AUTH_FAILED, false},
        {"写保护", TXT_WRITE_FAILED, false},
        {"读回错误", TXT_COMPARE_FAILED, false},
        {"无卡", nullptr, false},
        {"空白卡", nullptr, true}, // already counted: the pass only signals
    };
    for (const auto& c : cases) {
        PickCard(c.card);
        const QString before = PaneText();
        const unsigned long long signalsBefore = m_bench->Reader()->m_signals.Total();
        ASSERT_TRUE(NextTick()) << c.card;
        EXPECT_EQ(PaneText().mid(before.size()), c.line ? U(c.line) + QStringLiteral("\n") : QString()) << c.card;
        EXPECT_EQ(m_bench->Reader()->m_signals.Total() > signalsBefore, c.passes) << c.card;
        EXPECT_EQ(Status(), U(TXT_STATUS_CONNECTED)) << c.card;
    }
}

TEST_F(SimPanelTest, ParameterViewShowsWhatTheReaderWasWritten)
{
    // A console write with no box: the view is current as soon as the click returns.
    Click(IDC_TARGET_READER);
    auto* list = qobject_cast<CCommandList*>(Control(IDC_LIST));
    qobject_cast<QLineEdit*>(Control(IDC_EDIT_NUMBER))->setText(QStringLiteral("1"));
    qobject_cast<CDialogEdit*>(Control(IDC_EDIT_DATA))->SetText(QStringLiteral("04 2D 7F 5A"));
    Click(IDC_ADD);
    list->selectRow(0);
    Click(IDC_SEND);
    EXPECT_TRUE(View("IDC_SIM_PARAMS").endsWith(QStringLiteral("7A: 00 00 00 00 00 5A")))
        << View("IDC_SIM_PARAMS").toStdString();

    // The preset's confirmation shows while the reader gives its indicator; the panel
    // shows that mode while the box is open.
    bool modeShownDuringBox = false;
    QStringList boxes = CloseBoxesDuring(
        [&] { Click(IDC_SET_DEDICATED); },
        [&] { modeShownDuringBox = QTest::qWaitFor([&] { return View("IDC_SIM_INDICATOR") == U("模式 2"); }, 2000); });
    EXPECT_EQ(boxes, QStringList{U(TXT_PRESET_DEDICATED_OK)});
    EXPECT_TRUE(modeShownDuringBox);
    EXPECT_EQ(View("IDC_SIM_INDICATOR"), U("模式 0"));

    boxes = CloseBoxesDuring([&] { Click(IDC_RESTORE_PARAMS); });
    EXPECT_EQ(boxes, QStringList{U(TXT_PRESET_RESTORE_OK)});
    EXPECT_EQ(View("IDC_SIM_PARAMS"), QStringLiteral("10: 00 58 3F 3F 19 13 00 3B 00 73 08 AD FF 1E 41 00\n"
                                                     "20: 00 06 03 63 63 00 00 00 87 5A 87 2D 78 F0 78 C3\n"
                                                     "7A: 20 10 01 31 55 01"));
    EXPECT_EQ(View("IDC_SIM_SIGNAL"), U("01 14 00（共 2 次）"));
}

TEST_F(SimPanelTest, GidStampingShowsTheStoredTime)
{
    Click(IDC_AUTO_READER_GID);
    Click(IDC_AUTO_CONVERTER_GID);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return View("IDC_SIM_READER_GID") == QLatin1String("2024-05-01 10:20:30"); }, 5000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return View("IDC_SIM_CONVERTER_GID") == QLatin1String("2024-05-01 10:20:30"); }, 5000));

    // Unplugged for a tick and back a minute later: stamped again with the new time. The
    // device keeps its record while unplugged.
    Click(IDC_AUTO_READER_GID);
    m_clock.Advance(60);
    ClickPanel("IDC_SIM_CONVERTER_ATTACHED");
    EXPECT_FALSE(m_bench->ConverterAttached());
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(View("IDC_SIM_CONVERTER_GID"), QLatin1String("2024-05-01 10:20:30"));
    ClickPanel("IDC_SIM_CONVERTER_ATTACHED");
    ASSERT_TRUE(NextTick());
    EXPECT_EQ(View("IDC_SIM_CONVERTER_GID"), QLatin1String("2024-05-01 10:21:30"));
    EXPECT_EQ(View("IDC_SIM_READER_GID"), QLatin1String("2024-05-01 10:20:30"));
}

TEST_F(SimPanelTest, TheConvertersNotReadyByteIsChosenInThePanel)
{
    auto* busy = Panel<QComboBox>("IDC_SIM_BUSY_BYTE");
    EXPECT_EQ(busy->count(), 2);
    EXPECT_EQ(busy->currentText(), QStringLiteral("FF"));
    Panel<QSpinBox>("IDC_SIM_BUSY_POLLS")->setValue(1);
    QTest::keyClick(busy, Qt::Key_Down);
    EXPECT_EQ(busy->currentText(), QStringLiteral("00"));
    EXPECT_EQ(m_bench->ConverterBusyByte(), 0x00);
    EXPECT_EQ(m_bench->Reader()->m_notReadyByte, 0xFF) << "a reader's not ready is FF alone";

    // The one receive after a send reads the not-ready answer; the waits of the GID
    // commands see past it.
    auto* list = qobject_cast<CCommandList*>(Control(IDC_LIST));
    qobject_cast<QLineEdit*>(Control(IDC_EDIT_NUMBER))->setText(QStringLiteral("1"));
    qobject_cast<CDialogEdit*>(Control(IDC_EDIT_DATA))->SetText(QStringLiteral("01 03 00 C0"));
    Click(IDC_ADD);
    list->selectRow(0);
    Click(IDC_AUTO_RECEIVE);
    Click(IDC_SEND);
    EXPECT_EQ(PaneText(), QStringLiteral("00\n"));
    Click(IDC_AUTO_CONVERTER_GID);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return View("IDC_SIM_CONVERTER_GID") == QLatin1String("2024-05-01 10:20:30"); }, 5000));
    Click(IDC_AUTO_CONVERTER_GID);

    // A change made on the bench shows in the panel.
    m_bench->SetConverterBusyByte(0xFF);
    m_panel->Refresh();
    EXPECT_EQ(busy->currentText(), QStringLiteral("FF"));
}

TEST_F(SimPanelTest, PanelStaysUsableWhileTheDialogIsModal)
{
    // A box of the dialog is open: the panel still unplugs, and the ticks in the box's
    // loop see it.
    StartMonitor();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == U(TXT_STATUS_CONNECTED); }, 5000));
    bool sawDisconnect = false;
    QStringList boxes = CloseBoxesDuring([&] { Click(IDC_MODIFY); },
                                         [&] {
                                             ClickPanel("IDC_SIM_READER_ATTACHED");
                                             sawDisconnect = QTest::qWaitFor(
                                                 [&] { return Status() == U(TXT_STATUS_DISCONNECTED); }, 3000);
                                         });
    EXPECT_EQ(boxes, QStringList{U(TXT_SELECT_TO_MODIFY)});
    EXPECT_TRUE(sawDisconnect);
    EXPECT_FALSE(m_bench->ReaderAttached());

    // The dialog run modally, as the program runs it (shown by exec: the modality of a
    // window already shown does not change).
    m_window->hide();
    bool converterAfterClick = true;
    QTimer::singleShot(0, [&] {
        ClickPanel("IDC_SIM_CONVERTER_ATTACHED");
        converterAfterClick = m_bench->ConverterAttached();
        m_window->reject();
    });
    m_window->exec();
    EXPECT_FALSE(converterAfterClick);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
