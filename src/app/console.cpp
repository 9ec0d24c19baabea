// Manual send and receive: selected rows of hex text go to the target device, one reply
// comes back into the received-data pane.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/hidbench_dlg.h"
#include "host/texts.h"

unsigned char HexDigitValue(char ch)
{
    unsigned char c = (unsigned char)ch;
    if (c >= '0' && c <= '9')
        return (unsigned char)(c - 0x30);
    if (c >= 'A' && c <= 'F')
        return (unsigned char)(c - 0x37);
    if (c >= 'a' && c <= 'f')
        return (unsigned char)(c - 0x57);
    return 0xFF;
}

int ParseHexText(const std::string& text, unsigned char* buffer, int capacity, int* count)
{
    int n = 0;
    bool high = true;
    unsigned char kept = 0;
    for (char ch : text) {
        if (ch == ' ')
            continue;
        unsigned char digit = HexDigitValue(ch);
        if (digit == 0xFF)
            return 0;
        if (high) {
            kept = (unsigned char)(digit * 16);
        } else {
            if (n >= capacity)
                return 0;
            buffer[n++] = (unsigned char)(kept + digit);
        }
        high = !high;
    }
    // A last digit without its partner is dropped.
    *count = n;
    return 1;
}

int CHidBenchDlg::SendHexText(const std::string& text, int autoLen)
{
    // Parsed into a buffer no larger than the frame, so a row too long for m_frame is
    // refused whole instead of being cut or overrunning it; an empty row would send
    // whatever m_frame held before, so it is refused too.
    unsigned char bytes[FRAME_SIZE];
    int count = 0;
    if (!ParseHexText(text, bytes, (int)sizeof bytes, &count) || count == 0) {
        m_host.ShowMessage(TXT_BAD_DATA, TXT_TITLE_ERROR, ICON_INFORMATION);
        return 0;
    }
    if (autoLen)
        bytes[0] = (unsigned char)count; // the frame's total length, itself included
    memcpy(m_frame, bytes, (size_t)count);
    return m_host.GetCheck(IDC_TARGET_READER) ? SendReaderFrame() : SendConverterFrame();
}

void CHidBenchDlg::OnSend()
{
    m_lastSendResult = 0;
    bool reader = m_host.GetCheck(IDC_TARGET_READER) != 0;
    CHidDevice& device = reader ? m_reader : m_converter;
    // Looked up afresh, so a device plugged in again since the last send is found.
    if (device.Relookup() == INVALID_HANDLE_VALUE) {
        const char* text = reader ? TXT_READER_NOT_FOUND : TXT_CONVERTER_NOT_FOUND;
        CVerdict verdict;
        verdict.tool = VERDICT_CONSOLE;
        verdict.device = reader ? DEVICE_READER : DEVICE_CONVERTER;
        verdict.outcome = OUTCOME_DEVICE_NOT_FOUND;
        verdict.text = text;
        ReportVerdict(verdict, m_clock.MonotonicMs());
        m_host.ShowMessage(text, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    int row = m_host.ListNextSelected(-1);
    if (row < 0) {
        m_host.ShowMessage(TXT_SELECT_TO_SEND, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    while (row >= 0) {
        int next = m_host.ListNextSelected(row);
        int autoLen = m_host.ListGetText(row, 3) == TXT_YES ? 1 : 0;
        if (!SendHexText(m_host.ListGetText(row, 2), autoLen))
            return;
        row = next;
    }
    // One reply for the whole batch.
    m_lastSendResult = m_host.GetCheck(IDC_AUTO_RECEIVE) ? ReceiveStep() : 1;
}

void CHidBenchDlg::OnReceive()
{
    // No lookup: whatever handle the last send, tick or preset left.
    ReceiveStep();
}

int CHidBenchDlg::ReceiveStep()
{
    const int64_t start = m_clock.MonotonicMs();
    const bool reader = m_host.GetCheck(IDC_TARGET_READER) != 0;
    int count;
    if (reader) {
        if (!ReceiveReaderFrame())
            return 0;
        count = m_frame[0];
    } else {
        if (!ReceiveConverterFrame())
            return 0;
        count = m_frame[2] + 4;
    }
    CVerdict verdict;
    verdict.tool = VERDICT_CONSOLE;
    verdict.device = reader ? DEVICE_READER : DEVICE_CONVERTER;
    verdict.outcome = OUTCOME_REPLY;
    verdict.text = ShowFrame(m_frame, count);
    ReportVerdict(verdict, start);
    return 1;
}

std::string CHidBenchDlg::ShowFrame(const unsigned char* bytes, int count)
{
    if (!bytes)
        return std::string();
    std::string text;
    char pair[4];
    if (bytes[0] != 0x00 && bytes[0] != 0xFF) {
        // A length field may claim more than the frame buffer holds.
        if (count > FRAME_SIZE)
            count = FRAME_SIZE;
        for (int i = 0; i < count; ++i) {
            snprintf(pair, sizeof pair, "%02X ", bytes[i]);
            text += pair;
        }
    } else {
        // Not ready (FF) or empty (00): the first byte says all there is.
        snprintf(pair, sizeof pair, "%02X", bytes[0]);
        text += pair;
    }
    text += "\n";
    AppendReceiveText(text.c_str());
    return text;
}

void CHidBenchDlg::AppendReceiveText(const char* text)
{
    if (!text)
        return;
    m_host.PaneAppend(text);
}
