// A scripted run of the main dialog for the smoke test under Wine: it works
// the dialog and the simulated bench's panel through their controls as an operator
// would, checks what they show after each step, optionally holds still for screenshots
// (with the About box open, with a notice open, after the panel has unplugged and plugged
// the reader, and at the end), and ends the dialog with Escape (or Enter). Every check
// that fails is written to stderr.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/win32/hidbench_window.h"
#include "ui/win32/shell.h"

class CSelfTest : public CShellHooks {
public:
    // pauseFile: when not empty, at each point worth a picture the run creates this file,
    // holding the point's name ("about", "notice", "panel", "final"), and waits until
    // someone removes it (after taking a screenshot).
    // endWithEnter: the run ends with Enter in the multi-line data field (OK) instead.
    CSelfTest(const std::wstring& pauseFile, bool endWithEnter = false);
    ~CSelfTest();

    // The simulated bench's panel, which the run needs; the production records' panel
    // (made, not yet shown), which the run opens from the system menu.
    void Made(CHidBenchWindow& window, CSimPanel* panel, CRecordsPanel* records) override;
    // From the end of the dialog's initialisation.
    void Started(HWND dialog) override;
    // After the dialog's loop: 0 when every step passed and the last key ended the dialog
    // (Escape: Cancel, Enter: OK) with the list saved, else 1.
    int Ended(INT_PTR dialogResult) override;

private:
    enum StepResult { STEP_WAIT, STEP_DONE };
    struct Step {
        const char* name;
        std::function<StepResult()> run;
        DWORD timeoutMs;
    };

    static void CALLBACK OnTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
    void Tick();
    void AddSteps();
    bool Check(bool ok, const std::string& what);
    std::string Text(int id) const;
    void Click(int id) const;
    // A visible dialog of this thread owned by the main dialog (or by `owner`), with this
    // caption.
    HWND OwnedDialog(const std::string& caption, HWND owner = nullptr) const;
    void PressKey(HWND target, WORD key) const;
    HWND PanelItem(int id) const;
    std::string PanelText(int id) const;
    std::string RecordsText(int id) const;
    // With a pause file: puts the file there holding the name of this point, so that a
    // screenshot can be taken; Paused() tells until it has been removed.
    void Pause(const char* name);
    bool Paused() const;

    CHidBenchWindow* m_window = nullptr;
    std::wstring m_pauseFile;
    bool m_endWithEnter;
    CSimPanel* m_panel = nullptr;
    CRecordsPanel* m_records = nullptr;
    HWND m_dialog = nullptr;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    DWORD m_stepStart = 0;
    bool m_busy = false;
    bool m_finished = false; // every step ran
    int m_failures = 0;

    // Carried from one step to the next.
    HWND m_box = nullptr;
    unsigned m_ticksMark = 0;
    std::string m_reply;
    std::string m_pane;
    unsigned long long m_signalsMark = 0;
    std::wstring m_exportPath;
};
