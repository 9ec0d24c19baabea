// The simulated reader firmware and the MIFARE Classic card behind it, driven through
// the device core as the bench drives a real reader.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "link/crc8.h"
#include "support/core_bench.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const unsigned char kData[16] = {0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0xA5};

// Finds the card and authenticates the block with key A.
bool Open(CDeviceCore& c, unsigned char block, const unsigned char* key = HIDBENCH_TRANSPORT_KEY)
{
    unsigned int value = 0;
    return c.FindCard(&value) && c.CardAuthenticate(0x60, block, key);
}

Bytes ReadBack(CDeviceCore& c, unsigned char block)
{
    unsigned char data[16], length;
    if (!c.CardReadBlock(block, data, &length))
        return Bytes();
    return Bytes(data, data + 16);
}

} // namespace

TEST(SimCard, CardKindsInTheBenchTest)
{
    struct Case {
        MifareCardKind kind;
        bool authenticates, writes, readsBackEqual;
    } cases[] = {
        {MIFARE_BLANK, true, true, true},
        {MIFARE_FOREIGN_KEY, false, false, false},
        {MIFARE_WRITE_PROTECTED, true, false, false},
        {MIFARE_BAD_READBACK, true, true, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.kind);
        CCoreBench b;
        b.reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u, k.kind));
        ASSERT_EQ(Open(b.core, 1), k.authenticates);
        if (!k.authenticates)
            continue;
        EXPECT_EQ(b.core.CardWriteBlock(1, kData) != 0, k.writes);
        if (!k.writes) {
            ASSERT_TRUE(Open(b.core, 1)); // a refused write sends the card back to sleep
        }
        Bytes back = ReadBack(b.core, 1);
        ASSERT_EQ(back.size(), 16u);
        EXPECT_EQ(back == Bytes(kData, kData + 16), k.readsBackEqual);
        EXPECT_EQ(Bytes(b.reader->Card()->Block(1), b.reader->Card()->Block(1) + 16) == Bytes(kData, kData + 16),
                  k.writes);
    }

    // The foreign card opens with its own key.
    CCoreBench b;
    b.reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u, MIFARE_FOREIGN_KEY));
    EXPECT_TRUE(Open(b.core, 1, MIFARE_FOREIGN_KEY_A));
}

TEST(SimCard, BlockZeroAndTrailer)
{
    CCoreBench b;
    ASSERT_TRUE(Open(b.core, 0));
    Bytes b0 = ReadBack(b.core, 0);
    EXPECT_EQ(Bytes(b0.begin(), b0.begin() + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x44, 0x08, 0x04, 0x00}));
    EXPECT_FALSE(b.core.CardWriteBlock(0, kData));
    EXPECT_EQ(b.card->Block(0)[0], 0x11);

    // Key A never reads back; access bits and the readable key B of the transport setting do.
    ASSERT_TRUE(Open(b.core, 3));
    EXPECT_EQ(ReadBack(b.core, 3),
              (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Malformed access bits would lock the sector: refused.
    unsigned char trailer[16];
    memcpy(trailer, b.card->Block(3), 16);
    trailer[6] = 0x00;
    EXPECT_FALSE(b.core.CardWriteBlock(3, trailer));
}

TEST(SimCard, AuthenticationIsPerSector)
{
    CCoreBench b;
    ASSERT_TRUE(Open(b.core, 1));
    EXPECT_TRUE(b.core.CardWriteBlock(2, kData)); // same sector
    EXPECT_TRUE(ReadBack(b.core, 4).empty());     // next sector
    // The refusal put the card to sleep; a new authentication wants a new select.
    EXPECT_FALSE(b.core.CardAuthenticate(0x60, 4, HIDBENCH_TRANSPORT_KEY));
    ASSERT_TRUE(Open(b.core, 4));
    EXPECT_FALSE(ReadBack(b.core, 4).empty());

    // A wrong key drops the authentication that was there.
    const unsigned char wrong[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(Open(b.core, 1));
    EXPECT_FALSE(b.core.CardAuthenticate(0x60, 1, wrong));
    EXPECT_EQ(b.card->AuthenticatedSector(), -1);
    EXPECT_TRUE(ReadBack(b.core, 1).empty());
}

TEST(SimCard, WakeUpStates)
{
    CCoreBench b;
    unsigned short atqa = 0;
    b.card->Halt();
    EXPECT_FALSE(b.core.CardRequest(0x26, &atqa)); // REQA leaves a halted card asleep
    ASSERT_TRUE(b.core.CardRequest(0x52, &atqa));  // WUPA wakes it
    EXPECT_EQ(atqa, 0x0004);

    // A card taken off and laid back on starts idle: REQA wakes it.
    b.reader->PlaceCard(nullptr);
    EXPECT_FALSE(b.core.CardRequest(0x52, &atqa));
    b.reader->PlaceCard(b.card);
    EXPECT_TRUE(b.core.CardRequest(0x26, &atqa));

    // Selecting another UID is refused.
    const unsigned char other[4] = {0x55, 0x66, 0x77, 0x88};
    unsigned char sak = 0;
    EXPECT_FALSE(b.core.CardSelect(other, 4, &sak));
}

TEST(SimReader, RecordsWhatItWasTold)
{
    CCoreBench b;
    ASSERT_TRUE(b.core.ReaderSetIndicator(1));
    EXPECT_EQ(b.reader->m_indicatorByte, 0x02);
    EXPECT_EQ(b.reader->m_indicatorMode, 1);
    ASSERT_TRUE(b.core.ReaderSignal(1, 20, 0));
    ASSERT_TRUE(b.core.ReaderSignal(1, 5, 0));
    ASSERT_EQ(b.reader->m_signals.size(), 2u);
    EXPECT_EQ(b.reader->m_signals[0][1], 20);
    EXPECT_EQ(b.reader->m_signals[1][1], 5);

    ASSERT_TRUE(b.core.ReaderWriteParams(0xF0, kData, 16)); // up to the last byte
    EXPECT_EQ(b.reader->m_params[0xFF], 0xA5);
    EXPECT_FALSE(b.core.ReaderWriteParams(0xF1, kData, 16)); // one past it
    EXPECT_EQ(b.reader->m_paramWrites, 1u);

    // An unknown command is not echoed.
    b.core.m_frame[0] = 0x02;
    b.core.m_frame[1] = 0x77;
    ASSERT_TRUE(b.core.SendReaderFrame() && b.core.WaitReaderReply());
    EXPECT_NE(b.core.m_frame[1], 0x77);
}

TEST(SimConverter, RefusesBadFrames)
{
    auto framed = [](Bytes body) {
        body.insert(body.begin(), 0x01);
        body.push_back(Crc8(body.data() + 1, (unsigned char)(body.size() - 1)));
        return body;
    };
    Bytes badCrc = framed({0x03, 0x00});
    badCrc.back() ^= 0x01;
    struct Case {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"bad CRC", badCrc},
        {"not a converter frame", {0x04, 0x03, 0x00, 0xC0}},
        {"short GID record", framed({0x02, 0x01, 0x00})},
        {"unknown command", framed({0x09, 0x00})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        CCoreBench b;
        memcpy(b.core.m_frame, k.frame.data(), k.frame.size());
        ASSERT_TRUE(b.core.SendConverterFrame() && b.core.WaitConverterReply());
        EXPECT_EQ(b.core.m_frame[0], 0x01);
        EXPECT_NE(b.core.m_frame[1], k.frame[1]);
        EXPECT_FALSE(b.converter->m_gid.Stamped());
    }
}
