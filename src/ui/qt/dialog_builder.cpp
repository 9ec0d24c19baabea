#include "ui/qt/dialog_builder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "host/resource.h"
#include "ui/qt/command_list.h"
#include "ui/qt/dialog_edit.h"

namespace {

// A push button as the dialog manager has it. Only the template's default push button is
// drawn and taken as the default: an auto-default button would become the default
// whenever no other is, which the dialog manager never does, and the main dialog has
// none. Enter on a button that has the focus is still its click, as the focused button
// is the default while it has the focus.
class CDialogButton : public QPushButton {
public:
    CDialogButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) { setAutoDefault(false); }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            click();
            return;
        }
        QPushButton::keyPressEvent(event);
    }
};

// An edit that an up-down control takes as its buddy becomes one spin box.
bool HasArrows(const LayoutDialog& dialog, size_t i)
{
    return i + 1 < dialog.count && dialog.controls[i + 1].kind == LK_UPDOWN &&
           (dialog.controls[i + 1].style & HB_UDS_AUTOBUDDY);
}

QWidget* CreateWidget(const LayoutControl& c, bool arrows, QWidget* parent)
{
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case LK_PUSHBUTTON:
    case LK_DEFPUSHBUTTON: {
        auto* button = new CDialogButton(caption, parent);
        button->setDefault(c.kind == LK_DEFPUSHBUTTON);
        return button;
    }
    case LK_EDIT:
        if (arrows) {
            auto* spin = new QSpinBox(parent);
            spin->setFrame((c.style & HB_WS_BORDER) != 0);
            return spin;
        }
        if (c.style & HB_ES_MULTILINE)
            return new CDialogEdit(c.style, parent);
        else {
            auto* edit = new QLineEdit(parent);
            edit->setFrame((c.style & HB_WS_BORDER) != 0);
            edit->setReadOnly((c.style & HB_ES_READONLY) != 0);
            return edit;
        }
    case LK_CHECKBOX: return new QCheckBox(caption, parent);
    case LK_RADIOBUTTON: {
        // The window groups its radio buttons as the template's groups say.
        auto* radio = new QRadioButton(caption, parent);
        radio->setAutoExclusive(false);
        return radio;
    }
    case LK_LISTVIEW: return new CCommandList(c.style, parent);
    case LK_STATIC: {
        auto* label = new QLabel(caption, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    }
    case LK_GROUPBOX: {
        auto* box = new QGroupBox(caption, parent);
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case LK_ICON: {
        auto* label = new QLabel(parent);
        label->setPixmap(IconPixmap(c.icon, 32));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        return label;
    }
    case LK_COMBOBOX: return new QComboBox(parent);
    case LK_UPDOWN:
        // Part of the spin box its buddy became.
        return nullptr;
    }
    return nullptr;
}

bool TakesFocus(LayoutKind kind)
{
    return kind != LK_STATIC && kind != LK_GROUPBOX && kind != LK_ICON && kind != LK_UPDOWN;
}

} // namespace

QFont DialogFont(const LayoutDialog& dialog)
{
    const QStringList installed = QFontDatabase::families();
    QString face = QString::fromUtf8(dialog.fontName);
    // The Windows face goes by its Chinese name and by "SimSun".
    if (!installed.contains(face) && face == QString::fromUtf8("宋体") && installed.contains(QStringLiteral("SimSun")))
        face = QStringLiteral("SimSun");
    if (!installed.contains(face))
        face = QString::fromUtf8(dialog.fontFallback);
    QFont font;
    if (installed.contains(face))
        font = QFont(face);
    else
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(dialog.fontPoints);
    font.setWeight(dialog.fontWeight >= 700 ? QFont::Bold : QFont::Normal);
    font.setItalic(dialog.fontItalic != 0);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font)
{
    QFontMetrics metrics(font);
    return BaseUnitsFromMetrics(metrics.horizontalAdvance(QString::fromLatin1(HB_BASE_UNIT_ALPHABET)),
                                metrics.height());
}

QRect ControlRect(const LayoutControl& control, const DialogBaseUnits& base)
{
    PixelRect r = MapDialogRect(control.x, control.y, control.w, control.h, base);
    return QRect(r.x, r.y, r.w, r.h);
}

QSize DialogClientSize(const LayoutDialog& dialog, const DialogBaseUnits& base)
{
    return QSize(DialogUnitsToPixelsX(dialog.w, base), DialogUnitsToPixelsY(dialog.h, base));
}

QIcon ProgramIcon()
{
    QIcon icon;
    icon.addFile(QStringLiteral(":/hidbench/icon32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/hidbench/icon16.png"), QSize(16, 16));
    return icon;
}

QPixmap IconPixmap(int resourceId, int size)
{
    if (resourceId != IDR_MAINFRAME)
        return QPixmap();
    return ProgramIcon().pixmap(size, size);
}

std::vector<BuiltControl> BuildDialogControls(const LayoutDialog& dialog, const DialogBaseUnits& base, QWidget* parent)
{
    std::vector<BuiltControl> built;
    QWidget* lastTabStop = nullptr;
    for (size_t i = 0; i < dialog.count; ++i) {
        const LayoutControl& c = dialog.controls[i];
        QWidget* w = CreateWidget(c, c.kind == LK_EDIT && HasArrows(dialog, i), parent);
        if (!w)
            continue;
        w->setObjectName(QString::fromLatin1(c.idName));
        QRect rect = ControlRect(c, base);
        // An icon control takes the size of its icon.
        if (c.kind == LK_ICON)
            rect.setSize(QSize(32, 32));
        // The table's height of a drop-down list includes the open list.
        if (c.kind == LK_COMBOBOX)
            rect.setHeight(w->sizeHint().height());
        w->setGeometry(rect);
        if (!TakesFocus(c.kind))
            w->setFocusPolicy(Qt::NoFocus);
        else if (c.style & HB_WS_TABSTOP)
            w->setFocusPolicy(Qt::StrongFocus);
        else
            w->setFocusPolicy(Qt::ClickFocus);
        if (c.style & HB_WS_DISABLED)
            w->setEnabled(false);
        if (!(c.style & HB_WS_VISIBLE))
            w->setVisible(false);
        if ((c.style & HB_WS_TABSTOP) && TakesFocus(c.kind)) {
            if (lastTabStop)
                QWidget::setTabOrder(lastTabStop, w);
            lastTabStop = w;
        }
        built.push_back({&c, w});
    }
    // Group boxes are drawn behind the controls they frame, as in a dialog.
    for (const BuiltControl& b : built) {
        if (b.layout->kind == LK_GROUPBOX)
            b.widget->lower();
    }
    return built;
}
