/*
 * Builds the About box from its layout template: the font gives the base units, these give the
 * fixed client size and the control positions, and OK is connected to accept.
 */
#include "ui/qt/about_dlg.h"

#include <QPushButton>

#include "ui/qt/dialog_builder.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    const LayoutDialog& layout = AboutDialogLayout();
    // Caption, system menu and a fixed frame; no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(layout.caption));
    setWindowIcon(ProgramIcon());
    QFont font = DialogFont(layout);
    setFont(font);
    // Measured from the font just set, so a different font resizes the whole dialog.
    DialogBaseUnits base = BaseUnitsOf(font);
    setFixedSize(DialogClientSize(layout, base));
    for (const BuiltControl& c : BuildDialogControls(layout, base, this)) {
        if (c.layout->id == 1) { // IDOK
            // The cast relies on the template giving id 1 to a push button.
            auto* ok = static_cast<QPushButton*>(c.widget);
            connect(ok, &QPushButton::clicked, this, &QDialog::accept);
            ok->setFocus();
        }
    }
    setModal(true);
}
