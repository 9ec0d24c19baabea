// What the windows beside the main dialog share (the simulated bench's panel, the
// production records' panel): a dialog template built in memory, and the keyboard in a
// modeless dialog whichever modal loop is running.
#pragma once

#include <string>
#include <vector>

#include "dialog_layout.h"
#include "platform/hidtypes.h"

// A dialog template in memory (the extended form, which carries the font's weight and
// character set as the resource script's dialogs do).
class CDialogTemplate {
public:
    CDialogTemplate(const LayoutDialog& font, const std::string& caption, DWORD style, short cx, short cy);
    // The whole dialog of the layout table, every control as the table has it.
    explicit CDialogTemplate(const LayoutDialog& dialog);
    void Add(int id, const wchar_t* cls, const std::string& caption, DWORD style, short x, short y, short cx, short cy);
    // Aligned as a template must be: the vector's storage is.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    void Word(WORD w) { m_words.push_back(w); }
    void DWord(DWORD d);
    void Text(const std::wstring& text);

    std::vector<WORD> m_words;
    size_t m_count = 0;
};

// A modeless panel beside the main dialog, made from a template with no owner: a box owned
// by the main dialog disables the dialog alone, so the panel stays usable while one is open.
class CPanelWindow {
public:
    CPanelWindow(const CPanelWindow&) = delete;
    CPanelWindow& operator=(const CPanelWindow&) = delete;

    HWND Window() const { return m_hWnd; }
    HWND Control(int id) const;

protected:
    explicit CPanelWindow(HINSTANCE instance) : m_instance(instance) {}
    virtual ~CPanelWindow();

    // Makes the window; false when it could not be made. Its messages go to OnMessage.
    bool Create(const CDialogTemplate& dialog);
    // Destroys the window, telling this object nothing more: a derived class calls it
    // first in its destructor where what it frees must outlive the window.
    void Destroy();
    virtual INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The program's icon in the caption and the task bar.
    void SetProgramIcon();
    // Only what changed, or the views flicker at every update.
    void SetControlText(int id, const std::wstring& text);

    HINSTANCE m_instance;
    HWND m_hWnd = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// The main dialog runs modally (DialogBoxParam), so its loop is the system's and gives
// keys to IsDialogMessage for the dialog alone; a box's loop does the same for the box.
// Both pass every message through the thread's message filter hooks first
// (MSGF_DIALOGBOX): one hook hands the messages of each window added here to
// IsDialogMessage for that window, so that Tab, the arrows, Space and Enter work there
// whichever of these loops is running.
void AddModelessDialog(HWND window);
void RemoveModelessDialog(HWND window);

// Places `panel` next to `dialog` on its right (preferLeft: on its left), or on the other
// side where the work area ends there; with room on neither side the dialog moves over
// to make it. `besides` (may be null): a window already beside the dialog, which the panel
// goes beyond on that side.
void PlaceBesideDialog(HWND panel, HWND dialog, bool preferLeft, HWND besides);
