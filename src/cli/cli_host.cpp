/*
 * Stands in for a dialog window with maps of control values and plain output streams. Pane text
 * has its line ends converted once, and the result goes to the output stream and, cut into whole
 * lines, to the log. Counters and the last box text are updated along the way, so a caller can
 * compare them before and after a step.
 */
#include "cli/cli_host.h"

#include <ctime>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include "host/resource.h"
#include "host/texts.h"
#include "platform/clock.h"

CCliHost::CCliHost(FILE* out, FILE* err) : m_out(out), m_err(err) {}

CCliHost::~CCliHost()
{
    // An unfinished last line is still logged. Only the log is closed, since the caller supplied
    // the other two streams.
    if (m_log) {
        if (!m_logPending.empty())
            LogLine(m_logPending);
        fclose(m_log);
    }
}

bool CCliHost::OpenLog(const std::string& path)
{
#ifdef _WIN32
    // The path is UTF-8; fopen would read it in the ANSI code page.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), (int)path.size(), nullptr, 0);
    if (n <= 0)
        return false;
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), (int)path.size(), &wide[0], n);
    m_log = _wfopen(wide.c_str(), L"ab");
#else
    m_log = fopen(path.c_str(), "ab");
#endif
    return m_log != nullptr;
}

void CCliHost::Note(const std::string& key, const std::string& text)
{
    if (text.empty()) {
        m_notes.erase(key);
        return;
    }
    // A new key starts with an empty string, which differs from the text here, so the first note
    // is always printed.
    std::string& said = m_notes[key];
    if (said == text)
        return;
    said = text;
    fprintf(m_err, "hidbench-cli: %s\n", text.c_str());
    fflush(m_err);
    if (m_log)
        LogLine("hidbench-cli: " + text);
}

std::string CCliHost::GetItemText(int id)
{
    auto it = m_text.find(id);
    return it == m_text.end() ? std::string() : it->second;
}

void CCliHost::SetItemText(int id, const std::string& text)
{
    bool changed = GetItemText(id) != text;
    m_text[id] = text;
    if (id == IDC_STATUS && changed) {
        fprintf(m_err, "%s\n", text.c_str());
        fflush(m_err);
    }
}

void CCliHost::PaneAppend(const std::string& text)
{
    m_paneBytes += text.size();
    if (text.find("失败") != std::string::npos)
        ++m_failureLines;
    // The pane's "\r\n" becomes "\n"; a lone "\n" (frames) stays as it is.
    std::string out;
    for (char c : text) {
        // The flag is a member because "\r\n" may be split between calls: "A\r" writes "A", and a
        // following "\nB" writes "\nB".
        if (m_pendingCr) {
            m_pendingCr = false;
            if (c != '\n')
                out += '\r';
        }
        if (c == '\r') {
            m_pendingCr = true;
            continue;
        }
        out += c;
    }
    fwrite(out.data(), 1, out.size(), m_out);
    fflush(m_out);
    if (m_log) {
        for (char c : out) {
            if (c == '\n') {
                LogLine(m_logPending);
                m_logPending.clear();
            } else {
                // A partial line waits here for its "\n", so its time stamp is that of its
                // completion.
                m_logPending += c;
            }
        }
    }
}

void CCliHost::LogLine(const std::string& line)
{
    // Through the clock's 64-bit functions: the 32-bit Windows time_t ends in 2038.
    int64_t now = SystemTimeMs();
    // Rounds down for times before 1970 too, keeping ms within 0 to 999: now = -1 gives seconds =
    // -1 and ms = 999.
    int64_t seconds = now >= 0 ? now / 1000 : -((-now + 999) / 1000);
    int ms = (int)(now - seconds * 1000);
    struct tm local;
    char stamp[32] = "0000-00-00 00:00:00";
    if (SystemLocalTime(seconds, &local))
        strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    fprintf(m_log, "%s.%03d %s\n", stamp, ms, line.c_str());
    fflush(m_log);
}

void CCliHost::ShowMessage(const std::string& text, const std::string& title, MessageIcon icon)
{
    // Each box counts here and in at most one of the two tallies below. The refusal test comes
    // first, so the icon matters only for the rest.
    ++m_boxes;
    m_lastBox = text;
    fprintf(m_err, "%s: %s\n", title.c_str(), text.c_str());
    fflush(m_err);
    // Preset confirmations carry the information icon; everything else reports a problem.
    if (title == TXT_TITLE_ERROR || text == TXT_NUMBER_EXISTS)
        ++m_refusalBoxes;
    else if (icon != ICON_INFORMATION)
        ++m_failureBoxes;
}

unsigned CCliHost::TimerInterval(unsigned id) const
{
    auto it = m_timers.find(id);
    // A timer set to 0 ms gives the same answer as one that is not running; TimerRunning tells
    // them apart.
    return it == m_timers.end() ? 0 : it->second;
}
