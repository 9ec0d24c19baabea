// What the Qt window's test programs share: readable QString failures, the texts as
// UTF-8, the watcher that deals with the menus and boxes a click opens, and main() (the
// QApplication every widget needs).
#pragma once

#include <QString>
#include <QTimer>
#include <functional>
#include <ostream>

class QWidget;

// Readable failures.
void PrintTo(const QString& text, std::ostream* out);

inline QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Hands every popup menu and modal window that opens to a handler, from the nested
// event loop that shows it, until destroyed. The handler returns true once it has closed
// the window (or started to), so the same window is not handled twice.
class CWindowWatcher {
public:
    explicit CWindowWatcher(std::function<bool(QWidget*)> handle);

private:
    std::function<bool(QWidget*)> m_handle;
    QWidget* m_last = nullptr;
    QTimer m_timer;
};
