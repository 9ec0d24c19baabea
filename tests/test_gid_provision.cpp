// GID provisioning on the simulated bench: one stamping per attachment, the two device
// kinds apart, the pane lines of every outcome, and the refused key.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/gid.h"
#include "sim/sim_bus.h"
#include "sim/sim_converter.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

// Drives the dialog's GID handlers against simulated devices and compares the text each tick adds
// to the pane. Bench joins the fake clock, host and bus to one dialog, and the tests plug devices
// in and call the tick handlers directly, with no real timer running. The dialog keeps a done flag
// for each device kind, which a tick that finds no device clears, so a test must tick between
// unplugging and plugging in again to get a new stamp. Hooks and store settings make the devices
// misbehave and have to be in place before the tick.
typedef std::vector<unsigned char> Bytes;

// Device firmware with a hook over its replies.
template <class Base>
class CHooked : public Base {
public:
    std::function<void(const Bytes& request, Bytes& reply)> m_hook;
    Bytes Process(const Bytes& request) override
    {
        Bytes reply = Base::Process(request);
        // Empty replies are passed on untouched, which lets the hooks index into the reply without
        // a check of their own.
        if (m_hook && !reply.empty())
            m_hook(request, reply);
        return reply;
    }
};

// Answers the given command without its echo.
std::function<void(const Bytes&, Bytes&)> Refuse(unsigned char command)
{
    // The command is captured by value because the returned function outlives this call.
    return [command](const Bytes& request, Bytes& reply) {
        // The echo is byte 1 of the reply. Flipping all its bits can never give the command back:
        // 15 becomes EA.
        if (request[1] == command)
            reply[1] = (unsigned char)(command ^ 0xFF);
    };
}

const std::string kReaderOk = TXT_READER_GID_UPDATED;
const std::string kConverterOk = TXT_CONVERTER_GID_UPDATED;

struct Bench {
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    std::shared_ptr<CHooked<CSimReader>> reader = std::make_shared<CHooked<CSimReader>>();
    std::shared_ptr<CHooked<CSimConverter>> converter = std::make_shared<CHooked<CSimConverter>>();
    // Declared after the clock, host and bus it refers to, so it is built after them and destroyed
    // before them.
    CHidBenchDlg dlg{host, bus, clock, ""};

    Bench()
    {
        // Each device answers not ready once before every reply, as real ones do.
        reader->m_busyPolls = 1;
        converter->m_busyPolls = 1;
        unsigned char key[8];
        std::string error;
        if (LoadGidKey(key, &error))
            dlg.SetGidKey(key);
        dlg.m_converter.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID);
    }

    void Check(int id, int state)
    {
        // The handlers take no argument, so the new state has to be in the host before they are
        // called.
        host.m_check[id] = state;
        if (id == IDC_AUTO_READER_GID)
            dlg.OnAutoReaderGid();
        else
            dlg.OnAutoConverterGid();
    }
    std::string ReaderTick()
    {
        // Remembering the old length lets the tick return only what it added, and an empty string
        // means it wrote nothing. The pane must not shrink during the tick, or substr would throw.
        size_t before = host.m_pane.size();
        dlg.ReaderGidTick();
        return host.m_pane.substr(before);
    }
    std::string ConverterTick()
    {
        size_t before = host.m_pane.size();
        dlg.ConverterGidTick();
        return host.m_pane.substr(before);
    }
};

// TEST_F gets a fresh bench for each test through this fixture, while the table tests build a
// plain Bench for each row.
struct GidBench : ::testing::Test, Bench {};

TEST_F(GidBench, ReaderStampedOncePerAttachment)
{
    Check(IDC_AUTO_READER_GID, 1);
    EXPECT_EQ(host.m_timers[TIMER_READER_GID], 300u);
    bus.Plug(reader);

    EXPECT_EQ(ReaderTick(), kReaderOk + "2024-05-01 10:20:30\r\n");
    EXPECT_EQ(ReaderTick(), "");
    EXPECT_EQ(reader->m_gid.Writes(), 1u);

    // Switching off and on while it stays attached does not stamp it again.
    Check(IDC_AUTO_READER_GID, 0);
    // Counting the key, not indexing it, matters here: operator[] would insert an entry for a
    // missing timer.
    EXPECT_EQ(host.m_timers.count(TIMER_READER_GID), 0u);
    Check(IDC_AUTO_READER_GID, 1);
    EXPECT_EQ(ReaderTick(), "");

    // Unplugged and plugged in again: stamped with the new time.
    bus.Unplug(reader);
    // This tick sees the device gone and clears the done flag. Without it the dialog would not
    // notice the replugging.
    EXPECT_EQ(ReaderTick(), "");
    bus.Plug(reader);
    clock.Advance(75);
    // 75 seconds after 10:20:30 is 10:21:45.
    EXPECT_EQ(ReaderTick(), kReaderOk + "2024-05-01 10:21:45\r\n");

    // A lookup that fails once counts as a missed tick.
    bus.FailCall(1);
    EXPECT_EQ(ReaderTick(), "");
    clock.Advance(1);
    EXPECT_EQ(ReaderTick(), kReaderOk + "2024-05-01 10:21:46\r\n");
    // The three writes are the first stamp, the one after replugging and the one after the failed
    // lookup.
    EXPECT_EQ(reader->m_gid.Writes(), 3u);
    EXPECT_TRUE(host.m_boxes.empty());
}

TEST_F(GidBench, ReaderAndConverterAreIndependent)
{
    Check(IDC_AUTO_READER_GID, 1);
    Check(IDC_AUTO_CONVERTER_GID, 1);
    EXPECT_EQ(host.m_timers[TIMER_CONVERTER_GID], 300u);
    bus.Plug(reader);
    bus.Plug(converter);

    EXPECT_EQ(ReaderTick(), kReaderOk + "2024-05-01 10:20:30\r\n");
    EXPECT_EQ(ConverterTick(), kConverterOk + "2024-05-01 10:20:30\r\n");

    bus.Unplug(converter);
    EXPECT_EQ(ConverterTick(), "");
    EXPECT_FALSE(dlg.m_gid.g_bConverterGidDone);
    EXPECT_TRUE(dlg.m_gid.g_bReaderGidDone);
    EXPECT_EQ(ReaderTick(), "");
    bus.Plug(converter);
    EXPECT_EQ(ReaderTick(), "");
    // The clock has not moved, so the line reads as before and only the write count below tells
    // the second stamp from the first.
    EXPECT_EQ(ConverterTick(), kConverterOk + "2024-05-01 10:20:30\r\n");
    EXPECT_EQ(reader->m_gid.Writes(), 1u);
    EXPECT_EQ(converter->m_gid.Writes(), 2u);
}

// The 32-bit Windows time_t ends at 2038-01-19 03:14:07 UTC; the stamps go on past it.
TEST_F(GidBench, StampsPast2038)
{
    // The first date is 2^31 seconds after 1970, one past the signed 32-bit limit, and the last is
    // 2^32, one past the unsigned limit.
    const int dates[][6] = {{2038, 1, 19, 3, 14, 8}, {2040, 6, 1, 12, 0, 0}, {2106, 2, 7, 6, 28, 16}};
    Check(IDC_AUTO_READER_GID, 1);
    Check(IDC_AUTO_CONVERTER_GID, 1);
    for (const int* d : dates) {
        char text[32];
        snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d[0], d[1], d[2], d[3], d[4], d[5]);
        SCOPED_TRACE(text);
        clock.SetLocal(d[0], d[1], d[2], d[3], d[4], d[5]);
        bus.Plug(reader);
        bus.Plug(converter);
        EXPECT_EQ(ReaderTick(), kReaderOk + text + "\r\n");
        EXPECT_EQ(ConverterTick(), kConverterOk + text + "\r\n");
        EXPECT_EQ(FormatGidTime(reader->m_gid.Time()), text) << "the record the reader holds";
        EXPECT_EQ(FormatGidTime(converter->m_gid.Time()), text);
        bus.Unplug(reader);
        bus.Unplug(converter);
        // With both devices unplugged, these ticks clear the done flags so that the next date is
        // stamped too.
        ReaderTick();
        ConverterTick();
    }
    EXPECT_EQ(reader->m_gid.Writes(), 3u);
    EXPECT_EQ(converter->m_gid.Writes(), 3u);
}

TEST(GidProvision, FailedStepsShowTheirLines)
{
    struct Row {
        const char* what;
        bool isReader;
        std::function<void(const Bytes&, Bytes&)> hook;
        std::string line;
    };
    // A refused read-back comes after a write that succeeded, so its line starts with the success
    // text and then gives the failure where the time would stand. The two no-date rows overwrite
    // the stored time in the read reply, at offset 2 for the reader and 3 for the converter. Eight
    // FF bytes form a NaN in either byte order. The converter hook can leave the CRC-8 stale
    // because the core accepts a reply whose CRC is wrong.
    const Row rows[] = {
        {"reader read-back refused", true, Refuse(0x15), kReaderOk + TXT_READER_GID_READ_FAILED "\r\n"},
        {"converter write refused", false, Refuse(0x02), TXT_CONVERTER_GID_SET_FAILED "\r\n"},
        {"converter read-back refused", false, Refuse(0x03), kConverterOk + TXT_CONVERTER_GID_READ_FAILED "\r\n"},
        // A stored time that is no date is not the time written: the stamp did not take.
        {"reader stores no date", true,
         [](const Bytes& request, Bytes& reply) {
             if (request[1] == 0x15)
                 memset(reply.data() + 2, 0xFF, 8);
         },
         TXT_READER_GID_SET_FAILED "\r\n"},
        {"converter stores no date", false,
         [](const Bytes& request, Bytes& reply) {
             if (request[1] == 0x03)
                 memset(reply.data() + 3, 0xFF, 8);
         },
         TXT_CONVERTER_GID_SET_FAILED "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        if (row.isReader) {
            b.reader->m_hook = row.hook;
            b.bus.Plug(b.reader);
        } else {
            b.converter->m_hook = row.hook;
            b.bus.Plug(b.converter);
        }
        // The tick works without Check having been called, since the handler does the stamping
        // itself and the box only governs the timer.
        auto tick = [&] { return row.isReader ? b.ReaderTick() : b.ConverterTick(); };

        EXPECT_EQ(tick(), row.line);
        // Tried once per attachment, whatever the outcome.
        EXPECT_EQ(tick(), "");
        EXPECT_TRUE(row.isReader ? b.dlg.m_gid.g_bReaderGidDone : b.dlg.m_gid.g_bConverterGidDone);
    }
}

TEST(GidProvision, AStoredTimeOtherThanTheOneWrittenIsAFailure)
{
    struct Row {
        bool isReader;
        int skew; // seconds the device's stored time is off
        std::string line;
    };
    // The limit lies between one and two seconds in either direction: a skew of 1 passes and shows
    // 10:20:31, the device's time and not the clock's, while a skew of 2 fails. The larger skews,
    // an hour back and a day ahead, cover times that differ by whole units.
    const Row rows[] = {
        {true, 0, kReaderOk + "2024-05-01 10:20:30\r\n"},
        {false, 0, kConverterOk + "2024-05-01 10:20:30\r\n"},
        // Within the second that rounding may give: the stored time is shown.
        {true, 1, kReaderOk + "2024-05-01 10:20:31\r\n"},
        {false, -1, kConverterOk + "2024-05-01 10:20:29\r\n"},
        {true, 2, TXT_READER_GID_SET_FAILED "\r\n"},
        {false, -2, TXT_CONVERTER_GID_SET_FAILED "\r\n"},
        {true, -3600, TXT_READER_GID_SET_FAILED "\r\n"},
        {false, 86400, TXT_CONVERTER_GID_SET_FAILED "\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.isReader ? "reader" : "converter") + ", skew " + std::to_string(row.skew));
        Bench b;
        CSimGidStore& store = row.isReader ? b.reader->m_gid : b.converter->m_gid;
        store.m_skewSeconds = row.skew;
        if (row.isReader)
            b.bus.Plug(b.reader);
        else
            b.bus.Plug(b.converter);
        EXPECT_EQ(row.isReader ? b.ReaderTick() : b.ConverterTick(), row.line);
        // The store counts one write even in the failing rows, because the firmware took the
        // record and the failure comes from comparing the time read back.
        EXPECT_EQ(store.Writes(), 1u);
    }
}

TEST_F(GidBench, FirmwareWithAnotherKeyRefusesTheRecord)
{
    const unsigned char other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    reader->m_gid.SetKey(other);
    bus.Plug(reader);
    // The pane shows the same line as for a refused write, but here the firmware itself turns the
    // record down and its store stays unstamped.
    EXPECT_EQ(ReaderTick(), TXT_READER_GID_SET_FAILED "\r\n");
    EXPECT_FALSE(reader->m_gid.Stamped());
}

TEST(GidProvision, RefusedKeyKeepsProvisioningOff)
{
    for (int id : {IDC_AUTO_READER_GID, IDC_AUTO_CONVERTER_GID}) {
        SCOPED_TRACE(id);
        CFakeClock clock;
        CTestHost host;
        CSimBus bus;
        // Built by hand because Bench would give the dialog a usable key.
        CHidBenchDlg dlg(host, bus, clock, "");
        dlg.SetGidKeyError("HIDBENCH_GID_KEY: expected 16 hex digits");
        host.m_check[id] = 1;
        if (id == IDC_AUTO_READER_GID)
            dlg.OnAutoReaderGid();
        else
            dlg.OnAutoConverterGid();
        // The size is asserted because the lines below index the first box.
        ASSERT_EQ(host.m_boxes.size(), 1u);
        EXPECT_EQ(host.m_boxes[0].text, TXT_GID_KEY_INVALID);
        EXPECT_EQ(host.m_boxes[0].title, TXT_TITLE_NOTICE);
        EXPECT_EQ(host.m_boxes[0].icon, ICON_WARNING);
        EXPECT_TRUE(host.m_timerCalls.empty());
        // The handler takes the tick out again, so the box does not show provisioning as on while
        // no timer was set.
        EXPECT_EQ(host.m_check[id], 0);
    }
}

} // namespace
