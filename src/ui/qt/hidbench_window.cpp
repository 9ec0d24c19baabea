#include "ui/qt/hidbench_window.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <climits>

#include "host/texts.h"
#include "records/records_texts.h"
#include "ui/qt/about_dlg.h"
#include "ui/qt/command_list.h"
#include "ui/qt/dialog_builder.h"
#include "ui/qt/dialog_edit.h"
#include "ui/qt/trace_control.h"

namespace {

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), (qsizetype)text.size());
}

std::string ToUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

// BN_CLICKED comes from push buttons, check boxes and radio buttons.
bool SendsClicks(LayoutKind kind)
{
    return kind == LK_PUSHBUTTON || kind == LK_DEFPUSHBUTTON || kind == LK_CHECKBOX || kind == LK_RADIOBUTTON;
}

} // namespace

CHidBenchWindow::CHidBenchWindow(CHidPlatform& platform, CClock& clock, const std::string& iniPath, QWidget* parent)
    : QDialog(parent), m_dlg(*this, platform, clock, iniPath)
{
    const LayoutDialog& layout = MainDialogLayout();
    // Caption and system menu with the close box; no minimise, maximise or help box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(layout.caption));
    setWindowIcon(ProgramIcon());
    // Modal to its owner, as the dialog manager has it; this dialog has none, so other
    // windows of the program (the simulated bench's panel) stay usable while it runs.
    setWindowModality(Qt::WindowModal);
    QFont font = DialogFont(layout);
    setFont(font);
    m_base = BaseUnitsOf(font);
    setFixedSize(DialogClientSize(layout, m_base));

    QButtonGroup* radios = nullptr;
    for (const BuiltControl& c : BuildDialogControls(layout, m_base, this)) {
        const LayoutControl& control = *c.layout;
        // A control with WS_GROUP starts a new group of automatic radio buttons.
        if (control.style & HB_WS_GROUP)
            radios = nullptr;
        if ((control.style & HB_WS_TABSTOP) && !m_firstTabStop)
            m_firstTabStop = c.widget;
        if (control.id == HB_ID_NONE)
            continue;
        m_controls[control.id] = c.widget;
        const int id = control.id;
        if (control.kind == LK_RADIOBUTTON) {
            if (!radios) {
                radios = new QButtonGroup(this);
                radios->setExclusive(true);
            }
            radios->addButton(static_cast<QAbstractButton*>(c.widget), id);
            m_radioGroups[id] = radios;
        }
        if (SendsClicks(control.kind)) {
            connect(static_cast<QAbstractButton*>(c.widget), &QAbstractButton::clicked, this, [this, id] {
                m_dlg.OnCommand(id);
                emit coreEventDone();
            });
        }
        if (control.kind == LK_LISTVIEW && !m_list) {
            m_list = static_cast<CCommandList*>(c.widget);
            connect(m_list, &CCommandList::rowSelected, this, [this](int row) {
                long result = 0;
                m_dlg.OnItemChangedList(row, 0, LIST_STATE_SELECTED, &result);
                emit coreEventDone();
            });
        }
        if (id == IDC_EDIT_RECEIVE)
            m_pane = qobject_cast<CDialogEdit*>(c.widget);
    }
}

CHidBenchWindow::~CHidBenchWindow()
{
    Destroy();
    // The core goes before the child widgets: nothing they send may reach it any more.
    for (const auto& c : m_controls)
        c.second->disconnect(this);
    if (m_list && m_list->selectionModel())
        m_list->selectionModel()->disconnect(m_list);
}

int CHidBenchWindow::Start()
{
    if (m_started)
        return 1;
    m_started = true;
    // The whole file goes into the list before the view hears of it.
    if (m_list)
        m_list->BeginBurst();
    int result = m_dlg.OnInitDialog();
    if (m_list)
        m_list->EndBurst();
    if (m_firstTabStop)
        m_firstTabStop->setFocus(Qt::OtherFocusReason);
    return result;
}

QWidget* CHidBenchWindow::Control(int id) const
{
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

void CHidBenchWindow::ShowAbout()
{
    CAboutDlg about(this);
    // It blocks the dialog only, as a box does.
    about.setWindowModality(Qt::WindowModal);
    about.exec();
}

void CHidBenchWindow::Destroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    // Timers go with the window.
    for (auto& t : m_timers)
        t.second->stop();
    m_dlg.OnDestroy();
}

void CHidBenchWindow::done(int result)
{
    Destroy();
    QDialog::done(result);
}

void CHidBenchWindow::keyPressEvent(QKeyEvent* event)
{
    // Enter reaches the dialog when no push button has the focus (a focused button takes
    // it as its own click): that is OK, which ends the dialog. Escape is Cancel.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CHidBenchWindow::contextMenuEvent(QContextMenuEvent* event)
{
    // The desktop has no system menu of the window to extend; its entries (About, the
    // trace, the records' panel) sit on the dialog's own context menu.
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(TXT_ABOUT_MENU));
    if (m_traceControl)
        m_traceControl->AddEntry(menu);
    QAction* records = nullptr;
    if (m_onRecordsMenu)
        records = menu.addAction(QString::fromUtf8(TXT_REC_MENU));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen && chosen == records)
        m_onRecordsMenu();
    else if (chosen && chosen == about)
        ShowAbout();
}

std::string CHidBenchWindow::GetItemText(int id)
{
    QWidget* w = Control(id);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return ToUtf8(edit->text());
    if (auto* edit = qobject_cast<CDialogEdit*>(w))
        return ToUtf8(edit->Text());
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return ToUtf8(button->text());
    if (auto* label = qobject_cast<QLabel*>(w))
        return ToUtf8(label->text());
    if (auto* box = qobject_cast<QGroupBox*>(w))
        return ToUtf8(box->title());
    return std::string();
}

void CHidBenchWindow::SetItemText(int id, const std::string& text)
{
    QWidget* w = Control(id);
    const QString value = FromUtf8(text);
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        edit->setText(value);
    else if (auto* edit = qobject_cast<CDialogEdit*>(w))
        edit->SetText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(value);
    else if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(value);
    else if (auto* box = qobject_cast<QGroupBox*>(w))
        box->setTitle(value);
}

int CHidBenchWindow::GetCheck(int id)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    return button && button->isCheckable() && button->isChecked() ? 1 : 0;
}

void CHidBenchWindow::SetCheck(int id, int state)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(id));
    if (!button || !button->isCheckable())
        return;
    // Setting one radio button leaves the others of its group as they are (BM_SETCHECK);
    // only the operator's click clears them.
    auto group = m_radioGroups.find(id);
    if (group != m_radioGroups.end())
        group->second->setExclusive(false);
    button->setChecked(state != 0);
    if (group != m_radioGroups.end())
        group->second->setExclusive(true);
}

void CHidBenchWindow::EnableItem(int id, bool enable)
{
    if (QWidget* w = Control(id))
        w->setEnabled(enable);
}

void CHidBenchWindow::ListAddExtendedStyle(unsigned long style)
{
    if (m_list)
        m_list->AddExtendedStyle(style);
}

void CHidBenchWindow::ListInsertColumn(int column, const std::string& title, int width)
{
    if (m_list)
        m_list->InsertColumn(column, FromUtf8(title), width);
}

int CHidBenchWindow::ListCount()
{
    return m_list ? m_list->Count() : 0;
}

void CHidBenchWindow::ListInsertRow(int index, const std::string& column0)
{
    if (m_list)
        m_list->InsertRow(index, column0);
}

void CHidBenchWindow::ListSetText(int row, int column, const std::string& text)
{
    if (m_list)
        m_list->SetText(row, column, text);
}

std::string CHidBenchWindow::ListGetText(int row, int column)
{
    return m_list ? m_list->Cell(row, column) : std::string();
}

void CHidBenchWindow::ListDeleteRow(int row)
{
    if (m_list)
        m_list->DeleteRow(row);
}

void CHidBenchWindow::ListDeleteSelected()
{
    if (m_list)
        m_list->DeleteSelected();
}

int CHidBenchWindow::ListNextSelected(int after)
{
    return m_list ? m_list->NextSelected(after) : -1;
}

int CHidBenchWindow::ListSelectedCount()
{
    return m_list ? m_list->SelectedCount() : 0;
}

void CHidBenchWindow::PaneAppend(const std::string& text)
{
    if (m_pane)
        m_pane->AppendAtEnd(FromUtf8(text));
}

void CHidBenchWindow::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon)
{
    QMessageBox::Icon kind = icon == ICON_ERROR     ? QMessageBox::Critical
                             : icon == ICON_WARNING ? QMessageBox::Warning
                                                    : QMessageBox::Information;
    QMessageBox box(kind, FromUtf8(title), FromUtf8(text), QMessageBox::Ok, this);
    box.button(QMessageBox::Ok)->setText(QString::fromUtf8(TXT_ABOUT_OK));
    box.setTextFormat(Qt::PlainText);
    // It disables the dialog that owns it and nothing else, as MessageBox does with its
    // owner: the simulated bench's panel still plugs and unplugs while a box is open.
    box.setWindowModality(Qt::WindowModal);
    // Its own loop goes on delivering the timers' ticks.
    box.exec();
}

void CHidBenchWindow::SetTimer(unsigned id, unsigned ms)
{
    if (m_destroyed)
        return;
    QTimer*& timer = m_timers[id];
    if (!timer) {
        timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, id] {
            m_dlg.OnTimer(id);
            emit coreEventDone();
        });
    }
    // Window timers run at 10 ms at the least; setting an id again restarts it.
    unsigned interval = ms < 10 ? 10 : ms;
    timer->start(interval > (unsigned)INT_MAX ? INT_MAX : (int)interval);
}

void CHidBenchWindow::KillTimer(unsigned id)
{
    auto it = m_timers.find(id);
    if (it != m_timers.end())
        it->second->stop();
}
