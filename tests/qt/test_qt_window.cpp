// The Qt main window driven through its widgets, over the simulated bench.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "host/resource.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "dialog_layout.h"
#include "link/crc8.h"
#include "qt/qt_support.h"
#include "sim/sim_bench.h"
#include "sim/sim_converter.h"
#include "support/fake_clock.h"
#include "ui/qt/command_list.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/hidbench_window.h"

namespace {

// A copy of what a box showed, since the box itself may be gone by the time the action returns.
struct Box {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
};

// Runs the action and closes every message box it opens with its OK button, recording
// the boxes. `inside` runs in the loop of each box before it is closed.
std::vector<Box> CloseBoxesDuring(const std::function<void()>& action,
                                  const std::function<void(QMessageBox*)>& inside = {})
{
    std::vector<Box> boxes;
    // The watcher is set up before the action runs, because a modal box keeps the action from
    // returning until something closes it.
    CWindowWatcher watcher([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return false;
        // The box is recorded before `inside` and the click, while it is certainly still there to
        // be read.
        Box b{box->windowTitle(), box->text(), box->icon(), {}};
        for (QAbstractButton* button : box->buttons())
            b.buttons << button->text();
        boxes.push_back(b);
        if (inside)
            inside(box);
        // The click ends the box's loop and lets the action go on. It needs a box that has an OK
        // button, as button() gives null for one that has not.
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    action();
    return boxes;
}

// SetUp makes only the bench and the path. The window waits for Open(), so that a test can first
// write the list file the window is to start from.
class QtWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("data.ini"));
        SimBenchOptions options;
        // With no busy polls the single receive after a send finds the reply itself instead of a
        // not-ready answer.
        options.busyPolls = 0;
        m_bench = std::make_unique<CSimBench>(options);
    }

    // The file is closed when the function returns, so its bytes are on disk before the window
    // reads them. A failed ASSERT leaves this helper only; the test goes on.
    void WriteIni(const QByteArray& bytes)
    {
        QFile f(m_ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    // A file that is missing or cannot be opened reads the same as an empty one.
    QByteArray ReadIni() const
    {
        QFile f(m_ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The reference is good until m_window is reset or replaced. A test that opens again resets
    // first, because make_unique would otherwise build the second window before the first is
    // destroyed.
    CHidBenchWindow& Open()
    {
        m_window = std::make_unique<CHidBenchWindow>(m_bench->Bus(), m_clock, QFile::encodeName(m_ini).toStdString());
        m_window->Start();
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *m_window;
    }

    // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. A wrong
    // id or type is therefore reported, and the caller still receives null.
    template <class T>
    T* Get(int id) const
    {
        T* w = qobject_cast<T*>(m_window->Control(id));
        EXPECT_NE(w, nullptr) << "control " << id;
        return w;
    }

    CCommandList* List() const { return Get<CCommandList>(IDC_LIST); }
    CDialogEdit* Pane() const { return Get<CDialogEdit>(IDC_EDIT_RECEIVE); }

    void Click(int id) { QTest::mouseClick(Get<QAbstractButton>(id), Qt::LeftButton); }

    // Replaces the content of a field. The keys are sent straight to the widget, so the focus
    // stays where it was, and a widget of another type is not cleared first.
    void Type(int id, const QString& text)
    {
        QWidget* w = m_window->Control(id);
        if (auto* line = qobject_cast<QLineEdit*>(w))
            line->clear();
        else if (auto* edit = qobject_cast<CDialogEdit*>(w))
            edit->clear();
        // Key events carry the text itself, so Chinese can be typed too.
        for (QChar ch : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }

    // The row is the position in the sorted list, not the command's number. The click goes to the
    // viewport, since that is where an item view takes its mouse events and what visualItemRect
    // measures from.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        CCommandList* list = List();
        QRect rect = list->visualItemRect(list->item(row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Fills the fields and presses Add as the operator would. The check box is clicked only when
    // it differs from the wanted state, because a click toggles it. A number already in the list
    // opens a box, so such a call belongs inside CloseBoxesDuring.
    void AddRow(const QString& number, const QString& name, const QString& data, bool autoLen)
    {
        Type(IDC_EDIT_NUMBER, number);
        Type(IDC_EDIT_NAME, name);
        Type(IDC_EDIT_DATA, data);
        if (Get<QCheckBox>(IDC_AUTO_LEN)->isChecked() != autoLen)
            Click(IDC_AUTO_LEN);
        Click(IDC_ADD);
    }

    QStringList Row(int row) const
    {
        QStringList cols;
        for (int c = 0; c < List()->columnCount(); ++c)
            cols << List()->Text(row, c);
        return cols;
    }

    // The directory comes first so that it is removed last, after the window that saves into it
    // has gone.
    QTemporaryDir m_dir;
    QString m_ini;
    std::unique_ptr<CSimBench> m_bench;
    CFakeClock m_clock;
    std::unique_ptr<CHidBenchWindow> m_window;
};

TEST_F(QtWindowTest, StartsWithTheTemplateStateAndTheStoredList)
{
    // Out of numeric order in the file; the list sorts by number.
    WriteIni("[0]\r\nnum=7\r\nname=seven\r\ndata=01 02\r\nbAutoGetLen=1\r\n"
             "[1]\r\nnum=3\r\nname=three\r\ndata=0A\r\nbAutoGetLen=0\r\n");
    // The file has to be written before this call, as the rows checked below come from it.
    CHidBenchWindow& w = Open();

    EXPECT_EQ(w.windowTitle(), U("HidBench"));
    EXPECT_EQ(Get<QLineEdit>(IDC_INTERVAL)->text(), U("300"));
    EXPECT_EQ(Get<QLabel>(IDC_STATUS)->text(), U("状态："));
    // Goes through the layout table rather than a list of ids, so a check box or radio button
    // added to the table is covered too.
    for (size_t i = 0; i < MainDialogLayout().count; ++i) {
        const LayoutControl& c = MainDialogLayout().controls[i];
        if (c.kind == LK_CHECKBOX || c.kind == LK_RADIOBUTTON) {
            EXPECT_FALSE(Get<QAbstractButton>(c.id)->isChecked()) << c.idName;
        }
    }
    EXPECT_FALSE(Get<QPushButton>(IDC_REPEAT_SEND)->isVisible());
    EXPECT_TRUE(Get<QPushButton>(IDC_SEND)->isVisible());
    // The focus starts on the first control with a tab stop.
    EXPECT_EQ(QApplication::focusWidget(), w.Control(IDC_SEND));

    ASSERT_EQ(List()->columnCount(), 4);
    QStringList titles;
    for (int c = 0; c < 4; ++c)
        titles << List()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, (QStringList{U("编号"), U("名称"), U("数据"), U("是否自动计算长度")}));
    ASSERT_EQ(List()->rowCount(), 2);
    // Section [1] comes first because its number 3 is below 7. The stored flag 0 shows as 否 and 1
    // as 是.
    EXPECT_EQ(Row(0), (QStringList{U("3"), U("three"), U("0A"), U("否")}));
    EXPECT_EQ(Row(1), (QStringList{U("7"), U("seven"), U("01 02"), U("是")}));
    EXPECT_EQ(List()->SelectedCount(), 0);
    EXPECT_TRUE(Pane()->toPlainText().isEmpty());
}

TEST_F(QtWindowTest, ControlsSitWhereTheTableSaysInTabOrder)
{
    CHidBenchWindow& w = Open();
    const DialogBaseUnits base = w.BaseUnits();
    const LayoutDialog& layout = MainDialogLayout();
    EXPECT_EQ(w.size(), QSize(DialogUnitsToPixelsX(layout.w, base), DialogUnitsToPixelsY(layout.h, base)));

    std::vector<QWidget*> tabStops;
    // Windows among the children are passed over, as they have no place in the table. Every other
    // child widget must match an entry, which also catches a widget created outside the table.
    for (QObject* child : w.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget || widget->isWindow())
            continue;
        // Every control by its table entry (static texts and group boxes too).
        bool found = false;
        for (size_t i = 0; i < layout.count; ++i) {
            const LayoutControl& c = layout.controls[i];
            // Entries without an id can share a name, so the name alone does not settle the match.
            // A control with an id must be the very widget Control() returns, and one without is
            // told apart by its rectangle.
            if (widget->objectName() != QLatin1String(c.idName))
                continue;
            if (c.id != HB_ID_NONE && w.Control(c.id) != widget)
                continue;
            if (c.id == HB_ID_NONE && widget->geometry() != ControlRect(c, base))
                continue;
            found = true;
            // This is the real check for controls with an id. Those without one have already been
            // matched by the same rectangle.
            EXPECT_EQ(widget->geometry(), ControlRect(c, base)) << c.idName;
        }
        EXPECT_TRUE(found) << widget->objectName().toStdString();
    }

    // The tab chain visits the controls with a tab stop in creation order.
    std::vector<QWidget*> expected;
    for (size_t i = 0; i < layout.count; ++i) {
        const LayoutControl& c = layout.controls[i];
        // Hidden controls are left out here because the walk below skips them as well; the two
        // lists have to follow the same rule.
        if ((c.style & HB_WS_TABSTOP) && (c.style & HB_WS_VISIBLE))
            expected.push_back(w.Control(c.id));
    }
    // The fixed count makes the test fail when a tab stop is added or lost in the table, which the
    // comparison below would not notice, since its expected list comes from that same table.
    ASSERT_EQ(expected.size(), 22u);
    QWidget* at = expected.front();
    for (size_t i = 1; i < expected.size(); ++i) {
        // Takes at least one step, then passes over widgets that Tab does not reach, hidden ones
        // and the dialog itself. The focus chain is a ring, so the loop ends as long as one
        // visible tab stop exists.
        do
            at = at->nextInFocusChain();
        while (!(at->focusPolicy() & Qt::TabFocus) || !at->isVisible() || at == &w);
        EXPECT_EQ(at, expected[i]) << "tab stop " << i;
    }
    // Radio buttons take no tab stop.
    EXPECT_FALSE(w.Control(IDC_TARGET_READER)->focusPolicy() & Qt::TabFocus);
}

TEST(DialogUnits, MapAsTheDialogManagerDoes)
{
    // Base width: the 52 letters' width halved over 26 and rounded.
    struct {
        int alphabetWidth, height, cx, cy;
    } fonts[] = {
        {312, 12, 6, 12}, // 6 pixels a letter, as SimSun's half-width letters at 9 pt
        {337, 13, 6, 13}, // 12.96 a pair: rounds down
        {338, 13, 7, 13}, // 13.0 a pair: rounds up
        {364, 14, 7, 14},
    };
    // The pair 337 and 338 sits on the rounding edge: 337 / 52 is 6.48 and gives 6, 338 / 52 is
    // 6.5 and gives 7. The height is passed through unchanged.
    for (const auto& f : fonts) {
        DialogBaseUnits b = BaseUnitsFromMetrics(f.alphabetWidth, f.height);
        EXPECT_EQ(b.cx, f.cx) << f.alphabetWidth;
        EXPECT_EQ(b.cy, f.cy) << f.alphabetWidth;
    }

    // x * cx / 4 and y * cy / 8, rounded half away from zero (MulDiv).
    struct {
        int units, cx, cy, px, py;
    } cases[] = {
        {477, 6, 12, 716, 716},                      // 715.5
        {348, 7, 14, 609, 609}, {7, 6, 12, 11, 11},  // 10.5
        {7, 7, 14, 12, 12},                          // 12.25
        {1, 6, 13, 2, 2},                            // 1.5 and 1.625
        {13, 7, 13, 23, 21},                         // 22.75 and 21.125
        {3, 7, 13, 5, 5},                            // 5.25 and 4.875
        {4, 7, 13, 7, 7},                            // 7 and 6.5
        {0, 7, 14, 0, 0},       {-3, 6, 12, -5, -5}, // -4.5
    };
    // Each count is mapped on both axes. Where cy is twice cx the two exact values are equal, so
    // the rows with cy 13 are the ones that tell the axes apart.
    for (const auto& c : cases) {
        DialogBaseUnits b{c.cx, c.cy};
        EXPECT_EQ(DialogUnitsToPixelsX(c.units, b), c.px) << c.units << " at " << c.cx;
        EXPECT_EQ(DialogUnitsToPixelsY(c.units, b), c.py) << c.units << " at " << c.cy;
    }

    // Width and height are scaled by themselves, not taken between rounded edges. The bottom edge
    // at 142 units would be 248.5, rounded to 249, and would give a height of 237 instead of 236.
    PixelRect r = MapDialogRect(7, 7, 277, 135, DialogBaseUnits{7, 14});
    EXPECT_EQ(r.x, 12);
    EXPECT_EQ(r.y, 12);
    EXPECT_EQ(r.w, 485); // 484.75
    EXPECT_EQ(r.h, 236); // 236.25
}

TEST(DialogUnits, GrowingTheBenchPanelsParameterViewMakesRoomAroundIt)
{
    // The bench panel's view of parameter memory grows to its rows in a fixed font: what
    // spans the panel widens, its group grows as tall, the GID rows under it move down.
    const LayoutDialog& layout = SimPanelLayout();
    auto in = [](int id, std::initializer_list<int> ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    // Starts as one past the last index, meaning not found, so the ASSERT after the loop stops the
    // test before a bad index reaches GrowControl.
    size_t view = layout.count;
    for (size_t i = 0; i < layout.count; ++i) {
        if (layout.controls[i].id == IDC_SIM_PARAMS)
            view = i;
    }
    ASSERT_LT(view, layout.count);
    for (int cx = 5; cx <= 9; ++cx) {
        // The negative amount checks that the same rules hold when the view gets shorter: the
        // group shrinks with it and the rows below move up.
        for (int dy : {12, -6}) {
            const DialogBaseUnits base{cx, 2 * cx};
            std::vector<PixelRect> rects;
            for (size_t i = 0; i < layout.count; ++i) {
                const LayoutControl& c = layout.controls[i];
                rects.push_back(MapDialogRect(c.x, c.y, c.w, c.h, base));
            }
            // GrowControl changes the rectangles in place, so the starting ones are kept for the
            // comparison.
            const std::vector<PixelRect> before = rects;
            GrowControl(rects, view, 40, dy);
            for (size_t i = 0; i < layout.count; ++i) {
                const LayoutControl& c = layout.controls[i];
                SCOPED_TRACE(std::string(c.idName) + " " + c.caption + " at cx " + std::to_string(cx));
                const bool widens = in(c.id,
                                       {IDC_SIM_DEVICES_GROUP, IDC_SIM_SEEN_GROUP, IDC_SIM_INDICATOR, IDC_SIM_SIGNAL,
                                        IDC_SIM_PARAMS, IDC_SIM_READER_GID, IDC_SIM_CONVERTER_GID});
                const bool taller = in(c.id, {IDC_SIM_SEEN_GROUP, IDC_SIM_PARAMS});
                // Told by the table's y in dialog units, not by pixels, so the choice is the same
                // at every base size.
                const bool below = c.y >= 206; // the two GID rows
                // No control may move sideways. The extra 40 pixels go into the width of those
                // that span the panel.
                EXPECT_EQ(rects[i].x, before[i].x);
                EXPECT_EQ(rects[i].w, before[i].w + (widens ? 40 : 0));
                EXPECT_EQ(rects[i].h, before[i].h + (taller ? dy : 0));
                EXPECT_EQ(rects[i].y, before[i].y + (below ? dy : 0));
            }
        }
    }
}

TEST(DialogUnits, KnownFontGivesItsBaseUnits)
{
    // WenQuanYi Micro Hei at 9 pt on a 96 dpi screen (12 pixels): the letters measure 364
    // pixels and a line 14.
    QFont font = DialogFont(MainDialogLayout());
    // QFontInfo tells which font was really found, not the one asked for. The measures below hold
    // for this font alone, so with another one the test is skipped rather than failed.
    if (QFontInfo(font).family() != QLatin1String("WenQuanYi Micro Hei"))
        GTEST_SKIP() << "dialog font here is " << QFontInfo(font).family().toStdString();
    // 9 points at 96 dpi are 9 * 96 / 72 = 12 pixels. At another resolution the letters would not
    // measure 364, and 364 / 52 = 7 would not come out.
    ASSERT_EQ(QFontInfo(font).pixelSize(), 12);
    DialogBaseUnits b = BaseUnitsOf(font);
    EXPECT_EQ(b.cx, 7);
    EXPECT_EQ(b.cy, 14);
}

TEST_F(QtWindowTest, RowsAreAddedAndSelectedThroughTheWidgets)
{
    Open();
    // Added as 5, 2, -3 and expected as -3, 2, 5: each new row goes to its place by number, and a
    // negative number sorts before the others.
    AddRow("5", "five", "01 02 03", true);
    AddRow("2", "two", "0A", false);
    AddRow("-3", U("负三"), "FF", false);
    ASSERT_EQ(List()->rowCount(), 3);
    EXPECT_EQ(Row(0), (QStringList{U("-3"), U("负三"), U("FF"), U("否")}));
    EXPECT_EQ(Row(1), (QStringList{U("2"), U("two"), U("0A"), U("否")}));
    EXPECT_EQ(Row(2), (QStringList{U("5"), U("five"), U("01 02 03"), U("是")}));

    // A duplicate number is refused with its box.
    std::vector<Box> boxes = CloseBoxesDuring([&] { AddRow("2", "again", "00", false); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U(TXT_NUMBER_EXISTS));
    EXPECT_EQ(List()->rowCount(), 3);

    // Clicking a row fills the fields from it.
    ClickRow(2);
    EXPECT_EQ(Get<QLineEdit>(IDC_EDIT_NUMBER)->text(), U("5"));
    EXPECT_EQ(Get<QLineEdit>(IDC_EDIT_NAME)->text(), U("five"));
    EXPECT_EQ(Get<CDialogEdit>(IDC_EDIT_DATA)->Text(), U("01 02 03"));
    EXPECT_TRUE(Get<QCheckBox>(IDC_AUTO_LEN)->isChecked());
    // The row before this one had the flag set, so this click also shows that filling the fields
    // clears the check box and does not only set it.
    ClickRow(0);
    EXPECT_EQ(Get<QLineEdit>(IDC_EDIT_NAME)->text(), U("负三"));
    EXPECT_FALSE(Get<QCheckBox>(IDC_AUTO_LEN)->isChecked());
    EXPECT_EQ(List()->SelectedCount(), 1);

    // Ctrl adds to the selection; the fields show the row selected last.
    ClickRow(1, Qt::ControlModifier);
    EXPECT_EQ(List()->SelectedCount(), 2);
    // NextSelected looks after the row it is given, so -1 starts from the top and finds row 0, and
    // 0 then finds row 1.
    EXPECT_EQ(List()->NextSelected(-1), 0);
    EXPECT_EQ(List()->NextSelected(0), 1);
    EXPECT_EQ(Get<QLineEdit>(IDC_EDIT_NAME)->text(), U("two"));

    // Modify with two rows selected is refused; delete removes both.
    boxes = CloseBoxesDuring([&] { Click(IDC_MODIFY); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U(TXT_MODIFY_AMBIGUOUS));
    Click(IDC_DELETE);
    ASSERT_EQ(List()->rowCount(), 1);
    // Rows 0 and 1 are gone, so number 5, which was row 2, is now row 0.
    EXPECT_EQ(List()->Text(0, 0), U("5"));
}

TEST_F(QtWindowTest, RadioButtonsFormOneGroup)
{
    Open();
    auto* reader = Get<QRadioButton>(IDC_TARGET_READER);
    auto* converter = Get<QRadioButton>(IDC_TARGET_CONVERTER);
    Click(IDC_TARGET_READER);
    EXPECT_TRUE(reader->isChecked());
    EXPECT_FALSE(converter->isChecked());
    Click(IDC_TARGET_CONVERTER);
    EXPECT_FALSE(reader->isChecked());
    EXPECT_TRUE(converter->isChecked());
    // A click on the button already chosen must leave it chosen; unlike a check box it does not
    // toggle.
    Click(IDC_TARGET_CONVERTER);
    EXPECT_TRUE(converter->isChecked());
}

TEST_F(QtWindowTest, SendWithAutoReceiveShowsTheConverterReply)
{
    Open();
    // An unknown command: the converter answers 01, the command inverted, 01, reason 04.
    const unsigned char request[] = {0x10, 0x00};
    // EF is the command 10 with its bits inverted.
    const unsigned char reply[] = {0xEF, 0x01, 0x04};
    // The check byte is taken over the bytes after the leading 01, on the way out and in the
    // reply. It is computed here, so the row holds a valid frame.
    QString text = QString::asprintf("01 10 00 %02X", Crc8(request, 2));
    QString shown = QString::asprintf("01 EF 01 04 %02X \n", Crc8(reply, 3));
    AddRow("1", "unknown", text, false);
    ClickRow(0);
    Click(IDC_AUTO_RECEIVE);
    std::vector<Box> boxes = CloseBoxesDuring([&] { Click(IDC_SEND); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Pane()->toPlainText(), shown);
    ASSERT_EQ(m_bench->Converter()->m_requests.size(), 1u);

    // Without auto-receive nothing is read until the receive button.
    Click(IDC_AUTO_RECEIVE);
    // The row is still selected from before, so this sends the same request again. The pane
    // staying as it was shows that the reply has been left unread.
    Click(IDC_SEND);
    EXPECT_EQ(Pane()->toPlainText(), shown);
    Click(IDC_RECEIVE);
    // The text stands twice because the pane appends. The second copy is the reply to the second
    // send, fetched by the button.
    EXPECT_EQ(Pane()->toPlainText(), shown + shown);
}

TEST_F(QtWindowTest, SendRefusalsShowTheirBoxes)
{
    struct {
        bool converterAttached;
        bool selectRow;
        const char* text;
    } cases[] = {
        {false, true, TXT_CONVERTER_NOT_FOUND},
        {false, false, TXT_CONVERTER_NOT_FOUND}, // the lookup comes first
        {true, false, TXT_SELECT_TO_SEND},
    };
    Open();
    AddRow("1", "row", "01 02", false);
    for (const auto& c : cases) {
        // Set anew in each round, since the last case needs the converter plugged in again after
        // two rounds without it.
        m_bench->SetConverterAttached(c.converterAttached);
        // The row clicked in one round would stay selected in the next and hide the refusal for
        // having nothing selected.
        List()->clearSelection();
        if (c.selectRow)
            ClickRow(0);
        std::vector<Box> boxes = CloseBoxesDuring([&] { Click(IDC_SEND); });
        ASSERT_EQ(boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes[0].title, U(TXT_TITLE_NOTICE));
        EXPECT_EQ(boxes[0].text, U(c.text));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        EXPECT_EQ(boxes[0].buttons, QStringList{U("确定")});
        EXPECT_TRUE(Pane()->toPlainText().isEmpty());
    }
    // Checked once after all rounds: none of the refused sends may have reached the converter.
    EXPECT_TRUE(m_bench->Converter()->m_requests.empty());
}

TEST_F(QtWindowTest, EveryWayOfEndingSavesTheListOnce)
{
    struct {
        const char* how;
        std::function<void(CHidBenchWindow&)> end;
    } cases[] = {
        {"Escape", [](CHidBenchWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"Enter in the number field",
         [](CHidBenchWindow& w) { QTest::keyClick(w.Control(IDC_EDIT_NUMBER), Qt::Key_Return); }},
        {"Enter in the data field",
         [](CHidBenchWindow& w) { QTest::keyClick(w.Control(IDC_EDIT_DATA), Qt::Key_Return); }},
        {"Enter on a check box", [](CHidBenchWindow& w) { QTest::keyClick(w.Control(IDC_AUTO_LEN), Qt::Key_Enter); }},
        {"the close box", [](CHidBenchWindow& w) { w.close(); }},
    };
    for (const auto& c : cases) {
        // Each round has to start with an empty list. With the file of the round before, number 4
        // would already be there and the add would be refused with a box.
        QFile::remove(m_ini);
        CHidBenchWindow& w = Open();
        AddRow("4", "four", "01 02", true);
        c.end(w);
        EXPECT_FALSE(w.isVisible()) << c.how;
        EXPECT_EQ(ReadIni(), QByteArray("[0]\r\nnum=4\r\nname=four\r\ndata=01 02\r\nbAutoGetLen=1\r\n")) << c.how;
        // Enter in the data field has to end the dialog without leaving a line break in the text.
        EXPECT_EQ(Get<CDialogEdit>(IDC_EDIT_DATA)->Text(), U("01 02")) << c.how;
        // Destroying the window afterwards does not save again.
        WriteIni("changed");
        // If the destructor saved, it would overwrite the marker text just written. The reset also
        // clears the way for the next Open().
        m_window.reset();
        EXPECT_EQ(ReadIni(), QByteArray("changed")) << c.how;
    }
}

TEST_F(QtWindowTest, EachEditIsSavedWhileTheWindowIsOpen)
{
    CHidBenchWindow& w = Open();
    AddRow("4", "four", "01 02", true);
    const QByteArray four("[0]\r\nnum=4\r\nname=four\r\ndata=01 02\r\nbAutoGetLen=1\r\n");
    EXPECT_EQ(ReadIni(), four);
    // A save that fails is told at once, while the operator can still act.
    QFile::remove(m_ini);
    // A directory under the file's name makes the save fail, whatever rights the user running the
    // test has. mkdir needs the name to be free, hence the removal before it.
    ASSERT_TRUE(QDir().mkdir(m_ini));
    // The row stays in the list although its save failed, which is why the file checked at the end
    // holds it as well.
    std::vector<Box> boxes = CloseBoxesDuring([&] { AddRow("5", "five", "05", false); });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U(TXT_SAVE_FAILED) + QStringLiteral("\n") + m_ini);
    EXPECT_TRUE(w.isVisible());
    // The end tries again.
    ASSERT_TRUE(QDir().rmdir(m_ini));
    QTest::keyClick(&w, Qt::Key_Escape);
    // The section numbers count the rows from 0 in list order; the command's own number stands in
    // num.
    EXPECT_EQ(ReadIni(), four + QByteArray("[1]\r\nnum=5\r\nname=five\r\ndata=05\r\nbAutoGetLen=0\r\n"));
}

TEST_F(QtWindowTest, EnterOnAPushButtonClicksItAndKeepsTheDialog)
{
    CHidBenchWindow& w = Open();
    Type(IDC_EDIT_NUMBER, "8");
    QWidget* add = w.Control(IDC_ADD);
    add->setFocus();
    // The key goes to the button itself. The row it adds has only a number, as the other fields
    // were never filled.
    QTest::keyClick(add, Qt::Key_Return);
    EXPECT_TRUE(w.isVisible());
    ASSERT_EQ(List()->rowCount(), 1);
    EXPECT_EQ(List()->Text(0, 0), U("8"));
    // Ctrl+Enter makes a new line in the data field instead.
    Type(IDC_EDIT_DATA, "01");
    QTest::keyClick(w.Control(IDC_EDIT_DATA), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(Get<CDialogEdit>(IDC_EDIT_DATA)->Text(), U("01\n"));
}

TEST_F(QtWindowTest, NoButtonIsTheDefaultAndEnterInTheListEndsTheDialog)
{
    // The template has no default push button: none is drawn as one, wherever the focus
    // has been, and Enter away from the buttons is OK.
    WriteIni("[0]\r\nnum=1\r\nname=one\r\ndata=01\r\nbAutoGetLen=0\r\n");
    CHidBenchWindow& w = Open();
    // Qt can make a button of a dialog the default one when it gets the focus. Moving the focus
    // over several buttons would bring that out before the flags are checked.
    for (int id : {IDC_SEND, IDC_RECEIVE, IDC_ADD})
        w.Control(id)->setFocus();
    ClickRow(0);
    // The Enter below must come from the list, so the click has to have taken the focus away from
    // the last button.
    ASSERT_EQ(QApplication::focusWidget(), List());
    const QList<QPushButton*> buttons = w.findChildren<QPushButton*>();
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton* button : buttons) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
    QTest::keyClick(List(), Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_F(QtWindowTest, PaneAppendsAtTheEndOverTheOperatorsSelection)
{
    CHidBenchWindow& w = Open();
    CDialogEdit* pane = Pane();
    pane->setPlainText(U("first line\nsecond"));
    QTextCursor cursor(pane->document());
    // Positions 2 to 8 select "rst li" in the first line. Text inserted at the operator's cursor
    // would replace that piece, so its survival shows that the pane writes at the end.
    cursor.setPosition(2);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    pane->setTextCursor(cursor);

    w.Core().AppendReceiveText("log\r\n");
    const unsigned char frame[] = {0x03, 0x20, 0x52};
    w.Core().ShowFrame(frame, 3);
    // Nothing is put between the old text and the new, hence "secondlog". The CR LF becomes one
    // line break, and a frame shows as hex bytes, each followed by a space, on a line of its own.
    EXPECT_EQ(pane->toPlainText(), U("first line\nsecondlog\n03 20 52 \n"));
    EXPECT_FALSE(pane->textCursor().hasSelection());
    EXPECT_EQ(pane->textCursor().position(), (int)pane->toPlainText().size());
    // A null text adds nothing and must not disturb what is there.
    w.Core().AppendReceiveText(nullptr);
    EXPECT_EQ(pane->toPlainText(), U("first line\nsecondlog\n03 20 52 \n"));

    // It scrolls to the end.
    for (int i = 0; i < 100; ++i)
        w.Core().AppendReceiveText("line\r\n");
    QScrollBar* bar = pane->verticalScrollBar();
    // Makes sure the text really overflows the pane. Without that the maximum would be 0 and the
    // next check would hold even if nothing had scrolled.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(QtWindowTest, AKeyFromTheEnvironmentIsToldInThePaneAtStart)
{
    // As the program starts: the key as the environment gives it, then the window.
    const QByteArray saved = qgetenv("HIDBENCH_GID_KEY");
    // qgetenv returns an empty array for an unset variable too, so this flag is needed to put the
    // environment back as it was.
    const bool had = qEnvironmentVariableIsSet("HIDBENCH_GID_KEY");
    for (const char* value : {"", "0123456789ABCDEF"}) {
        SCOPED_TRACE(value);
        qputenv("HIDBENCH_GID_KEY", value);
        unsigned char key[8];
        bool fromEnvironment = false;
        ASSERT_TRUE(LoadGidKey(key, nullptr, &fromEnvironment));
        m_window = std::make_unique<CHidBenchWindow>(m_bench->Bus(), m_clock, QFile::encodeName(m_ini).toStdString());
        m_window->Core().SetGidKey(key);
        // Both settings have to be in place before Start, as the pane is checked right after it
        // with no event loop run in between.
        m_window->Core().SetGidKeyFromEnvironment(fromEnvironment);
        m_window->Start();
        EXPECT_EQ(Pane()->toPlainText(), *value ? U(TXT_GID_KEY_FROM_ENVIRONMENT "\n") : QString());
        // The line may say where the key came from but must not show its digits.
        EXPECT_FALSE(Pane()->toPlainText().contains(U("0123456789")));
        m_window.reset();
    }
    // The environment belongs to the whole process, so a value left behind would reach the tests
    // that run after this one.
    if (had)
        qputenv("HIDBENCH_GID_KEY", saved);
    else
        qunsetenv("HIDBENCH_GID_KEY");
}

TEST_F(QtWindowTest, MonitorTicksGoOnWhileABoxIsOpen)
{
    Open();
    // A short interval, so that the waits below see many ticks within their limits.
    Type(IDC_INTERVAL, "20");
    Click(IDC_AUTO_MONITOR);
    EXPECT_FALSE(m_window->Control(IDC_INTERVAL)->isEnabled());
    auto* status = Get<QLabel>(IDC_STATUS);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pane()->toPlainText().contains(U("读卡器测试成功第 1 个")); }, 5000));
    EXPECT_EQ(status->text(), U(TXT_STATUS_CONNECTED));

    // The reader goes away while a box of the console is open: the ticks notice.
    m_bench->SetReaderAttached(false);
    bool sawDisconnect = false;
    std::vector<Box> boxes = CloseBoxesDuring(
        [&] { Click(IDC_MODIFY); },
        [&](QMessageBox*) {
            // This wait runs inside the box's own loop, before the box is closed, so only a tick
            // that fires while the box is open can change the status in time.
            sawDisconnect = QTest::qWaitFor([&] { return status->text() == U(TXT_STATUS_DISCONNECTED); }, 5000);
        });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, U(TXT_SELECT_TO_MODIFY));
    EXPECT_TRUE(sawDisconnect);

    // Switched off, the timer stops.
    Click(IDC_AUTO_MONITOR);
    EXPECT_TRUE(m_window->Control(IDC_INTERVAL)->isEnabled());
    m_bench->SetReaderAttached(true);
    // The reader is back, so a timer still running at interval 20 would have had about seven ticks
    // to show it as connected. The old status therefore shows that the timer has stopped.
    QTest::qWait(150);
    EXPECT_EQ(status->text(), U(TXT_STATUS_DISCONNECTED));
}

TEST_F(QtWindowTest, AboutBoxOpensFromTheContextMenu)
{
    CHidBenchWindow& w = Open();
    // The row is there for the last check: opening and closing the About box must leave the list
    // alone.
    AddRow("1", "kept", "00", false);
    QString menuEntry, aboutTitle, aboutText, okText;
    bool iconShown = false;
    CWindowWatcher watcher([&](QWidget* top) {
        if (auto* menu = qobject_cast<QMenu*>(top)) {
            // value(0) gives null for an empty list, where indexing would fail. Such a menu is
            // reported as not dealt with.
            QAction* entry = menu->actions().value(0);
            if (!entry)
                return false;
            // Read before the click, as the click closes the menu.
            menuEntry = entry->text();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
            return true;
        }
        // The main window is a QDialog too, so the cast below would take it for the About box and
        // click one of its buttons.
        if (top == &w || qobject_cast<QMessageBox*>(top))
            return false;
        auto* about = qobject_cast<QDialog*>(top);
        if (!about)
            return false;
        aboutTitle = about->windowTitle();
        // The labels are told apart by content: one with text gives the version line, one without
        // text but with a pixmap is the icon.
        for (QLabel* label : about->findChildren<QLabel*>()) {
            if (!label->text().isEmpty())
                aboutText = label->text();
            else if (!label->pixmap().isNull())
                iconShown = true;
        }
        QPushButton* ok = about->findChild<QPushButton*>();
        if (ok) {
            okText = ok->text();
            // Ends the About box, which would otherwise stay open and hold up the test.
            ok->click();
        }
        return true;
    });
    // On the dialog's background, clear of every control.
    QPoint at(w.width() - 4, w.height() - 2);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.mapToGlobal(at));
    // The checks follow without a wait, so the menu and the About box must both have opened and
    // closed before this call returns.
    QApplication::sendEvent(&w, &event);

    EXPECT_EQ(menuEntry, U("关于 HidBench(&A)..."));
    EXPECT_EQ(aboutTitle, U("关于 HidBench"));
    EXPECT_EQ(aboutText, U("HidBench 1.0 版"));
    EXPECT_EQ(okText, U("确定"));
    EXPECT_TRUE(iconShown);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(List()->rowCount(), 1);
}

} // namespace
