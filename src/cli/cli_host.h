// The dialog host of the command line: controls are values, the received-data pane is
// standard output (and the log file), status changes and message boxes go to standard
// error, and timers are driven by the command loop.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "app/row_list.h"

class CCliHost : public IDialogHost {
public:
    CCliHost(FILE* out, FILE* err);
    ~CCliHost() override;

    // Appends every pane line to this file too, each with the local date and time.
    bool OpenLog(const std::string& path);
    // "hidbench-cli: TEXT" on standard error and in the log, never in the pane; said once
    // while the text under `key` stays the same, so a reason met every tick is told once.
    // An empty text forgets the key.
    void Note(const std::string& key, const std::string& text);

    std::string GetItemText(int id) override;
    void SetItemText(int id, const std::string& text) override;
    int GetCheck(int id) override { return m_check[id]; }
    void SetCheck(int id, int state) override { m_check[id] = state; }
    void EnableItem(int id, bool enable) override { m_enabled[id] = enable; }

    void ListAddExtendedStyle(unsigned long) override {}
    void ListInsertColumn(int, const std::string&, int) override {}
    int ListCount() override { return m_list.Count(); }
    void ListInsertRow(int index, const std::string& column0) override { m_list.Insert(index, column0); }
    void ListSetText(int row, int column, const std::string& text) override { m_list.SetText(row, column, text); }
    std::string ListGetText(int row, int column) override { return m_list.GetText(row, column); }
    void ListDeleteRow(int row) override { m_list.Delete(row); }
    int ListNextSelected(int after) override { return m_list.NextSelected(after); }
    int ListSelectedCount() override { return m_list.SelectedCount(); }
    void SelectOnly(const std::vector<int>& rows) { m_list.SelectOnly(rows); }

    void PaneAppend(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& title, MessageIcon icon) override;
    void SetTimer(unsigned id, unsigned ms) override { m_timers[id] = ms; }
    void KillTimer(unsigned id) override { m_timers.erase(id); }

    bool TimerRunning(unsigned id) const { return m_timers.count(id) != 0; }
    unsigned TimerInterval(unsigned id) const;

    // What the run has shown so far.
    size_t PaneBytes() const { return m_paneBytes; }
    size_t Boxes() const { return m_boxes; }
    size_t FailureBoxes() const { return m_failureBoxes; }
    size_t RefusalBoxes() const { return m_refusalBoxes; }
    const std::string& LastBoxText() const { return m_lastBox; }
    // Pane texts that report a failed step ("...失败！").
    size_t FailureLines() const { return m_failureLines; }

private:
    void LogLine(const std::string& line);

    FILE* m_out;
    FILE* m_err;
    FILE* m_log = nullptr;
    std::string m_logPending;
    bool m_pendingCr = false;
    std::map<int, std::string> m_text;
    std::map<int, int> m_check;
    std::map<int, bool> m_enabled;
    CRowList m_list;
    std::map<unsigned, unsigned> m_timers;
    size_t m_paneBytes = 0;
    size_t m_failureLines = 0;
    size_t m_boxes = 0;
    size_t m_failureBoxes = 0;
    size_t m_refusalBoxes = 0;
    std::string m_lastBox;
    std::map<std::string, std::string> m_notes;
};
