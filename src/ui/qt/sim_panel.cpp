#include "ui/qt/sim_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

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

QLabel* ViewLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CSimPanel::CSimPanel(CSimBench& bench, QWidget* parent) : QWidget(parent, Qt::Window), m_bench(bench)
{
    setWindowTitle(U(kTitle));
    setWindowIcon(ProgramIcon());
    setFont(DialogFont(MainDialogLayout()));

    auto* devices = new QGroupBox(U(kDevices), this);
    m_reader = new QCheckBox(U(kReaderAttached), devices);
    m_reader->setObjectName(QStringLiteral("readerAttached"));
    m_converter = new QCheckBox(U(kConverterAttached), devices);
    m_converter->setObjectName(QStringLiteral("converterAttached"));
    m_card = new QComboBox(devices);
    m_card->setObjectName(QStringLiteral("card"));
    for (const auto& c : kCards)
        m_card->addItem(U(c.label), (int)c.kind);
    m_busyPolls = new QSpinBox(devices);
    m_busyPolls->setObjectName(QStringLiteral("busyPolls"));
    m_busyPolls->setRange(0, kMaxBusyPolls);
    m_busyByte = new QComboBox(devices);
    m_busyByte->setObjectName(QStringLiteral("busyByte"));
    for (const auto& b : kBusyBytes)
        m_busyByte->addItem(U(b.label), (int)b.byte);
    auto* swap = new QPushButton(U(kSwapReader), devices);
    swap->setObjectName(QStringLiteral("swapReader"));
    swap->setAutoDefault(false);

    auto* deviceForm = new QFormLayout(devices);
    deviceForm->addRow(m_reader);
    deviceForm->addRow(m_converter);
    deviceForm->addRow(U(kCard), m_card);
    deviceForm->addRow(U(kBusyPolls), m_busyPolls);
    deviceForm->addRow(U(kBusyByte), m_busyByte);
    deviceForm->addRow(swap);

    auto* seen = new QGroupBox(U(kSeen), this);
    m_indicator = ViewLabel("indicator", seen);
    m_signal = ViewLabel("signal", seen);
    m_params = ViewLabel("params", seen);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font().pointSizeF());
    m_params->setFont(fixed);
    m_readerGid = ViewLabel("readerGid", seen);
    m_converterGid = ViewLabel("converterGid", seen);

    auto* seenForm = new QFormLayout(seen);
    seenForm->addRow(U(kIndicator), m_indicator);
    seenForm->addRow(U(kSignal), m_signal);
    seenForm->addRow(U(kParams), m_params);
    seenForm->addRow(U(kReaderGid), m_readerGid);
    seenForm->addRow(U(kConverterGid), m_converterGid);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(devices);
    layout->addWidget(seen);
    layout->setSizeConstraint(QLayout::SetFixedSize);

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

    connect(&m_poll, &QTimer::timeout, this, &CSimPanel::Refresh);
    m_poll.start(kPollMs);
    Refresh();
}

void CSimPanel::ShowBeside(CHidBenchWindow& window)
{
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
    if (screen.isValid() && frame.right() + gap + width > screen.right()) {
        if (frame.left() - gap - width >= screen.left()) {
            move(frame.left() - gap - width, frame.top());
            return;
        }
        // Room on neither side: the two side by side in the middle, where the screen is
        // wide enough for both.
        if (frame.width() + gap + width <= screen.width()) {
            dialog.move(screen.left() + (screen.width() - frame.width() - gap - width) / 2, frame.top());
            frame = dialog.frameGeometry();
        }
    }
    move(frame.right() + 1 + gap, frame.top());
}

void CSimPanel::Refresh()
{
    const CSimReader& reader = *m_bench.Reader();
    {
        // The bench may also change from elsewhere (a test, a swap); the controls follow it
        // without acting again.
        const QSignalBlocker blockReader(m_reader), blockConverter(m_converter), blockCard(m_card),
            blockPolls(m_busyPolls), blockBusyByte(m_busyByte);
        m_reader->setChecked(m_bench.ReaderAttached());
        m_converter->setChecked(m_bench.ConverterAttached());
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
