// GID provisioning: every reader and converter attached while its box is ticked gets one
// sealed GID record per attachment.
#include <cstring>
#include <string>

#include "app/hidbench_dlg.h"
#include "app/texts.h"
#include "commands/gid.h"

namespace {
const unsigned kGidTimerMs = 300;
} // namespace

// Without the key there is nothing to seal with: the box does not stay ticked.
static bool RefuseWithoutKey(IDialogHost& host, int checkId, bool keyUsable)
{
    if (keyUsable)
        return false;
    host.SetCheck(checkId, 0);
    host.ShowMessage(TXT_GID_KEY_INVALID, TXT_TITLE_NOTICE, ICON_WARNING);
    return true;
}

void CHidBenchDlg::OnAutoReaderGid()
{
    if (m_host.GetCheck(IDC_AUTO_READER_GID)) {
        if (RefuseWithoutKey(m_host, IDC_AUTO_READER_GID, HasGidKey() && m_gidKeyError.empty()))
            return;
        m_host.SetTimer(TIMER_READER_GID, kGidTimerMs);
    } else {
        m_host.KillTimer(TIMER_READER_GID);
    }
}

void CHidBenchDlg::OnAutoConverterGid()
{
    if (m_host.GetCheck(IDC_AUTO_CONVERTER_GID)) {
        if (RefuseWithoutKey(m_host, IDC_AUTO_CONVERTER_GID, HasGidKey() && m_gidKeyError.empty()))
            return;
        m_host.SetTimer(TIMER_CONVERTER_GID, kGidTimerMs);
    } else {
        m_host.KillTimer(TIMER_CONVERTER_GID);
    }
}

void CHidBenchDlg::ReaderGidTick()
{
    if (m_reader.Relookup() == INVALID_HANDLE_VALUE) {
        g_bReaderGidDone = false;
        return;
    }
    if (g_bReaderGidDone)
        return;
    // One attempt per attachment, whatever it gives.
    g_bReaderGidDone = true;

    if (!ReaderWriteGid()) {
        AppendReceiveText(TXT_READER_GID_SET_FAILED TXT_LINE_END);
        return;
    }
    AppendReceiveText(TXT_READER_GID_UPDATED);
    unsigned char image[8];
    if (ReaderReadGid(image)) {
        DATE value;
        memcpy(&value, image, sizeof value);
        AppendReceiveText((FormatGidTime(value) + TXT_LINE_END).c_str());
    } else {
        // Close the line as the converter does, so the next text starts on its own.
        AppendReceiveText(TXT_READER_GID_READ_FAILED TXT_LINE_END);
    }
}

void CHidBenchDlg::ConverterGidTick()
{
    if (m_converter.Relookup() == INVALID_HANDLE_VALUE) {
        g_bConverterGidDone = false;
        return;
    }
    if (g_bConverterGidDone)
        return;
    g_bConverterGidDone = true;

    if (!ConverterWriteGid()) {
        AppendReceiveText(TXT_CONVERTER_GID_SET_FAILED TXT_LINE_END);
        return;
    }
    AppendReceiveText(TXT_CONVERTER_GID_UPDATED);
    unsigned char image[8];
    if (ConverterReadGid(image)) {
        DATE value;
        memcpy(&value, image, sizeof value);
        AppendReceiveText((FormatGidTime(value) + TXT_LINE_END).c_str());
    } else {
        AppendReceiveText(TXT_CONVERTER_GID_READ_FAILED TXT_LINE_END);
    }
}
