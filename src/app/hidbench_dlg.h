// The main dialog's behaviour: all state and every handler. It knows no toolkit and
// reaches its controls only through IDialogHost. It owns the bench tools (src/tools/) and
// hands their buttons and timers on to them; the console's handlers are its own.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "app/profile.h"
#include "host/resource.h"
#include "commands/device_core.h"
#include "tools/gid_provision.h"
#include "tools/monitor.h"
#include "tools/presets.h"
#include "tools/verdict_sink.h"

class CHidBenchDlg : public CDeviceCore {
public:
    CHidBenchDlg(IDialogHost& host, CHidPlatform& platform, CClock& clock, const std::string& iniPath);
    ~CHidBenchDlg() override;

    // Start-up, while the window is created: list columns, list from data.ini, device
    // ids, the interval "300".
    int OnInitDialog();
    // The window is going away: the command list is saved.
    void OnDestroy();

    // Routing by control id: BN_CLICKED of a button or check box.
    void OnCommand(int id);
    void OnTimer(unsigned id);

    // Command list and its store.
    void InitListColumns();
    void LoadList();
    void InsertRow(const std::string& name, const std::string& data, int autoLen, int number);
    void OnAdd();
    void OnModify();
    void OnDelete();
    // LVN_ITEMCHANGED of IDC_LIST: item index, subitem, new state.
    void OnItemChangedList(int item, int subItem, unsigned newState, long* result);
    // Writes the list to data.ini; nonzero when the file holds it afterwards.
    int SaveList();
    // Holds the lock on data.ini from now until the dialog goes, so that the load, the
    // edit and the save of one process do not interleave with those of another (the
    // command line). False when it could not be had; *error then says why.
    bool LockList(std::string* error = nullptr);

    // Manual send and receive.
    int SendHexText(const std::string& text, int autoLen);
    void OnSend();
    void OnReceive();
    // Appends the frame's line to the pane and gives it back.
    std::string ShowFrame(const unsigned char* bytes, int count);
    void AppendReceiveText(const char* text);

    // The bench tools' buttons and ticks, handed on to them.
    void OnAutoMonitor() { m_monitor.OnAutoMonitor(); }
    void MonitorTick() { m_monitor.MonitorTick(); }
    void OnAutoReaderGid() { m_gid.OnAutoReaderGid(); }
    void OnAutoConverterGid() { m_gid.OnAutoConverterGid(); }
    void ReaderGidTick() { m_gid.ReaderGidTick(); }
    void ConverterGidTick() { m_gid.ConverterGidTick(); }
    void OnSetGeneral() { m_presets.OnSetGeneral(); }
    void OnSetDedicated() { m_presets.OnSetDedicated(); }
    void OnRestoreParams() { m_presets.OnRestoreParams(); }
    void OnSetBrandLabel() { m_presets.OnSetBrandLabel(); }
    void OnSetNeutralLabel() { m_presets.OnSetNeutralLabel(); }
    void OnSetModel() { m_presets.OnSetModel(); }

    // Where the console's and the tools' verdicts go besides the pane (the production
    // records); none when null.
    void SetVerdictSink(IVerdictSink* sink);

    // The GID key could not be had at start: provisioning refuses to start.
    void SetGidKeyError(const std::string& error) { m_gid.SetGidKeyError(error); }
    // The key came from HIDBENCH_GID_KEY, not the build: OnInitDialog says so in the pane.
    void SetGidKeyFromEnvironment(bool fromEnvironment) { m_gidKeyFromEnvironment = fromEnvironment; }
    // Whether the last OnSend sent every selected row (and read the reply it was asked to).
    int LastSendResult() const { return m_lastSendResult; }

    std::string m_iniPath;

    // The bench tools, each with its own program-lifetime state.
    CMonitor m_monitor;
    CGidProvisioner m_gid;
    CPresets m_presets;

protected:
    IDialogHost& m_host;

private:
    // The one reply of a send or of the receive button; nonzero when a frame was shown.
    int ReceiveStep();
    // A row as data.ini held it at start: while its texts are unchanged, its bytes go
    // back into the file as they were, whatever they are, and whole where the list shows
    // them cut.
    struct CStoredRow {
        bool loaded = false;
        std::string name, data;           // as the list shows them
        std::string nameWhole, dataWhole; // the whole values, as text
        std::string nameRaw, dataRaw;     // the whole values' bytes
    };
    void PlaceRow(const std::string& name, const std::string& data, int autoLen, int number, CStoredRow&& stored);
    void DeleteRow(int row);
    void SyncStoredRows();
    // After an edit and at the end: saves when the list changed since the last save, and
    // tells the operator at once when that fails (or when data.ini may not be saved over).
    void SaveIfChanged();
    // Runs an edit button's handler; what it changed is saved at once, so a crash loses
    // nothing and a failed save is told while the dialog is there.
    void EditList(void (CHidBenchDlg::*handler)());
    void ReportVerdict(CVerdict& verdict, int64_t start);

    IVerdictSink* m_sink = nullptr;
    bool m_gidKeyFromEnvironment = false;
    int m_lastSendResult = 0;
    bool m_inTick = false; // a timer tick is running
    // data.ini exists but was not read at start (unreadable, too large, not a file), so
    // it is never replaced.
    bool m_iniUnusable = false;
    ProfileEncoding m_iniEncoding = PROFILE_CP936;
    bool m_listChanged = false;           // since the load or the last save
    unsigned m_listEdits = 0;             // rows inserted or deleted so far
    std::vector<CStoredRow> m_storedRows; // one for each row of the list, in its order
    CFileLock m_listLock;
};

// The directory of the running executable, without a trailing separator.
std::string GetModuleDirectory();
// The user's own folder for data.ini and what lives beside it: $XDG_CONFIG_HOME/hidbench
// (~/.config/hidbench) on Linux, %APPDATA%\HidBench on Windows. Empty when there is none.
std::string UserDataDirectory();
// data.ini beside the executable when one is there (on Windows: and may be written), as
// in an unpacked zip; otherwise data.ini in userDir, which is created.
// Beside the executable when userDir is empty.
std::string ChooseDataPath(const std::string& moduleDir, const std::string& userDir);
// Where the list lives unless a shell names another file:
// ChooseDataPath(GetModuleDirectory(), UserDataDirectory()).
std::string DefaultDataPath();

// Hex text of one row.
unsigned char HexDigitValue(char ch);
int ParseHexText(const std::string& text, unsigned char* buffer, int capacity, int* count);
