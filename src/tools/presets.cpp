// One-click presets: fixed values into the reader's parameter memory.
#include "tools/presets.h"

#include "host/resource.h"
#include "host/texts.h"

namespace {

const unsigned char kAddrFactoryLow = 0x10;
const unsigned char kAddrFactoryHigh = 0x20;
const unsigned char kAddrIdentity = 0x7A; // 0x7A..0x7D, then kind and label
const unsigned char kAddrKind = 0x7E;
const unsigned char kAddrLabel = 0x7F;

const unsigned char kKindGeneral[] = {0x00};
const unsigned char kDedicated[] = {0x20, 0x10, 0x01, 0x31, 0x55, 0x01};
const unsigned char kModel[] = {0x20, 0x10, 0x01, 0x31, 0x58, 0x01};
const unsigned char kLabelBrand[] = {0x01};
const unsigned char kLabelNeutral[] = {0x00};

const unsigned char kFactoryLow[16] = {0x00, 0x58, 0x3F, 0x3F, 0x19, 0x13, 0x00, 0x3B,
                                       0x00, 0x73, 0x08, 0xAD, 0xFF, 0x1E, 0x41, 0x00};
const unsigned char kFactoryHigh[16] = {0x00, 0x06, 0x03, 0x63, 0x63, 0x00, 0x00, 0x00,
                                        0x87, 0x5A, 0x87, 0x2D, 0x78, 0xF0, 0x78, 0xC3};

} // namespace

// The presets reuse an open handle and look the reader up only when there is none.
int CPresets::PresetWrite(unsigned char address, const unsigned char* data, unsigned char count)
{
    if (!IsOpenHandle(m_core.m_reader.m_hDevice))
        m_core.m_reader.m_hDevice = m_core.m_reader.FindDevice();
    return m_core.ReaderWriteParams(address, data, count);
}

// On success the reader shows it while the box is open. A timer tick inside the box may
// have replaced m_reader's handle; the last command goes through whatever is there now.
void CPresets::PresetConfirm(const char* preset, int64_t start, int written, const char* successText,
                             const char* failureText)
{
    // The verdict is known before the box, which waits for the operator.
    CVerdict verdict;
    verdict.tool = VERDICT_PRESET;
    verdict.device = DEVICE_READER;
    verdict.preset = preset;
    if (!written) {
        verdict.outcome = OUTCOME_PRESET_FAILED;
        verdict.text = failureText;
        ReportVerdict(verdict, start);
        m_host.ShowMessage(failureText, TXT_TITLE_FAILED, ICON_ERROR);
        return;
    }
    m_core.ReaderSetIndicator(2);
    m_core.ReaderSignal(1, 20, 0);
    verdict.text = successText;
    ReportVerdict(verdict, start);
    m_host.ShowMessage(successText, TXT_TITLE_NOTICE, ICON_INFORMATION);
    m_core.ReaderSetIndicator(0);
}

void CPresets::OnSetGeneral()
{
    const int64_t start = m_clock.MonotonicMs();
    PresetConfirm("general", start, PresetWrite(kAddrKind, kKindGeneral, sizeof kKindGeneral), TXT_PRESET_GENERAL_OK,
                  TXT_PRESET_SET_FAILED);
}

void CPresets::OnSetDedicated()
{
    const int64_t start = m_clock.MonotonicMs();
    PresetConfirm("dedicated", start, PresetWrite(kAddrIdentity, kDedicated, sizeof kDedicated),
                  TXT_PRESET_DEDICATED_OK, TXT_PRESET_SET_FAILED);
}

void CPresets::OnRestoreParams()
{
    const int64_t start = m_clock.MonotonicMs();
    // The second half goes out only after the first was taken; nothing is undone.
    PresetConfirm("restore", start,
                  PresetWrite(kAddrFactoryLow, kFactoryLow, sizeof kFactoryLow) &&
                      PresetWrite(kAddrFactoryHigh, kFactoryHigh, sizeof kFactoryHigh),
                  TXT_PRESET_RESTORE_OK, TXT_PRESET_RESTORE_FAILED);
}

void CPresets::OnSetBrandLabel()
{
    const int64_t start = m_clock.MonotonicMs();
    PresetConfirm("brand", start, PresetWrite(kAddrLabel, kLabelBrand, sizeof kLabelBrand), TXT_PRESET_BRAND_OK,
                  TXT_PRESET_SET_FAILED);
}

void CPresets::OnSetNeutralLabel()
{
    const int64_t start = m_clock.MonotonicMs();
    PresetConfirm("neutral", start, PresetWrite(kAddrLabel, kLabelNeutral, sizeof kLabelNeutral), TXT_PRESET_NEUTRAL_OK,
                  TXT_PRESET_SET_FAILED);
}

void CPresets::OnSetModel()
{
    const int64_t start = m_clock.MonotonicMs();
    PresetConfirm("model", start, PresetWrite(kAddrIdentity, kModel, sizeof kModel), TXT_PRESET_MODEL_OK,
                  TXT_PRESET_SET_FAILED);
}
