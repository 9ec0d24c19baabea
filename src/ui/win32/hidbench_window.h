// The main dialog on Windows: the dialog template of the resources, every click, list
// notification and timer tick forwarded to the dialog core by control id, and the core's
// host interface on the Win32 controls. Unicode throughout: the core's UTF-8 texts go to
// the W functions as UTF-16, so they show whatever the system's language.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "platform/hidtypes.h"
#include "ui/win32/virtual_list.h"

class CHidBenchWindow : public IDialogHost {
public:
    CHidBenchWindow(HINSTANCE instance, CHidPlatform& platform, CClock& clock, const std::string& iniPath);
    ~CHidBenchWindow() override;

    CHidBenchDlg& Core() { return m_dlg; }
    // Shows the dialog and runs its modal loop; the result given to EndDialog (IDOK,
    // IDCANCEL), or -1 when the dialog could not be made.
    INT_PTR DoModal();
    HWND Window() const { return m_hWnd; }
    HICON Icon() const { return m_hIcon; }
    // Shown in a message box as soon as the dialog's loop runs.
    void SetStartNotice(const std::string& text);
    // A box shown from the dialog's loop, after whatever handler or tick is running has
    // returned (at once when the dialog runs; as soon as it does otherwise).
    void QueueNotice(const std::string& text, const std::string& title, MessageIcon icon);
    // The production records' entry of the system menu, which opens their panel.
    void SetOnRecordsMenu(std::function<void()> open) { m_onRecordsMenu = std::move(open); }
    // Runs at the end of the dialog's initialisation.
    void SetOnInit(std::function<void(HWND)> onInit) { m_onInit = std::move(onInit); }
    // Runs after each click, list notification and timer tick the core has handled.
    void SetOnCoreEvent(std::function<void()> onCoreEvent) { m_onCoreEvent = std::move(onCoreEvent); }
    // Timer ticks delivered to the core, by timer id.
    unsigned Ticks(unsigned id) const;
    // Whether the window has gone; the command list was saved on the way.
    bool Destroyed() const { return m_destroyed; }
    void ShowAbout();

    // IDialogHost
    std::string GetItemText(int id) override;
    void SetItemText(int id, const std::string& text) override;
    int GetCheck(int id) override;
    void SetCheck(int id, int state) override;
    void EnableItem(int id, bool enable) override;
    void ListAddExtendedStyle(unsigned long style) override;
    void ListInsertColumn(int column, const std::string& title, int width) override;
    int ListCount() override;
    void ListInsertRow(int index, const std::string& column0) override;
    void ListSetText(int row, int column, const std::string& text) override;
    std::string ListGetText(int row, int column) override;
    void ListDeleteRow(int row) override;
    void ListDeleteSelected() override;
    int ListNextSelected(int after) override;
    int ListSelectedCount() override;
    void PaneAppend(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    void SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL OnInitDialog();
    BOOL OnSysCommand(WPARAM id);
    BOOL OnPaint();
    void OnCommand(WPARAM wParam, LPARAM lParam);
    BOOL OnNotify(const NMHDR* header);
    void OnDestroy();
    void CoreEventDone();
    void ShowNotices();

    HINSTANCE m_instance;
    HWND m_hWnd = nullptr;
    HWND m_editReceive = nullptr; // control 1003, the received-data pane
    CVirtualList m_list;          // control 1005, the command list
    HICON m_hIcon = nullptr;
    CHidBenchDlg m_dlg;
    struct Notice {
        std::string text;
        std::string title;
        MessageIcon icon;
    };
    std::vector<Notice> m_notices;
    bool m_noticePosted = false;
    std::function<void()> m_onRecordsMenu;
    std::function<void(HWND)> m_onInit;
    std::function<void()> m_onCoreEvent;
    std::map<unsigned, unsigned> m_ticks;
    bool m_destroyed = false;
};
