/*
 * Shows the simulated bench in a window built from a dialog layout, and lets the operator change
 * it. The constructor builds the controls, enlarges the parameter view to fit its text and
 * connects the controls to the bench. A control's handler changes the bench, and Refresh copies
 * the bench's state back into controls and views. Refresh also runs on a timer and after the main
 * window's core events, so the bench is the one source of truth and must outlive the panel.
 */
#include "ui/qt/sim_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <vector>

#include "host/resource.h"
#include "sim/sim_bench.h"
#include "sim/sim_panel_texts.h"
#include "sim/sim_panel_view.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/hidbench_window.h"

namespace {

using namespace simpanel;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString U(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// The views can be selected and copied, as the dialog's own texts cannot.
QLabel* ViewLabel(QWidget* widget)
{
    // The control must have been built as a QLabel; any other type gives null here, and the next
    // line uses the result.
    auto* label = qobject_cast<QLabel*>(widget);
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CSimPanel::CSimPanel(CSimBench& bench, QWidget* parent) : QWidget(parent, Qt::Window), m_bench(bench)
{
    const LayoutDialog& layout = SimPanelLayout();
    setWindowTitle(U(layout.caption));
    setWindowIcon(ProgramIcon());
    setFont(DialogFont(layout));
    // The base units come from the panel's font, so setFont has to run before this, and the
    // controls are placed with the same units as the final window size.
    const DialogBaseUnits base = BaseUnitsOf(font());
    const std::vector<BuiltControl> built = BuildDialogControls(layout, base, this);
    // Finds a built control by its layout id, or null when the layout has none. The results are
    // used without a check, so the ids asked for below must be in the layout with the matching
    // control type.
    auto control = [&](int id) -> QWidget* {
        for (const BuiltControl& b : built) {
            if (b.layout->id == id)
                return b.widget;
        }
        return nullptr;
    };
    m_reader = qobject_cast<QCheckBox*>(control(IDC_SIM_READER_ATTACHED));
    m_converter = qobject_cast<QCheckBox*>(control(IDC_SIM_CONVERTER_ATTACHED));
    m_card = qobject_cast<QComboBox*>(control(IDC_SIM_CARD));
    // The kind travels as item data, so handlers and Refresh do not depend on the order of the
    // entries.
    for (const auto& c : kCards)
        m_card->addItem(U(c.label), (int)c.kind);
    m_busyPolls = qobject_cast<QSpinBox*>(control(IDC_SIM_BUSY_POLLS));
    m_busyPolls->setRange(0, kMaxBusyPolls);
    m_busyByte = qobject_cast<QComboBox*>(control(IDC_SIM_BUSY_BYTE));
    for (const auto& b : kBusyBytes)
        m_busyByte->addItem(U(b.label), (int)b.byte);
    auto* swap = qobject_cast<QPushButton*>(control(IDC_SIM_SWAP_READER));
    m_indicator = ViewLabel(control(IDC_SIM_INDICATOR));
    m_signal = ViewLabel(control(IDC_SIM_SIGNAL));
    m_params = ViewLabel(control(IDC_SIM_PARAMS));
    m_readerGid = ViewLabel(control(IDC_SIM_READER_GID));
    m_converterGid = ViewLabel(control(IDC_SIM_CONVERTER_GID));

    // The dialog's point size in a fixed font, so that the hex columns line up; the view
    // as large as its rows, and the panel with it.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    m_params->setFont(fixed);
    const unsigned char zeros[256] = {};
    m_params->setText(U(ParamRowsText(zeros, "\n")));
    const QSize rows = m_params->sizeHint();
    std::vector<PixelRect> rects;
    // rects runs parallel to built, so this index finds the view in both and the loop below can
    // write the rectangles back by position.
    size_t view = 0;
    for (const BuiltControl& b : built) {
        if (b.widget == m_params)
            view = rects.size();
        const QRect r = b.widget->geometry();
        rects.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    // The view only ever widens, but its height may also shrink. For text of 400 by 260 in a view
    // of 380 by 300, grow is 400 + 2 - 380 = 22 and lower is 260 + 2 - 300 = -38. The window
    // changes by the same amounts.
    const int grow = std::max(0, rows.width() + 2 - rects[view].w);
    const int lower = rows.height() + 2 - rects[view].h;
    GrowControl(rects, view, grow, lower);
    for (size_t i = 0; i < built.size(); ++i)
        built[i].widget->setGeometry(rects[i].x, rects[i].y, rects[i].w, rects[i].h);
    setFixedSize(DialogClientSize(layout, base) + QSize(grow, lower));

    // Everything runs on the dialog's thread, so a change lands between two ticks or
    // handlers, as plugging a real device does.
    connect(m_reader, &QCheckBox::toggled, this, [this](bool on) {
        m_bench.SetReaderAttached(on);
        Refresh();
    });
    connect(m_converter, &QCheckBox::toggled, this, [this](bool on) {
        m_bench.SetConverterAttached(on);
        Refresh();
    });
    // Picking a kind, even the same one again, lays a fresh card with a new UID.
    connect(m_card, &QComboBox::activated, this, [this](int index) {
        m_bench.SetCard((SimCardKind)m_card->itemData(index).toInt());
        Refresh();
    });
    connect(m_busyPolls, &QSpinBox::valueChanged, this, [this](int polls) { m_bench.SetBusyPolls(polls); });
    connect(m_busyByte, &QComboBox::activated, this, [this](int index) {
        m_bench.SetConverterBusyByte((unsigned char)m_busyByte->itemData(index).toInt());
        Refresh();
    });
    connect(swap, &QPushButton::clicked, this, [this] {
        m_bench.SwapReader();
        Refresh();
    });

    // Catches bench changes that come with no core event and no click here.
    connect(&m_poll, &QTimer::timeout, this, &CSimPanel::Refresh);
    m_poll.start(kPollMs);
    Refresh();
}

void CSimPanel::ShowBeside(CHidBenchWindow& window)
{
    // ShowBeside may be called again; the unique connection keeps Refresh from running twice per
    // event. This needs a member function as the slot, as Qt cannot compare lambdas.
    connect(&window, &CHidBenchWindow::coreEventDone, this, &CSimPanel::Refresh, Qt::UniqueConnection);
    PlaceBeside(window);
    show();
}

void CSimPanel::PlaceBeside(QWidget& dialog)
{
    adjustSize();
    const int gap = 8;
    const int width = frameGeometry().width();
    QRect frame = dialog.frameGeometry();
    const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
    // On a screen of 0 to 1919 with a panel 400 wide, a dialog ending at 1500 leaves room, as 1500
    // + 8 + 400 = 1908. One ending at 1600 gives 2008, so the left side is tried.
    if (screen.isValid() && frame.right() + gap + width > screen.right()) {
        if (frame.left() - gap - width >= screen.left()) {
            move(frame.left() - gap - width, frame.top());
            return;
        }
        // Room on neither side: the two side by side in the middle, where the screen is
        // wide enough for both.
        if (frame.width() + gap + width <= screen.width()) {
            // A dialog 1500 wide and a panel 400 wide need 1908 of 1920 pixels, so the dialog
            // moves to 6 and the panel to 1514. The frame is read again because the final move
            // starts from it. If even this does not fit, the dialog stays and the panel runs past
            // the right edge.
            dialog.move(screen.left() + (screen.width() - frame.width() - gap - width) / 2, frame.top());
            frame = dialog.frameGeometry();
        }
    }
    move(frame.right() + 1 + gap, frame.top());
}

void CSimPanel::Refresh()
{
    // Fetched at each refresh and not kept in a field, so no reference is held across a swap.
    const CSimReader& reader = *m_bench.Reader();
    {
        // The bench may also change from elsewhere (a test, a swap); the controls follow it
        // without acting again.
        const QSignalBlocker blockReader(m_reader), blockConverter(m_converter), blockCard(m_card),
            blockPolls(m_busyPolls), blockBusyByte(m_busyByte);
        // toggled and valueChanged also fire on changes made by code, and their handlers would
        // write back to the bench. The blockers above hold until the end of this block.
        m_reader->setChecked(m_bench.ReaderAttached());
        m_converter->setChecked(m_bench.ConverterAttached());
        // findData gives -1 for a value that is not in the list, which leaves the box with nothing
        // selected.
        m_card->setCurrentIndex(m_card->findData((int)m_bench.Card()));
        m_busyByte->setCurrentIndex(m_busyByte->findData((int)m_bench.ConverterBusyByte()));
        // Not under the operator's typing.
        if (!m_busyPolls->hasFocus())
            m_busyPolls->setValue(reader.m_busyPolls);
    }

    m_indicator->setText(U(IndicatorText(reader)));
    m_signal->setText(U(SignalText(reader)));
    m_params->setText(U(ParamRowsText(reader.m_params, "\n")));
    m_readerGid->setText(U(GidText(reader.m_gid)));
    m_converterGid->setText(U(GidText(m_bench.Converter()->m_gid)));
}
