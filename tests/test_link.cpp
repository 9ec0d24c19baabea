// Frames over feature reports, the bounded waits and the CRC-8, on the simulated bus.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "link/crc8.h"
#include "link/frame.h"
#include "sim/sim_bus.h"
#include "support/fake_clock.h"
#include "support/link_bench.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A device that answers each get-feature with the next report of a script.
class CScriptedDevice : public CSimDevice {
public:
    CScriptedDevice(FrameKind kind) : CSimDevice(0x4113, kind == READER_FRAME ? 0x00F0 : 0x00F1, kind) {}
    std::vector<unsigned char> Process(const std::vector<unsigned char>& r) override { return r; }
};

// A platform that serves get-feature reports from a list and fails where asked.
class CReplayPlatform : public CSimBus {
public:
    std::vector<Bytes> replies; // frame bytes 0..7 of each report
    size_t next = 0;
    long failAtGet = -1; // 0-based index of the get that fails
    // Ignores the handle, so tests on this platform need no lookup; they set the report length in
    // m_caps by hand instead.
    int GetFeature(HANDLE, unsigned char* report, unsigned long length) override
    {
        // An exhausted list fails too, so reading too far shows up as an error. A failure does not
        // advance `next`, which therefore counts the reports actually served.
        if ((long)next == failAtGet || next >= replies.size())
            return 0;
        memset(report, 0, length);
        memcpy(report + 1, replies[next].data(), 8);
        ++next;
        return 1;
    }
};

// Pads to eight bytes, because GetFeature copies eight from each entry whatever its initializer
// held.
Bytes Report(std::initializer_list<unsigned char> b)
{
    Bytes r(b);
    r.resize(8, 0);
    return r;
}

} // namespace

TEST(Crc8, CheckValues)
{
    const unsigned char ascii[] = "123456789";
    // The part of the request 01 03 00 C0 that its check byte covers: the leading 0x01 is left
    // out, and the result 0xC0 is the frame's last byte.
    const unsigned char req[] = {0x03, 0x00};
    EXPECT_EQ(Crc8(ascii, 9), 0x0B);
    EXPECT_EQ(Crc8(ascii, 0), 0xFF);
    EXPECT_EQ(Crc8(req, 2), 0xC0);
}

TEST(SendFrame, ReportCountFollowsTheLengthRule)
{
    // A reader frame's byte 0 is its whole length, so 8 fits one report and 9 needs two; a length
    // of 0 still sends one. A converter frame that starts with 0x01 has its data count in byte 2
    // and four bytes around the data: 0x10 gives 16 + 4 = 20 bytes, or three reports.
    struct Case {
        FrameKind kind;
        Bytes head; // first bytes of the frame
        size_t reports;
    } cases[] = {
        {READER_FRAME, {0x00}, 1},
        {READER_FRAME, {0x08}, 1},
        {READER_FRAME, {0x09}, 2},
        {READER_FRAME, {0x78}, 15},
        {CONVERTER_FRAME, {0x01, 0x02, 0x10}, 3}, // 16 data bytes: 20-byte frame
        {CONVERTER_FRAME, {0x05, 0x02, 0x70}, 1}, // not 0x01: byte 0 is the length
        {CONVERTER_FRAME, {0x01, 0x03, 0x00, 0xC0}, 1},
    };
    for (const Case& c : cases) {
        CLinkBench b(c.kind);
        // Distinct values make a repeated, skipped or swapped report visible in the comparison
        // below.
        for (int i = 0; i < FRAME_SIZE; ++i)
            b.frame[i] = (unsigned char)i;
        memcpy(b.frame, c.head.data(), c.head.size());
        ASSERT_TRUE(SendFrame(b.hid, b.frame, c.kind));
        ASSERT_EQ(b.device->m_setReports.size(), c.reports) << "first byte " << int(c.head[0]);
        for (size_t k = 0; k < c.reports; ++k) {
            const Bytes& r = b.device->m_setReports[k];
            ASSERT_EQ(r.size(), 9u);
            EXPECT_EQ(r[0], 0x00);
            EXPECT_EQ(0, memcmp(r.data() + 1, b.frame + 8 * k, 8)) << "report " << k;
        }
    }
}

TEST(SendFrame, WorkedExampleAndUnclearedTail)
{
    CLinkBench b(CONVERTER_FRAME);
    const unsigned char req[] = {0x01, 0x03, 0x00, 0xC0};
    memcpy(b.frame, req, 4); // bytes 4..7 keep 0xAA: nothing clears them before a send
    ASSERT_TRUE(SendFrame(b.hid, b.frame, CONVERTER_FRAME));
    // The frame is only four bytes long, but a report carries eight, so whatever the buffer holds
    // behind the frame goes out with it.
    Bytes expected = {0x00, 0x01, 0x03, 0x00, 0xC0, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(b.device->m_setReports.at(0), expected);
    EXPECT_EQ(b.frame[4], 0xAA);
}

TEST(SendFrame, OverlongFramesGoOutAsTheFifteenReportsTheBufferHolds)
{
    // The lengths run past the 120-byte buffer: 0x79 is 121 bytes and would need a sixteenth
    // report, read from beyond its end. The count stops at 15 and the send still succeeds, so the
    // result does not tell a caller that the frame was cut short.
    struct Case {
        FrameKind kind;
        Bytes head;
    } cases[] = {
        {READER_FRAME, {0x79}},
        {READER_FRAME, {0xFF}},
        {CONVERTER_FRAME, {0x01, 0x00, 0x75}}, // 117 data bytes: 121 in all
        {CONVERTER_FRAME, {0x01, 0x00, 0xFF}},
        {CONVERTER_FRAME, {0x80}},
    };
    for (const Case& c : cases) {
        CLinkBench b(c.kind);
        for (int i = 0; i < FRAME_SIZE; ++i)
            b.frame[i] = (unsigned char)i;
        memcpy(b.frame, c.head.data(), c.head.size());
        EXPECT_TRUE(SendFrame(b.hid, b.frame, c.kind));
        ASSERT_EQ(b.device->m_setReports.size(), 15u) << "first byte " << int(c.head[0]);
        for (size_t k = 0; k < 15; ++k)
            EXPECT_EQ(0, memcmp(b.device->m_setReports[k].data() + 1, b.frame + 8 * k, 8)) << "report " << k;
    }
    CLinkBench ok(CONVERTER_FRAME);
    const unsigned char longest[] = {0x01, 0x00, 0x74}; // 116 data bytes: exactly 120
    memcpy(ok.frame, longest, 3);
    EXPECT_TRUE(SendFrame(ok.hid, ok.frame, CONVERTER_FRAME));
    EXPECT_EQ(ok.device->m_setReports.size(), 15u);
}

TEST(ReceiveFrame, ReadsTheAnnouncedReportsAndClearsTheRest)
{
    // The first report decides how many follow: 0x12 is 18 bytes, so three are read, and converter
    // data of 8 makes 12 bytes, so two. Most cases queue one more report than is due, to show that
    // it stays unread.
    struct Case {
        FrameKind kind;
        std::vector<Bytes> reports;
        size_t read;
    } cases[] = {
        {READER_FRAME, {Report({0x05, 0x20, 0x04, 0x00, 0x00})}, 1},
        {READER_FRAME, {Report({0x12, 0x27}), Report({1}), Report({2}), Report({9})}, 3},
        {READER_FRAME, {Report({0xFF, 0x12, 0x34})}, 1}, // not ready: one report only
        {READER_FRAME, {Report({0x00, 0x12})}, 1},
        {CONVERTER_FRAME, {Report({0x01, 0x03, 0x08}), Report({7}), Report({9})}, 2},
        {CONVERTER_FRAME, {Report({0x00, 0x12, 0x20}), Report({7})}, 1}, // 0x00: L = 0
        {CONVERTER_FRAME, {Report({0xFF, 0x12, 0x20}), Report({7})}, 1},
    };
    for (const Case& c : cases) {
        CReplayPlatform bus;
        bus.replies = c.reports;
        CHidDevice hid(bus);
        hid.m_caps.FeatureReportByteLength = 9;
        unsigned char frame[FRAME_SIZE];
        // A nonzero fill, so that the zeros expected behind the last report can only come from
        // ReceiveFrame.
        memset(frame, 0xAA, sizeof frame);
        ASSERT_TRUE(ReceiveFrame(hid, frame, c.kind));
        EXPECT_EQ(bus.next, c.read);
        for (size_t k = 0; k < c.read; ++k)
            EXPECT_EQ(0, memcmp(frame + 8 * k, c.reports[k].data(), 8));
        for (size_t i = 8 * c.read; i < FRAME_SIZE; ++i)
            ASSERT_EQ(frame[i], 0x00) << "byte " << i;
    }
}

TEST(ReceiveFrame, FailureOnTheSecondReportKeepsTheFirst)
{
    CReplayPlatform bus;
    // 0x10 announces 16 bytes, hence two reports, and the second get fails. The rest of the buffer
    // is zero even so; a caller must go by the result, as the frame then holds only its first
    // half.
    bus.replies = {Report({0x10, 0x27, 1, 2, 3, 4, 5, 6}), Report({7})};
    bus.failAtGet = 1;
    CHidDevice hid(bus);
    hid.m_caps.FeatureReportByteLength = 9;
    unsigned char frame[FRAME_SIZE];
    memset(frame, 0xAA, sizeof frame);
    EXPECT_FALSE(ReceiveFrame(hid, frame, READER_FRAME));
    EXPECT_EQ(0, memcmp(frame, bus.replies[0].data(), 8));
    for (int i = 8; i < FRAME_SIZE; ++i)
        ASSERT_EQ(frame[i], 0x00);
}

TEST(ReceiveFrame, OverlongReplyIsReadAsFifteenReports)
{
    struct Case {
        FrameKind kind;
        Bytes first;
    } cases[] = {
        {READER_FRAME, Report({0x79})},
        {READER_FRAME, Report({0xFE})},
        {CONVERTER_FRAME, Report({0x01, 0x02, 0x75})},
        {CONVERTER_FRAME, Report({0x81})},
    };
    for (const Case& c : cases) {
        CReplayPlatform bus;
        // More replies than the buffer can hold, each starting with its own index, so the limit of
        // 15 ends the reading and not the end of the list.
        for (int k = 0; k < 40; ++k)
            bus.replies.push_back(k ? Report({(unsigned char)k}) : c.first);
        CHidDevice hid(bus);
        hid.m_caps.FeatureReportByteLength = 9;
        // Eight guard bytes behind the frame catch a sixteenth report written past its end.
        unsigned char frame[FRAME_SIZE + 8];
        memset(frame, 0xAA, sizeof frame);
        EXPECT_TRUE(ReceiveFrame(hid, frame, c.kind)) << int(c.first[0]);
        EXPECT_EQ(bus.next, 15u);
        EXPECT_EQ(frame[8 * 14], 14) << "the last report fills bytes 112 to 119";
        for (int i = FRAME_SIZE; i < FRAME_SIZE + 8; ++i)
            ASSERT_EQ(frame[i], 0xAA) << "nothing past the frame buffer";
    }
}

TEST(ReceiveFrame, LongDeclaredReportsUseABufferOfThatLength)
{
    // A device declaring 65 bytes: the call gets the full length, frame bytes stay 1..8.
    auto d = std::make_shared<CSimEchoDevice>(0x4113, 0x00F0, READER_FRAME);
    // Set before the bench is built, because the bench opens the device and takes the report
    // length from it into m_caps.
    d->m_featureLength = 65;
    CLinkBench b(READER_FRAME, d);
    ASSERT_EQ(b.hid.m_caps.FeatureReportByteLength, 65);
    const unsigned char req[] = {0x03, 0x20, 0x52};
    memcpy(b.frame, req, 3);
    ASSERT_TRUE(SendFrame(b.hid, b.frame, READER_FRAME));
    EXPECT_EQ(d->m_setReports.at(0).size(), 65u);
    ASSERT_TRUE(ReceiveFrame(b.hid, b.frame, READER_FRAME));
    EXPECT_EQ(0, memcmp(b.frame, req, 3));
}

TEST(WaitReply, NotReadyRulesAndBounds)
{
    // Each not-ready read is followed by one sleep, the last one included. With 21 such replies
    // the answer comes on the 22nd read; with 22 the wait gives up after 22 × 50 = 1100 ms for the
    // reader or 22 × 10 = 220 ms for the converter.
    struct Case {
        FrameKind kind;
        int notReady; // not-ready replies before the answer (-1: forever)
        unsigned char busyByte;
        int ok;
        size_t sleeps;
        unsigned sleepMs;
    } cases[] = {
        {READER_FRAME, 0, 0xFF, 1, 0, 50},      {READER_FRAME, 3, 0xFF, 1, 3, 50},
        {READER_FRAME, 21, 0xFF, 1, 21, 50},    {READER_FRAME, -1, 0xFF, 0, 22, 50},
        {READER_FRAME, -1, 0x00, 1, 0, 50},   // 0x00 is ready for the reader
        {CONVERTER_FRAME, 2, 0x00, 1, 2, 10}, // ...but not for the converter
        {CONVERTER_FRAME, 2, 0xFF, 1, 2, 10},   {CONVERTER_FRAME, -1, 0x00, 0, 22, 10},
        {CONVERTER_FRAME, -1, 0xFF, 0, 22, 10},
    };
    for (const Case& c : cases) {
        CReplayPlatform bus;
        // "Forever" is 100 replies, well over the 22 attempts, so the wait ends by its own limit
        // and not because the list ran out.
        int busy = c.notReady < 0 ? 100 : c.notReady;
        for (int i = 0; i < busy; ++i)
            bus.replies.push_back(Report({c.busyByte}));
        bus.replies.push_back(c.kind == READER_FRAME ? Report({0x03, 0x20, 0x04}) : Report({0x01, 0x03, 0x00, 0x55}));
        CHidDevice hid(bus);
        hid.m_caps.FeatureReportByteLength = 9;
        // Records each sleep instead of waiting, so both the number and the length of the pauses
        // can be checked.
        CFakeClock clock;
        unsigned char frame[FRAME_SIZE];
        EXPECT_EQ(WaitReply(hid, frame, c.kind, clock), c.ok) << c.notReady << " " << int(c.busyByte);
        EXPECT_EQ(clock.m_sleeps.size(), c.sleeps);
        for (unsigned ms : clock.m_sleeps)
            EXPECT_EQ(ms, c.sleepMs);
        if (!c.ok) {
            EXPECT_EQ(bus.next, (size_t)FRAME_WAIT_ATTEMPTS);
        }
    }
}

TEST(WaitReply, ReceiveFailureEndsAtOnce)
{
    CReplayPlatform bus;
    // The first read is not ready and costs one sleep; the second fails. The ready third reply
    // must stay unread: a failed read is not retried like a busy device.
    bus.replies = {Report({0xFF}), Report({0xFF}), Report({0x03})};
    bus.failAtGet = 1;
    CHidDevice hid(bus);
    hid.m_caps.FeatureReportByteLength = 9;
    CFakeClock clock;
    unsigned char frame[FRAME_SIZE];
    EXPECT_FALSE(WaitReply(hid, frame, READER_FRAME, clock));
    EXPECT_EQ(clock.m_sleeps.size(), 1u);
}

TEST(Frames, NoHandleFailsAtTheFirstCall)
{
    CSimBus bus;
    CHidDevice hid(bus);
    unsigned char frame[FRAME_SIZE] = {0x02, 0x15};
    // Both values that mean no handle: 0 before any lookup, and the one a failed lookup returns.
    for (HANDLE h : {(HANDLE)0, INVALID_HANDLE_VALUE}) {
        hid.m_hDevice = h;
        EXPECT_FALSE(SendFrame(hid, frame, READER_FRAME));
        EXPECT_FALSE(ReceiveFrame(hid, frame, READER_FRAME));
    }
}
