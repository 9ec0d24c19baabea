// The production records' panel beside the main window, through its widgets: it follows
// each verdict as the tick gives it, starts a new lot, exports the lot as CSV through the
// file box, and a store that fails gives one box and the "未记录" state while the bench
// goes on.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

#include "host/resource.h"
#include "host/texts.h"
#include "qt/qt_support.h"
#include "records/record_store.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "sim/sim_bench.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/hidbench_window.h"
#include "ui/qt/records_panel.h"

namespace {

class QtRecordsPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimBenchOptions options;
        options.busyPolls = 0;
        m_bench = std::make_unique<CSimBench>(options);
        m_bench->SetReaderAttached(false);
        m_bench->SetConverterAttached(false);
        m_window = std::make_unique<CHidBenchWindow>(m_bench->Bus(), m_clock, m_dir.Path("data.ini"));
        m_messages = std::make_unique<CRecordsMessages>(*m_window);
        m_store = std::make_unique<CRecordStore>(m_clock);
        m_store->AddObserver(m_messages.get());
        m_store->Open(m_dir.Path("records.db"));
        m_store->SetLot("2412");
        m_window->Core().SetVerdictSink(m_store.get());
        m_view = std::make_unique<CRecordsView>(m_store.get(), m_clock);
        m_window->SetOnRecordsMenu([this] {
            if (!m_panel)
                m_panel = std::make_unique<CRecordsPanel>(*m_view);
            m_panel->show();
        });
        m_window->Start();
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void TearDown() override
    {
        m_panel.reset();
        m_window->Core().SetVerdictSink(nullptr);
        m_view.reset();
        m_store.reset();
    }

    // Opens the panel as the operator does: the dialog's context menu, its records entry.
    void OpenFromMenu()
    {
        QString entry;
        CWindowWatcher watcher([&](QWidget* top) {
            auto* menu = qobject_cast<QMenu*>(top);
            if (!menu)
                return false;
            for (QAction* a : menu->actions()) {
                if (a->text() == U(TXT_REC_MENU)) {
                    entry = a->text();
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return true;
                }
            }
            menu->close();
            return true;
        });
        QPoint at(m_window->width() - 4, m_window->height() - 2);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_window->mapToGlobal(at));
        QApplication::sendEvent(m_window.get(), &event);
        ASSERT_EQ(entry, U(TXT_REC_MENU));
        ASSERT_TRUE(m_panel && m_panel->isVisible());
    }

    // One monitor tick on a reader holding `card` (the same card as before when of the same
    // kind); a reader that was off is plugged in.
    void Tick(SimCardKind card)
    {
        m_bench->SetReaderAttached(true);
        if (m_bench->Card() != card)
            m_bench->SetCard(card);
        m_clock.Advance(1);
        m_window->Core().OnTimer(TIMER_MONITOR);
    }
    void Unplug()
    {
        m_bench->SetReaderAttached(false);
        m_window->Core().OnTimer(TIMER_MONITOR);
    }

    QString Figures(const char* box) const
    {
        return m_panel->findChild<QGroupBox*>(QLatin1String(box))->findChild<QLabel*>(QStringLiteral("values"))->text();
    }
    QString Words(const char* box) const
    {
        return m_panel->findChild<QGroupBox*>(QLatin1String(box))->findChild<QLabel*>(QStringLiteral("labels"))->text();
    }
    QTreeWidget* Recent() const { return m_panel->findChild<QTreeWidget*>(QStringLiteral("recent")); }
    QString State() const { return m_panel->findChild<QLabel*>(QStringLiteral("state"))->text(); }
    QString Pane() const { return qobject_cast<CDialogEdit*>(m_window->Control(IDC_EDIT_RECEIVE))->Text(); }

    CTempDir m_dir;
    CFakeClock m_clock;
    std::unique_ptr<CSimBench> m_bench;
    std::unique_ptr<CHidBenchWindow> m_window;
    std::unique_ptr<CRecordsMessages> m_messages;
    std::unique_ptr<CRecordStore> m_store;
    std::unique_ptr<CRecordsView> m_view;
    std::unique_ptr<CRecordsPanel> m_panel;
};

TEST_F(QtRecordsPanel, FollowsEachVerdictAsTheTickGivesIt)
{
    OpenFromMenu();
    EXPECT_EQ(m_panel->findChild<QLineEdit*>(QStringLiteral("lot"))->text(), U("2412"));
    EXPECT_EQ(Recent()->topLevelItemCount(), 0);

    // One failing reader, three ticks: one reader, one row with its repeats. The panel
    // shows it when the tick returns, with no event loop run in between.
    for (int i = 0; i < 3; ++i)
        Tick(SIM_CARD_FOREIGN_KEY);
    EXPECT_EQ(Words("lotTally"), U("读卡器\n合格\n不合格\n    校验密码失败\n良率\nGID 写入成功\nGID 写入失败"));
    EXPECT_EQ(Figures("lotTally"), U("1\n0\n1\n1\n0.0%\n0\n0"));
    ASSERT_EQ(Recent()->topLevelItemCount(), 1);
    EXPECT_EQ(Recent()->topLevelItem(0)->text(1), U("读卡器测试"));
    EXPECT_EQ(Recent()->topLevelItem(0)->text(2), U("校验密码失败"));
    EXPECT_EQ(Recent()->topLevelItem(0)->text(3), U(TXT_AUTH_FAILED "（重复 3 次）"));

    // A new reader that passes; then one that fails and is fixed on the bench: it passed.
    Unplug();
    Tick(SIM_CARD_BLANK);
    Unplug();
    Tick(SIM_CARD_WRITE_PROTECTED);
    Tick(SIM_CARD_BLANK);
    EXPECT_EQ(Figures("lotTally"), U("3\n2\n1\n1\n66.7%\n0\n0"));
    EXPECT_EQ(Figures("todayTally"), Figures("lotTally"));
    EXPECT_EQ(m_panel->findChild<QLabel*>(QStringLiteral("lastHour"))->text(), U("最近一小时：3 个读卡器"));
    // Newest first.
    ASSERT_EQ(Recent()->topLevelItemCount(), 4);
    EXPECT_EQ(Recent()->topLevelItem(0)->text(2), U("通过"));
    EXPECT_EQ(Recent()->topLevelItem(1)->text(2), U("写数据失败"));
    EXPECT_EQ(State(), U(TXT_REC_STATE_OK));

    // Past the hour the readers of the last hour are gone; the lot keeps them.
    m_clock.Advance(3601);
    Unplug();
    Tick(SIM_CARD_BLANK);
    EXPECT_EQ(m_panel->findChild<QLabel*>(QStringLiteral("lastHour"))->text(), U("最近一小时：1 个读卡器"));
    EXPECT_EQ(Figures("lotTally"), U("4\n3\n1\n1\n75.0%\n0\n0"));
}

TEST_F(QtRecordsPanel, NewLotAndExportThroughTheFileBox)
{
    OpenFromMenu();
    Tick(SIM_CARD_BLANK);
    Unplug();
    Tick(SIM_CARD_BAD_READBACK);

    auto* lot = m_panel->findChild<QLineEdit*>(QStringLiteral("lot"));
    lot->setFocus();
    lot->selectAll();
    QTest::keyClicks(lot, QStringLiteral("2501"));
    QTest::mouseClick(m_panel->findChild<QPushButton*>(QStringLiteral("newLot")), Qt::LeftButton);
    EXPECT_EQ(m_store->Lot(), "2501");
    EXPECT_EQ(Figures("lotTally"), U("0\n0\n0\n-\n0\n0"));
    EXPECT_EQ(Figures("todayTally"), U("2\n1\n1\n1\n50.0%\n0\n0"));
    // The reader still on the bench counts again under the new lot.
    Tick(SIM_CARD_BAD_READBACK);
    EXPECT_EQ(Figures("lotTally"), U("1\n0\n1\n1\n0.0%\n0\n0"));

    const std::string csv = m_dir.Path("导出.csv");
    QString suggested;
    QStringList boxes;
    CWindowWatcher watcher([&](QWidget* top) {
        if (auto* files = qobject_cast<QFileDialog*>(top)) {
            suggested = files->selectedFiles().value(0);
            files->selectFile(QString::fromStdString(csv));
            static_cast<QDialog*>(files)->accept(); // as the Save button does
            return true;
        }
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        }
        return false;
    });
    QTest::mouseClick(m_panel->findChild<QPushButton*>(QStringLiteral("export")), Qt::LeftButton);
    EXPECT_TRUE(suggested.startsWith(QString::fromStdString(m_dir.Dir().u8string()) + QStringLiteral("/records-2501-")))
        << suggested.toStdString();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(U("已导出 1 条记录"))) << boxes[0].toStdString();
    // The lot's one record, after the byte-order mark and the header.
    const std::string bytes = m_dir.Read("导出.csv");
    ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0);
    EXPECT_NE(bytes.find(",2501,"), std::string::npos);
    EXPECT_EQ(bytes.find(",2412,"), std::string::npos);
}

TEST_F(QtRecordsPanel, LockedFileGivesOneBoxAndTheStateWhileTestingGoesOn)
{
    OpenFromMenu();
    Tick(SIM_CARD_BLANK);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(m_dir.Path("records.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QStringList boxes;
    {
        CWindowWatcher watcher([&](QWidget* top) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (!box)
                return false;
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            box->button(QMessageBox::Ok)->click();
            return true;
        });
        for (int i = 0; i < 3; ++i) {
            Unplug();
            Tick(SIM_CARD_WRITE_PROTECTED);
            // The box comes after the tick, from the window's loop.
            QTest::qWait(20);
        }
    }
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(U(TXT_REC_TITLE "|生产记录未能写入：" TXT_REC_PROBLEM_BUSY)))
        << boxes[0].toStdString();
    EXPECT_TRUE(State().startsWith(U(TXT_REC_NOT_RECORDED))) << State().toStdString();
    EXPECT_TRUE(State().contains(U("3 条等待写入"))) << State().toStdString();
    // The operator still sees every verdict, in the pane and in the panel.
    EXPECT_EQ(Pane().count(U(TXT_WRITE_FAILED)), 3);
    EXPECT_EQ(Figures("lotTally"), U("4\n1\n3\n3\n25.0%\n0\n0"));

    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    Unplug();
    Tick(SIM_CARD_BLANK);
    EXPECT_EQ(State(), U("正常（已补写 3 条）"));
    EXPECT_EQ(m_store->Waiting(), 0u);
}

TEST(QtRecordsPanelOff, SaysRecordingIsOffAndOffersNothing)
{
    CFakeClock clock;
    CRecordsView view(nullptr, clock);
    CRecordsPanel panel(view);
    panel.show();
    EXPECT_EQ(panel.findChild<QLabel*>(QStringLiteral("state"))->text(), U(TXT_REC_STATE_OFF));
    EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("newLot"))->isEnabled());
    EXPECT_FALSE(panel.findChild<QPushButton*>(QStringLiteral("export"))->isEnabled());
    EXPECT_FALSE(panel.findChild<QLineEdit*>(QStringLiteral("lot"))->isEnabled());
}

} // namespace
