// What the simulated bench's panel shows, as both window shells take it.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/gid.h"
#include "sim/sim_gid_store.h"
#include "sim/sim_panel_view.h"
#include "sim/sim_reader.h"

using namespace simpanel;

// Each test hands a display function a fixed device state and compares the text it returns, so
// letter case, spacing and line ends count too. A store or reader that has received nothing yet
// shows a dash.
TEST(SimPanelView, HexIsUpperCasePairsOneSpaceApart)
{
    const unsigned char bytes[] = {0x00, 0x0A, 0xF0, 0xFF};
    EXPECT_EQ(Hex(bytes, 4), "00 0A F0 FF");
    EXPECT_EQ(Hex(bytes, 1), "00");
    EXPECT_EQ(Hex(bytes, 0), "");
}

TEST(SimPanelView, ParameterRowsShowTheirOwnBytesInTheShellsLineEnd)
{
    unsigned char params[256];
    // Each byte equals its own address, so a row read from the wrong offset shows at once.
    for (int i = 0; i < 256; ++i)
        params[i] = (unsigned char)i;
    const std::string rows = ParamRowsText(params, "\r\n");
    // The last row holds six bytes, 7A to 7F, and no line end follows it.
    EXPECT_EQ(rows, "10: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\r\n"
                    "20: 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F\r\n"
                    "7A: 7A 7B 7C 7D 7E 7F");
    EXPECT_EQ(ParamRowsText(params, "\n").find('\r'), std::string::npos);
}

TEST(SimPanelView, GidStoreShowsNothingThenItsTimeOrItsBytes)
{
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CSimGidStore store;
    store.SetKey(key);
    EXPECT_EQ(GidText(store), "—");

    struct Case {
        const char* what;
        unsigned char plain[8];
        const char* shown;
    } cases[] = {
        {"a date", {}, "2024-05-01 00:00:00"},
        // NaN: no date, so the bytes the device keeps.
        {"no date", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FF FF FF FF FF FF FF FF"},
    };
    // Day 45413 counted from 30 December 1899 is 1 May 2024, at midnight as there is no fraction.
    // This fills the empty block of the first case, so it must come before the loop.
    GidPlainBlock(45413.0, cases[0].plain);
    for (const Case& c : cases) {
        unsigned char sealed[16];
        // Sealed with the key the store was given above, so the store can get the plain bytes
        // back.
        GidSeal(c.plain, key, sealed);
        ASSERT_TRUE(store.Accept(sealed)) << c.what;
        EXPECT_EQ(GidText(store), c.shown) << c.what;
    }
}

TEST(SimPanelView, IndicatorAndSignalShowTheLastWithTheCount)
{
    CSimReader reader;
    EXPECT_EQ(IndicatorText(reader), "—");
    EXPECT_EQ(SignalText(reader), "—");
    reader.m_indicatorMode = 2;
    reader.m_signals.push_back({0x01, 0x05, 0x00});
    // Differs from the first signal, so the text shows which of the two was taken.
    reader.m_signals.push_back({0x01, 0x06, 0x0A});
    EXPECT_EQ(IndicatorText(reader), "模式 2");
    EXPECT_EQ(SignalText(reader), "01 06 0A（共 2 次）");
}
