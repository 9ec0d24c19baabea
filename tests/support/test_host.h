// A dialog host for tests: controls are plain values, the list is a vector of rows,
// and every message box, pane append and timer call is recorded.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "app/row_list.h"

// Control state lives in maps keyed by control id, and the List methods forward to CRowList, which
// holds the rows and the selection. Tests read and change the public members directly, and
// assigning a fresh CTestHost() resets the whole record at once.
class CTestHost : public IDialogHost, public CRowList {
public:
    struct Box {
        std::string text;
        std::string title;
        MessageIcon icon;
    };

    // operator[] creates a missing entry, so a control that was never set reads as empty text, and
    // in GetCheck as 0.
    std::string GetItemText(int id) override { return m_text[id]; }
    void SetItemText(int id, const std::string& text) override { m_text[id] = text; }
    int GetCheck(int id) override { return m_check[id]; }
    void SetCheck(int id, int state) override { m_check[id] = state; }
    void EnableItem(int id, bool enable) override { m_enabled[id] = enable; }
    bool IsEnabled(int id) const;

    // Styles add up over calls, and no call takes a bit away.
    void ListAddExtendedStyle(unsigned long style) override { m_listExStyle |= style; }
    void ListInsertColumn(int column, const std::string& title, int width) override;
    int ListCount() override { return Count(); }
    void ListInsertRow(int index, const std::string& column0) override { Insert(index, column0); }
    void ListSetText(int row, int column, const std::string& text) override { SetText(row, column, text); }
    std::string ListGetText(int row, int column) override { return GetText(row, column); }
    void ListDeleteRow(int row) override { Delete(row); }
    void ListDeleteSelected() override { DeleteSelected(); }
    int ListNextSelected(int after) override { return NextSelected(after); }
    int ListSelectedCount() override { return SelectedCount(); }
    void Select(std::set<int> rows);

    void PaneAppend(const std::string& text) override { m_pane += text; }
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    void SetTimer(unsigned id, unsigned ms) override
    {
        // m_timers holds the timers now running and m_timerCalls the full history. SetTimer(1, 50)
        // followed by SetTimer(1, 80) leaves one entry with period 80 in the first and two entries
        // in the second; KillTimer removes only from the first.
        m_timers[id] = ms;
        m_timerCalls.push_back({id, ms});
    }
    void KillTimer(unsigned id) override { m_timers.erase(id); }

    std::map<int, std::string> m_text;
    std::map<int, int> m_check;
    std::map<int, bool> m_enabled;
    unsigned long m_listExStyle = 0;
    std::vector<std::pair<std::string, int>> m_columns;
    std::string m_pane;
    // Grows until a test clears it or replaces the host, so a check on its size covers everything
    // since then.
    std::vector<Box> m_boxes;
    std::map<unsigned, unsigned> m_timers;
    std::vector<std::pair<unsigned, unsigned>> m_timerCalls;
    // Runs while a message box is "open" (a timer tick in a nested loop, say).
    std::function<void(const Box&)> m_onBox;
};
