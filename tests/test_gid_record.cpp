/*
 * Checks the path from a local time to a sealed 16-byte record and back to text. GidTimeValue
 * turns the clock's local time into a day count with a fraction, GidPlainBlock orders its eight
 * bytes into a plain block, and GidSeal encrypts that block and its complement. GidValueFromPlain
 * and FormatGidTime lead back from the block to the text. The remaining tests cover the key: how
 * its text is parsed, and when the environment replaces the built-in one. The GidKeyEnv tests
 * share one environment variable, so each sets it before calling LoadGidKey.
 */
#include "commands/gid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "crypto/des.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/key_variable.h"

namespace {

// A vector compares by content and prints its bytes when an expectation fails; raw arrays would
// compare as pointers.
typedef std::vector<unsigned char> Bytes;

Bytes Of(const unsigned char* p, size_t n)
{
    return Bytes(p, p + n);
}

// Copies the double's bytes in memory order, so the expected images below hold for a little-endian
// machine: the sign and exponent, 0x40 0xE6, come last in kImage.
Bytes MemoryImage(DATE value)
{
    unsigned char image[8];
    memcpy(image, &value, sizeof image);
    return Of(image, 8);
}

// Builds a double from an exact bit pattern, including patterns such as NaNs that a decimal
// literal cannot give. memcpy avoids the undefined behaviour of a pointer cast.
DATE FromBits(uint64_t bits)
{
    DATE value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

const Bytes kImage = {0x4A, 0x9F, 0xF4, 0xC9, 0xAD, 0x2C, 0xE6, 0x40};
// kImage with each four-byte half reversed: 4A 9F F4 C9 becomes C9 F4 9F 4A, and AD 2C E6 40
// becomes 40 E6 2C AD.
const Bytes kPlain = {0xC9, 0xF4, 0x9F, 0x4A, 0x40, 0xE6, 0x2C, 0xAD};
// Each byte of kPlain inverted, for example 0xC9 to 0x36.
const Bytes kComplement = {0x36, 0x0B, 0x60, 0xB5, 0xBF, 0x19, 0xD3, 0x52};

} // namespace

TEST(GidTimeValue, LocalTimeBecomesDaysAndFractionOfDay)
{
    // 10:20:30 is 37230 seconds, and 37230 / 86400 gives the fraction .430902777…; day 45413
    // counts from 1899-12-30.
    CFakeClock clock; // 2024-05-01 10:20:30
    DATE value = -1.0;
    ASSERT_NE(GidTimeValue(clock, &value), 0);
    EXPECT_EQ(MemoryImage(value), kImage);
    EXPECT_DOUBLE_EQ(value, 45413.43090277778);

    struct Case {
        int y, mo, d, h, mi, s;
        double expected;
    };
    // Quarter and half days are exact in binary, so these cases can be compared with EXPECT_EQ.
    // The two dates in 2000 cover the leap day: 29 February is day 36585 and 1 March is 36586.
    const Case cases[] = {
        {1970, 1, 1, 0, 0, 0, 25569.0},
        {2000, 2, 29, 12, 0, 0, 36585.5},
        {2000, 3, 1, 18, 0, 0, 36586.75},
        {2024, 2, 29, 6, 0, 0, 45351.25},
    };
    for (const Case& c : cases) {
        clock.SetLocal(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_NE(GidTimeValue(clock, &value), 0);
        EXPECT_EQ(value, c.expected) << c.y << "-" << c.mo << "-" << c.d;
    }
}

TEST(GidTimeValue, FailsWithoutLocalTimeAndLeavesValue)
{
    CFakeClock clock;
    clock.m_failLocalTime = true;
    DATE value = 123.0;
    EXPECT_EQ(GidTimeValue(clock, &value), 0);
    EXPECT_EQ(value, 123.0);
}

TEST(GidTimeValue, TextOfValueIsTheLocalTime)
{
    CFakeClock clock;
    // Near day 400000 a double still steps by about 6e-11 of a day, some 5 microseconds, so
    // rounding to the nearest second recovers the original time even in 2999.
    const char* times[] = {
        "2024-05-01 10:20:30", "1970-01-01 00:00:00", "1999-12-31 23:59:59",
        "2000-02-29 00:00:01", "2037-07-15 13:45:59",
        "2038-01-19 03:14:07",                        // the last second a 32-bit time_t holds
        "2038-01-19 03:14:08", "2106-02-07 06:28:16", // past 32 bits signed and unsigned
        "2999-12-31 23:59:59",
    };
    for (const char* text : times) {
        int y, mo, d, h, mi, s;
        ASSERT_EQ(sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6);
        clock.SetLocal(y, mo, d, h, mi, s);
        DATE value = 0;
        ASSERT_NE(GidTimeValue(clock, &value), 0);
        EXPECT_EQ(FormatGidTime(value), text);
    }
}

TEST(GidPlainBlock, HalvesOfMemoryImageReversed)
{
    // The block amounts to the low 32 bits in big-endian order, followed by the high 32 bits in
    // big-endian order.
    unsigned char plain[8];
    GidPlainBlock(45413.43090277778, plain);
    EXPECT_EQ(Of(plain, 8), kPlain);

    // The sign and exponent land in byte 4, the lowest significand bits in byte 3.
    GidPlainBlock(FromBits(0x8123456789ABCDEFull), plain);
    EXPECT_EQ(Of(plain, 8), (Bytes{0x89, 0xAB, 0xCD, 0xEF, 0x81, 0x23, 0x45, 0x67}));

    DATE back = GidValueFromPlain(kPlain.data());
    EXPECT_EQ(MemoryImage(back), kImage);
    EXPECT_EQ(FormatGidTime(back), "2024-05-01 10:20:30");
}

TEST(GidPlainBlock, ValueFromPlainInvertsIt)
{
    // The patterns include a NaN and a tiny negative number. The results are compared as bits
    // because a NaN never equals itself, even when the round trip kept every bit.
    const uint64_t patterns[] = {0, 0x3FF0000000000000ull, 0x8000000000000001ull, 0xFFFFFFFFFFFFFFFFull,
                                 0x0123456789ABCDEFull};
    for (uint64_t bits : patterns) {
        unsigned char plain[8];
        GidPlainBlock(FromBits(bits), plain);
        DATE back = GidValueFromPlain(plain);
        uint64_t backBits;
        memcpy(&backBits, &back, sizeof backBits);
        EXPECT_EQ(backBits, bits);
    }
}

// A record is two blocks under one key: bytes 0 to 7 hold the plain block and bytes 8 to 15 its
// complement. Each half is decrypted alone, which works because ECB does not chain blocks.
TEST(GidSeal, HalvesDecryptToPlainAndComplement)
{
    const unsigned char key[8] = {0x4E, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x47, 0x44};
    unsigned char sealed[16];
    GidSeal(kPlain.data(), key, sealed);

    // DES-ECB of the two blocks under this key, as an independent DES gives them.
    EXPECT_EQ(Of(sealed, 16),
              (Bytes{0xBB, 0x71, 0x2F, 0xFB, 0x67, 0x31, 0x6F, 0xBE, 0x23, 0x3E, 0x4C, 0xFD, 0xE2, 0xD1, 0xDA, 0xEB}));

    unsigned char back[8];
    DesCrypt(sealed, back, key, 0x64);
    EXPECT_EQ(Of(back, 8), kPlain);
    DesCrypt(sealed + 8, back, key, 0x64);
    EXPECT_EQ(Of(back, 8), kComplement);

    // Another key, another record.
    const unsigned char other[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    unsigned char sealedOther[16];
    GidSeal(kPlain.data(), other, sealedOther);
    EXPECT_NE(Of(sealedOther, 16), Of(sealed, 16));
    DesCrypt(sealedOther + 8, back, other, 0x64);
    EXPECT_EQ(Of(back, 8), kComplement);
}

TEST(FormatGidTime, DatesAndRange)
{
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The range runs from -657434 to 2958465 inclusive and is tested before rounding:
    // 2958465.0000001 is under 0.01 second past the limit and would round back into range, yet
    // gives an empty text. The temporary vectors live until this initializer ends, long enough for
    // GidValueFromPlain to read them.
    const Case cases[] = {
        {0.0, "1899-12-30 00:00:00"},
        {1.0, "1899-12-31 00:00:00"},
        {2.0, "1900-01-01 00:00:00"},
        {60.0, "1900-02-28 00:00:00"},
        {61.0, "1900-03-01 00:00:00"}, // no 29 February 1900
        {0.5, "1899-12-30 12:00:00"},
        {45413.43090277778, "2024-05-01 10:20:30"},
        {36585.0, "2000-02-29 00:00:00"},
        {2958465.0, "9999-12-31 00:00:00"},
        {2958465.5, ""},
        {2958465.0000001, ""},
        {-657434.0, "0100-01-01 00:00:00"},
        {-657434.0000001, ""},
        {-36522.0, "1800-01-01 00:00:00"},
        {-1.0, "1899-12-29 00:00:00"},
        // Negative: the integer part counts days back, the fraction is the time of day.
        {-1.25, "1899-12-29 06:00:00"},
        {-0.5, "1899-12-30 12:00:00"},
        {-366.0, "1898-12-29 00:00:00"},
        {inf, ""},
        {-inf, ""},
        {std::nan(""), ""},
        {GidValueFromPlain(std::vector<unsigned char>(8, 0xFF).data()), ""},
        {GidValueFromPlain(std::vector<unsigned char>(8, 0x00).data()), "1899-12-30 00:00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatGidTime(c.value), c.text) << c.value;
}

TEST(FormatGidTime, RoundsToNearestSecond)
{
    // One second as a fraction of a day, so a case reads as seconds after midnight: 37230.6 is
    // 10:20:30.6 and rounds to 10:20:31. A carry can run through the date, as 0.2 second before
    // day 45658 becomes 2025-01-01.
    const double second = 1.0 / 86400.0;
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {45413.0 + 37230.4 * second, "2024-05-01 10:20:30"},
        {45413.0 + 37230.6 * second, "2024-05-01 10:20:31"},
        {45413.0 + 37229.6 * second, "2024-05-01 10:20:30"},
        // Rounding up at the end of the day moves to the next day.
        {45413.0 + 86399.4 * second, "2024-05-01 23:59:59"},
        {45413.0 + 86399.7 * second, "2024-05-02 00:00:00"},
        {45412.99999999, "2024-05-01 00:00:00"},
        {45658.0 - 0.2 * second, "2025-01-01 00:00:00"},
        {0.9999999, "1899-12-31 00:00:00"},
        // Below zero the time of day grows away from zero, and rounds the same way.
        {-1.0 - 21600.6 * second, "1899-12-29 06:00:01"},
        {-1.0 - 21600.4 * second, "1899-12-29 06:00:00"},
    };
    // Hexfloat shows the exact value on failure; the default six digits would print many of these
    // cases alike.
    for (const Case& c : cases)
        EXPECT_EQ(FormatGidTime(c.value), c.text) << std::hexfloat << c.value;
}

TEST(ParseGidKey, SixteenHexDigitsOnly)
{
    unsigned char key[8];
    ASSERT_NE(ParseGidKey("0123456789abcdEF", key), 0);
    EXPECT_EQ(Of(key, 8), (Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}));

    // Several of these have the right length of 16 but hold a space, an "x" or a "G", so checking
    // the length alone would let them through.
    const char* bad[] = {"",
                         "0123456789ABCDE",
                         "0123456789ABCDEF0",
                         "0123456789ABCDEG",
                         " 123456789ABCDEF",
                         "0123456789ABCDE ",
                         "01 23 45 67 89 AB",
                         "0x23456789ABCDEF"};
    for (const char* text : bad) {
        // The fill shows that a refused text writes nothing, even when only its last digit is bad.
        // The digits must therefore all be checked before the caller's key changes.
        memset(key, 0x5A, sizeof key);
        EXPECT_EQ(ParseGidKey(text, key), 0) << "[" << text << "]";
        EXPECT_EQ(Of(key, 8), Bytes(8, 0x5A)) << "[" << text << "]";
    }
    EXPECT_EQ(ParseGidKey(nullptr, key), 0);
}

TEST_F(GidKeyEnv, EnvironmentOverridesBuiltInKey)
{
    SetKeyVariable(nullptr);
    unsigned char builtIn[8];
    std::string error;
    ASSERT_NE(LoadGidKey(builtIn, &error), 0) << error;
    EXPECT_TRUE(error.empty());

    // A key that cannot be the built-in one: its complement.
    char hex[17];
    for (int i = 0; i < 8; ++i)
        snprintf(hex + 2 * i, 3, "%02x", (unsigned)(unsigned char)~builtIn[i]);
    SetKeyVariable(hex);
    unsigned char key[8];
    ASSERT_NE(LoadGidKey(key, &error), 0) << error;
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(key[i], (unsigned char)~builtIn[i]);

    // An empty value is no value.
    SetKeyVariable("");
    ASSERT_NE(LoadGidKey(key, &error), 0) << error;
    EXPECT_EQ(Of(key, 8), Of(builtIn, 8));
}

TEST_F(GidKeyEnv, OnlyAKeyFromTheEnvironmentSaysSo)
{
    unsigned char key[8], builtIn[8];
    ASSERT_NE(BuiltInGidKey(builtIn), 0);
    // Starts as true so that a load which leaves the flag alone is caught. The malformed key at
    // the end likewise follows a load that set it to true.
    bool fromEnvironment = true;
    for (const char* unset : {(const char*)nullptr, ""}) {
        SetKeyVariable(unset);
        ASSERT_NE(LoadGidKey(key, nullptr, &fromEnvironment), 0);
        EXPECT_FALSE(fromEnvironment);
        EXPECT_EQ(Of(key, 8), Of(builtIn, 8));
    }
    SetKeyVariable("0123456789ABCDEF");
    ASSERT_NE(LoadGidKey(key, nullptr, &fromEnvironment), 0);
    EXPECT_TRUE(fromEnvironment);
    SetKeyVariable("0123456789ABCDEX");
    EXPECT_EQ(LoadGidKey(key, nullptr, &fromEnvironment), 0);
    EXPECT_FALSE(fromEnvironment);
}

TEST_F(GidKeyEnv, SimulatedFirmwareHoldsTheBuildsKeyWhateverTheEnvironmentSays)
{
    unsigned char builtIn[8];
    ASSERT_NE(BuiltInGidKey(builtIn), 0);
    char other[17];
    // The complement differs in every bit. DES ignores the lowest bit of each key byte, so a key
    // that differed only there would open the same record.
    for (int i = 0; i < 8; ++i)
        snprintf(other + 2 * i, 3, "%02X", (unsigned)(unsigned char)~builtIn[i]);
    SetKeyVariable(other);
    unsigned char fromEnvironment[8];
    ASSERT_NE(LoadGidKey(fromEnvironment, nullptr), 0);

    unsigned char plain[8], sealed[16];
    GidPlainBlock(45413.43090277778, plain);
    // Built after the variable is set, so a simulated device that read the environment would take
    // the other key and fail below.
    CSimReader reader;
    CSimConverter converter;
    for (CSimGidStore* store : {&reader.m_gid, &converter.m_gid}) {
        GidSeal(plain, fromEnvironment, sealed);
        EXPECT_EQ(store->Accept(sealed), 0) << "sealed with the environment's key";
        GidSeal(plain, builtIn, sealed);
        EXPECT_NE(store->Accept(sealed), 0) << "sealed with the build's key";
    }
}

TEST_F(GidKeyEnv, MalformedEnvironmentKeyFailsWithoutShowingIt)
{
    // One digit short, one digit too many, and the right length with a character that is not hex.
    const char* bad[] = {"DEADBEEFCAFEBAB", "DEADBEEFCAFEBABEE", "DEADBEEFCAFEBABZ"};
    for (const char* text : bad) {
        SetKeyVariable(text);
        unsigned char key[8];
        memset(key, 0x5A, sizeof key);
        std::string error;
        EXPECT_EQ(LoadGidKey(key, &error), 0) << text;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // All three values start with these eight digits, so a message quoting the value from its
        // start is caught.
        EXPECT_EQ(error.find("DEADBEEF"), std::string::npos) << error;
        EXPECT_EQ(Of(key, 8), Bytes(8, 0x5A));
        EXPECT_EQ(LoadGidKey(key, nullptr), 0);
    }
}
