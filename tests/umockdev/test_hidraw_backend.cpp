// The hidapi backend against emulated hidraw nodes: real hidapi, real system calls, sysfs
// and the device nodes coming from a umockdev testbed. Runs under umockdev-wrapper.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "platform/linux/hidapi_platform.h"
#include "support/hidraw_node.h"
#include "support/temp_dir.h"
#include "umockdev/deny_open.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Laid out by hand: byte groups keep their comments beside them.
// clang-format off
// A keyboard whose application collection also carries an 8-byte vendor feature report,
// without report ids: the shape of the maker's devices.
const Bytes kReaderDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,                   // Generic Desktop, Keyboard, Application
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                   // modifier bits
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                   // reserved byte
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65,
    0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,       // six key codes
    0x06, 0x00, 0xFF, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x08, 0xB1, 0x02,                   // vendor feature, 8 bytes
    0xC0,
};

// Vendor-defined collection only: hidapi lists it, the keyboard class would not.
const Bytes kVendorOnlyDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0xB1, 0x02,
    0xC0,
};

// Two keyboard collections (boot and n-key rollover) and a consumer-control one on one
// interface: hidapi lists the node once per collection.
const Bytes kCompositeKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,       // Keyboard, report 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,
    0xC0,
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02,       // Consumer Control, report 2
    0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03,
    0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
    0xC0,
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x03,       // Keyboard, report 3
    0x05, 0x07, 0x19, 0x00, 0x29, 0x77, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x78, 0x81, 0x02,
    0xC0,
};
// clang-format on

// One emulated device behind a hidraw node: keeps the last feature report set per
// report id and gives it back on get.
struct CEchoNode : CHidrawNode {
    size_t replyLength = 9; // bytes a feature get answers with, report id included
    bool failGets = false;

    std::mutex lock; // the handler runs on umockdev's worker thread
    std::map<unsigned char, Bytes> reports;
    std::vector<Bytes> sets;

    std::vector<Bytes> Sets()
    {
        std::lock_guard<std::mutex> g(lock);
        return sets;
    }

    long SetFeature(unsigned char* data, size_t len) override
    {
        std::lock_guard<std::mutex> g(lock);
        Bytes report(data, data + len);
        sets.push_back(report);
        reports[report[0]] = Bytes(report.begin() + 1, report.end());
        return long(len);
    }

    long GetFeature(unsigned char* data, size_t len) override
    {
        std::lock_guard<std::mutex> g(lock);
        if (failGets)
            return -EIO;
        unsigned char id = data[0];
        Bytes stored = reports[id];
        stored.resize(replyLength - 1, 0);
        size_t n = std::min(len, replyLength);
        memcpy(data + 1, stored.data(), n - 1);
        return long(n);
    }
};

class HidrawBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_testbed = umockdev_testbed_new();
        ASSERT_TRUE(umockdev_in_mock_environment()) << "run this program under umockdev-wrapper";
    }

    void TearDown() override
    {
        DenyOpen(nullptr, 0);
        m_platform.reset();
        for (UMockdevIoctlBase* h : m_handlers)
            g_object_unref(h);
        g_object_unref(m_testbed);
    }

    // A USB device with one HID interface and its hidraw node, as the kernel lays it out.
    CEchoNode& AddNode(unsigned short vid, unsigned short pid, unsigned short release, const Bytes& descriptor)
    {
        int n = int(m_nodes.size());
        m_nodes.emplace_back(new CEchoNode);
        CEchoNode& node = *m_nodes.back();
        node.vid = vid;
        node.pid = pid;
        node.release = release;
        node.descriptor = descriptor;
        UMockdevIoctlBase* handler = nullptr;
        EXPECT_EQ(AddHidrawNode(m_testbed, n, node, &handler), "");
        m_handlers.push_back(handler);
        return node;
    }

    CHidapiPlatform& Platform()
    {
        if (!m_platform)
            m_platform.reset(new CHidapiPlatform);
        return *m_platform;
    }

    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        EXPECT_TRUE(Platform().OpenInterfaceList());
        char name[260];
        for (unsigned long i = 0; Platform().EnumInterface(i, name, sizeof name); ++i)
            names.push_back(name);
        Platform().CloseInterfaceList();
        return names;
    }

    // Which emulated node a handle talks to: the one that receives its feature report.
    int NodeOf(HANDLE h)
    {
        std::vector<size_t> before;
        for (auto& node : m_nodes)
            before.push_back(node->Sets().size());
        unsigned char report[9] = {0, 0x5A};
        if (!Platform().SetFeature(h, report, sizeof report))
            return -1;
        for (size_t i = 0; i < m_nodes.size(); ++i)
            if (m_nodes[i]->Sets().size() != before[i])
                return int(i);
        return -1;
    }

    UMockdevTestbed* m_testbed = nullptr;
    std::vector<std::unique_ptr<CEchoNode>> m_nodes;
    std::vector<UMockdevIoctlBase*> m_handlers;
    std::unique_ptr<CHidapiPlatform> m_platform;
};

} // namespace

TEST_F(HidrawBackend, ListsEachKeyboardInterfaceOnceInEnumerationOrder)
{
    AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    AddNode(0x4113, 0x00F0, 0x0100, kVendorOnlyDescriptor);
    AddNode(0x046D, 0xC31C, 0x6400, kCompositeKeyboardDescriptor);
    AddNode(0x4113, 0x00F1, 0x0100, kReaderDescriptor);

    std::vector<std::string> expected = {
        "##?#HID#VID_4113&PID_00F0#/dev/hidraw0",
        "##?#HID#VID_046D&PID_C31C#/dev/hidraw2",
        "##?#HID#VID_4113&PID_00F1#/dev/hidraw3",
    };
    EXPECT_EQ(Names(), expected);

    CHidapiPlatform& p = Platform();
    char name[260];
    EXPECT_FALSE(p.EnumInterface(0, name, sizeof name)) << "no list open";

    ASSERT_TRUE(p.OpenInterfaceList());
    const size_t length = expected[2].size();
    EXPECT_FALSE(p.EnumInterface(2, name, length)) << "no room for the terminating zero";
    ASSERT_TRUE(p.EnumInterface(2, name, length + 1));
    p.LowerName(name);
    EXPECT_STREQ(name, "##?#hid#vid_4113&pid_00f1#/dev/hidraw3");
    EXPECT_EQ(p.InterfacePath(name), "/dev/hidraw3");
    EXPECT_EQ(p.InterfacePath("##?#hid#vid_4113&pid_00f1#/dev/hidraw9"), "");
    p.CloseInterfaceList();
}

TEST_F(HidrawBackend, FindDeviceOpensTheReaderWithItsIdentityAndCaps)
{
    AddNode(0x4113, 0x00F1, 0x0100, kReaderDescriptor); // the converter: other product id
    AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);

    CHidDevice reader(Platform());
    HANDLE h = reader.FindDevice();
    ASSERT_TRUE(IsOpenHandle(h));
    EXPECT_EQ(NodeOf(h), 1);
    EXPECT_EQ(reader.m_caps.FeatureReportByteLength, 9);
    EXPECT_EQ(reader.m_caps.InputReportByteLength, 9);
    EXPECT_EQ(reader.m_caps.OutputReportByteLength, 0);
    EXPECT_EQ(reader.m_caps.UsagePage, 0x01);
    EXPECT_EQ(reader.m_caps.Usage, 0x06);

    HIDD_ATTRIBUTES attributes = {12, 0, 0, 0};
    ASSERT_TRUE(Platform().GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.VendorID, 0x4113);
    EXPECT_EQ(attributes.ProductID, 0x00F0);
    EXPECT_EQ(attributes.VersionNumber, 0x0100);
    reader.m_hDevice = h;

    CHidDevice converter(Platform());
    converter.SetIds(0x4113, 0x00F1);
    HANDLE c = converter.FindDevice();
    ASSERT_TRUE(IsOpenHandle(c));
    EXPECT_EQ(NodeOf(c), 0);
    converter.m_hDevice = c;
}

TEST_F(HidrawBackend, ReleaseOtherThan0100IsNeverFound)
{
    AddNode(0x4113, 0x00F0, 0x0101, kReaderDescriptor);
    ASSERT_EQ(Names().size(), 1u);

    CHidDevice reader(Platform());
    EXPECT_EQ(reader.FindDevice(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);
}

TEST_F(HidrawBackend, FirstListedReaderWinsAndMismatchesArePassedOver)
{
    AddNode(0x4113, 0x00F0, 0x0101, kReaderDescriptor);     // wrong release
    AddNode(0x4113, 0x00F0, 0x0100, kVendorOnlyDescriptor); // not a keyboard interface
    AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);     // first good reader
    AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);

    CHidDevice reader(Platform());
    for (int lookup = 0; lookup < 3; ++lookup) {
        HANDLE h = reader.Relookup();
        ASSERT_TRUE(IsOpenHandle(h));
        EXPECT_EQ(NodeOf(h), 2) << "lookup " << lookup;
    }
}

TEST_F(HidrawBackend, FeatureReportsGoOutAndComeBackByteForByte)
{
    CEchoNode& node = AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    CHidapiPlatform& p = Platform();
    HANDLE h = p.OpenPath(node.devnode.c_str());
    ASSERT_TRUE(IsOpenHandle(h));

    unsigned char out[9] = {0x00, 0x08, 0x52, 0x01, 0xFF, 0x00, 0x80, 0x7F, 0x10};
    ASSERT_TRUE(p.SetFeature(h, out, sizeof out));
    ASSERT_EQ(node.Sets().size(), 1u);
    EXPECT_EQ(node.Sets()[0], Bytes(out, out + 9));

    unsigned char in[9];
    memset(in, 0xEE, sizeof in);
    in[0] = 0x00;
    ASSERT_TRUE(p.GetFeature(h, in, sizeof in));
    EXPECT_EQ(Bytes(in, in + 9), Bytes(out, out + 9));

    // A caller asking for more than the device sends gets zeros after the reply.
    unsigned char wide[16];
    memset(wide, 0xEE, sizeof wide);
    wide[0] = 0x00;
    ASSERT_TRUE(p.GetFeature(h, wide, sizeof wide));
    Bytes expected(out, out + 9);
    expected.resize(16, 0x00);
    EXPECT_EQ(Bytes(wide, wide + 16), expected);

    // The report id travels in byte 0 both ways.
    unsigned char numbered[9] = {0x03, 1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(p.SetFeature(h, numbered, sizeof numbered));
    unsigned char back[9] = {0x03};
    ASSERT_TRUE(p.GetFeature(h, back, sizeof back));
    EXPECT_EQ(Bytes(back, back + 9), Bytes(numbered, numbered + 9));
    unsigned char unnumbered[9] = {0x00};
    ASSERT_TRUE(p.GetFeature(h, unnumbered, sizeof unnumbered));
    EXPECT_EQ(unnumbered[1], 0x08) << "report 0 keeps its own contents";

    {
        std::lock_guard<std::mutex> g(node.lock);
        node.failGets = true;
    }
    EXPECT_FALSE(p.GetFeature(h, in, sizeof in));
    EXPECT_NE(p.LastError().find(strerror(EIO)), std::string::npos) << "hidapi's words: " << p.LastError();
    p.CloseDevice(h);
}

TEST_F(HidrawBackend, OperationsWithoutAnOpenDeviceFail)
{
    CEchoNode& node = AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    CHidapiPlatform& p = Platform();
    EXPECT_EQ(p.OpenPath("/dev/hidraw7"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(p.OpenPath(""), INVALID_HANDLE_VALUE);

    HANDLE closed = p.OpenPath(node.devnode.c_str());
    ASSERT_TRUE(IsOpenHandle(closed));
    p.CloseDevice(closed);

    unsigned char report[9] = {0};
    HIDD_ATTRIBUTES attributes = {12, 0, 0, 0};
    HIDP_CAPS caps;
    memset(&caps, 0x11, sizeof caps);
    for (HANDLE h : {INVALID_HANDLE_VALUE, (HANDLE)0, closed}) {
        EXPECT_FALSE(p.SetFeature(h, report, sizeof report));
        EXPECT_FALSE(p.GetFeature(h, report, sizeof report));
        EXPECT_FALSE(p.GetAttributes(h, &attributes));
        EXPECT_FALSE(p.GetCaps(h, &caps));
        p.CloseDevice(h);
    }
    EXPECT_EQ(caps.FeatureReportByteLength, 0x1111) << "caps left as they were";
    EXPECT_EQ(p.LastError().rfind("no device open", 0), 0u) << p.LastError();
    EXPECT_TRUE(node.Sets().empty());
}

TEST_F(HidrawBackend, AnOpenThatFailsSaysWhy)
{
    CEchoNode& node = AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    const std::string path = node.devnode;
    // The reason first, then hidapi's own words, which name the path and the system's text.
    struct Case {
        int err;
        std::string reason;
    } cases[] = {
        {EACCES, "permission denied: install packaging/60-hidbench.rules ("},
        {EPERM, "permission denied: install packaging/60-hidbench.rules ("},
        {ENOENT, "no such device: it was unplugged ("},
        {ENODEV, "no such device: it was unplugged ("},
        {EBUSY, "in use by another program ("},
        {EIO, ""},
    };
    CHidapiPlatform& p = Platform();
    for (const Case& c : cases) {
        SCOPED_TRACE(strerror(c.err));
        DenyOpen(path.c_str(), c.err);
        EXPECT_EQ(p.OpenPath(path.c_str()), INVALID_HANDLE_VALUE);
        const std::string why = p.LastError();
        EXPECT_EQ(why.rfind(c.reason, 0), 0u) << why;
        EXPECT_NE(why.find(path), std::string::npos) << why;
        EXPECT_NE(why.find(strerror(c.err)), std::string::npos) << why;
    }

    // The lookup keeps the path with the reason, and forgets both once it opens the device.
    DenyOpen(path.c_str(), EACCES);
    CHidDevice reader(p);
    EXPECT_EQ(reader.Relookup(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(reader.LookupError(), path + ": " + p.LastError());
    DenyOpen(nullptr, 0);
    EXPECT_TRUE(IsOpenHandle(reader.Relookup()));
    EXPECT_EQ(reader.LookupError(), "");
}

TEST_F(HidrawBackend, LookupPassesOverAReaderItCannotOpenToTheNextOne)
{
    CEchoNode& denied = AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    DenyOpen(denied.devnode.c_str(), EACCES);
    CHidDevice reader(Platform());
    HANDLE h = reader.Relookup();
    ASSERT_TRUE(IsOpenHandle(h));
    EXPECT_EQ(NodeOf(h), 1);
    EXPECT_EQ(reader.LookupError(), "") << "a lookup that opened a reader failed nowhere";
}

// hidbench-cli on the emulated devices, as an operator without the udev rule runs it: its
// open of the reader's node is refused.
TEST_F(HidrawBackend, CliSaysWhyADeviceCouldNotBeOpened)
{
    CEchoNode& reader = AddNode(0x4113, 0x00F0, 0x0100, kReaderDescriptor);
    CEchoNode& converter = AddNode(0x4113, 0x00F1, 0x0100, kReaderDescriptor);
    CTempDir dir;
    const char* preload = getenv("LD_PRELOAD");
    // Ahead of umockdev's library, so that it sees the path the program asked for.
    const std::string env = "LD_PRELOAD='" HIDBENCH_DENY_OPEN_LIB ":" + std::string(preload ? preload : "") +
                            "' HIDBENCH_DENY_OPEN='" + reader.devnode + "' ";
    auto run = [&](const std::string& args, std::string* out, std::string* err) {
        std::string cmd = env + "'" HIDBENCH_CLI_PATH "' --data '" + dir.Path("data.ini") + "' " + args + " >'" +
                          dir.Path("out") + "' 2>'" + dir.Path("err") + "' </dev/null";
        int status = std::system(cmd.c_str());
        *out = dir.Read("out");
        *err = dir.Read("err");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string why = "hidbench-cli: the reader could not be opened: " + reader.devnode +
                            ": permission denied: install packaging/60-hidbench.rules (";
    std::string out, err;

    EXPECT_EQ(run("devices", &out, &err), 0) << err;
    EXPECT_EQ(out, "converter " + converter.devnode + " 4113:00f1 release 0100\n") << "only what the bench can use";
    EXPECT_EQ(err.rfind(why, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    // The monitor looks the reader up on every tick; the log and standard error say why
    // once, and the pane keeps the window's own texts.
    run("--log '" + dir.Path("log") + "' monitor --interval 0 --ticks 3", &out, &err);
    const std::string log = dir.Read("log");
    EXPECT_NE(log.find(why), std::string::npos) << log;
    EXPECT_EQ(log.find(why), log.rfind(why)) << log;
    EXPECT_NE(err.find(why), std::string::npos) << err;
    EXPECT_EQ(err.find(why), err.rfind(why)) << err;
    EXPECT_EQ(out.find("hidbench-cli"), std::string::npos) << out;
}

TEST_F(HidrawBackend, NamedMutexIsSharedByBothDevices)
{
    CHidapiPlatform& p = Platform();
    HANDLE a = p.CreateNamedMutex("IID_MutexToProtectUSBIssue");
    HANDLE b = p.CreateNamedMutex("IID_MutexToProtectUSBIssue");
    ASSERT_NE(a, (HANDLE)0);
    ASSERT_NE(b, (HANDLE)0);
    EXPECT_EQ(p.CreateNamedMutex("no/slashes"), (HANDLE)0);
    p.CloseNamedMutex(b);
    // One name, one lock: still held through a, so no exclusive lock can be had.
    int fd = open(NamedMutexPath("IID_MutexToProtectUSBIssue").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0) << "held, never taken";
    close(fd);
    p.CloseNamedMutex(a);
}

int main(int argc, char** argv)
{
    // hidapi converts device strings with the C library; without a UTF-8 locale any
    // non-ASCII product string would come back empty.
    setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
