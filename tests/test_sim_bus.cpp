// The simulated bus and its devices themselves: reassembly with busy polls, the bounded
// history, and unplugging on a chosen call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "link/crc8.h"
#include "link/frame.h"
#include "link/hid_device.h"
#include "sim/sim_bus.h"
#include "support/link_bench.h"

namespace {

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
    req[19] = Crc8(req + 1, 18);
    memcpy(b.frame, req, sizeof req);
    ASSERT_TRUE(SendFrame(b.hid, b.frame, CONVERTER_FRAME));
    ASSERT_TRUE(WaitReply(b.hid, b.frame, CONVERTER_FRAME, b.clock));
    EXPECT_EQ(b.clock.m_sleeps.size(), 2u);
    EXPECT_EQ(0, memcmp(b.frame, req, sizeof req));
    ASSERT_EQ(d->m_requests.size(), 1u);
    EXPECT_EQ(d->m_requests[0].size(), 24u);
}

TEST(SimDevice, KeepsABoundedRecentHistory)
{
    CLinkBench b(READER_FRAME);
    const size_t bound = b.device->m_requests.Bound();
    for (size_t i = 0; i < bound + 10; ++i) {
        b.frame[0] = 3;
        b.frame[1] = (unsigned char)i;
        ASSERT_TRUE(SendFrame(b.hid, b.frame, READER_FRAME));
    }
    // The oldest went; the newest are there in order, and the count of all stays.
    EXPECT_EQ(b.device->m_requests.size(), bound);
    EXPECT_EQ(b.device->m_requests.Total(), bound + 10);
    EXPECT_EQ(b.device->m_requests.front()[1], 10);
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
    bus.UnplugAfterCall(1, d);
    unsigned char report[9] = {0, 0x02, 0x15};
    EXPECT_TRUE(bus.SetFeature(reader.m_hDevice, report, 9));
    EXPECT_FALSE(bus.GetFeature(reader.m_hDevice, report, 9));
    EXPECT_FALSE(bus.IsPlugged(d.get()));
}
