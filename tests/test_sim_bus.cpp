// The simulated bus and its devices themselves: reassembly with busy polls, the bounded
// history, and unplugging on a chosen call.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "link/crc8.h"
#include "link/frame.h"
#include "link/hid_device.h"
#include "sim/sim_bus.h"
#include "support/link_bench.h"
#include "trace/trace_platform.h"

namespace {

// Requests go out through the frame functions on a link bench, or straight to the platform with
// the handle that a CHidDevice lookup opened; the checks then read what the device or the bus
// kept. A bus test plugs a device in, looks it up, and only then arms a fault, because fault
// counts run from the moment of arming. The reader made here is new on each call, so no two tests
// or cases share device state.
std::shared_ptr<CSimDevice> Reader()
{
    return std::make_shared<CSimEchoDevice>(0x4113, 0x00F0, READER_FRAME);
}

} // namespace

TEST(SimDevice, EchoRoundTripWithBusyPolls)
{
    auto d = std::make_shared<CSimEchoDevice>(0x4113, 0x00F1, CONVERTER_FRAME);
    d->m_busyPolls = 2;
    CLinkBench b(CONVERTER_FRAME, d);
    unsigned char req[20] = {0x01, 0x02, 0x10};
    for (int i = 0; i < 16; ++i)
        req[3 + i] = (unsigned char)(0xA0 + i);
    // The checksum covers bytes 1 to 18, leaves out the leading 0x01, and sits right behind the 16
    // data bytes: 3 + 16 = 19.
    req[19] = Crc8(req + 1, 18);
    memcpy(b.frame, req, sizeof req);
    ASSERT_TRUE(SendFrame(b.hid, b.frame, CONVERTER_FRAME));
    ASSERT_TRUE(WaitReply(b.hid, b.frame, CONVERTER_FRAME, b.clock));
    // One sleep for each busy answer, counted by the bench's clock.
    EXPECT_EQ(b.clock.m_sleeps.size(), 2u);
    EXPECT_EQ(0, memcmp(b.frame, req, sizeof req));
    ASSERT_EQ(d->m_requests.size(), 1u);
    // The device keeps the whole 24-byte frame, though the request filled only 20 bytes of it.
    EXPECT_EQ(d->m_requests[0].size(), 24u);
}

TEST(SimDevice, KeepsABoundedRecentHistory)
{
    CLinkBench b(READER_FRAME);
    const size_t bound = b.device->m_requests.Bound();
    for (size_t i = 0; i < bound + 10; ++i) {
        b.frame[0] = 3;
        // Numbers the requests: with ten more than the bound, 0 to 9 drop out and 10 becomes the
        // oldest kept.
        b.frame[1] = (unsigned char)i;
        ASSERT_TRUE(SendFrame(b.hid, b.frame, READER_FRAME));
    }
    // The oldest went; the newest are there in order, and the count of all stays.
    EXPECT_EQ(b.device->m_requests.size(), bound);
    EXPECT_EQ(b.device->m_requests.Total(), bound + 10);
    EXPECT_EQ(b.device->m_requests.front()[1], 10);
    // The number wraps in one byte, so the expected value is cut the same way: a bound of 256
    // would give 265, stored as 9.
    EXPECT_EQ(b.device->m_requests.back()[1], (unsigned char)(bound + 9));
    EXPECT_EQ(b.device->m_setReports.size(), b.device->m_setReports.Bound());
}

TEST(SimBus, UnplugAfterTheNthCall)
{
    CSimBus bus;
    auto d = Reader();
    bus.Plug(d);
    CHidDevice reader(bus);
    reader.Relookup();
    // The next call still succeeds and the device goes after it, so the same handle works for
    // SetFeature and fails for GetFeature.
    bus.UnplugAfterCall(1, d);
    unsigned char report[9] = {0, 0x02, 0x15};
    EXPECT_TRUE(bus.SetFeature(reader.m_hDevice, report, 9));
    EXPECT_FALSE(bus.GetFeature(reader.m_hDevice, report, 9));
    EXPECT_FALSE(bus.IsPlugged(d.get()));
}

TEST(SimBus, FailedCallsSayWhyAndTheTracePassesItOn)
{
    unsigned char report[9] = {0};
    HIDD_ATTRIBUTES attributes = {};
    // A case gets the bus to arm the fault on, and the platform to make the failing call through,
    // which may be the trace around that bus.
    typedef std::function<int(CSimBus&, CHidPlatform&, HANDLE)> Call;
    struct Case {
        std::string why;
        Call call;
    } cases[] = {
        {"no such device: nothing is plugged in at \\\\?\\nothing",
         [](CSimBus&, CHidPlatform& p, HANDLE) { return (int)IsOpenHandle(p.OpenPath("\\\\?\\nothing")); }},
        // The lookup made calls 1 to 4.
        {"simulated fault: HID call 5 fails",
         [&](CSimBus& bus, CHidPlatform& p, HANDLE h) {
             // The argument counts from here, the message from the first call on the bus: 4 + 1 =
             // 5.
             bus.FailCall(1);
             return p.GetAttributes(h, &attributes);
         }},
        {"the device was unplugged",
         [&](CSimBus& bus, CHidPlatform& p, HANDLE h) {
             bus.UnplugAll();
             return p.SetFeature(h, report, 9);
         }},
        {"no device open: the handle is closed or was never opened",
         [&](CSimBus&, CHidPlatform& p, HANDLE h) {
             p.CloseDevice(h);
             return p.GetFeature(h, report, 9);
         }},
        {"the report is 8 bytes, the device's are 9",
         [&](CSimBus&, CHidPlatform& p, HANDLE h) { return p.SetFeature(h, report, 8); }},
        {"simulated fault: the keyboard interface class is missing",
         [](CSimBus& bus, CHidPlatform& p, HANDLE) {
             bus.m_listMissing = true;
             return p.OpenInterfaceList();
         }},
    };
    for (const Case& c : cases) {
        for (bool traced : {false, true}) {
            // A new bus for each pass: faults and unplugged devices would carry over, and the call
            // number in the message depends on counting from the start.
            CSimBus bus;
            bus.Plug(Reader());
            CTracePlatform trace(bus);
            // The cast gives both branches the common base type that the conditional operator
            // needs.
            CHidPlatform& p = traced ? static_cast<CHidPlatform&>(trace) : bus;
            CHidDevice reader(p);
            ASSERT_TRUE(IsOpenHandle(reader.Relookup()));
            // Shows that the text compared below comes from the case's own call and not from the
            // lookup.
            EXPECT_EQ(p.LastError(), "") << "nothing has failed yet";
            EXPECT_FALSE(c.call(bus, p, reader.m_hDevice)) << c.why;
            EXPECT_EQ(p.LastError(), c.why) << (traced ? "traced" : "");
        }
    }
}
