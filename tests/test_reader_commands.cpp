// The reader command set against the simulated reader: request frames byte for byte,
// the echo as the only success test, results at fixed positions, FindCard's attempts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/core_bench.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// A reader that answers every request with one fixed reply.
class CCannedReader : public CSimDevice {
public:
    explicit CCannedReader(Bytes reply)
        : CSimDevice(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID, READER_FRAME), m_reply(reply)
    {
    }
    Bytes Process(const Bytes&) override { return m_reply; }
    Bytes m_reply;
};

void UseCanned(CCoreBench& b, Bytes reply)
{
    b.bus.UnplugAll();
    b.bus.Plug(std::make_shared<CCannedReader>(reply));
    b.core.m_reader.Relookup();
}

// Frame bytes 1..8 of every report sent, concatenated, and the number of reports.
Bytes SentFrame(const CSimDevice& d)
{
    Bytes frame;
    for (const auto& r : d.m_setReports)
        frame.insert(frame.end(), r.begin() + 1, r.begin() + 9);
    return frame;
}

Bytes Head(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

const unsigned char kData[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

} // namespace

TEST(ReaderCommands, RequestFrames)
{
    unsigned char uid[4] = {0x11, 0x22, 0x33, 0x44};
    Bytes key(HIDBENCH_TRANSPORT_KEY, HIDBENCH_TRANSPORT_KEY + 6);
    Bytes data(kData, kData + 16);
    auto cat = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* name;
        std::function<int(CDeviceCore&)> run;
        Bytes frame; // the request's leading bytes
        size_t reports;
    } cases[] = {
        {"indicator 0", [](CDeviceCore& c) { return c.ReaderSetIndicator(0); }, {0x03, 0x13, 0x00}, 1},
        {"indicator 1", [](CDeviceCore& c) { return c.ReaderSetIndicator(1); }, {0x03, 0x13, 0x02}, 1},
        {"indicator 2", [](CDeviceCore& c) { return c.ReaderSetIndicator(2); }, {0x03, 0x13, 0x01}, 1},
        {"indicator 3", [](CDeviceCore& c) { return c.ReaderSetIndicator(3); }, {0x03, 0x13, 0x03}, 1},
        {"signal", [](CDeviceCore& c) { return c.ReaderSignal(1, 20, 0); }, {0x03, 0x12, 0x01, 0x14, 0x00}, 1},
        {"request",
         [](CDeviceCore& c) {
             unsigned short a;
             return c.CardRequest(0x52, &a);
         },
         {0x03, 0x20, 0x52},
         1},
        {"authenticate", [](CDeviceCore& c) { return c.CardAuthenticate(0x60, 1, HIDBENCH_TRANSPORT_KEY); },
         cat({0x0A, 0x23, 0x60, 0x01}, key), 2},
        {"write block", [](CDeviceCore& c) { return c.CardWriteBlock(1, kData); }, cat({0x13, 0x26, 0x01}, data), 3},
        {"read block",
         [](CDeviceCore& c) {
             unsigned char d[16], n;
             return c.CardReadBlock(1, d, &n);
         },
         {0x03, 0x27, 0x01},
         1},
        {"params", [](CDeviceCore& c) { return c.ReaderWriteParams(0x10, kData, 16); }, cat({0x13, 0x2D, 0x10}, data),
         3},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CCoreBench b;
        // The block commands need an authenticated card first.
        unsigned int value = 0;
        if (k.frame[1] >= 0x23 && k.frame[1] <= 0x27) {
            ASSERT_TRUE(b.core.FindCard(&value));
            if (k.frame[1] != 0x23) {
                ASSERT_TRUE(b.core.CardAuthenticate(0x60, 1, HIDBENCH_TRANSPORT_KEY));
            }
        }
        b.reader->m_setReports.clear();
        EXPECT_TRUE(k.run(b.core));
        EXPECT_EQ(b.reader->m_setReports.size(), k.reports);
        EXPECT_EQ(Head(SentFrame(*b.reader), k.frame.size()), k.frame);
    }

    // Anticollision and select follow the request in FindCard.
    CCoreBench b;
    unsigned int value = 0;
    ASSERT_TRUE(b.core.FindCard(&value));
    ASSERT_EQ(b.reader->m_requests.size(), 3u);
    EXPECT_EQ(Head(b.reader->m_requests[1], 2), (Bytes{0x02, 0x21}));
    EXPECT_EQ(Head(b.reader->m_requests[2], 6), cat({0x06, 0x22}, Bytes(uid, uid + 4)));
}

TEST(ReaderCommands, NotReadyIsFFFromAReader)
{
    // The bench's reader answers not ready once before each reply: the command waits one
    // poll, then takes the reply.
    CCoreBench b;
    unsigned short atqa = 0;
    ASSERT_TRUE(b.core.CardRequest(0x52, &atqa));
    EXPECT_EQ(atqa, 0x0004);
    EXPECT_EQ(b.clock.m_sleeps, std::vector<unsigned>{READER_WAIT_MS});
    EXPECT_EQ(b.reader->m_getCalls, 2u);

    // A 00 from a reader is a reply, not a wait: one that said "busy" so would fail the
    // command on its echo. A converter's 00 is waited past (the GID command tests).
    CCoreBench zero(0x00);
    zero.reader->m_notReadyByte = 0x00;
    EXPECT_FALSE(zero.core.CardRequest(0x52, &atqa));
    EXPECT_TRUE(zero.clock.m_sleeps.empty());
}

TEST(ReaderCommands, ResultsComeFromFixedPositions)
{
    CCoreBench b;
    // A reply shorter than the command expects: what was not received reads as zero.
    UseCanned(b, {0x03, 0x27, 0xA1, 0xA2});
    unsigned char data[16], length = 0;
    memset(data, 0xEE, sizeof data);
    ASSERT_TRUE(b.core.CardReadBlock(1, data, &length));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(Bytes(data, data + 16), (Bytes{0xA1, 0xA2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The length byte is not consulted: a UID is four bytes whatever it says.
    UseCanned(b, {0x02, 0x21, 0x11, 0x22, 0x33, 0x44});
    unsigned char uid[4] = {0}, uidLength = 0;
    ASSERT_TRUE(b.core.CardAnticoll(uid, &uidLength));
    EXPECT_EQ(uidLength, 4);
    EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));

    UseCanned(b, {0x09, 0x20, 0x04, 0x12});
    unsigned short atqa = 0;
    ASSERT_TRUE(b.core.CardRequest(0x26, &atqa));
    EXPECT_EQ(atqa, 0x1204);

    UseCanned(b, {0x00, 0x22, 0x08});
    unsigned char sak = 0;
    ASSERT_TRUE(b.core.CardSelect(uid, 4, &sak));
    EXPECT_EQ(sak, 0x08);
}

TEST(ReaderCommands, FailureLeavesOutputsUntouched)
{
    // A well-formed reply echoing another byte, and a reader that refuses (no card).
    for (bool wrongEcho : {true, false}) {
        SCOPED_TRACE(wrongEcho ? "wrong echo" : "refused");
        CCoreBench fresh;
        if (wrongEcho)
            fresh.reader->m_wrongEcho = true;
        else
            fresh.reader->PlaceCard(nullptr);
        CDeviceCore& c = fresh.core;

        unsigned short atqa = 0xBEEF;
        unsigned char uid[4] = {9, 9, 9, 9}, uidLength = 9, sak = 9, data[16], length = 9;
        memset(data, 9, sizeof data);
        unsigned int value = 0;
        EXPECT_FALSE(c.CardRequest(0x52, &atqa));
        EXPECT_FALSE(c.CardAnticoll(uid, &uidLength));
        EXPECT_FALSE(c.CardSelect(uid, 4, &sak));
        EXPECT_FALSE(c.CardReadBlock(1, data, &length));
        EXPECT_FALSE(c.FindCard(&value));
        EXPECT_EQ(atqa, 0xBEEF);
        EXPECT_EQ(Bytes(uid, uid + 4), (Bytes{9, 9, 9, 9}));
        EXPECT_EQ(uidLength, 9);
        EXPECT_EQ(sak, 9);
        EXPECT_EQ(length, 9);
        EXPECT_EQ(Bytes(data, data + 16), Bytes(16, 9));
        EXPECT_EQ(value, 0u);
        // Commands with no outputs fail the same way when the echo is wrong.
        if (wrongEcho) {
            EXPECT_FALSE(c.ReaderSignal(1, 5, 0));
            EXPECT_FALSE(c.ReaderSetIndicator(2));
            EXPECT_FALSE(c.ReaderWriteParams(0x7E, kData, 1));
        }
    }
}

TEST(ReaderCommands, FindCard)
{
    {
        CCoreBench b;
        unsigned int value = 0;
        ASSERT_TRUE(b.core.FindCard(&value));
        EXPECT_EQ(value, 0x11223344u);
        EXPECT_TRUE(b.core.FindCard(&value));
        EXPECT_EQ(value, 0x11223344u);
    }
    {
        // Another card: one full attempt, no retry, argument kept.
        CCoreBench b;
        unsigned int value = 0x55667788;
        EXPECT_FALSE(b.core.FindCard(&value));
        EXPECT_EQ(value, 0x55667788u);
        EXPECT_EQ(b.Commands(), (Bytes{0x20, 0x21, 0x22}));
    }
    {
        // No card: the request fails twice and nothing else is sent.
        CCoreBench b;
        b.reader->PlaceCard(nullptr);
        unsigned int value = 0;
        EXPECT_FALSE(b.core.FindCard(&value));
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(b.Commands(), (Bytes{0x20, 0x20}));
    }
    {
        // The request code 0x52 wakes a halted card.
        CCoreBench b;
        b.card->Halt();
        unsigned int value = 0;
        EXPECT_TRUE(b.core.FindCard(&value));
        EXPECT_EQ(b.reader->m_requests[0][2], 0x52);
    }
}

TEST(ReaderCommands, ParameterCountLimits)
{
    unsigned char data[120];
    for (int i = 0; i < 120; ++i)
        data[i] = (unsigned char)i;
    CCoreBench b;
    EXPECT_FALSE(b.core.ReaderWriteParams(0x10, data, 0));
    EXPECT_FALSE(b.core.ReaderWriteParams(0x10, data, 118));
    EXPECT_TRUE(b.reader->m_setReports.empty());

    // 117 bytes fill the frame to its last byte: fifteen reports.
    ASSERT_TRUE(b.core.ReaderWriteParams(0x00, data, 117));
    EXPECT_EQ(b.reader->m_setReports.size(), 15u);
    EXPECT_EQ(b.core.m_frame[1], 0x2D);
    EXPECT_EQ(Bytes(b.reader->m_params, b.reader->m_params + 117), Bytes(data, data + 117));
    EXPECT_EQ(b.reader->m_params[117], 0);
}
