/*
 * Sets up a plain-text edit from Win32 style bits, turns the line ends of text set or appended by
 * the program into "\n", and uses the want-return bit to decide whether Enter is typed here or
 * left to the parent widget.
 */
#include "ui/qt/dialog_edit.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "dialog_layout.h"

namespace {

// The document takes a lone "\r" as a line break too, so "\r\n" would make two.
QString OneBreakPerLine(QString text)
{
    // The pair must go first: "a\r\nb" becomes "a\nb", whereas replacing the lone "\r" first would
    // give "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

CDialogEdit::CDialogEdit(unsigned long style, QWidget* parent)
    : QPlainTextEdit(parent), m_wantReturn((style & HB_ES_WANTRETURN) != 0)
{
    setTabChangesFocus(true);
    // Horizontal auto-scroll: lines run on to the right instead of wrapping.
    setLineWrapMode((style & HB_ES_AUTOHSCROLL) ? NoWrap : WidgetWidth);
    setVerticalScrollBarPolicy((style & HB_WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy((style & HB_WS_HSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setReadOnly((style & HB_ES_READONLY) != 0);
    if (!(style & HB_WS_BORDER))
        setFrameShape(QFrame::NoFrame);
}

QString CDialogEdit::Text() const
{
    return toPlainText();
}

void CDialogEdit::SetText(const QString& text)
{
    setPlainText(OneBreakPerLine(text));
}

void CDialogEdit::AppendAtEnd(const QString& text)
{
    // A separate cursor leaves the operator's selection unreplaced, and the insertion works on a
    // read-only edit too.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // Switching undo off also clears the undo stack, so earlier typing can no longer be undone
    // after an append.
    document()->setUndoRedoEnabled(false);
    cursor.insertText(OneBreakPerLine(text));
    document()->setUndoRedoEnabled(true);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void CDialogEdit::keyPressEvent(QKeyEvent* event)
{
    // Enter with Shift or Alt but no Ctrl also goes to the parent.
    if (!m_wantReturn && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (event->modifiers() & Qt::ControlModifier) {
            insertPlainText(QStringLiteral("\n"));
            event->accept();
        } else {
            event->ignore(); // the dialog's Enter
        }
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}
