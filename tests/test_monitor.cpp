// The reader test monitor on the simulated bench: outcomes of one tick, counting per
// attachment, indicator and signal, and the check box with its interval.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

typedef std::vector<unsigned char> Bytes;
typedef std::array<unsigned char, 3> Signal;

// A reader whose firmware can refuse one command, or garble one byte of a block read.
class CFaultyReader : public CSimReader {
public:
    // Compared with request[1], the command byte. The default -1 equals no unsigned char, so
    // nothing is refused until a test sets it.
    int m_refuse = -1;
    // Index into the 16 data bytes of a block, 0 to 15; any negative value switches garbling off.
    int m_garble = -1;
    Bytes Process(const Bytes& request) override
    {
        // The refusal has the complement of the command as its second byte: refusing 0x27 answers
        // 03 D8 03. The base class never processes the refused request.
        if (request[1] == m_refuse)
            return Bytes{0x03, (unsigned char)(request[1] ^ 0xFF), 0x03};
        Bytes reply = CSimReader::Process(request);
        // A full read reply holds two leading bytes and 16 data bytes, hence the 18. With m_garble
        // at 15 the flipped bit is in reply[17], the last data byte. A shorter reply, such as a
        // failure, is passed on unchanged. XOR guarantees that the byte differs whatever the card
        // held.
        if (request[1] == 0x27 && m_garble >= 0 && reply.size() >= 18)
            reply[2 + m_garble] ^= 0x01;
        return reply;
    }
};

// The values index the kinds table in MakeReader, so the order here and there must stay the same.
enum Card { NO_CARD, BLANK, FOREIGN_KEY, WRITE_PROTECTED, BAD_READBACK };

std::shared_ptr<CFaultyReader> MakeReader(Card card, unsigned uid = 0x11223344)
{
    auto reader = std::make_shared<CFaultyReader>();
    reader->m_busyPolls = 1;
    // Entry 0 only fills the place of NO_CARD, for which no card is built. WRITE_PROTECTED is 3
    // and picks kinds[3].
    static const MifareCardKind kinds[] = {MIFARE_BLANK, MIFARE_BLANK, MIFARE_FOREIGN_KEY, MIFARE_WRITE_PROTECTED,
                                           MIFARE_BAD_READBACK};
    if (card != NO_CARD)
        reader->PlaceCard(std::make_shared<CMifareCard>(uid, kinds[card]));
    return reader;
}

// Builds the pane line for the n-th counted reader from the program's own format text, with the
// line end that the pane adds. n is the count after the pass, so a monitor that stood at 4 gives
// Counted(5).
std::string Counted(int n)
{
    char line[64];
    snprintf(line, sizeof line, TXT_READER_PASSED_FMT, n);
    return std::string(line) + "\r\n";
}

// Members are constructed in the order of declaration and dlg is given the other three, so it has
// to stay last. It is then also destroyed before them.
struct Bench {
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    CHidBenchDlg dlg{host, bus, clock, ""};

    // The pane text added by one tick.
    std::string Tick()
    {
        // Works only while the pane grows: the text after the old length is what the tick added.
        // If a tick shortened the pane, substr would throw.
        size_t before = host.m_pane.size();
        dlg.MonitorTick();
        return host.m_pane.substr(before);
    }
    std::string Status() { return host.m_text[IDC_STATUS]; }
};

// Gives each TEST_F its own Bench, whose members the test bodies can use without a prefix.
struct MonitorBench : ::testing::Test, Bench {};

// Each row runs a single tick on a fresh bench, so no count, phase or open handle carries over
// from one row to the next.
TEST(Monitor, OutcomeOfOneTick)
{
    struct Row {
        const char* what;
        bool plugged;
        Card card;
        int refuse; // command the reader refuses, or -1
        int garble; // byte of the block read back that differs, or -1
        bool countedBefore;
        std::string line;
        const char* status;
        bool countedAfter;
        int passed;        // g_nReadersPassed afterwards (starts at 4)
        int indicatorMode; // -1: none sent
    };
    // Only the missing reader clears the counted flag. A missing card or a failed step leaves it
    // as it was, whichever value it had. A pass sends the indicator and signal even when the
    // reader is already counted, but then it adds no line and leaves the count at 4.
    const Row rows[] = {
        {"no reader", false, BLANK, -1, -1, true, "", TXT_STATUS_DISCONNECTED, false, 4, -1},
        {"no card", true, NO_CARD, -1, -1, true, "", TXT_STATUS_CONNECTED, true, 4, -1},
        {"foreign key", true, FOREIGN_KEY, -1, -1, false, "校验密码失败！\r\n", TXT_STATUS_CONNECTED, false, 4, -1},
        {"write protected", true, WRITE_PROTECTED, -1, -1, true, "写数据失败！\r\n", TXT_STATUS_CONNECTED, true, 4, -1},
        {"read refused", true, BLANK, 0x27, -1, false, "读数据失败！\r\n", TXT_STATUS_CONNECTED, false, 4, -1},
        {"bad read-back", true, BAD_READBACK, -1, -1, true, "比较数据失败！\r\n", TXT_STATUS_CONNECTED, true, 4, -1},
        {"last byte differs", true, BLANK, -1, 15, false, "比较数据失败！\r\n", TXT_STATUS_CONNECTED, false, 4, -1},
        {"passes, not counted", true, BLANK, -1, -1, false, Counted(5), TXT_STATUS_CONNECTED, true, 5, 2},
        {"passes, counted", true, BLANK, -1, -1, true, "", TXT_STATUS_CONNECTED, true, 4, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        auto reader = MakeReader(row.card);
        reader->m_refuse = row.refuse;
        reader->m_garble = row.garble;
        // An unplugged reader is still built, so the checks below can show that nothing reached
        // it.
        if (row.plugged)
            b.bus.Plug(reader);
        b.dlg.m_monitor.g_bReaderCounted = row.countedBefore;
        // Starting from 4 rather than 0 tells a count that was left alone from one that was reset.
        b.dlg.m_monitor.g_nReadersPassed = 4;

        EXPECT_EQ(b.Tick(), row.line);
        EXPECT_EQ(b.Status(), row.status);
        EXPECT_EQ(b.dlg.m_monitor.g_bReaderCounted, row.countedAfter);
        EXPECT_EQ(b.dlg.m_monitor.g_nReadersPassed, row.passed);
        EXPECT_EQ(reader->m_indicatorMode, row.indicatorMode);
        // The phase starts false and flips only when an indicator is sent, so after one tick it
        // tells whether one was.
        EXPECT_EQ(b.dlg.m_monitor.g_bIndicatorPhase, row.indicatorMode != -1);
        if (row.indicatorMode != -1)
            EXPECT_EQ(reader->m_signals, (std::vector<Signal>{{1, 5, 0}}));
        else
            EXPECT_TRUE(reader->m_signals.empty());
        // The monitor reports through the pane and the status text; a message box would interrupt
        // unattended testing.
        EXPECT_TRUE(b.host.m_boxes.empty());
    }
}

// The indicator goes 2, 3, 2, 3 over the four passing ticks. The tick without a reader sends none
// and does not use up a turn.
TEST_F(MonitorBench, CountsEachAttachmentOnceWithAlternatingIndicator)
{
    auto first = MakeReader(BLANK);
    bus.Plug(first);
    EXPECT_EQ(Tick(), Counted(1));
    EXPECT_EQ(first->m_indicatorMode, 2);
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(first->m_indicatorMode, 3);
    EXPECT_EQ(first->m_signals, (std::vector<Signal>{{1, 5, 0}, {1, 5, 0}}));
    EXPECT_EQ(Status(), TXT_STATUS_CONNECTED);

    // Unplugged for one tick: the next reader is a new one, and the phase runs on.
    bus.Unplug(first);
    // This empty tick is what clears the counted flag, so the next reader can be counted.
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(Status(), TXT_STATUS_DISCONNECTED);
    auto second = MakeReader(BLANK, 0x55667788);
    bus.Plug(second);
    EXPECT_EQ(Tick(), Counted(2));
    EXPECT_EQ(second->m_indicatorMode, 2);

    // Swapped between two ticks with no empty tick in between: not counted.
    bus.Unplug(second);
    auto third = MakeReader(BLANK, 0x99AABBCC);
    bus.Plug(third);
    EXPECT_EQ(Tick(), "");
    // The phase moves on with every pass, counted or not: the second reader took mode 2, so this
    // one gets 3.
    EXPECT_EQ(third->m_indicatorMode, 3);
    EXPECT_EQ(dlg.m_monitor.g_nReadersPassed, 2);
}

// Failed ticks do not use up the count, however many come first. Once the reader has passed,
// changing or removing cards does not open a new count, because the reader itself stays plugged
// in.
TEST_F(MonitorBench, CountedAtFirstPassAndOnlyOnce)
{
    auto reader = MakeReader(WRITE_PROTECTED);
    bus.Plug(reader);
    // A failure is reported again on every tick, unlike a pass, which is reported once.
    EXPECT_EQ(Tick(), "写数据失败！\r\n");
    EXPECT_EQ(Tick(), "写数据失败！\r\n");
    reader->PlaceCard(std::make_shared<CMifareCard>(0x01020304, MIFARE_BLANK));
    EXPECT_EQ(Tick(), Counted(1));

    reader->PlaceCard(std::make_shared<CMifareCard>(0x05060708, MIFARE_BAD_READBACK));
    EXPECT_EQ(Tick(), "比较数据失败！\r\n");
    // Null empties the field. The status follows the reader and not the card, so it stays
    // connected.
    reader->PlaceCard(nullptr);
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(Status(), TXT_STATUS_CONNECTED);
    reader->PlaceCard(std::make_shared<CMifareCard>(0x01020304, MIFARE_BLANK));
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(dlg.m_monitor.g_nReadersPassed, 1);
}

TEST_F(MonitorBench, TestBlockStartsWithTheTimeSeededRandomValue)
{
    auto reader = MakeReader(BLANK);
    bus.Plug(reader);
    // Set before the first tick, because that is when the seed is taken from the clock.
    clock.m_now = 1714558830;
    ASSERT_EQ(Tick(), Counted(1));

    // A second clock with the same seed yields the same first random value, so the expected bytes
    // need no constant.
    CFakeClock reference;
    reference.Srand(1714558830u);
    unsigned value = (unsigned)reference.Rand();
    const unsigned char* block = reader->Card()->Block(1);
    // The value is stored low byte first: 0x1234 would give 34 12 00 00.
    EXPECT_EQ(block[0], value & 0xFF);
    EXPECT_EQ(block[1], (value >> 8) & 0xFF);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[3], 0);
    // One entry means the generator was seeded once, with the clock's time.
    EXPECT_EQ(clock.m_seeds, std::vector<unsigned>{1714558830u});
}

TEST_F(MonitorBench, NoTwoTestsWriteTheSameBlock)
{
    // Every test within one second, on one card, across a re-plug and a second dialog.
    auto card = std::make_shared<CMifareCard>(0x11223344, MIFARE_BLANK);
    auto reader = MakeReader(NO_CARD);
    reader->PlaceCard(card);
    bus.Plug(reader);
    std::vector<Bytes> blocks;
    // Copies the 16 bytes, since Block gives a pointer into the card and the next tick overwrites
    // them.
    auto written = [&] { return Bytes(card->Block(1), card->Block(1) + 16); };
    for (int i = 0; i < 3; ++i) {
        Tick();
        blocks.push_back(written());
    }
    bus.Unplug(reader);
    // The tick without a reader clears the counted flag, which is why the first dialog ends with a
    // count of 2 after four passes.
    Tick();
    bus.Plug(reader);
    Tick();
    blocks.push_back(written());
    Bench other;
    other.bus.Plug(reader);
    other.Tick();
    blocks.push_back(written());

    EXPECT_EQ(dlg.m_monitor.g_nReadersPassed, 2);
    EXPECT_EQ(other.dlg.m_monitor.g_nReadersPassed, 1);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // The first four bytes come from the time alone and repeat within the second.
        EXPECT_EQ(Bytes(blocks[i].begin(), blocks[i].begin() + 4), Bytes(blocks[0].begin(), blocks[0].begin() + 4));
        // Compares each block with all earlier ones, ten pairs for the five tests. Bytes 4 to 15
        // have to make the difference, as the first four are equal.
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(Bytes(blocks[i].begin() + 4, blocks[i].end()), Bytes(blocks[j].begin() + 4, blocks[j].end()))
                << "tests " << j << " and " << i;
    }
}

TEST_F(MonitorBench, AWriteThatIsNotMadeNeverPasses)
{
    // A good reader tests the card, then one that acknowledges writes without making them
    // gets the same card within the same second: it reads back the good reader's block.
    auto card = std::make_shared<CMifareCard>(0x11223344, MIFARE_BLANK);
    // Built without a card because the test hands one shared card from reader to reader.
    auto good = MakeReader(NO_CARD);
    good->PlaceCard(card);
    bus.Plug(good);
    ASSERT_EQ(Tick(), Counted(1));
    good->PlaceCard(nullptr);
    bus.Unplug(good);
    // Clears the counted flag. Without this tick a wrong pass by the next reader would go
    // uncounted, and the count check at the end would prove little.
    EXPECT_EQ(Tick(), "");

    auto lying = MakeReader(NO_CARD);
    lying->m_dropWrites = true;
    lying->PlaceCard(card);
    bus.Plug(lying);
    // Repeated ticks matter: the card keeps the good reader's block throughout, so every new test
    // block has to differ from it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Tick(), TXT_COMPARE_FAILED "\r\n") << "tick " << i;
    EXPECT_EQ(dlg.m_monitor.g_nReadersPassed, 1);
    EXPECT_TRUE(lying->m_signals.empty());
}

TEST_F(MonitorBench, CheckBoxStartsAndStopsTheTimer)
{
    struct Row {
        const char* text;
        unsigned interval;
    };
    // Text that is no number gives 0, a leading blank is skipped, and -1 becomes the largest
    // unsigned value. The rows share one dialog, so each start also follows an earlier stop.
    const Row rows[] = {{"300", 300}, {"abc", 0}, {" 50", 50}, {"-1", 0xFFFFFFFFu}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        host.m_text[IDC_INTERVAL] = row.text;
        host.m_check[IDC_AUTO_MONITOR] = 1;
        dlg.OnAutoMonitor();
        EXPECT_EQ(host.m_timers.count(TIMER_MONITOR), 1u);
        EXPECT_EQ(host.m_timers[TIMER_MONITOR], row.interval);
        EXPECT_FALSE(host.IsEnabled(IDC_INTERVAL));

        host.m_check[IDC_AUTO_MONITOR] = 0;
        dlg.OnAutoMonitor();
        EXPECT_EQ(host.m_timers.count(TIMER_MONITOR), 0u);
        EXPECT_TRUE(host.IsEnabled(IDC_INTERVAL));
    }
}

// The count belongs to the dialog, not to one run of the timer. The ticks are called directly; the
// check box only starts and stops the timer.
TEST_F(MonitorBench, SwitchingOffAndOnKeepsTheCount)
{
    host.m_text[IDC_INTERVAL] = "300";
    host.m_check[IDC_AUTO_MONITOR] = 1;
    dlg.OnAutoMonitor();
    auto first = MakeReader(BLANK);
    bus.Plug(first);
    EXPECT_EQ(Tick(), Counted(1));

    host.m_check[IDC_AUTO_MONITOR] = 0;
    dlg.OnAutoMonitor();
    bus.Unplug(first);
    host.m_check[IDC_AUTO_MONITOR] = 1;
    dlg.OnAutoMonitor();
    // The reader left while monitoring was off, so this is the first tick to notice. It clears the
    // counted flag and lets the next reader be counted as the second.
    EXPECT_EQ(Tick(), "");
    bus.Plug(MakeReader(BLANK, 0x0A0B0C0D));
    EXPECT_EQ(Tick(), Counted(2));
}

} // namespace
