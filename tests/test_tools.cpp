// The bench tools on the device core alone, with no dialog: each drives the devices,
// shows itself through the host and hands its verdicts to the sink.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/gid.h"
#include "host/resource.h"
#include "host/texts.h"
#include "support/core_bench.h"
#include "support/test_host.h"
#include "tools/gid_provision.h"
#include "tools/monitor.h"
#include "tools/presets.h"

namespace {

// Drives the monitor, the GID provisioner and the presets one per test, each built on the bench's
// core, a test host and the bench's clock. The recording sink is attached before the tool does
// anything, so it holds every verdict and detachment in order of arrival. The tests call the ticks
// and handlers directly, then compare the host's pane, boxes and timers with what the sink
// recorded.
struct CRecordingSink : IVerdictSink {
    std::vector<CVerdict> verdicts;
    std::vector<VerdictTool> detached;
    void OnVerdict(const CVerdict& verdict) override { verdicts.push_back(verdict); }
    void OnDetached(VerdictTool tool) override { detached.push_back(tool); }
};

struct ToolBench : ::testing::Test {
    CCoreBench b;
    CTestHost host;
    CRecordingSink sink;
};

TEST_F(ToolBench, MonitorCountsOncePerAttachmentAndReportsTheUnplug)
{
    CMonitor monitor(b.core, host, b.clock);
    monitor.SetVerdictSink(&sink);

    // Both ticks see the same attached reader: the first counts it, the second must add neither a
    // pane line nor a verdict, though it still signals the reader.
    monitor.MonitorTick();
    monitor.MonitorTick();
    char line[64];
    snprintf(line, sizeof line, TXT_READER_PASSED_FMT, 1);
    EXPECT_EQ(host.m_pane, std::string(line) + TXT_LINE_END);
    EXPECT_TRUE(monitor.g_bReaderCounted);
    EXPECT_EQ(monitor.g_nReadersPassed, 1);
    ASSERT_EQ(sink.verdicts.size(), 1u);
    EXPECT_EQ(sink.verdicts[0].outcome, OUTCOME_PASS);
    EXPECT_EQ(sink.verdicts[0].uid, "11223344");
    EXPECT_EQ(sink.verdicts[0].readers, 1);
    // The two passes lit the indicator in turn.
    EXPECT_EQ(b.reader->m_signals.Total(), 2u);

    b.bus.Unplug(b.reader);
    // The unplug is noticed on the next tick, which clears the counted flag and reports through
    // OnDetached.
    monitor.MonitorTick();
    EXPECT_FALSE(monitor.g_bReaderCounted);
    EXPECT_EQ(host.m_text[IDC_STATUS], TXT_STATUS_DISCONNECTED);
    EXPECT_EQ(sink.detached, std::vector<VerdictTool>{VERDICT_MONITOR});
}

TEST_F(ToolBench, GidProvisionerStampsTheConverterOnceAndLeavesTheReaderAlone)
{
    unsigned char key[8];
    std::string error;
    ASSERT_TRUE(LoadGidKey(key, &error)) << error;
    // The core gets the key before the provisioner is built on it.
    b.core.SetGidKey(key);
    CGidProvisioner gid(b.core, host, b.clock);
    gid.SetVerdictSink(&sink);

    host.m_check[IDC_AUTO_CONVERTER_GID] = 1;
    gid.OnAutoConverterGid();
    EXPECT_EQ(host.m_timers.count(TIMER_CONVERTER_GID), 1u);
    // The second tick meets a converter already done, so there must still be one verdict.
    gid.ConverterGidTick();
    gid.ConverterGidTick();
    EXPECT_TRUE(gid.g_bConverterGidDone);
    EXPECT_FALSE(gid.g_bReaderGidDone);
    ASSERT_EQ(sink.verdicts.size(), 1u);
    EXPECT_EQ(sink.verdicts[0].device, DEVICE_CONVERTER);
    EXPECT_EQ(sink.verdicts[0].outcome, OUTCOME_PASS);
    EXPECT_FALSE(sink.verdicts[0].gidWritten.empty());
    EXPECT_EQ(sink.verdicts[0].gidRead, sink.verdicts[0].gidWritten);
    // rfind from position 0 matches only at the very start, so the pane must begin with this text
    // but may go on after it.
    EXPECT_EQ(host.m_pane.rfind(TXT_CONVERTER_GID_UPDATED, 0), 0u);

    // A key that could not be had keeps the other box off.
    gid.SetGidKeyError("no key");
    host.m_check[IDC_AUTO_READER_GID] = 1;
    gid.OnAutoReaderGid();
    EXPECT_EQ(host.m_check[IDC_AUTO_READER_GID], 0);
    EXPECT_EQ(host.m_timers.count(TIMER_READER_GID), 0u);
    ASSERT_EQ(host.m_boxes.size(), 1u);
    EXPECT_EQ(host.m_boxes[0].text, TXT_GID_KEY_INVALID);
}

TEST_F(ToolBench, PresetWritesTheReadersMemoryAndConfirms)
{
    CPresets presets(b.core, host, b.clock);
    presets.SetVerdictSink(&sink);

    presets.OnSetModel();
    const unsigned char model[] = {0x20, 0x10, 0x01, 0x31, 0x58, 0x01};
    // The range is half open: 0x7A up to but not including 0x80 is six bytes, the length of model.
    EXPECT_EQ(std::vector<unsigned char>(b.reader->m_params + 0x7A, b.reader->m_params + 0x80),
              std::vector<unsigned char>(model, model + sizeof model));
    ASSERT_EQ(host.m_boxes.size(), 1u);
    EXPECT_EQ(host.m_boxes[0].text, TXT_PRESET_MODEL_OK);
    ASSERT_EQ(sink.verdicts.size(), 1u);
    EXPECT_EQ(sink.verdicts[0].preset, "model");
    EXPECT_EQ(sink.verdicts[0].outcome, OUTCOME_PASS);

    b.bus.Unplug(b.reader);
    presets.OnSetModel();
    // The sink still holds the first run's pass at index 0, so the failure is the second entry.
    ASSERT_EQ(sink.verdicts.size(), 2u);
    EXPECT_EQ(sink.verdicts[1].outcome, OUTCOME_PRESET_FAILED);
}

} // namespace
