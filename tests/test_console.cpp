// Manual send and receive on the simulated bus: hex text, the batch of selected rows, the
// target, the one reply and how it is shown.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"

namespace {

typedef std::vector<unsigned char> Bytes;

std::string Repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// A space may fall inside a pair: "0 A0 B" reads as 0A 0B. A tab, a line break or a byte above
// 0x7F fails the whole text. Blank text succeeds with a count of zero, so a caller that needs
// bytes must check for that.
TEST(HexText, DigitsPairInOrderAndBlanksAreSkipped)
{
    struct {
        std::string text;
        bool ok;
        Bytes bytes;
    } cases[] = {
        {"0a 0B 0c", true, {0x0A, 0x0B, 0x0C}},
        {"1 2 3 4", true, {0x12, 0x34}},
        {"12 3", true, {0x12}},
        {"0A0B", true, {0x0A, 0x0B}},
        {"0 A0 B", true, {0x0A, 0x0B}},
        {"ff", true, {0xFF}},
        {"", true, {}},
        {"   ", true, {}},
        {"0G", false, {}},
        {"01\t02", false, {}},
        {"01\r\n02", false, {}},
        {"01 \xE8\xAF\xBB", false, {}},
        {Repeat("5A", 120), true, Bytes(120, 0x5A)},
        {Repeat("5A", 121), false, {}},
        {Repeat("5A", 120) + "5", true, Bytes(120, 0x5A)}, // the lone digit is dropped, not stored
    };
    for (const auto& c : cases) {
        unsigned char buffer[120];
        // A value no case expects. A failed parse must leave the count as it was; on success the
        // count bounds the bytes compared.
        int count = 77;
        EXPECT_EQ(c.ok, ParseHexText(c.text, buffer, (int)sizeof buffer, &count) != 0) << c.text;
        if (!c.ok) {
            EXPECT_EQ(77, count) << c.text;
            continue;
        }
        EXPECT_EQ(c.bytes, Bytes(buffer, buffer + count)) << c.text;
    }

    // Besides the ends of the valid ranges the table takes their neighbours, such as / and :
    // around 0 to 9. 0xB0 is the digit 0 with its high bit set, and it is negative where char is
    // signed.
    struct {
        char ch;
        unsigned char value;
    } digits[] = {{'0', 0},    {'9', 9},    {'A', 10},   {'F', 15},   {'a', 10},   {'f', 15},   {'G', 0xFF},
                  {'g', 0xFF}, {'/', 0xFF}, {':', 0xFF}, {'@', 0xFF}, {'`', 0xFF}, {' ', 0xFF}, {(char)0xB0, 0xFF}};
    for (const auto& d : digits)
        EXPECT_EQ(d.value, HexDigitValue(d.ch)) << d.ch;
}

// Holds a dialog over a simulated bus. The dialog is built from the host, bus, clock and folder,
// so it must stay declared after them: members are built in this order and destroyed in reverse.
class Console : public ::testing::Test {
protected:
    CTempDir dir;
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    // Both devices share the vendor id, so a lookup has to match the product id too. An echo
    // device answers with the frame it was sent, so the row a test types also fixes the reply.
    std::shared_ptr<CSimEchoDevice> reader = std::make_shared<CSimEchoDevice>(0x4113, 0x00F0, READER_FRAME);
    std::shared_ptr<CSimEchoDevice> converter = std::make_shared<CSimEchoDevice>(0x4113, 0x00F1, CONVERTER_FRAME);
    CHidBenchDlg dlg{host, bus, clock, dir.Path("data.ini")};

    void SetUp() override { dlg.OnInitDialog(); }
    void PlugBoth()
    {
        bus.Plug(reader);
        bus.Plug(converter);
    }
    void Rows(const std::vector<std::string>& data, int autoLen = 0)
    {
        for (size_t i = 0; i < data.size(); ++i)
            dlg.InsertRow("row", data[i], autoLen, (int)i);
    }
    // An unticked reader box means the converter, so tests that do not call this send there.
    void ToReader(bool reader) { host.SetCheck(IDC_TARGET_READER, reader ? 1 : 0); }
    // Frame bytes of each request the device took, cut to n.
    static std::vector<Bytes> Requests(const CSimDevice& d, size_t n)
    {
        // The cut limits a comparison to the bytes a case cares about, as a report carries eight
        // frame bytes whatever length was announced. A request shorter than n comes back whole.
        std::vector<Bytes> out;
        for (const Bytes& r : d.m_requests)
            out.push_back(Bytes(r.begin(), r.begin() + std::min(n, r.size())));
        return out;
    }
};

TEST_F(Console, RowsBecomeFramesInTheFrameBuffer)
{
    // With automatic length the first typed byte is replaced by the number of typed bytes: FF 20
    // 52 goes out as 03 20 52. Without it the first byte stands. 0A announces ten bytes for a row
    // of two, so two reports of eight go out, filled up with what the frame held before; the
    // twelve bytes compared reach into the second report.
    struct {
        const char* what;
        std::string text;
        int autoLen;
        bool toReader;
        bool sent;
        Bytes request; // the start of what the device got
    } cases[] = {
        {"auto length", "FF 20 52", 1, true, true, {0x03, 0x20, 0x52}},
        {"auto length, zero byte", "00 20 52", 1, false, true, {0x03, 0x20, 0x52}},
        {"as typed", "03 20 52", 0, true, true, {0x03, 0x20, 0x52}},
        {"length beyond the typed bytes takes the old frame",
         "0A 20",
         0,
         true,
         true,
         {0x0A, 0x20, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {"not hex", "04 2G", 0, true, false, {}},
        {"tab", "04\t20", 0, false, false, {}},
        {"line break", "04 20\n", 0, true, false, {}},
        {"no bytes", "  ", 1, true, false, {}},
        {"more than the frame holds", Repeat("00 ", 121), 1, true, false, {}},
    };
    PlugBoth();
    for (const auto& c : cases) {
        host.m_rows.clear();
        host.m_boxes.clear();
        reader->m_requests.clear();
        converter->m_requests.clear();
        // The filler marks bytes a send did not write. The copy serves the refused rows: "04 2G"
        // starts with a good pair, and even that must not reach the frame.
        memset(dlg.m_frame, 0xEE, sizeof dlg.m_frame);
        unsigned char before[FRAME_SIZE];
        memcpy(before, dlg.m_frame, sizeof before);

        Rows({c.text}, c.autoLen);
        host.Select({0});
        ToReader(c.toReader);
        dlg.OnSend();

        CSimEchoDevice& target = c.toReader ? *reader : *converter;
        CSimEchoDevice& other = c.toReader ? *converter : *reader;
        EXPECT_TRUE(other.m_requests.empty()) << c.what;
        if (c.sent) {
            EXPECT_EQ(std::vector<Bytes>{c.request}, Requests(target, c.request.size())) << c.what;
            EXPECT_TRUE(host.m_boxes.empty()) << c.what;
            EXPECT_EQ(1, dlg.LastSendResult());
        } else {
            EXPECT_TRUE(target.m_requests.empty()) << c.what;
            ASSERT_EQ(1u, host.m_boxes.size()) << c.what;
            EXPECT_EQ(TXT_BAD_DATA, host.m_boxes[0].text);
            EXPECT_EQ(TXT_TITLE_ERROR, host.m_boxes[0].title);
            EXPECT_EQ(ICON_INFORMATION, host.m_boxes[0].icon);
            EXPECT_EQ(0, memcmp(before, dlg.m_frame, sizeof before)) << c.what;
            EXPECT_EQ(0, dlg.LastSendResult());
        }
    }
}

TEST_F(Console, LengthByteOverTheFrameGoesOutAndComesBackAsFifteenReports)
{
    PlugBoth();
    ToReader(true);
    host.SetCheck(IDC_AUTO_RECEIVE, 1);
    Rows({"FF 20 52", "F0 20 52"});
    memset(dlg.m_frame, 0xEE, sizeof dlg.m_frame);

    // As typed, the length byte says 255: the frame's 120 bytes go out, and the echo of
    // a frame starting FF reads as not ready.
    host.Select({0});
    dlg.OnSend();
    EXPECT_EQ(1, dlg.LastSendResult());
    ASSERT_EQ(15u, reader->m_setReports.size());
    // A report is nine bytes: a leading 0x00 for the report id, then eight bytes of the frame. 120
    // / 8 gives the fifteen reports.
    EXPECT_EQ((Bytes{0x00, 0xFF, 0x20, 0x52, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}), reader->m_setReports[0]);
    EXPECT_EQ("FF\n", host.m_pane);

    // A reply announcing 240 bytes is read as 15 reports and shown as its 120 bytes (the
    // not-ready receive before cleared the frame past its first report).
    host.m_pane.clear();
    reader->m_setReports.clear();
    host.Select({1});
    dlg.OnSend();
    EXPECT_EQ(1, dlg.LastSendResult());
    EXPECT_EQ(15u, reader->m_setReports.size());
    // Three typed bytes, five left from the fill in the first report, then 112 cleared ones: 3 + 5
    // + 112 = 120.
    EXPECT_EQ("F0 20 52 " + Repeat("EE ", 5) + Repeat("00 ", FRAME_SIZE - 8) + "\n", host.m_pane);
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(Console, SelectedRowsGoInListOrderAndTheFirstFailureEndsTheBatch)
{
    PlugBoth();
    ToReader(true);
    host.SetCheck(IDC_AUTO_RECEIVE, 1);
    Rows({"02 A0", "02 A1", "02 A2", "ZZ", "02 A4"});
    host.Select({1, 3, 4});
    dlg.OnSend();
    // Rows are parsed and sent one by one, so row 1 is already out when row 3 is refused. The
    // batch stops there, and no reply is read although automatic receive is on.
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0xA1}}), Requests(*reader, 2));
    ASSERT_EQ(1u, host.m_boxes.size());
    EXPECT_EQ(TXT_BAD_DATA, host.m_boxes[0].text);
    EXPECT_EQ(0u, reader->m_getCalls);
    EXPECT_EQ("", host.m_pane);
    EXPECT_EQ(0, dlg.LastSendResult());

    // The same with a good row 3: all three, then one reply for the batch.
    host.m_rows[3].cols[2] = "02 A3";
    reader->m_requests.clear();
    dlg.OnSend();
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0xA1}, {0x02, 0xA3}, {0x02, 0xA4}}), Requests(*reader, 2));
    // The echo is of the last request, so one receive after three sends shows row 4. The count is
    // not reset afterwards, so the same 1 further down means the failed batch read nothing.
    EXPECT_EQ(1u, reader->m_getCalls);
    EXPECT_EQ("02 A4 \n", host.m_pane);
    EXPECT_EQ(1, dlg.LastSendResult());

    // A report that fails on the way out ends the batch silently.
    reader->m_requests.clear();
    unsigned long before = bus.HidCalls();
    // A send begins with a lookup, so the bus calls that takes are measured here. FailCall counts
    // from the moment it is armed, and a two-byte row fits one report: after the lookup, call 1 is
    // row 1 and call 2 is row 3.
    dlg.m_reader.Relookup();
    unsigned long lookup = bus.HidCalls() - before;
    bus.FailCall(lookup + 2); // the first report of the second row
    host.m_boxes.clear();
    dlg.OnSend();
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0xA1}}), Requests(*reader, 2));
    EXPECT_TRUE(host.m_boxes.empty());
    EXPECT_EQ(1u, reader->m_getCalls);
    EXPECT_EQ("02 A4 \n", host.m_pane);
    EXPECT_EQ(0, dlg.LastSendResult());
}

TEST_F(Console, WithoutAutoReceiveNothingIsRead)
{
    PlugBoth();
    Rows({"02 A0", "02 A1"});
    host.Select({0, 1});
    dlg.OnSend();
    EXPECT_EQ(2u, converter->m_requests.size());
    EXPECT_EQ(0u, converter->m_getCalls);
    EXPECT_EQ("", host.m_pane);
    EXPECT_EQ(1, dlg.LastSendResult());
}

TEST_F(Console, RepliesAreShownByTheLengthRuleOfTheTarget)
{
    // For the reader byte 0 gives the count: 06 shows six of the nine bytes typed. For the
    // converter it is byte 2 plus 4: 04 gives eight, and 00 gives four although byte 0 says five.
    // FF gives 259 and is held to the frame size, 5 typed bytes and 115 zeros.
    struct {
        const char* what;
        bool toReader;
        std::string row;
        std::string pane;
    } cases[] = {
        {"reader: byte 0 is the count", true, "06 20 01 02 03 04 05 06 07", "06 20 01 02 03 04 \n"},
        {"converter: byte 2 + 4", false, "01 20 04 AA BB CC DD 5E", "01 20 04 AA BB CC DD 5E \n"},
        {"converter: byte 2 + 4 whatever byte 0 is", false, "05 20 00 04 00", "05 20 00 04 \n"},
        {"converter: a count past the frame stops at its end", false, "05 20 FF 00 00",
         "05 20 FF 00 00 " + Repeat("00 ", 115) + "\n"},
    };
    PlugBoth();
    for (const auto& c : cases) {
        host.m_rows.clear();
        host.m_pane.clear();
        memset(dlg.m_frame, 0, sizeof dlg.m_frame);
        Rows({c.row});
        host.Select({0});
        ToReader(c.toReader);
        dlg.OnSend();
        dlg.OnReceive();
        EXPECT_EQ(c.pane, host.m_pane) << c.what;
        EXPECT_TRUE(host.m_boxes.empty()) << c.what;
    }
}

TEST_F(Console, ABusyReaderShowsFFAlone)
{
    PlugBoth();
    reader->m_busyPolls = 1;
    ToReader(true);
    host.SetCheck(IDC_AUTO_RECEIVE, 1);
    Rows({"03 20 52"});
    host.Select({0});
    dlg.OnSend();
    // One busy poll is shown as FF and not retried. The reply stays on the device, so a later
    // receive gets it without sending again.
    EXPECT_EQ("FF\n", host.m_pane);
    dlg.OnReceive();
    EXPECT_EQ("FF\n03 20 52 \n", host.m_pane);
}

TEST_F(Console, MissingTargetIsReportedBeforeTheSelectionIsLookedAt)
{
    for (bool toReader : {true, false}) {
        host.m_boxes.clear();
        ToReader(toReader);
        dlg.OnSend(); // nothing plugged, nothing selected
        ASSERT_EQ(1u, host.m_boxes.size());
        EXPECT_EQ(toReader ? TXT_READER_NOT_FOUND : TXT_CONVERTER_NOT_FOUND, host.m_boxes[0].text);
        EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
        EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);
        // A failed lookup leaves INVALID_HANDLE_VALUE, which differs from the 0 of a device not
        // yet looked up.
        EXPECT_EQ(INVALID_HANDLE_VALUE, (toReader ? dlg.m_reader : dlg.m_converter).m_hDevice);
    }
    // Only the converter is there and the reader is picked.
    bus.Plug(converter);
    Rows({"02 A0"});
    host.Select({0});
    host.m_boxes.clear();
    ToReader(true);
    dlg.OnSend();
    EXPECT_EQ(std::string(TXT_READER_NOT_FOUND), host.m_boxes.at(0).text);
    EXPECT_TRUE(converter->m_requests.empty());
}

TEST_F(Console, NoSelectionIsReportedAfterTheLookup)
{
    PlugBoth();
    Rows({"02 A0"});
    host.Select({});
    dlg.OnSend();
    ASSERT_EQ(1u, host.m_boxes.size());
    EXPECT_EQ(TXT_SELECT_TO_SEND, host.m_boxes[0].text);
    EXPECT_EQ(TXT_TITLE_NOTICE, host.m_boxes[0].title);
    EXPECT_EQ(ICON_WARNING, host.m_boxes[0].icon);
    // The open handle proves that the lookup ran before the selection was found empty.
    EXPECT_TRUE(IsOpenHandle(dlg.m_converter.m_hDevice));
    EXPECT_TRUE(converter->m_requests.empty());
}

TEST_F(Console, ReceiveUsesOnlyTheHandleOfTheLastLookup)
{
    PlugBoth();
    converter->m_requests.clear();
    dlg.OnReceive(); // never looked up
    ToReader(true);
    dlg.OnReceive();
    EXPECT_EQ("", host.m_pane);
    EXPECT_TRUE(host.m_boxes.empty());
    // A receive does no lookup of its own: both devices are plugged in, yet neither is read, and
    // no box tells the operator.
    EXPECT_EQ(0u, reader->m_getCalls + converter->m_getCalls);
    EXPECT_EQ((HANDLE)0, dlg.m_reader.m_hDevice);

    // Looked up by someone else (a tick, a preset): receive reads from it.
    dlg.m_reader.Relookup();
    dlg.m_frame[0] = 0x03;
    dlg.m_frame[1] = 0x20;
    dlg.m_frame[2] = 0x01;
    ASSERT_TRUE(dlg.SendReaderFrame());
    dlg.OnReceive();
    EXPECT_EQ("03 20 01 \n", host.m_pane);
}

TEST_F(Console, ShowFrameWritesOneLineOfHex)
{
    unsigned char frame[FRAME_SIZE];
    memset(frame, 0xAB, sizeof frame);
    // A first byte of 00 or FF prints alone, even with a count of 3. A count of 0 gives an empty
    // line, and 500 is held to the frame size: 05 and 119 times AB.
    struct {
        unsigned char first;
        int count;
        std::string line;
    } cases[] = {
        {0x05, 3, "05 AB AB \n"},
        {0x00, 3, "00\n"},
        {0xFF, 3, "FF\n"},
        {0x05, 0, "\n"},
        {0x05, 500, "05 " + Repeat("AB ", FRAME_SIZE - 1) + "\n"},
    };
    for (const auto& c : cases) {
        host.m_pane.clear();
        frame[0] = c.first;
        dlg.ShowFrame(frame, c.count);
        EXPECT_EQ(c.line, host.m_pane) << c.count;
    }
    host.m_pane = "typed by the operator";
    dlg.AppendReceiveText(nullptr);
    dlg.AppendReceiveText("FF\n");
    EXPECT_EQ("typed by the operatorFF\n", host.m_pane);
}

} // namespace
