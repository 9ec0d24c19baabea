// The simulated bench's own window beside the main dialog under --simulate: plug and
// unplug the devices, change the card, the not-ready polls and the converter's not-ready
// byte, swap the reader, and see what the reader was told, its parameter memory and the
// GID time each device stores.
// A modeless dialog built in memory from its layout table, with no owner, so that boxes owned by the main
// dialog leave it usable.
#pragma once

#include <string>

#include "host/resource.h"
#include "platform/hidtypes.h"
#include "ui/win32/panel_window.h"

class CSimBench;

class CSimPanel : public CPanelWindow {
public:
    // Control ids of the panel, from its layout table.
    enum {
        ID_READER_ATTACHED = IDC_SIM_READER_ATTACHED,
        ID_CONVERTER_ATTACHED = IDC_SIM_CONVERTER_ATTACHED,
        ID_CARD = IDC_SIM_CARD,
        ID_BUSY_POLLS = IDC_SIM_BUSY_POLLS,
        ID_BUSY_POLLS_SPIN = IDC_SIM_BUSY_POLLS_SPIN,
        ID_SWAP_READER = IDC_SIM_SWAP_READER,
        ID_INDICATOR = IDC_SIM_INDICATOR,
        ID_SIGNAL = IDC_SIM_SIGNAL,
        ID_PARAMS = IDC_SIM_PARAMS,
        ID_READER_GID = IDC_SIM_READER_GID,
        ID_CONVERTER_GID = IDC_SIM_CONVERTER_GID,
        ID_DEVICES_GROUP = IDC_SIM_DEVICES_GROUP,
        ID_SEEN_GROUP = IDC_SIM_SEEN_GROUP,
        ID_BUSY_BYTE = IDC_SIM_BUSY_BYTE,
    };

    CSimPanel(HINSTANCE instance, CSimBench& bench);
    ~CSimPanel() override;

    // Makes the window and shows it next to the dialog, leaving the activation to the
    // dialog; false when the window could not be made.
    bool ShowBeside(HWND dialog);
    // Next to the dialog on its right, or on its left where the work area ends; with
    // room on neither side the dialog moves over to make it.
    void PlaceBeside(HWND dialog);
    // Views and controls from the bench as it is now.
    void Refresh();

    CSimBench& Bench() { return m_bench; }

private:
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnInitDialog();
    void OnCommand(int id, int code);
    // Makes the parameter view as large as its rows in the fixed font, and the panel
    // with it.
    void FitParamsView();

    CSimBench& m_bench;
    HFONT m_fixedFont = nullptr;
    bool m_updating = false; // the controls follow the bench: their notifications do nothing
};
