// The trace on the simulated bench when writing it fails: the bench goes on, the trace
// stops with one message and what was written stays whole blocks. What a trace holds is
// checked with Wireshark itself (tests/trace/).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "sim/mifare_card.h"
#include "sim/sim_bus.h"
#include "sim/sim_reader.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "support/test_host.h"
#include "trace/trace_platform.h"

namespace {

// Takes `room` bytes, then fails every write, keeping the part of the write that fitted
// as a full disk does.
class CFullDisk : public CTraceOutput {
public:
    CFullDisk(std::vector<unsigned char>* bytes, size_t room, int* writesAfterFailure)
        : m_bytes(bytes), m_room(room), m_late(writesAfterFailure)
    {
    }
    int Write(const void* data, size_t size) override
    {
        if (m_failed)
            ++*m_late;
        const unsigned char* p = static_cast<const unsigned char*>(data);
        size_t fits = m_bytes->size() >= m_room ? 0 : std::min(size, m_room - m_bytes->size());
        m_bytes->insert(m_bytes->end(), p, p + fits);
        if (fits < size)
            m_failed = true;
        return fits == size;
    }
    void Truncate(uint64_t size) override { m_bytes->resize((size_t)size); }
    int Close() override { return 1; }
    std::string Error() const override { return "No space left on device"; }

private:
    std::vector<unsigned char>* m_bytes;
    size_t m_room;
    int* m_late;
    bool m_failed = false;
};

uint32_t Le32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// Block types in order, checking that each block's two length words agree and the blocks
// fill the bytes exactly.
std::vector<uint32_t> Blocks(const std::vector<unsigned char>& b)
{
    std::vector<uint32_t> types;
    size_t at = 0;
    while (at + 12 <= b.size()) {
        uint32_t length = Le32(b, at + 4);
        EXPECT_EQ(length % 4, 0u);
        if (length < 12 || at + length > b.size())
            break;
        EXPECT_EQ(Le32(b, at + length - 4), length);
        types.push_back(Le32(b, at));
        at += length;
    }
    EXPECT_EQ(at, b.size()) << "a block is cut";
    return types;
}

// A clock for the trace that moves a second on every reading, so every transfer is due
// to be written out at once.
int64_t g_usec = 0;
int64_t EverySecond()
{
    return g_usec += 1000000;
}

struct TraceBench : ::testing::Test {
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    std::shared_ptr<CSimReader> reader = std::make_shared<CSimReader>();
    CTracePlatform trace{bus};
    CHidBenchDlg dlg{host, trace, clock, ""};
    std::vector<std::string> failures;

    TraceBench()
    {
        reader->m_busyPolls = 1;
        reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344u));
        bus.Plug(reader);
        dlg.OnInitDialog();
        trace.SetFailureHandler([this](const std::string& why) { failures.push_back(why); });
    }

    std::string Tick()
    {
        size_t before = host.m_pane.size();
        dlg.MonitorTick();
        return host.m_pane.substr(before);
    }
};

TEST_F(TraceBench, FullDiskStopsTheTraceOnceAndTheBenchGoesOn)
{
    // Room for the section header and part of the first tick, then for part of a later
    // one (blocks written whole, in smaller runs than ever); the trace must stop in the
    // middle of a tick either way.
    for (size_t room : {200u, 3000u}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        failures.clear();
        std::vector<unsigned char> bytes;
        int late = 0;
        trace.SetTimeSource(EverySecond);
        std::string error;
        ASSERT_TRUE(
            trace.Start(std::unique_ptr<CTraceOutput>(new CFullDisk(&bytes, room, &late)), "full.pcapng", &error))
            << error;
        size_t passesBefore = reader->m_signals.size();

        std::string first = Tick();
        Tick();
        Tick();
        EXPECT_FALSE(trace.Tracing());
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0], "full.pcapng: No space left on device");
        EXPECT_EQ(late, 0) << "nothing is written once the trace has stopped";
        // Every tick ran in full: each pass ends with the reader's signal.
        EXPECT_EQ(reader->m_signals.size() - passesBefore, 3u);
        EXPECT_EQ(host.m_text[IDC_STATUS], TXT_STATUS_CONNECTED);
        EXPECT_TRUE(host.m_boxes.empty());

        // What stayed is whole blocks: the section header, the reader's interface, then
        // packets.
        std::vector<uint32_t> types = Blocks(bytes);
        ASSERT_FALSE(types.empty());
        EXPECT_EQ(types[0], 0x0A0D0D0Au);
        if (room > 1000) {
            ASSERT_GE(types.size(), 3u);
            EXPECT_EQ(types[1], 1u);
            EXPECT_EQ(types[2], 6u);
        }
        trace.Stop();
        EXPECT_EQ(failures.size(), 1u);
    }
}

TEST_F(TraceBench, FileThatCannotBeWrittenIsRefusedAtStart)
{
    CTempDir dir;
    std::vector<std::string> paths = {dir.Path("missing/trace.pcapng")};
#ifndef _WIN32
    paths.push_back("/dev/full"); // opens, but takes no byte
#endif
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(trace.Start(path, &error));
        EXPECT_EQ(error.compare(0, path.size() + 2, path + ": "), 0) << error;
        EXPECT_GT(error.size(), path.size() + 2);
        EXPECT_FALSE(trace.Tracing());
        size_t passesBefore = reader->m_signals.size();
        Tick();
        EXPECT_EQ(reader->m_signals.size(), passesBefore + 1);
    }
    EXPECT_TRUE(failures.empty());
}

#ifndef _WIN32
TEST_F(TraceBench, NewTraceFileIsReadableByItsUserAlone)
{
    // The authenticate frames in it hold card keys.
    CTempDir dir;
    std::string path = dir.Path("keys.pcapng");
    mode_t old = umask(022);
    std::string error;
    ASSERT_TRUE(trace.Start(path, &error)) << error;
    umask(old);
    Tick();
    trace.Stop();
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 1000);
}
#endif

TEST_F(TraceBench, OneInterfaceForEachDeviceAndEachTrace)
{
    CTempDir dir;
    std::vector<unsigned char> bytes;
    int late = 0;
    std::string error;
    for (int run = 0; run < 2; ++run) {
        bytes.clear();
        ASSERT_TRUE(trace.Start(std::unique_ptr<CTraceOutput>(new CFullDisk(&bytes, 1 << 20, &late)), "t", &error));
        Tick();
        Tick();
        // Another reader at another path is another device; the first one is gone.
        bus.Unplug(reader);
        reader = std::make_shared<CSimReader>();
        reader->PlaceCard(std::make_shared<CMifareCard>(0x55667788u));
        bus.Plug(reader);
        Tick();
        trace.Stop();
        std::vector<uint32_t> types = Blocks(bytes);
        size_t interfaces = 0;
        for (uint32_t t : types)
            interfaces += t == 1;
        // Each trace names the devices it saw, the first one included the second time.
        EXPECT_EQ(interfaces, 2u) << "run " << run;
    }
    EXPECT_TRUE(failures.empty());
}

} // namespace
