// The USB trace from the window: its entry in the dialog's context menu (start, with a
// file to save to, or stop), and the one box that says when writing it failed.
#pragma once

#include <QString>

class QMenu;
class CHidBenchWindow;
class CTracePlatform;

class CTraceControl {
public:
    CTraceControl(CTracePlatform& trace, CHidBenchWindow& window);
    ~CTraceControl();

    // Adds the start or stop entry to the menu.
    void AddEntry(QMenu& menu);
    // Starts a trace into the file; a box says so when it cannot be written, at once or,
    // with later, once the event loop runs.
    bool Start(const QString& file, bool later = false);
    void Stop();
    // Asks for a file, then starts.
    void AskAndStart();

private:
    CTracePlatform& m_trace;
    CHidBenchWindow& m_window;
};
