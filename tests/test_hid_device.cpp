// Device lookup over the platform seam: identity test, order, lower-casing, handles.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/device_lookup.h"
#include "link/hid_device.h"
#include "sim/sim_bus.h"

namespace {

// A device with the ids that a new CHidDevice looks for. The default release is the one the lookup
// accepts; tests pass another to get a device that matches by name but is refused.
std::shared_ptr<CSimDevice> Reader(unsigned short release = 0x0100)
{
    auto d = std::make_shared<CSimEchoDevice>(0x4113, 0x00F0, READER_FRAME);
    d->m_release = release;
    return d;
}

// Records the paths that the lookup opens.
class CRecordingBus : public CSimBus {
public:
    std::vector<std::string> opened;
    // The path is recorded before the base class tries it, so an open that fails is listed too.
    HANDLE OpenPath(const char* path) override
    {
        opened.push_back(path);
        return CSimBus::OpenPath(path);
    }
};

} // namespace

TEST(HidDevice, ConstructionState)
{
    // The handle starts as 0, while a failed lookup answers INVALID_HANDLE_VALUE. Code that tests
    // for an open handle has to rule out both.
    CSimBus bus;
    CHidDevice d(bus);
    EXPECT_EQ(d.m_hDevice, (HANDLE)0);
    EXPECT_EQ(d.m_vendorId, 0x4113);
    EXPECT_EQ(d.m_productId, 0x00F0);
    EXPECT_NE(d.m_hMutex, (HANDLE)0);
}

TEST(HidDevice, IdentityTest)
{
    struct Case {
        unsigned short vid, pid, release;
        bool keyboard;
        bool found;
    } cases[] = {
        {0x4113, 0x00F0, 0x0100, true, true},
        {0x4113, 0x00F0, 0x0101, true, false},
        {0x4113, 0x00F0, 0x0000, true, false},
        {0x4113, 0x00F1, 0x0100, true, false}, // the converter is not the reader
        {0x4114, 0x00F0, 0x0100, true, false},
        {0x4113, 0x00F0, 0x0100, false, false}, // no keyboard interface: never listed
    };
    for (const Case& c : cases) {
        CSimBus bus;
        auto d = std::make_shared<CSimEchoDevice>(c.vid, c.pid, READER_FRAME);
        d->m_release = c.release;
        d->m_keyboard = c.keyboard;
        bus.Plug(d);
        CHidDevice reader(bus);
        HANDLE h = reader.FindDevice();
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.found) << std::hex << c.vid << " " << c.pid << " " << c.release;
        // Only Relookup replaces m_hDevice. The handle from FindDevice belongs to the caller, who
        // must close it, or the count of open handles below would not reach zero.
        EXPECT_EQ(reader.m_hDevice, (HANDLE)0) << "FindDevice does not store the handle";
        if (h != INVALID_HANDLE_VALUE) {
            EXPECT_EQ(reader.m_caps.FeatureReportByteLength, 9);
            bus.CloseDevice(h);
        }
        EXPECT_EQ(bus.OpenHandles(), 0) << "a refused device is closed again";
    }
}

TEST(HidDevice, MatchesAfterLowerCasingAndOpensTheLowerCasePath)
{
    CRecordingBus bus;
    auto d = Reader();
    d->m_interfaceName = "##?#HID#Vid_4113&Pid_00F0#7&1A2B&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    bus.Plug(d);
    CHidDevice reader(bus);
    HANDLE h = reader.FindDevice();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(bus.opened.size(), 2u); // identity check, then the kept handle
    EXPECT_EQ(bus.opened[0], "\\\\?\\hid#vid_4113&pid_00f0#7&1a2b&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}");
    EXPECT_EQ(bus.opened[1], bus.opened[0]);
}

TEST(HidDevice, FirstMatchThatOpensWinsInLookupOrder)
{
    CSimBus bus;
    auto wrongRelease = Reader(0x0200);
    auto first = Reader();
    auto second = Reader();
    bus.Plug(wrongRelease);
    bus.Plug(first);
    bus.Plug(second);
    CHidDevice reader(bus);
    for (int i = 0; i < 3; ++i) {
        reader.Relookup();
        ASSERT_NE(reader.m_hDevice, INVALID_HANDLE_VALUE);
        // Byte 0 is the report id and the frame starts at byte 1. Its length byte is 2, so this
        // single report completes a request, and counting requests tells which device the handle
        // reaches.
        unsigned char report[9] = {0, 0x02, 0x15};
        ASSERT_TRUE(bus.SetFeature(reader.m_hDevice, report, 9));
    }
    EXPECT_EQ(first->m_requests.size(), 3u);
    EXPECT_TRUE(second->m_requests.empty());
    EXPECT_EQ(bus.OpenHandles(), 1) << "each relookup closes the handle it replaces";
}

TEST(HidDevice, EnumerationErrorEndsTheSearch)
{
    // The reader is plugged in both times, yet it is not found: an entry that cannot be listed
    // stops the search instead of being skipped.
    CSimBus bus;
    bus.m_extraNames.push_back(std::string(300, 'x')); // does not fit the 260-byte buffer
    bus.Plug(Reader());
    CHidDevice reader(bus);
    EXPECT_EQ(reader.FindDevice(), INVALID_HANDLE_VALUE);

    CSimBus missing;
    missing.m_listMissing = true;
    missing.Plug(Reader());
    CHidDevice r2(missing);
    EXPECT_EQ(r2.FindDevice(), INVALID_HANDLE_VALUE);
}

TEST(HidDevice, FailedIdentityOrSecondOpenPassesToTheNextMatch)
{
    // Fail each of the first match's calls in turn: open, attributes, caps, second open.
    for (unsigned long n = 1; n <= 4; ++n) {
        // A new bus for each round, so that the call count starts again from the same state.
        CSimBus bus;
        auto first = Reader();
        auto second = Reader();
        bus.Plug(first);
        bus.Plug(second);
        CHidDevice reader(bus);
        bus.FailCall(n);
        HANDLE h = reader.FindDevice();
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << n;
        unsigned char report[9] = {0, 0x02, 0x15};
        // A handle does not show which device it belongs to, so a request is sent through it and
        // the devices' own counts are compared.
        bus.SetFeature(h, report, 9);
        // Failing caps only leaves m_caps as it was; the first device still opens.
        EXPECT_EQ(first->m_requests.size(), n == 3 ? 1u : 0u) << n;
        EXPECT_EQ(second->m_requests.size(), n == 3 ? 0u : 1u) << n;
    }
}

TEST(HidDevice, LookupKeepsWhyItCouldNotOpenAMatch)
{
    // One reader; each of its calls fails in turn: open, attributes, caps, second open.
    const std::string path = "\\\\?\\hid#vid_4113&pid_00f0#sim0001#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    // An empty reason also means that the reader is expected to open, so one field serves both
    // checks.
    struct Case {
        unsigned long call;
        std::string why;
    } cases[] = {
        {1, path + ": simulated fault: HID call 1 fails"},
        {2, path + ": simulated fault: HID call 2 fails"},
        {3, ""}, // caps: m_caps stays as it was and the reader opens
        {4, path + ": simulated fault: HID call 4 fails"},
    };
    for (const Case& c : cases) {
        CSimBus bus;
        bus.Plug(Reader());
        CHidDevice reader(bus);
        bus.FailCall(c.call);
        EXPECT_EQ(IsOpenHandle(reader.Relookup()), c.why.empty()) << c.call;
        EXPECT_EQ(reader.LookupError(), c.why) << c.call;
        // The simulated fault hits a single call, so the second lookup succeeds and must clear the
        // stored reason.
        ASSERT_TRUE(IsOpenHandle(reader.Relookup()));
        EXPECT_EQ(reader.LookupError(), "") << "a lookup that opens the reader forgets the reason";
    }

    // Not finding a reader is no failure to open one: the reason goes when the next lookup
    // meets only another release, or nothing at all.
    for (bool otherRelease : {true, false}) {
        CSimBus bus;
        auto d = Reader();
        bus.Plug(d);
        CHidDevice reader(bus);
        bus.FailCall(1);
        EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);
        // Without a reason stored first, the empty text expected after the next lookup would prove
        // nothing.
        ASSERT_NE(reader.LookupError(), "");
        bus.Unplug(d);
        if (otherRelease)
            bus.Plug(Reader(0x0101));
        EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(reader.LookupError(), "") << otherRelease;
    }

    CSimBus bus;
    bus.Plug(Reader());
    CHidDevice reader(bus);
    bus.m_listMissing = true;
    EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);
    // When the list itself cannot be read there is no path to name, so the reason starts with "the
    // device list" instead.
    EXPECT_EQ(reader.LookupError(), "the device list: simulated fault: the keyboard interface class is missing");
}

TEST(HidDevice, ReplugIsFoundAndStaleHandlesFail)
{
    CSimBus bus;
    auto d = Reader();
    bus.Plug(d);
    CHidDevice reader(bus);
    reader.Relookup();
    // Kept apart because Relookup replaces m_hDevice, and the old value is tried again after the
    // replug.
    HANDLE stale = reader.m_hDevice;
    ASSERT_TRUE(IsOpenHandle(stale));

    bus.Unplug(d);
    unsigned char report[9] = {0, 0x02, 0x15};
    EXPECT_FALSE(bus.SetFeature(stale, report, 9));
    EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);

    // Plugging the device in again does not revive handles opened earlier, so a caller has to look
    // it up again before sending.
    bus.Plug(d); // the same device plugged in again
    EXPECT_FALSE(bus.SetFeature(stale, report, 9)) << "an old handle stays dead";
    EXPECT_TRUE(IsOpenHandle(reader.Relookup()));
    EXPECT_TRUE(bus.SetFeature(reader.m_hDevice, report, 9));
}

TEST(HidDevice, SetIdsTouchesNoHandle)
{
    CSimBus bus;
    bus.Plug(Reader());
    auto converter = std::make_shared<CSimEchoDevice>(0x4113, 0x00F1, CONVERTER_FRAME);
    bus.Plug(converter);
    CHidDevice dev(bus);
    dev.Relookup();
    HANDLE h = dev.m_hDevice;
    // New ids take effect at the next lookup. Until then m_hDevice still belongs to the reader, so
    // sending converter frames before Relookup would reach the wrong device.
    dev.SetIds(0x4113, 0x00F1);
    EXPECT_EQ(dev.m_hDevice, h);
    dev.Relookup();
    unsigned char report[9] = {0, 0x01, 0x03, 0x00, 0xC0};
    ASSERT_TRUE(bus.SetFeature(dev.m_hDevice, report, 9));
    EXPECT_EQ(converter->m_requests.size(), 1u);
}

TEST(DeviceLookup, VisitsEachKindInInterfaceOrderAndSaysWhichCouldNotBeOpened)
{
    CSimBus bus;
    auto converter = std::make_shared<CSimEchoDevice>(0x4113, 0x00F1, CONVERTER_FRAME);
    // Its name does not match, so it is passed over before any open and uses up no call. The three
    // devices before `unopened` take two calls each, which makes its open the seventh.
    auto foreign = std::make_shared<CSimEchoDevice>(0x4114, 0x00F0, READER_FRAME);
    auto reader = Reader(), unopened = Reader(), unreadable = Reader();
    for (std::shared_ptr<CSimDevice> d :
         std::vector<std::shared_ptr<CSimDevice>>{converter, Reader(0x0200), foreign, reader, unopened, unreadable})
        bus.Plug(d);
    // Open and attributes of the converter, the old release and the reader; then the
    // open of `unopened` fails, and (set at its visit) the attributes of `unreadable`.
    bus.FailCall(7);
    // The id given to the visitor is an index into this array. The visits follow the order on the
    // bus, not this order: the converter, index 1, comes first.
    const CDeviceId ids[] = {{0x4113, 0x00F0}, {0x4113, 0x00F1}};
    struct Visit {
        size_t id;
        std::string path;
        bool open;
        unsigned short pid;
    };
    std::vector<Visit> visits;
    // Returning false lets the walk go on. The result is 1 because the list could be read, even
    // though two of the matches could not be opened; a missing list gives 0.
    int listed = LookupDevices(bus, ids, 2, [&](CFoundDevice& d) {
        // Tested before the push, so this is the third visit, the one for `unopened`. The count
        // starts again here: the open of `unreadable` is call 1 and its attributes are call 2.
        if (visits.size() == 2)
            bus.FailCall(2);
        visits.push_back({d.id, d.path, d.handle != INVALID_HANDLE_VALUE, d.attributes.ProductID});
        return false;
    });
    EXPECT_EQ(listed, 1);
    ASSERT_EQ(visits.size(), 4u);
    // Builds the path the same way as the lookup: the bus's name, lower-cased in place, then
    // turned into an openable path.
    auto pathOf = [&](const CSimDevice& d) {
        std::string name = bus.NameOf(d);
        bus.LowerName(&name[0]);
        return bus.InterfacePath(name.c_str());
    };
    EXPECT_EQ(visits[0].id, 1u);
    EXPECT_EQ(visits[0].path, pathOf(*converter));
    EXPECT_TRUE(visits[0].open);
    EXPECT_EQ(visits[0].pid, 0x00F1);
    EXPECT_EQ(visits[1].id, 0u);
    EXPECT_EQ(visits[1].path, pathOf(*reader));
    EXPECT_TRUE(visits[1].open);
    // For the matches that failed, only the path and the open flag are checked, since no
    // attributes were read from them.
    EXPECT_EQ(visits[2].path, pathOf(*unopened));
    EXPECT_FALSE(visits[2].open);
    EXPECT_EQ(visits[3].path, pathOf(*unreadable));
    EXPECT_FALSE(visits[3].open);
    EXPECT_EQ(bus.OpenHandles(), 0) << "every handle the visitor left is closed";

    CSimBus missing;
    missing.m_listMissing = true;
    missing.Plug(Reader());
    visits.clear();
    // push_back returns nothing, so the comma expression supplies the false that the visitor has
    // to return.
    EXPECT_EQ(LookupDevices(missing, ids, 2, [&](CFoundDevice&) { return visits.push_back({}), false; }), 0);
    EXPECT_TRUE(visits.empty());
}
