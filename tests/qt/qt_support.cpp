/*
 * Polls for open popups and modal windows from a zero-interval timer, and runs the tests under one
 * QApplication.
 */
#include "qt_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

CWindowWatcher::CWindowWatcher(std::function<bool(QWidget*)> handle) : m_handle(std::move(handle))
{
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        QWidget* w = QApplication::activePopupWidget();
        if (!w)
            w = QApplication::activeModalWidget();
        // A window whose handler returned false is offered again on the next timeout, until it is
        // dealt with.
        if (w && w != m_last && m_handle(w))
            m_last = w;
    });
    m_timer.start(0);
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
