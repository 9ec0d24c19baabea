// The main dialog on the Linux desktop: widgets built from the layout table, every click,
// list selection and timer tick forwarded to the dialog core by control id, and the
// core's host interface on those widgets.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <string>

#include "app/hidbench_dlg.h"
#include "dialog_layout.h"

class QButtonGroup;
class QTimer;
class CCommandList;
class CDialogEdit;
class CTraceControl;

class CHidBenchWindow : public QDialog, public IDialogHost {
    Q_OBJECT
public:
    CHidBenchWindow(CHidPlatform& platform, CClock& clock, const std::string& iniPath, QWidget* parent = nullptr);
    ~CHidBenchWindow() override;

    CHidBenchDlg& Core() { return m_dlg; }
    // The dialog's initialisation, once, before it is shown; the focus goes to the first
    // control with a tab stop.
    int Start();
    QWidget* Control(int id) const;
    DialogBaseUnits BaseUnits() const { return m_base; }
    // The About box, modal.
    void ShowAbout();
    // The USB trace's entry in the context menu; none without it.
    void SetTraceControl(CTraceControl* control) { m_traceControl = control; }
    // The production records' entry of the context menu, which opens their panel.
    void SetOnRecordsMenu(std::function<void()> open) { m_onRecordsMenu = std::move(open); }

    // Ends the dialog; the command list is saved the first time, however it ends.
    void done(int result) override;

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

signals:
    // A click, list selection or timer tick has been handled by the core.
    void coreEventDone();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Destroy();

    CHidBenchDlg m_dlg;
    DialogBaseUnits m_base;
    std::map<int, QWidget*> m_controls;
    CCommandList* m_list = nullptr;
    CDialogEdit* m_pane = nullptr;
    QWidget* m_firstTabStop = nullptr;
    std::map<int, QButtonGroup*> m_radioGroups; // by radio button id
    std::map<unsigned, QTimer*> m_timers;
    std::function<void()> m_onRecordsMenu;
    bool m_started = false;
    bool m_destroyed = false;
    CTraceControl* m_traceControl = nullptr;
};
