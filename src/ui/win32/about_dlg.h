// The About box: the icon, the version line and an OK button; nothing of its own.
#pragma once

#include "platform/hidtypes.h"

class CAboutDlg {
public:
    CAboutDlg(HINSTANCE instance, HWND owner) : m_instance(instance), m_owner(owner) {}
    // Modal; OK, Escape and the close box end it.
    INT_PTR DoModal();

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE m_instance;
    HWND m_owner;
};
