/*
 * Builds the production records window and keeps it in step with a CRecordsView. The constructor
 * creates the widgets, registers a callback with the view and does the first fill; from then on a
 * change in the view runs Refresh, which rewrites the lot field, tallies, recent list and state
 * line. The operator's actions go the other way: a new lot or an export is handed to the view, and
 * the outcome comes back through Refresh or a message box. The view is held by reference and must
 * outlive the panel. A small observer at the end passes the store's messages on to the main
 * window.
 */
#include "ui/qt/records_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "host/texts.h"
#include "records/export.h"
#include "records/records_texts.h"
#include "records/records_view.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/hidbench_window.h"

namespace {

// A plain C string passed here first becomes a temporary std::string, so the pointer must not be
// null.
QString U(const std::string& utf8)
{
    return QString::fromUtf8(utf8.data(), (qsizetype)utf8.size());
}

QLabel* PlainLabel(const char* name, QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    // Plain text, so that a "<" in a lot, path or message is shown as it is and not taken for
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(align);
    return label;
}

// A column of the tally: the words on the left, the figures right-aligned beside them.
QGroupBox* TallyBox(const char* title, const char* name, QLabel** labels, QLabel** values, QWidget* parent)
{
    auto* box = new QGroupBox(U(title), parent);
    box->setObjectName(QLatin1String(name));
    *labels = PlainLabel("labels", box);
    *values = PlainLabel("values", box, Qt::AlignRight | Qt::AlignTop);
    auto* row = new QHBoxLayout(box);
    row->addWidget(*labels);
    row->addStretch();
    row->addWidget(*values);
    return box;
}

// Each row adds one line to both labels, which keeps a figure level with its word. A line break
// inside a label or value would shift the rows below it.
void ShowRows(const std::vector<CPanelRow>& rows, QLabel* labels, QLabel* values)
{
    QStringList l, v;
    for (const CPanelRow& r : rows) {
        l << U(r.label);
        v << U(r.value);
    }
    labels->setText(l.join(QLatin1Char('\n')));
    values->setText(v.join(QLatin1Char('\n')));
}

void Box(QWidget* owner, QMessageBox::Icon icon, const char* title, const std::string& text)
{
    QMessageBox box(icon, U(title), U(text), QMessageBox::Ok, owner);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(TXT_ABOUT_OK));
    box.setTextFormat(Qt::PlainText);
    // Blocks only the owner's window; exec still runs an event loop, so timers and records go on
    // while the box is open.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

} // namespace

CRecordsPanel::CRecordsPanel(CRecordsView& view, QWidget* parent) : QWidget(parent, Qt::Window), m_view(view)
{
    setWindowTitle(U(TXT_REC_TITLE));
    setWindowIcon(ProgramIcon());
    setFont(DialogFont(MainDialogLayout()));

    auto* lotLabel = new QLabel(U(TXT_REC_LOT), this);
    m_lot = new QLineEdit(this);
    m_lot->setObjectName(QStringLiteral("lot"));
    lotLabel->setBuddy(m_lot);
    m_newLot = new QPushButton(U(TXT_REC_NEW_LOT), this);
    m_newLot->setObjectName(QStringLiteral("newLot"));
    m_newLot->setAutoDefault(false);
    m_export = new QPushButton(U(TXT_REC_EXPORT), this);
    m_export->setObjectName(QStringLiteral("export"));
    m_export->setAutoDefault(false);
    auto* lotRow = new QHBoxLayout;
    lotRow->addWidget(lotLabel);
    lotRow->addWidget(m_lot, 1);
    lotRow->addWidget(m_newLot);
    lotRow->addWidget(m_export);

    auto* tallies = new QHBoxLayout;
    tallies->addWidget(TallyBox(TXT_REC_THIS_LOT, "lotTally", &m_lotLabels, &m_lotValues, this), 1);
    tallies->addWidget(TallyBox(TXT_REC_TODAY, "todayTally", &m_todayLabels, &m_todayValues, this), 1);

    m_lastHour = PlainLabel("lastHour", this);

    auto* recentTitle = new QLabel(U(TXT_REC_RECENT), this);
    m_recent = new QTreeWidget(this);
    m_recent->setObjectName(QStringLiteral("recent"));
    m_recent->setRootIsDecorated(false);
    m_recent->setUniformRowHeights(true);
    m_recent->setSelectionMode(QAbstractItemView::NoSelection);
    m_recent->setFocusPolicy(Qt::NoFocus);
    m_recent->setHeaderLabels({U(TXT_REC_COL_TIME), U(TXT_REC_COL_TOOL), U(TXT_REC_COL_OUTCOME), U(TXT_REC_COL_TEXT)});
    // Measured from the font set above, so setFont has to come first. The first three columns take
    // the width of a sample text plus 16 pixels, and the last one takes what is left.
    const QFontMetrics metrics(font());
    m_recent->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 16);
    m_recent->setColumnWidth(1, metrics.horizontalAdvance(U(ToolLabel("converter_gid"))) + 16);
    m_recent->setColumnWidth(2, metrics.horizontalAdvance(U(OutcomeLabel(OUTCOME_COMPARE_FAILED))) + 16);
    m_recent->header()->setStretchLastSection(true);
    // Room for the 20 rows without a scroll bar.
    m_recent->setMinimumSize(metrics.averageCharWidth() * 70,
                             (metrics.height() + 4) * (int)CRecordsView::kRecent + metrics.height() + 12);

    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(new QLabel(U(TXT_REC_STATE), this));
    m_state = PlainLabel("state", this);
    stateRow->addWidget(m_state, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lotRow);
    layout->addLayout(tallies);
    layout->addWidget(m_lastHour);
    layout->addWidget(recentTitle);
    layout->addWidget(m_recent, 1);
    layout->addLayout(stateRow);

    connect(m_newLot, &QPushButton::clicked, this, &CRecordsPanel::OnNewLot);
    connect(m_lot, &QLineEdit::returnPressed, this, &CRecordsPanel::OnNewLot);
    connect(m_export, &QPushButton::clicked, this, &CRecordsPanel::OnExport);
    // The callback captures this panel, so the destructor has to take it back. It is set after all
    // the widgets exist, because Refresh touches nearly all of them.
    m_view.SetOnChange([this] { Refresh(); });
    Refresh();
}

CRecordsPanel::~CRecordsPanel()
{
    // Without this the view would call Refresh on a destroyed panel at the next record.
    m_view.SetOnChange(nullptr);
}

void CRecordsPanel::PlaceBeside(QWidget& dialog, QWidget* besides)
{
    // The panel may not have been shown yet, so it gets its size here before its width is
    // measured.
    adjustSize();
    const int gap = 8;
    const int width = frameGeometry().width();
    const QRect frame = dialog.frameGeometry();
    const QRect screen = dialog.screen() ? dialog.screen()->availableGeometry() : QRect();
    // With the dialog's left edge at 700, a panel 560 wide and a screen starting at 0, 700 - 8 -
    // 560 = 132 fits and the panel goes there. At 500 the result is -68, so the right side is
    // tried. When no screen is known the left side is taken unchecked.
    if (!screen.isValid() || frame.left() - gap - width >= screen.left()) {
        move(frame.left() - gap - width, frame.top());
        return;
    }
    int right = frame.right();
    if (besides && besides->isVisible())
        right = std::max(right, besides->frameGeometry().right());
    // QRect::right() is the last pixel inside the frame, hence the extra 1 in the move. With right
    // at 1099 and a width of 560, the panel covers 1108 to 1667, and 1667 is the sum compared with
    // the screen's last pixel.
    if (right + gap + width <= screen.right()) {
        move(right + 1 + gap, frame.top());
        return;
    }
    // No room on either side: under the dialog, where it covers the least.
    move(frame.left(), std::min(frame.bottom() + 1 + gap, screen.bottom() - frameGeometry().height()));
}

void CRecordsPanel::Refresh()
{
    const bool enabled = m_view.Enabled();
    // The field follows the lot when it changes, not under the operator's typing.
    const std::string lot = m_view.Lot();
    // A lot that changed in the view replaces the field even during typing. With the lot
    // unchanged, a field that has the focus or holds an edit is left alone, so a half-typed lot
    // survives the records that arrive meanwhile.
    if (lot != m_shownLot || (!m_lot->hasFocus() && !m_lot->isModified())) {
        m_lot->setText(U(lot));
        m_lot->setModified(false);
        m_shownLot = lot;
    }
    m_lot->setEnabled(enabled);
    m_newLot->setEnabled(enabled);
    m_export->setEnabled(enabled);

    ShowRows(CRecordsView::TallyRows(m_view.LotTally()), m_lotLabels, m_lotValues);
    ShowRows(CRecordsView::TallyRows(m_view.TodayTally()), m_todayLabels, m_todayValues);
    m_lastHour->setText(U(m_view.LastHourText()));

    // Newest first.
    const auto& recent = m_view.Recent();
    // Deletes the old items; the list is rebuilt in full at each refresh, so no item pointer may
    // be kept between calls.
    m_recent->clear();
    QList<QTreeWidgetItem*> items;
    for (auto it = recent.rbegin(); it != recent.rend(); ++it) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, U(CRecordsView::RecentTime(*it)));
        item->setText(1, U(ToolLabel(it->tool)));
        item->setText(2, U(OutcomeLabel(it->outcome)));
        item->setText(3, U(CRecordsView::RecentText(*it)));
        // Red is the default: an outcome added later shows as a failure until it is listed here.
        if (it->outcome != OUTCOME_PASS && it->outcome != OUTCOME_REPLY)
            item->setForeground(2, QColor(0xB0, 0x20, 0x20));
        items << item;
    }
    // The tree takes ownership of the items.
    m_recent->addTopLevelItems(items);

    m_state->setText(U(m_view.StateText()));
    // "未记录" stands out.
    m_state->setStyleSheet(m_view.Failing() ? QStringLiteral("color: #b02020; font-weight: bold") : QString());
}

void CRecordsPanel::OnNewLot()
{
    // The text goes to the view as typed, without trimming or a check for an empty field.
    m_view.NewLot(m_lot->text().toUtf8().toStdString());
    // The edit is now handed over. With the flag cleared, Refresh may put the view's own lot back
    // into the field once it has lost the focus, even if the lot did not change.
    m_lot->setModified(false);
    Refresh();
}

void CRecordsPanel::OnExport()
{
    // Made absolute, so that a relative records path gives the file dialog a definite folder to
    // open in.
    const QString folder = QFileInfo(QString::fromUtf8(m_view.ExportFolder().c_str())).absoluteFilePath();
    const QString suggested = folder + QLatin1Char('/') + U(m_view.SuggestedExportName());
    const QString path = QFileDialog::getSaveFileName(this, U(TXT_REC_EXPORT_CAPTION), suggested,
                                                      U(TXT_REC_EXPORT_FILTER));
    // An empty path means that the operator cancelled; nothing is written and no box appears.
    if (!path.isEmpty())
        ExportTo(path);
}

void CRecordsPanel::ExportTo(const QString& path)
{
    long count = 0;
    std::string error;
    const std::string file = path.toUtf8().toStdString();
    // snprintf cuts a message that is longer than this, so a very long path shortens the text and
    // does not overrun the buffer.
    char text[4096];
    if (m_view.ExportCsv(file, &count, &error)) {
        snprintf(text, sizeof text, TXT_REC_EXPORT_DONE_FMT, count, file.c_str());
        Box(this, QMessageBox::Information, TXT_REC_TITLE, text);
    } else {
        snprintf(text, sizeof text, TXT_REC_EXPORT_FAILED_FMT, error.c_str());
        Box(this, QMessageBox::Warning, TXT_REC_TITLE, text);
    }
}

void CRecordsMessages::OnStoreMessage(const std::string& text)
{
    // The lambda captures the window and a copy of the text, not this observer or the caller's
    // reference, as both may be gone when it runs. With the window as context, the call is dropped
    // if the window is destroyed first.
    CHidBenchWindow* window = &m_window;
    QTimer::singleShot(0, window, [window, text] { window->ShowMessage(text, TXT_REC_TITLE, ICON_WARNING); });
}
