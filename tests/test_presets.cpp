// The configuration presets on the simulated reader: the frames each button sends, the
// confirmation around the box, failures, and a monitor tick inside the box.
#include <gtest/gtest.h>

#include <algorithm>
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
// Pointer to a button handler, so that a table row can name the button and the tests can press it
// with (b.dlg.*p.handler)().
typedef void (CHidBenchDlg::*Handler)();

// A reader that refuses parameter writes at one address.
class CPickyReader : public CSimReader {
public:
    // Compared with request[2], the address of a parameter write. -1 matches no byte, so by
    // default nothing is refused.
    int m_refuseAddress = -1;
    Bytes Process(const Bytes& request) override
    {
        // 0xD2 is the complement of command 0x2D. The base class does not process the request, so
        // the parameters keep their old values.
        if (request[1] == 0x2D && request[2] == m_refuseAddress)
            return Bytes{0x03, 0xD2, 0x04};
        return CSimReader::Process(request);
    }
};

// The 16 bytes written from address 0x10, so m_params[0x11] becomes 0x58 when the write succeeds.
const Bytes kFactoryLow = {0x00, 0x58, 0x3F, 0x3F, 0x19, 0x13, 0x00, 0x3B,
                           0x00, 0x73, 0x08, 0xAD, 0xFF, 0x1E, 0x41, 0x00};
// The 16 bytes written from address 0x20; a successful write would put 0x06 into m_params[0x21].
const Bytes kFactoryHigh = {0x00, 0x06, 0x03, 0x63, 0x63, 0x00, 0x00, 0x00,
                            0x87, 0x5A, 0x87, 0x2D, 0x78, 0xF0, 0x78, 0xC3};

// Takes its first argument by value and appends to that copy, so a braced header can be passed
// directly.
Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Requests are padded to whole reports, so only the leading frame is compared. The size test comes
// first because std::equal would otherwise read past the end of a short request.
bool StartsWith(const Bytes& request, const Bytes& frame)
{
    return request.size() >= frame.size() && std::equal(frame.begin(), frame.end(), request.begin());
}

// dlg comes after the members it is given and is destroyed before them. The reader is not plugged
// in here; each test decides that.
struct Bench {
    CFakeClock clock;
    CTestHost host;
    CSimBus bus;
    std::shared_ptr<CPickyReader> reader = std::make_shared<CPickyReader>();
    CHidBenchDlg dlg{host, bus, clock, ""};
    // The reader answers not ready once before every reply, as a real one does.
    Bench() { reader->m_busyPolls = 1; }
};

struct Preset {
    const char* name;
    Handler handler;
    // The first byte of a frame is its length, itself included: 0x13 is 19, three header bytes and
    // 16 data bytes. Reports carry 8 bytes, so frames of 4, 9 and 19 bytes take 1, 2 and 3
    // reports.
    std::vector<Bytes> writes; // each request frame with the reports it takes
    std::vector<size_t> reports;
    const char* success;
    const char* failure;
};

// The table is built on the first call and shared by the tests that loop over it.
const std::vector<Preset>& Presets()
{
    // One preset to a line and a half: the frames read best beside the button.
    // clang-format off
    static const std::vector<Preset> presets = {
        {"general", &CHidBenchDlg::OnSetGeneral, {{0x04, 0x2D, 0x7E, 0x00}}, {1},
         TXT_PRESET_GENERAL_OK, TXT_PRESET_SET_FAILED},
        {"dedicated", &CHidBenchDlg::OnSetDedicated, {{0x09, 0x2D, 0x7A, 0x20, 0x10, 0x01, 0x31, 0x55, 0x01}}, {2},
         TXT_PRESET_DEDICATED_OK, TXT_PRESET_SET_FAILED},
        {"restore", &CHidBenchDlg::OnRestoreParams,
         {Cat({0x13, 0x2D, 0x10}, kFactoryLow), Cat({0x13, 0x2D, 0x20}, kFactoryHigh)}, {3, 3},
         TXT_PRESET_RESTORE_OK, TXT_PRESET_RESTORE_FAILED},
        {"brand label", &CHidBenchDlg::OnSetBrandLabel, {{0x04, 0x2D, 0x7F, 0x01}}, {1},
         TXT_PRESET_BRAND_OK, TXT_PRESET_SET_FAILED},
        {"neutral label", &CHidBenchDlg::OnSetNeutralLabel, {{0x04, 0x2D, 0x7F, 0x00}}, {1},
         "成功设置成通用读卡器！", TXT_PRESET_SET_FAILED},
        {"model", &CHidBenchDlg::OnSetModel, {{0x09, 0x2D, 0x7A, 0x20, 0x10, 0x01, 0x31, 0x58, 0x01}}, {2},
         TXT_PRESET_MODEL_OK, TXT_PRESET_SET_FAILED},
    };
    // clang-format on
    return presets;
}

TEST(Presets, EachButtonWritesAndConfirmsAroundTheBox)
{
    for (const Preset& p : Presets()) {
        SCOPED_TRACE(p.name);
        Bench b;
        b.bus.Plug(b.reader);
        // These starting values fail the checks below if no box is ever shown.
        size_t requestsAtBox = 0;
        int modeAtBox = -1;
        // Runs while the box is open, the only moment at which the state between the two indicator
        // requests can be seen.
        b.host.m_onBox = [&](const CTestHost::Box&) {
            requestsAtBox = b.reader->m_requests.size();
            modeAtBox = b.reader->m_indicatorMode;
        };

        (b.dlg.*p.handler)();

        const auto& requests = b.reader->m_requests;
        size_t n = p.writes.size();
        // The writes are followed by indicator, signal and indicator again, which makes 5 requests
        // for restore and 4 for the others. The assertion stops the test before the indexing below
        // could leave the vector.
        ASSERT_EQ(requests.size(), n + 3);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_TRUE(StartsWith(requests[i], p.writes[i])) << "write " << i;
            // Checks the padding too: a 9-byte frame must arrive as 16 bytes.
            EXPECT_EQ(requests[i].size(), 8 * p.reports[i]) << "write " << i;
        }
        // This frame brings the reader to mode 2; the last one, with 0x00 in the same place,
        // brings it to mode 0.
        EXPECT_TRUE(StartsWith(requests[n], {0x03, 0x13, 0x01}));
        EXPECT_TRUE(StartsWith(requests[n + 1], {0x03, 0x12, 0x01, 0x14, 0x00}));
        EXPECT_TRUE(StartsWith(requests[n + 2], {0x03, 0x13, 0x00}));
        // The reader shows mode 2 while the box is open, mode 0 once it is closed.
        EXPECT_EQ(requestsAtBox, n + 2);
        EXPECT_EQ(modeAtBox, 2);
        EXPECT_EQ(b.reader->m_indicatorMode, 0);

        ASSERT_EQ(b.host.m_boxes.size(), 1u);
        EXPECT_EQ(b.host.m_boxes[0].text, p.success);
        EXPECT_EQ(b.host.m_boxes[0].title, TXT_TITLE_NOTICE);
        EXPECT_EQ(b.host.m_boxes[0].icon, ICON_INFORMATION);
    }
}

// The reader is built but never plugged in. Each preset still has to show exactly one box, and
// restore has a failure text of its own.
TEST(Presets, NoReaderShowsTheFailure)
{
    for (const Preset& p : Presets()) {
        SCOPED_TRACE(p.name);
        Bench b;
        (b.dlg.*p.handler)();
        ASSERT_EQ(b.host.m_boxes.size(), 1u);
        EXPECT_EQ(b.host.m_boxes[0].text, p.failure);
        EXPECT_EQ(b.host.m_boxes[0].title, TXT_TITLE_FAILED);
        EXPECT_EQ(b.host.m_boxes[0].icon, ICON_ERROR);
    }
}

// Restore is two separate writes with no undo, so a failure can leave the first half in place.
TEST(Presets, RestoreStopsAtTheFirstFailedWrite)
{
    for (int refused : {0x10, 0x20}) {
        SCOPED_TRACE(refused);
        Bench b;
        b.reader->m_refuseAddress = refused;
        b.bus.Plug(b.reader);
        b.dlg.OnRestoreParams();

        // A refused first half sends no second; a refused second half leaves the first.
        EXPECT_EQ(b.reader->m_requests.size(), refused == 0x10 ? 1u : 2u);
        EXPECT_EQ(b.reader->m_params[0x11], refused == 0x10 ? 0x00 : 0x58);
        EXPECT_EQ(b.reader->m_params[0x21], 0x00);
        // Still -1 because the indicator and the signal belong to a successful preset only.
        EXPECT_EQ(b.reader->m_indicatorByte, -1);
        EXPECT_TRUE(b.reader->m_signals.empty());
        ASSERT_EQ(b.host.m_boxes.size(), 1u);
        EXPECT_EQ(b.host.m_boxes[0].text, TXT_PRESET_RESTORE_FAILED);
        EXPECT_EQ(b.host.m_boxes[0].title, TXT_TITLE_FAILED);
        EXPECT_EQ(b.host.m_boxes[0].icon, ICON_ERROR);
    }
}

TEST(Presets, AnOpenHandleIsReusedEvenWhenItsReaderIsGone)
{
    Bench b;
    b.bus.Plug(b.reader);
    // Opens the handle, which stays open after the preset is done.
    b.dlg.OnSetGeneral();
    ASSERT_EQ(b.host.m_boxes.back().text, TXT_PRESET_GENERAL_OK);

    // The presets look up only when no handle is open: the new reader is not found.
    b.bus.Unplug(b.reader);
    auto other = std::make_shared<CPickyReader>();
    b.bus.Plug(other);
    b.dlg.OnSetBrandLabel();
    EXPECT_EQ(b.host.m_boxes.back().text, TXT_PRESET_SET_FAILED);
    // Shows that the failure came from the old handle and not from the new reader refusing the
    // write.
    EXPECT_TRUE(other->m_requests.empty());
}

// The box can be open while the monitor timer fires, and a tick replaces the dialog's handle. The
// preset's last request must therefore use the handle that is current once the box closes, not one
// kept from before.
TEST(Presets, MonitorTickInsideTheBoxLeavesTheFinalIndicatorToTheNewHandle)
{
    Bench b;
    b.reader->PlaceCard(std::make_shared<CMifareCard>(0x11223344, MIFARE_BLANK));
    b.bus.Plug(b.reader);
    HANDLE before = INVALID_HANDLE_VALUE;
    b.host.m_onBox = [&](const CTestHost::Box&) {
        // Read inside the box, since the preset itself opens the handle, and before the tick,
        // which replaces it.
        before = b.dlg.m_reader.m_hDevice;
        b.dlg.MonitorTick();
    };

    b.dlg.OnSetModel();

    EXPECT_NE(b.dlg.m_reader.m_hDevice, before);
    // Proves that the tick inside the box ran a full test and passed.
    EXPECT_EQ(b.host.m_pane, "读卡器测试成功第 1 个\r\n");
    EXPECT_EQ(b.host.m_boxes.back().text, TXT_PRESET_MODEL_OK);
    EXPECT_EQ(b.reader->m_signals.size(), 2u); // the preset's and the monitor's
    // The monitor's own indicator came in between, so the closing request has to be the last one
    // for the reader to end in mode 0.
    EXPECT_TRUE(StartsWith(b.reader->m_requests.back(), {0x03, 0x13, 0x00}));
    EXPECT_EQ(b.reader->m_indicatorMode, 0);
}

} // namespace
