// A device whose every get-feature reply comes from the fuzz input, driven through the
// receive and wait operations, every reader and GID command, FindCard, the monitor and GID
// ticks and the presets. The input chooses the report length and then, op by op, what to
// run; each reply takes 8 bytes of it, and a reply that the input cannot fill fails.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "fuzz_input.h"
#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

// The simulated bench for lookups and sends; every get-feature is answered from the input.
class CFuzzBus : public CSimBus {
public:
    explicit CFuzzBus(CFuzzInput& in) : m_in(in) {}

    int GetFeature(HANDLE h, unsigned char* report, unsigned long length) override
    {
        ++m_gets;
        // The simulated device has to accept the request before any input is spent, so a get that
        // it refuses leaves the fuzz bytes for the next reply or op.
        if (!CSimBus::GetFeature(h, report, length))
            return 0;
        unsigned char bytes[8];
        if (!m_in.Take(bytes, sizeof bytes))
            return 0;
        // Byte 0 stays as the base class left it, and the fuzz bytes start at byte 1. A length of
        // 2 takes one byte, 9 takes all eight, and 65 also takes eight and keeps the simulated
        // tail. The test for more than 1 also keeps length - 1 from wrapping round at 0.
        if (length > 1)
            memcpy(report + 1, bytes, length - 1 < 8 ? length - 1 : 8);
        // Counted only once the reply is complete, so the growth of this counter over one op is
        // the number of reports that op received.
        ++m_good;
        return 1;
    }

    unsigned long m_gets = 0;
    unsigned long m_good = 0; // gets that returned data

private:
    // The same input that the op loop reads, so replies and op bytes come out of one stream in the
    // order they are asked for. It must outlive the bus.
    CFuzzInput& m_in;
};

// Indexed by the first input byte modulo 10. The repeated 9, whose payload is exactly the eight
// bytes of a reply, gets four of the ten slots; the rest are lengths with a shorter, missing or
// longer payload.
const unsigned short kReportLengths[] = {9, 9, 9, 9, 1, 2, 8, 10, 64, 65};

// A receive zeroes m_frame and fills it report by report: what lies past the reports
// that came back is zero.
void CheckZeroPast(const unsigned char* frame, unsigned long reports)
{
    // Two good reports allow data in bytes 0 to 15, so the check starts at 16. With no good report
    // the whole frame must be zero.
    for (unsigned long i = 8 * reports; i < (unsigned long)FRAME_SIZE; ++i)
        FUZZ_CHECK(frame[i] == 0);
}

bool KnownPaneLine(const std::string& line)
{
    static const char* const known[] = {TXT_AUTH_FAILED,
                                        TXT_WRITE_FAILED,
                                        TXT_READ_FAILED,
                                        TXT_COMPARE_FAILED,
                                        TXT_READER_GID_SET_FAILED,
                                        TXT_CONVERTER_GID_SET_FAILED,
                                        TXT_READER_GID_READ_FAILED,
                                        TXT_CONVERTER_GID_READ_FAILED};
    for (const char* k : known)
        if (line == k)
            return true;
    char counted[64];
    int n = 0;
    // sscanf returns 1 as soon as the number is read, even if the text after it differs. The line
    // is therefore printed again from the number and compared whole.
    if (sscanf(line.c_str(), "读卡器测试成功第 %d 个", &n) == 1) {
        snprintf(counted, sizeof counted, TXT_READER_PASSED_FMT, n);
        return line == counted;
    }
    // Stamping success: the text, then the stored time (or nothing).
    for (const char* prefix : {TXT_READER_GID_UPDATED, TXT_CONVERTER_GID_UPDATED}) {
        std::string p = prefix;
        if (line.compare(0, p.size(), p) == 0) {
            std::string rest = line.substr(p.size());
            // The stamping text has no line end of its own, so a read failure reported after it
            // lands on the same line and is accepted here.
            if (rest.empty() || rest == TXT_READER_GID_READ_FAILED || rest == TXT_CONVERTER_GID_READ_FAILED)
                return true;
            // The shape is YYYY-MM-DD hh:mm:ss, 19 characters with dashes at 4 and 7 and a space
            // at 10. The digits themselves are not checked.
            return rest.size() == 19 && rest[4] == '-' && rest[7] == '-' && rest[10] == ' ';
        }
    }
    return false;
}

} // namespace

// The bus, devices, clock, host and dialog are all built anew for each input, so no device or
// dialog state passes from one input to the next and a failing input can be replayed alone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFuzzInput in(data, size);
    unsigned short reportLength = kReportLengths[in.Byte() % (sizeof kReportLengths / sizeof kReportLengths[0])];

    CFuzzBus bus(in);
    auto reader = std::make_shared<CSimReader>();
    auto converter = std::make_shared<CSimConverter>();
    reader->m_featureLength = reportLength;
    converter->m_featureLength = reportLength;
    reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u));
    bus.Plug(reader);
    bus.Plug(converter);

    CFakeClock clock;
    CTestHost host;
    CHidBenchDlg dlg(host, bus, clock, "/nonexistent/hidbench-fuzz/data.ini");
    dlg.OnInitDialog();
    unsigned char key[8];
    std::string error;
    // The GID ops below need a key, so a key that does not load counts as a failure of the run.
    FUZZ_CHECK(LoadGidKey(key, &error));
    dlg.SetGidKey(key);
    dlg.m_reader.Relookup();
    dlg.m_converter.Relookup();

    // The cap of 64 bounds the time spent on a long input. Emptiness is tested only before the op
    // byte, so arg may be read when that byte was the last one.
    for (int ops = 0; ops < 64 && !in.Empty(); ++ops) {
        uint8_t op = in.Byte();
        uint8_t arg = in.Byte();
        // These four marks are taken before the op runs, so the checks below can look at what this
        // op alone added.
        unsigned long goodBefore = bus.m_good;
        size_t sleepsBefore = clock.m_sleeps.size();
        size_t paneBefore = host.m_pane.size();
        size_t boxesBefore = host.m_boxes.size();

        switch (op % 24) {
        case 0: {
            // The result is ignored on purpose: the zero tail must hold for a receive that failed
            // half way as well as for a complete one.
            int ok = dlg.ReceiveReaderFrame();
            CheckZeroPast(dlg.m_frame, bus.m_good - goodBefore);
            (void)ok;
            break;
        }
        case 1: {
            int ok = dlg.ReceiveConverterFrame();
            CheckZeroPast(dlg.m_frame, bus.m_good - goodBefore);
            (void)ok;
            break;
        }
        case 2: {
            int ok = dlg.WaitReaderReply();
            size_t sleeps = clock.m_sleeps.size() - sleepsBefore;
            // Whatever the device answers, the wait has to end within the attempt limit, and each
            // sleep must have the reader's fixed length.
            FUZZ_CHECK(sleeps <= (size_t)FRAME_WAIT_ATTEMPTS);
            for (size_t i = sleepsBefore; i < clock.m_sleeps.size(); ++i)
                FUZZ_CHECK(clock.m_sleeps[i] == READER_WAIT_MS);
            if (ok)
                FUZZ_CHECK(dlg.m_frame[0] != 0xFF);
            break;
        }
        case 3: {
            int ok = dlg.WaitConverterReply();
            FUZZ_CHECK(clock.m_sleeps.size() - sleepsBefore <= (size_t)FRAME_WAIT_ATTEMPTS);
            // Stricter than the reader's wait: a first byte of 0x00 does not count as a converter
            // reply either.
            if (ok)
                FUZZ_CHECK(dlg.m_frame[0] != 0xFF && dlg.m_frame[0] != 0x00);
            break;
        }
        case 4:
            // For this and the other commands, random replies mostly fail, which is allowed. A
            // reported success must have the command's own code in byte 1 of the frame.
            if (dlg.ReaderSignal(1, arg, 0))
                FUZZ_CHECK(dlg.m_frame[1] == 0x12);
            break;
        case 5:
            if (dlg.ReaderSetIndicator(arg & 3))
                FUZZ_CHECK(dlg.m_frame[1] == 0x13);
            break;
        case 6: {
            // A marker value that shows whether the output was touched: a failed request must
            // leave it alone. On success the low byte comes first, so frame bytes 04 00 give
            // 0x0004.
            unsigned short atqa = 0xBEEF;
            if (dlg.CardRequest(0x52, &atqa))
                FUZZ_CHECK(dlg.m_frame[1] == 0x20 && atqa == (dlg.m_frame[2] | dlg.m_frame[3] << 8));
            else
                FUZZ_CHECK(atqa == 0xBEEF);
            break;
        }
        case 7: {
            unsigned char uid[4] = {0xA1, 0xA2, 0xA3, 0xA4}, len = 0x77;
            if (dlg.CardAnticoll(uid, &len)) {
                FUZZ_CHECK(dlg.m_frame[1] == 0x21 && len == 4 && memcmp(uid, dlg.m_frame + 2, 4) == 0);
            } else {
                FUZZ_CHECK(len == 0x77 && uid[0] == 0xA1 && uid[3] == 0xA4);
            }
            break;
        }
        case 8: {
            unsigned char uid[4] = {0x11, 0x22, 0x33, 0x44}, sak = 0x5C;
            if (dlg.CardSelect(uid, 4, &sak))
                FUZZ_CHECK(dlg.m_frame[1] == 0x22 && sak == dlg.m_frame[2]);
            else
                FUZZ_CHECK(sak == 0x5C);
            break;
        }
        case 9:
            if (dlg.CardAuthenticate(0x60, arg % 64, HIDBENCH_TRANSPORT_KEY))
                FUZZ_CHECK(dlg.m_frame[1] == 0x23);
            break;
        case 10: {
            unsigned char block[16];
            for (int i = 0; i < 16; ++i)
                block[i] = (unsigned char)(arg + i);
            // The block holds arg, arg + 1 and so on, wrapping at 256: arg 250 gives 250 to 255,
            // then 0 to 9.
            if (dlg.CardWriteBlock(1, block))
                FUZZ_CHECK(dlg.m_frame[1] == 0x26);
            break;
        }
        case 11: {
            unsigned char block[16], len = 0x33;
            memset(block, 0xCC, sizeof block);
            // A success must deliver all 16 bytes, taken from frame bytes 2 to 17. A failure must
            // not leave part of a block in the caller's buffer.
            if (dlg.CardReadBlock(1, block, &len)) {
                FUZZ_CHECK(dlg.m_frame[1] == 0x27 && len == 16 && memcmp(block, dlg.m_frame + 2, 16) == 0);
            } else {
                FUZZ_CHECK(len == 0x33);
                for (unsigned char b : block)
                    FUZZ_CHECK(b == 0xCC);
            }
            break;
        }
        case 12: {
            unsigned char params[117];
            for (int i = 0; i < 117; ++i)
                params[i] = (unsigned char)(i * 3);
            // Keeps the count between 1 and 117, never zero and never past params: arg 116 gives
            // 117, and arg 117 gives 1 again.
            unsigned char count = (unsigned char)(1 + arg % 117);
            if (dlg.ReaderWriteParams(0x10, params, count))
                FUZZ_CHECK(dlg.m_frame[1] == 0x2D);
            break;
        }
        case 13: {
            // An odd arg asks for the card with this number, an even one passes 0. Only a
            // successful search that began with 0 may change uid.
            unsigned int uid = (arg & 1) ? 0x11223344u : 0;
            unsigned int before = uid;
            if (!dlg.FindCard(&uid))
                FUZZ_CHECK(uid == before);
            else if (before != 0)
                FUZZ_CHECK(uid == before);
            break;
        }
        case 14:
            if (dlg.ReaderWriteGid())
                FUZZ_CHECK(dlg.m_frame[1] == 0x14);
            break;
        case 15:
        case 16: {
            bool fromReader = op % 24 == 15;
            unsigned char value[8];
            memset(value, 0xEE, sizeof value);
            int ok = fromReader ? dlg.ReaderReadGid(value) : dlg.ConverterReadGid(value);
            if (ok) {
                // The stored value starts one byte later in the converter's frame than in the
                // reader's.
                const unsigned char* stored = dlg.m_frame + (fromReader ? 2 : 3);
                for (int i = 0; i < 4; ++i)
                    FUZZ_CHECK(value[i] == stored[3 - i] && value[4 + i] == stored[7 - i]);
                DATE d;
                // The eight bytes may form any double, including NaN or a huge number. The
                // formatter has to answer with either nothing or a full 19-character time.
                memcpy(&d, value, sizeof d);
                std::string text = FormatGidTime(d);
                FUZZ_CHECK(text.empty() || text.size() == 19);
            } else {
                for (unsigned char b : value)
                    FUZZ_CHECK(b == 0xEE);
            }
            break;
        }
        case 17:
            if (dlg.ConverterWriteGid())
                FUZZ_CHECK(dlg.m_frame[1] == 0x02);
            break;
        case 18:
            dlg.OnTimer(TIMER_MONITOR);
            FUZZ_CHECK(host.m_text[IDC_STATUS] == TXT_STATUS_CONNECTED ||
                       host.m_text[IDC_STATUS] == TXT_STATUS_DISCONNECTED);
            break;
        case 19:
            dlg.OnTimer(TIMER_READER_GID);
            // Checked whether or not the stamp worked: bad replies must not keep the tick from
            // finishing its job.
            FUZZ_CHECK(dlg.m_gid.g_bReaderGidDone); // the reader stays plugged in
            break;
        case 20:
            dlg.OnTimer(TIMER_CONVERTER_GID);
            FUZZ_CHECK(dlg.m_gid.g_bConverterGidDone);
            break;
        case 21: {
            static const int presets[] = {IDC_SET_GENERAL,     IDC_SET_DEDICATED,     IDC_RESTORE_PARAMS,
                                          IDC_SET_BRAND_LABEL, IDC_SET_NEUTRAL_LABEL, IDC_SET_MODEL};
            dlg.OnCommand(presets[arg % 6]);
            // Each preset must report exactly once, and title and icon must agree: a notice with
            // the information icon or a failure with the error icon.
            FUZZ_CHECK(host.m_boxes.size() == boxesBefore + 1);
            const CTestHost::Box& box = host.m_boxes.back();
            FUZZ_CHECK((box.title == TXT_TITLE_NOTICE && box.icon == ICON_INFORMATION) ||
                       (box.title == TXT_TITLE_FAILED && box.icon == ICON_ERROR));
            break;
        }
        case 22:
        case 23: {
            // The receive button on either target: one line, never past m_frame.
            host.m_check[IDC_TARGET_READER] = op % 24 == 22;
            dlg.OnCommand(IDC_RECEIVE);
            std::string added = host.m_pane.substr(paneBefore);
            if (!added.empty()) {
                // The first LF is also the last character, so exactly one line was added. The size
                // limit allows three characters for each frame byte plus that LF.
                FUZZ_CHECK(added.back() == '\n' && added.find('\n') == added.size() - 1);
                FUZZ_CHECK(added.size() <= 3 * (size_t)FRAME_SIZE + 1);
            }
            break;
        }
        }
        // Only the presets may open a message box; in any other op a box would be a change in
        // behaviour.
        if (op % 24 != 21)
            FUZZ_CHECK(host.m_boxes.size() == boxesBefore);
    }

    // Everything the tools wrote is one of their lines.
    size_t start = 0;
    while (start < host.m_pane.size()) {
        size_t end = host.m_pane.find("\r\n", start);
        if (end == std::string::npos) {
            // An unfinished line is a frame from the receive button or a stamping text.
            break;
        }
        std::string line = host.m_pane.substr(start, end - start);
        // A frame from the receive button can stand in front of a tool's line with no CRLF between
        // them, so only the text after the last bare LF is compared.
        size_t lf = line.rfind('\n');
        if (lf != std::string::npos)
            line = line.substr(lf + 1); // receive-button frames end with a bare LF
        FUZZ_CHECK(KnownPaneLine(line));
        start = end + 2;
    }
    return 0;
}
