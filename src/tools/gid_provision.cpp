// GID provisioning: every reader and converter attached while its box is ticked gets one
// sealed GID record per attachment.
#include "tools/gid_provision.h"

#include <cmath>
#include <cstring>
#include <string>

#include "commands/gid.h"
#include "host/resource.h"
#include "host/texts.h"

namespace {

const unsigned kGidTimerMs = 300;

// The stored time against the one written, allowing for the second that rounding to whole
// seconds may take either way (and a hair more for the doubles' own rounding); a value
// that is no number is never the same.
bool SameGidTime(DATE stored, DATE written)
{
    const double oneSecond = 1.0 / 86400.0;
    return std::fabs(stored - written) <= oneSecond + 1e-9;
}

} // namespace

// The two device kinds differ only in their device, flag, commands and words.
struct CGidProvisioner::GidKind {
    CHidDevice CDeviceCore::*device;
    bool CGidProvisioner::*done;
    int (CDeviceCore::*write)();
    int (CDeviceCore::*read)(unsigned char*);
    int checkId;
    unsigned timerId;
    const char* setFailed;
    const char* updated;
    const char* readFailed;
};

const CGidProvisioner::GidKind CGidProvisioner::kReaderGid = {
    &CDeviceCore::m_reader, &CGidProvisioner::g_bReaderGidDone, &CDeviceCore::ReaderWriteGid,
    &CDeviceCore::ReaderReadGid, IDC_AUTO_READER_GID, TIMER_READER_GID, TXT_READER_GID_SET_FAILED TXT_LINE_END,
    TXT_READER_GID_UPDATED,
    // Closes the line as the converter does, so the next text starts on its own.
    TXT_READER_GID_READ_FAILED TXT_LINE_END};

const CGidProvisioner::GidKind CGidProvisioner::kConverterGid = {&CDeviceCore::m_converter,
                                                                 &CGidProvisioner::g_bConverterGidDone,
                                                                 &CDeviceCore::ConverterWriteGid,
                                                                 &CDeviceCore::ConverterReadGid,
                                                                 IDC_AUTO_CONVERTER_GID,
                                                                 TIMER_CONVERTER_GID,
                                                                 TXT_CONVERTER_GID_SET_FAILED TXT_LINE_END,
                                                                 TXT_CONVERTER_GID_UPDATED,
                                                                 TXT_CONVERTER_GID_READ_FAILED TXT_LINE_END};

void CGidProvisioner::OnAutoGid(const GidKind& kind)
{
    if (!m_host.GetCheck(kind.checkId)) {
        m_host.KillTimer(kind.timerId);
        return;
    }
    // Without the key there is nothing to seal with: the box does not stay ticked.
    if (!m_core.HasGidKey() || !m_gidKeyError.empty()) {
        m_host.SetCheck(kind.checkId, 0);
        m_host.ShowMessage(TXT_GID_KEY_INVALID, TXT_TITLE_NOTICE, ICON_WARNING);
        return;
    }
    m_host.SetTimer(kind.timerId, kGidTimerMs);
}

void CGidProvisioner::GidTick(const GidKind& kind)
{
    const int64_t start = m_clock.MonotonicMs();
    const bool reader = &kind == &kReaderGid;
    const VerdictTool tool = reader ? VERDICT_READER_GID : VERDICT_CONVERTER_GID;
    bool& done = this->*kind.done;
    if ((m_core.*kind.device).Relookup() == INVALID_HANDLE_VALUE) {
        done = false;
        ReportDetached(tool);
        return;
    }
    if (done)
        return;
    // One attempt per attachment, whatever it gives.
    done = true;

    CVerdict verdict;
    verdict.tool = tool;
    verdict.device = reader ? DEVICE_READER : DEVICE_CONVERTER;
    if (!(m_core.*kind.write)()) {
        AppendPane(kind.setFailed);
        verdict.outcome = OUTCOME_GID_SET_FAILED;
        verdict.text = kind.setFailed;
        ReportVerdict(verdict, start);
        return;
    }
    verdict.gidWritten = FormatGidTime(m_core.LastGidWritten());
    unsigned char image[8];
    if (!(m_core.*kind.read)(image)) {
        AppendPane(kind.updated);
        AppendPane(kind.readFailed);
        verdict.outcome = OUTCOME_GID_READ_FAILED;
        verdict.text = std::string(kind.updated) + kind.readFailed;
        ReportVerdict(verdict, start);
        return;
    }
    DATE value;
    memcpy(&value, image, sizeof value);
    const std::string stored = FormatGidTime(value);
    verdict.gidRead = stored;
    // A device that acknowledged the record but keeps another time has not been stamped.
    if (!SameGidTime(value, m_core.LastGidWritten())) {
        AppendPane(kind.setFailed);
        verdict.outcome = OUTCOME_GID_SET_FAILED;
        verdict.text = kind.setFailed;
        ReportVerdict(verdict, start);
        return;
    }
    AppendPane(kind.updated);
    AppendPane((stored + TXT_LINE_END).c_str());
    verdict.text = std::string(kind.updated) + stored + TXT_LINE_END;
    ReportVerdict(verdict, start);
}

void CGidProvisioner::OnAutoReaderGid()
{
    OnAutoGid(kReaderGid);
}
void CGidProvisioner::OnAutoConverterGid()
{
    OnAutoGid(kConverterGid);
}
void CGidProvisioner::ReaderGidTick()
{
    GidTick(kReaderGid);
}
void CGidProvisioner::ConverterGidTick()
{
    GidTick(kConverterGid);
}
