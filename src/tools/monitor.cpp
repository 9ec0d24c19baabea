// Reader test monitor: a timer-driven card test on whatever reader is attached.
#include "tools/monitor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "host/resource.h"
#include "host/texts.h"

namespace {

const unsigned char kKeyTypeA = 0x60;
const unsigned char kTestBlock = 1;

// Goes into bytes 4 to 11 of every test block, so that no two card tests write the same
// block, even within one second (the first four bytes then repeat) or after a re-plug: a
// reader that acknowledges the write without making it then reads back what an earlier
// test left and fails the comparison. It starts from a value of its own in each process,
// so a second run on the same card within the same second does not repeat the first.
unsigned long long NextTestSerial()
{
    static unsigned long long serial = [] {
        unsigned long long start = 0;
        try {
            std::random_device source;
            start = ((unsigned long long)source() << 32) ^ source();
        } catch (...) {
            // No entropy source: the counter alone still tells this run's tests apart.
        }
        return start;
    }();
    return ++serial;
}

} // namespace

void CMonitor::OnAutoMonitor()
{
    if (m_host.GetCheck(IDC_AUTO_MONITOR)) {
        m_host.EnableItem(IDC_INTERVAL, false);
        int interval = DialogItemInt(m_host.GetItemText(IDC_INTERVAL));
        // No range test: the platform clamps what it does not like, as SetTimer does.
        m_host.SetTimer(TIMER_MONITOR, (unsigned)interval);
    } else {
        m_host.KillTimer(TIMER_MONITOR);
        m_host.EnableItem(IDC_INTERVAL, true);
    }
}

void CMonitor::MonitorTick()
{
    const int64_t start = m_clock.MonotonicMs();
    // A fresh lookup every tick, so an unplugged and re-plugged reader is found.
    if (m_core.m_reader.Relookup() == INVALID_HANDLE_VALUE) {
        g_bReaderCounted = false;
        m_host.SetItemText(IDC_STATUS, TXT_STATUS_DISCONNECTED);
        ReportDetached(VERDICT_MONITOR);
        return;
    }

    unsigned int uid = 0;
    if (!m_core.FindCard(&uid)) {
        m_host.SetItemText(IDC_STATUS, TXT_STATUS_CONNECTED);
        return;
    }

    std::string message;
    const char* outcome = OUTCOME_PASS;
    if (!m_core.CardAuthenticate(kKeyTypeA, kTestBlock, HIDBENCH_TRANSPORT_KEY)) {
        message = TXT_AUTH_FAILED;
        outcome = OUTCOME_AUTH_FAILED;
    } else {
        // Seeded from the time on every test; the first value goes into bytes 0..3, then
        // the test's serial, and the last four bytes come from the same sequence.
        unsigned char written[16];
        m_clock.Srand((unsigned)m_clock.Time());
        unsigned value = (unsigned)m_clock.Rand();
        for (int i = 0; i < 4; ++i)
            written[i] = (unsigned char)(value >> (8 * i));
        unsigned long long serial = NextTestSerial();
        for (int i = 4; i < 12; ++i)
            written[i] = (unsigned char)(serial >> (8 * (i - 4)));
        for (int i = 12; i < 16; ++i)
            written[i] = (unsigned char)(m_clock.Rand() & 0xFF);

        unsigned char readBack[16];
        unsigned char length = 0;
        if (!m_core.CardWriteBlock(kTestBlock, written)) {
            message = TXT_WRITE_FAILED;
            outcome = OUTCOME_WRITE_FAILED;
        } else if (!m_core.CardReadBlock(kTestBlock, readBack, &length)) {
            message = TXT_READ_FAILED;
            outcome = OUTCOME_READ_FAILED;
        } else if (memcmp(readBack, written, sizeof written) != 0) {
            message = TXT_COMPARE_FAILED;
            outcome = OUTCOME_COMPARE_FAILED;
        } else {
            if (!g_bReaderCounted) {
                ++g_nReadersPassed;
                char line[64];
                snprintf(line, sizeof line, TXT_READER_PASSED_FMT, g_nReadersPassed);
                message = line;
            }
            g_bReaderCounted = true;
            unsigned char mode = g_bIndicatorPhase ? 3 : 2;
            g_bIndicatorPhase = !g_bIndicatorPhase;
            // The operator sees the pass in the pane; a silent reader changes nothing.
            m_core.ReaderSetIndicator(mode);
            m_core.ReaderSignal(1, 5, 0);
        }
    }

    if (!message.empty()) {
        const std::string line = message + TXT_LINE_END;
        AppendPane(line.c_str());
        CVerdict verdict;
        verdict.tool = VERDICT_MONITOR;
        verdict.device = DEVICE_READER;
        verdict.outcome = outcome;
        verdict.text = line;
        char hex[16];
        snprintf(hex, sizeof hex, "%08X", uid);
        verdict.uid = hex;
        // Only the counted pass has a line, and it shows the count.
        if (outcome == std::string(OUTCOME_PASS))
            verdict.readers = g_nReadersPassed;
        ReportVerdict(verdict, start);
    }
    m_host.SetItemText(IDC_STATUS, TXT_STATUS_CONNECTED);
}
