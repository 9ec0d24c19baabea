// A multi-line edit control as a dialog has it: without "want return" the Enter key goes to
// the dialog (Ctrl+Enter makes the new line), Tab moves the focus, and text can be appended
// at the end whatever the operator has selected.
#pragma once

#include <QPlainTextEdit>

class CDialogEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    // style: the control's Win32 style bits from the layout table.
    CDialogEdit(unsigned long style, QWidget* parent);

    // Line ends come in as "\r\n" or "\n" and are kept as one line break each.
    QString Text() const;
    void SetText(const QString& text);
    // Inserts at the end, leaves the caret after the new text and scrolls there. The
    // insertion cannot be undone, as with EM_REPLACESEL without undo.
    void AppendAtEnd(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_wantReturn;
};
