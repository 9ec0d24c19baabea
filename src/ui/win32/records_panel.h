// The "生产记录" panel beside the main dialog: the lot, the per-reader tally of the lot and
// of today, readers in the last hour, the GID stamps, the last 20 records and the store's
// state, with "新批次" and "导出…". It follows the records as they arrive (the view tells
// it), never by reading the file on a timer. A modeless dialog built in memory with no
// owner, as the simulated bench's panel is, so that boxes of the main dialog leave it
// usable.
#pragma once

#include <string>

#include "platform/hidtypes.h"
#include "records/record_store.h"
#include "ui/win32/panel_window.h"

class CHidBenchWindow;
class CRecordsView;

class CRecordsPanel : public CPanelWindow {
public:
    enum {
        ID_LOT_CAPTION = 201,
        ID_LOT,
        ID_NEW_LOT,
        ID_EXPORT,
        ID_LOT_GROUP,
        ID_LOT_LABELS,
        ID_LOT_VALUES,
        ID_TODAY_GROUP,
        ID_TODAY_LABELS,
        ID_TODAY_VALUES,
        ID_LAST_HOUR,
        ID_RECENT_CAPTION,
        ID_RECENT,
        ID_STATE_CAPTION,
        ID_STATE,
    };

    CRecordsPanel(HINSTANCE instance, CRecordsView& view);
    ~CRecordsPanel() override;

    // Makes the window when first wanted and shows it on the side of the dialog away from
    // `besides` (the bench's panel; may be null), or beyond it; false when it could not be
    // made.
    bool ShowBeside(HWND dialog, HWND besides);
    void Refresh();
    // The lot's records into this CSV file, with the box that says how it went.
    void ExportTo(const std::string& path);

private:
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog();
    void OnCommand(int id, int code);
    void OnNewLot();
    void OnExport();

    CRecordsView& m_view;
    std::string m_shownLot;
    bool m_failing = false;
};

// The store's one message of a failure, as a box of the dialog once the tick that met it
// has returned, so that testing goes on underneath.
class CRecordsMessages : public IRecordObserver {
public:
    explicit CRecordsMessages(CHidBenchWindow& window) : m_window(window) {}
    void OnRecord(const CRecord&, bool) override {}
    void OnStoreState() override {}
    void OnStoreMessage(const std::string& text) override;

private:
    CHidBenchWindow& m_window;
};
