/*
 * Runs the about box as a modal dialog over its owner, centred, until a button closes it.
 */
#include "ui/win32/about_dlg.h"

#include "host/resource.h"
#include "ui/win32/shell_util.h"

INT_PTR CAboutDlg::DoModal()
{
    return DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), m_owner, DialogProc, 0);
}

INT_PTR CALLBACK CAboutDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        // Over the main dialog, where the operator is looking.
        CenterDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        // The dialog manager also sends IDCANCEL for Esc and the close box, so both end the dialog
        // here.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}
