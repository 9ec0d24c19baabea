// What the dialog core and the bench tools need of their window, so that neither knows a
// toolkit. The Qt window, the Win32 dialog, the command line and the tests implement it.
// All text is UTF-8.
#pragma once

#include <string>

// Message box icons, with the Win32 values.
enum MessageIcon {
    ICON_ERROR = 0x10,       // MB_ICONHAND
    ICON_WARNING = 0x30,     // MB_ICONEXCLAMATION
    ICON_INFORMATION = 0x40, // MB_ICONASTERISK
};

// The list row state that OnItemChangedList looks for, with the Win32 value (LVIS_SELECTED).
const unsigned LIST_STATE_SELECTED = 0x0002;

// What a bench tool needs: the dialog's controls, its pane, message boxes and timers.
class IToolHost {
public:
    virtual ~IToolHost() {}

    // Controls by IDC_ id.
    virtual std::string GetItemText(int id) = 0;
    virtual void SetItemText(int id, const std::string& text) = 0;
    virtual int GetCheck(int id) = 0;
    virtual void SetCheck(int id, int state) = 0;
    virtual void EnableItem(int id, bool enable) = 0;

    // The received-data pane (IDC_EDIT_RECEIVE): insert at the end, whatever the operator
    // has selected, and scroll there.
    virtual void PaneAppend(const std::string& text) = 0;

    // A modal box with only an OK button, owned by the dialog. Timers keep firing while
    // it is open.
    virtual void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) = 0;

    // Window timers of the dialog; ticks come back as CHidBenchDlg::OnTimer(id).
    virtual void SetTimer(unsigned id, unsigned ms) = 0;
    virtual void KillTimer(unsigned id) = 0;
};

// The whole dialog: the tools' part and the command list.
class IDialogHost : public IToolHost {
public:
    // The command list (IDC_LIST), in report view.
    virtual void ListAddExtendedStyle(unsigned long style) = 0;
    virtual void ListInsertColumn(int column, const std::string& title, int width) = 0;
    virtual int ListCount() = 0;
    virtual void ListInsertRow(int index, const std::string& column0) = 0;
    virtual void ListSetText(int row, int column, const std::string& text) = 0;
    virtual std::string ListGetText(int row, int column) = 0;
    virtual void ListDeleteRow(int row) = 0;
    // The next selected row after `after` (-1 starts at the top), or -1.
    virtual int ListNextSelected(int after) = 0;
    virtual int ListSelectedCount() = 0;
    // Deletes every selected row. A host that keeps its selection as a set does it in one
    // pass; this way costs a walk from the top for every row.
    virtual void ListDeleteSelected()
    {
        for (int count = ListSelectedCount(); count > 0; --count) {
            int row = ListNextSelected(-1);
            if (row < 0)
                break;
            ListDeleteRow(row);
        }
    }
};

// A number field read as the platform reads an integer from a dialog item: leading
// blanks, a sign and digits; anything else, or a value outside 32 bits, reads as 0.
int DialogItemInt(const std::string& text);
