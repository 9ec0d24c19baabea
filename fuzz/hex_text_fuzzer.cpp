// Hex text of a command row: ParseHexText against the pairing rule, then the row sent with
// OnSend through SendHexText into m_frame and onto a simulated echo device.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "fuzz_input.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The pairing rule: blanks skipped, digits paired in order, a lone last digit dropped.
bool ExpectedBytes(const std::string& text, std::vector<unsigned char>* bytes)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (!IsHexDigit(c))
            return false;
        digits += c;
    }
    bytes->clear();
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes->push_back((unsigned char)strtoul(digits.substr(i, 2).c_str(), nullptr, 16));
    return true;
}

void CheckParse(const std::string& text)
{
    std::vector<unsigned char> expected;
    bool valid = ExpectedBytes(text, &expected);
    unsigned char buffer[1024];
    int count = -7;
    int ok = ParseHexText(text, buffer, (int)sizeof buffer, &count);
    if (!valid || expected.size() > sizeof buffer) {
        FUZZ_CHECK(!ok);
        FUZZ_CHECK(count == -7); // the count is written only on success
        return;
    }
    FUZZ_CHECK(ok);
    FUZZ_CHECK(count == (int)expected.size());
    FUZZ_CHECK(expected.empty() || memcmp(buffer, expected.data(), expected.size()) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    uint8_t flags = in.Byte();
    bool autoLen = flags & 1;
    bool toReader = flags & 2;
    bool autoReceive = flags & 4;
    std::string text = in.Rest();

    CheckParse(text);

    CSimBus bus;
    auto reader = std::make_shared<CSimEchoDevice>(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID, READER_FRAME);
    auto converter = std::make_shared<CSimEchoDevice>(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID, CONVERTER_FRAME);
    bus.Plug(reader);
    bus.Plug(converter);
    CFakeClock clock;
    CTestHost host;
    CHidBenchDlg dlg(host, bus, clock, "/nonexistent/hidbench-fuzz/data.ini");
    dlg.OnInitDialog();
    host.m_check[IDC_TARGET_READER] = toReader;
    host.m_check[IDC_AUTO_RECEIVE] = autoReceive;
    dlg.InsertRow("row", text, autoLen, 1);
    host.Select({0});

    unsigned char before[FRAME_SIZE];
    for (int i = 0; i < FRAME_SIZE; ++i)
        dlg.m_frame[i] = before[i] = (unsigned char)(0xA5 ^ (i * 7));

    dlg.OnCommand(IDC_SEND);

    CSimEchoDevice& target = toReader ? *reader : *converter;
    std::vector<unsigned char> parsed;
    bool valid = ExpectedBytes(text, &parsed);
    if (!valid || parsed.empty() || parsed.size() > (size_t)FRAME_SIZE) {
        // Refused whole: one box, nothing sent, m_frame as it was.
        FUZZ_CHECK(host.m_boxes.size() == 1);
        FUZZ_CHECK(host.m_boxes[0].text == TXT_BAD_DATA && host.m_boxes[0].title == TXT_TITLE_ERROR);
        FUZZ_CHECK(target.m_setReports.empty());
        FUZZ_CHECK(memcmp(dlg.m_frame, before, FRAME_SIZE) == 0);
        FUZZ_CHECK(host.m_pane.empty());
        return 0;
    }
    FUZZ_CHECK(host.m_boxes.empty());
    if (autoLen)
        parsed[0] = (unsigned char)parsed.size();

    // What went out: the parsed bytes over the old frame, cut into reports by its length.
    unsigned char sent[FRAME_SIZE];
    memcpy(sent, before, FRAME_SIZE);
    memcpy(sent, parsed.data(), parsed.size());
    unsigned length = FrameLength(sent, toReader ? READER_FRAME : CONVERTER_FRAME);
    // A length field past m_frame is cut where m_frame ends.
    size_t reports = length <= 8 ? 1 : length > (unsigned)FRAME_SIZE ? FRAME_SIZE / 8 : (length + 7) / 8;
    FUZZ_CHECK(target.m_setReports.size() == reports);
    for (size_t k = 0; k < reports; ++k) {
        FUZZ_CHECK(target.m_setReports[k].size() == 9 && target.m_setReports[k][0] == 0);
        FUZZ_CHECK(memcmp(target.m_setReports[k].data() + 1, sent + 8 * k, 8) == 0);
    }
    if (!autoReceive) {
        FUZZ_CHECK(memcmp(dlg.m_frame, sent, FRAME_SIZE) == 0);
        FUZZ_CHECK(host.m_pane.empty());
    } else {
        // One line of at most the whole frame.
        FUZZ_CHECK(!host.m_pane.empty() && host.m_pane.back() == '\n');
        FUZZ_CHECK(host.m_pane.size() <= 3 * (size_t)FRAME_SIZE + 1);
        FUZZ_CHECK(host.m_pane.find('\n') == host.m_pane.size() - 1);
    }
    // Every frame goes out, and an echo always answers.
    FUZZ_CHECK(dlg.LastSendResult() == 1);
    return 0;
}
