// GID write and read through the simulated reader and converter: the sealed frames, the
// firmware's check of the complement, and the read-back byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/gid.h"
#include "crypto/des.h"
#include "link/crc8.h"
#include "support/core_bench.h"

namespace {

// Runs the GID commands end to end, from a fixed clock time through the sealed frame to the
// simulated device's store and back. A Device row, passed to the small helpers, lets one test body
// serve both the reader and the converter. The bench loads the key and hands it to the core before
// any command, and keeps a copy so the tests can unseal what was sent. The expected byte strings
// stem from the time the bench sets, 2024-05-01 10:20:30.
typedef std::vector<unsigned char> Bytes;

// The bench time as a DATE is the double 0x40E62CADC9F49F4A. The record holds its low four bytes
// first, then its high four, each group with the most significant byte in front.
const Bytes kPlain = {0xC9, 0xF4, 0x9F, 0x4A, 0x40, 0xE6, 0x2C, 0xAD};
// Each byte is the matching byte of kPlain XOR FF, so C9 gives 36.
const Bytes kComplement = {0x36, 0x0B, 0x60, 0xB5, 0xBF, 0x19, 0xD3, 0x52};
// Each four-byte group of kPlain is reversed: C9 F4 9F 4A becomes 4A 9F F4 C9. That is how a
// little-endian host keeps the double in memory.
const Bytes kImage = {0x4A, 0x9F, 0xF4, 0xC9, 0xAD, 0x2C, 0xE6, 0x40};

struct CGidBench : CCoreBench {
    unsigned char key[8];
    explicit CGidBench(unsigned char converterBusyByte = 0xFF) : CCoreBench(converterBusyByte)
    {
        std::string error;
        // A constructor cannot use the ASSERT macros, because they return a value, so a failed
        // load is recorded and construction goes on.
        EXPECT_TRUE(LoadGidKey(key, &error)) << error;
        core.SetGidKey(key);
        clock.SetLocal(2024, 5, 1, 10, 20, 30);
    }
};

// The two ways to a device's GID store, differing only in device and frame layout.
struct Device {
    const char* name;
    bool converter;
    size_t sealedAt; // first sealed byte in the write frame
    size_t writeLength;
};
// The 16 sealed bytes follow two leading bytes on the reader and three on the converter.
const Device kDevices[] = {{"reader", false, 2, 18}, {"converter", true, 3, 20}};

CSimDevice& Sim(CGidBench& b, const Device& d)
{
    // The casts give both arms one type, which the conditional operator needs to yield a
    // reference.
    return d.converter ? (CSimDevice&)*b.converter : (CSimDevice&)*b.reader;
}
CSimGidStore& Store(CGidBench& b, const Device& d)
{
    return d.converter ? b.converter->m_gid : b.reader->m_gid;
}
int Write(CGidBench& b, const Device& d)
{
    return d.converter ? b.core.ConverterWriteGid() : b.core.ReaderWriteGid();
}
int Read(CGidBench& b, const Device& d, unsigned char* v)
{
    return d.converter ? b.core.ConverterReadGid(v) : b.core.ReaderReadGid(v);
}

// Unseals a single eight-byte block, so the frame must hold at least at + 8 bytes.
Bytes Decrypt(const Bytes& frame, size_t at, const unsigned char* key)
{
    unsigned char out[8];
    DesCrypt(frame.data() + at, out, key, 'd');
    return Bytes(out, out + 8);
}

} // namespace

TEST(GidCommands, SealedWriteAndReadBack)
{
    // The converter says "not ready" with FF or with 00; either way the command waits.
    for (unsigned char busyByte : {0xFF, 0x00}) {
        for (const Device& d : kDevices) {
            SCOPED_TRACE(std::string(d.name) + (busyByte ? ", busy FF" : ", busy 00"));
            CGidBench b(busyByte);
            ASSERT_TRUE(Write(b, d));
            EXPECT_EQ(b.clock.m_sleeps, std::vector<unsigned>{d.converter ? CONVERTER_WAIT_MS : READER_WAIT_MS});
            // This reference is used only before the read below, since a further request may move
            // the vector's elements.
            const Bytes& frame = Sim(b, d).m_requests.back();
            EXPECT_EQ(Sim(b, d).m_setReports.size(), 3u);
            if (d.converter) {
                EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{0x01, 0x02, 0x10}));
                // The CRC-8 covers bytes 1 to 18, leaving out the leading 01, and sits in the last
                // byte.
                EXPECT_EQ(frame[19], Crc8(frame.data() + 1, 18));
            } else {
                EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 2), (Bytes{0x12, 0x14}));
            }
            EXPECT_EQ(Decrypt(frame, d.sealedAt, b.key), kPlain);
            // The second block is unsealed without reference to the first, so the two are not
            // chained.
            EXPECT_EQ(Decrypt(frame, d.sealedAt + 8, b.key), kComplement);
            EXPECT_EQ(Bytes(Store(b, d).Plain(), Store(b, d).Plain() + 8), kPlain);

            unsigned char image[8] = {0};
            ASSERT_TRUE(Read(b, d, image));
            EXPECT_EQ(b.clock.m_sleeps.size(), 2u);
            EXPECT_EQ(Bytes(image, image + 8), kImage);
            DATE value;
            // Copying the bytes avoids reading the char array through a DATE pointer, which could
            // break alignment and aliasing rules.
            memcpy(&value, image, sizeof value);
            EXPECT_DOUBLE_EQ(value, 45413.43090277778);
            EXPECT_EQ(FormatGidTime(value), "2024-05-01 10:20:30");
        }
    }
}

TEST(GidCommands, ConverterReadRequest)
{
    for (unsigned char busyByte : {0xFF, 0x00}) {
        SCOPED_TRACE(busyByte ? "busy FF" : "busy 00");
        CGidBench b(busyByte);
        unsigned char image[8];
        ASSERT_TRUE(b.core.ConverterReadGid(image));
        ASSERT_EQ(b.converter->m_setReports.size(), 1u);
        EXPECT_EQ(Bytes(b.converter->m_setReports[0].begin() + 1, b.converter->m_setReports[0].begin() + 5),
                  (Bytes{0x01, 0x03, 0x00, 0xC0}));
        EXPECT_EQ(b.clock.m_sleeps, std::vector<unsigned>{CONVERTER_WAIT_MS});
        // A reply whose CRC-8 is wrong is taken as it is.
        b.converter->m_badReplyCrc = true;
        EXPECT_TRUE(b.core.ConverterReadGid(image));
    }
}

TEST(GidCommands, EachWriteSealsTheTimeAfresh)
{
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        CGidBench b;
        ASSERT_TRUE(Write(b, d));
        // A copy, not a reference, because the second write adds to m_requests.
        Bytes first = Sim(b, d).m_requests.back();
        b.clock.Advance(1);
        ASSERT_TRUE(Write(b, d));
        Bytes second = Sim(b, d).m_requests.back();
        EXPECT_NE(Bytes(first.begin() + d.sealedAt, first.begin() + d.sealedAt + 16),
                  Bytes(second.begin() + d.sealedAt, second.begin() + d.sealedAt + 16));
        EXPECT_EQ(FormatGidTime(Store(b, d).Time()), "2024-05-01 10:20:31");
    }
}

TEST(GidCommands, Failures)
{
    const unsigned char otherKey[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    for (const Device& d : kDevices) {
        SCOPED_TRACE(d.name);
        {
            // Firmware with another key: the halves do not check out, nothing is stored.
            CGidBench b;
            Store(b, d).SetKey(otherKey);
            EXPECT_FALSE(Write(b, d));
            // Byte 1 of a good reply echoes the command, 02 or 14, so any other value there marks
            // the refusal.
            EXPECT_NE(b.core.m_frame[1], d.converter ? 0x02 : 0x14);
            EXPECT_FALSE(Store(b, d).Stamped());
        }
        {
            // No key in the program: nothing goes out.
            CCoreBench b;
            // The plain CCoreBench is used here because CGidBench would set a key.
            EXPECT_FALSE(d.converter ? b.core.ConverterWriteGid() : b.core.ReaderWriteGid());
            EXPECT_TRUE((d.converter ? (CSimDevice&)*b.converter : (CSimDevice&)*b.reader).m_setReports.empty());
        }
        {
            // A wrong echo on the read leaves the output as it was.
            CGidBench b;
            ASSERT_TRUE(Write(b, d));
            Sim(b, d).m_wrongEcho = true;
            unsigned char image[8];
            // The fill pattern shows whether a failed read touched the buffer.
            memset(image, 0x5C, sizeof image);
            EXPECT_FALSE(Read(b, d, image));
            EXPECT_EQ(Bytes(image, image + 8), Bytes(8, 0x5C));
            EXPECT_FALSE(Write(b, d));
        }
    }
}
