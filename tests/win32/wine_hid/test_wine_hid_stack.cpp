// The Win32 backend and the link layer on a Windows HID stack that no one here wrote:
// Wine's hid.dll, hidclass.sys and winebus.sys, which reads the emulated hidraw nodes of
// a umockdev testbed whose feature reports the simulator's firmware answers. Run by
// wine_hid_stack.sh inside hidraw_testbed; the testbed plugs and unplugs devices on
// order over a TCP connection (testbed/hidraw_testbed.cpp lists the orders).
#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "host/texts.h"
#include "commands/device_core.h"
#include "commands/gid.h"
#include "link/frame.h"
#include "link/hid_device.h"
#include "platform/win32/win32_platform.h"
#include "recording_platform.h"
#include "support/fake_clock.h"
#include "support/test_host.h"

namespace {

const wchar_t kKeyboardClass[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
// Every HID collection registers an interface of this class, keyboard or not.
const wchar_t kHidClass[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{4d1e55b2-f16f-11cf-88cb-001111000030}";
// Where a key's contents wait while the key is written again under another spelling.
const wchar_t kScratchKey[] = L"Software\\HidBenchWineHidTest";

// Plug and play runs in Wine's driver process, after the testbed has sent its uevent.
const DWORD kPlugAndPlayMs = 30000;

std::wstring Lower(std::wstring s)
{
    if (!s.empty())
        CharLowerW(&s[0]);
    return s;
}

std::string Narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end()); // interface names are ASCII
}

// Polls until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, DWORD ms = kPlugAndPlayMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > ms)
            return false;
        Sleep(20);
    }
}

// The orders to the testbed, one line each; an answer ends with "ok" or "error ...".
class CTestbed {
public:
    ~CTestbed()
    {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }

    ::testing::AssertionResult Connect()
    {
        const char* port = getenv("HIDBENCH_TESTBED_PORT");
        if (!port)
            return ::testing::AssertionFailure() << "HIDBENCH_TESTBED_PORT is not set: run under hidraw_testbed";
        WSADATA wsa;
        if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
            return ::testing::AssertionFailure() << "WSAStartup failed";
        m_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address;
        memset(&address, 0, sizeof address);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons((u_short)atoi(port));
        if (m_socket == INVALID_SOCKET || connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return ::testing::AssertionFailure() << "no testbed on port " << port << ": " << WSAGetLastError();
        DWORD timeout = 20000;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        return ::testing::AssertionSuccess();
    }

    // The answer's lines before its closing "ok".
    ::testing::AssertionResult Order(const std::string& order, std::vector<std::string>* lines = nullptr)
    {
        std::string line = order + "\n";
        if (send(m_socket, line.data(), (int)line.size(), 0) != (int)line.size())
            return ::testing::AssertionFailure() << order << ": the testbed is gone";
        for (;;) {
            size_t end = m_pending.find('\n');
            if (end == std::string::npos) {
                char buffer[512];
                int n = recv(m_socket, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return ::testing::AssertionFailure() << order << ": no answer from the testbed";
                m_pending.append(buffer, (size_t)n);
                continue;
            }
            std::string answer = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            if (answer == "ok")
                return ::testing::AssertionSuccess();
            if (answer.compare(0, 5, "error") == 0)
                return ::testing::AssertionFailure() << order << ": " << answer;
            if (lines)
                lines->push_back(answer);
        }
    }

private:
    SOCKET m_socket = INVALID_SOCKET;
    std::string m_pending;
};

std::vector<std::wstring> InterfaceKeys(const wchar_t* classKey)
{
    std::vector<std::wstring> names;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return names;
    wchar_t name[300];
    for (DWORD i = 0;; ++i) {
        DWORD size = 300;
        if (RegEnumKeyExW(key, i, name, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return names;
}

// The interface key of the device with this serial number and ids, or an empty text.
// Wine names a device instance "<release in decimal>&<serial>&<uid>&<index>".
std::wstring KeyOf(const wchar_t* classKey, const std::string& serial, unsigned short pid)
{
    wchar_t ids[32];
    swprintf(ids, 32, L"vid_%04x&pid_%04x#", HIDBENCH_VENDOR_ID, pid);
    std::wstring instance = L"&" + Lower(std::wstring(serial.begin(), serial.end())) + L"&";
    for (const std::wstring& name : InterfaceKeys(classKey)) {
        std::wstring lower = Lower(name);
        if (lower.find(ids) != std::wstring::npos && lower.find(instance) != std::wstring::npos)
            return name;
    }
    return std::wstring();
}

// The path the lookup opens for a key: \\?\ and the lower-cased name from its fifth
// character on.
std::string PathOf(const std::wstring& key)
{
    return "\\\\?\\" + Narrow(Lower(key.substr(4)));
}

// Opened as the backend opens it, with access 0: Windows refuses read or write access to
// a keyboard that its input thread holds; Wine would grant it.
bool Opens(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// Windows names an interface key after the device instance id, in upper case but for
// the class GUID: ##?#HID#VID_4113&PID_00F0#7&1A2B3C4D&0&0000#{884b96c3-...}. Wine
// writes it all in lower case. The key is written again as Windows spells it, so that
// the lookup's own lower-casing is what makes the name match and gives the path that
// opens. Key names compare without case, so the old key must go before the new one
// can take its spelling; its values and subkeys move along.
::testing::AssertionResult RespellAsWindows(std::wstring* name)
{
    size_t guid = name->rfind(L"#{");
    if (guid == std::wstring::npos)
        return ::testing::AssertionFailure() << "no class GUID in " << Narrow(*name);
    std::wstring windows = *name;
    CharUpperBuffW(&windows[0], (DWORD)guid);

    HKEY classKey, scratch;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyboardClass, 0, KEY_ALL_ACCESS, &classKey) != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "the keyboard class key does not open for writing";
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
    LONG r = RegCreateKeyExW(HKEY_CURRENT_USER, kScratchKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &scratch, NULL);
    if (r == ERROR_SUCCESS)
        r = RegCopyTreeW(classKey, name->c_str(), scratch);
    if (r == ERROR_SUCCESS)
        r = RegDeleteTreeW(classKey, name->c_str());
    HKEY respelled = 0;
    if (r == ERROR_SUCCESS)
        r = RegCreateKeyExW(classKey, windows.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &respelled, NULL);
    if (r == ERROR_SUCCESS)
        r = RegCopyTreeW(scratch, NULL, respelled);
    if (respelled)
        RegCloseKey(respelled);
    RegCloseKey(scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, kScratchKey);
    RegCloseKey(classKey);
    if (r != ERROR_SUCCESS)
        return ::testing::AssertionFailure() << "respelling " << Narrow(*name) << " failed: " << r;
    for (const std::wstring& listed : InterfaceKeys(kKeyboardClass))
        if (listed == windows) {
            *name = windows;
            return ::testing::AssertionSuccess();
        }
    return ::testing::AssertionFailure() << Narrow(windows) << " is not listed as spelled";
}

// A device of a case: serial number (it also names it to the testbed), kind, options of
// the plug order, and whether Wine lists it as a keyboard.
struct Device {
    const char* id;
    const char* kind;
    const char* options;
    bool keyboard;
    bool unplugAfter; // unplugged again before the case runs: its key goes stale
};

struct Bench;
struct Case {
    const char* name;
    std::vector<Device> devices;
    // The reader lookup: the device it finds (empty: none), and the devices whose paths
    // it opens, in order (a device found is opened twice: to check it, then to keep).
    const char* found;
    std::vector<const char*> opened;
    // What else the case checks, on the devices it plugged.
    void (*more)(Bench& bench);
};

// Everything a case works with; the devices plugged stay until the case ends.
struct Bench {
    CTestbed& testbed;
    CRecordingPlatform platform;
    CFakeClock clock;
    CTestHost host;
    CHidBenchDlg dlg{host, platform, clock, ""};
    struct Plugged {
        std::string id;
        unsigned short pid = 0;
        std::wstring key; // as the lookup sees it; empty if Wine lists no keyboard interface
        std::string path;
    };
    std::vector<Plugged> plugged;

    explicit Bench(CTestbed& t) : testbed(t)
    {
        dlg.m_converter.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_CONVERTER_PID);
        dlg.m_reader.SetIds(HIDBENCH_VENDOR_ID, HIDBENCH_READER_PID);
        unsigned char key[8];
        std::string error;
        if (LoadGidKey(key, &error))
            dlg.SetGidKey(key);
    }

    const Plugged& Of(const std::string& id) const
    {
        for (const Plugged& p : plugged)
            if (p.id == id)
                return p;
        static const Plugged none;
        return none;
    }

    // Plugs the device and waits until Wine has it: a keyboard interface that opens, or,
    // for a device without one, its HID interface.
    ::testing::AssertionResult Plug(const Device& d)
    {
        std::string order = std::string("plug ") + d.id + " " + d.kind + " " + d.options;
        ::testing::AssertionResult ok = testbed.Order(order);
        if (!ok)
            return ok;
        Plugged p;
        p.id = d.id;
        p.pid = strcmp(d.kind, "converter") == 0 ? HIDBENCH_CONVERTER_PID : HIDBENCH_READER_PID;
        if (!d.keyboard) {
            plugged.push_back(p);
            // Wine registers every interface of a collection before it enables any.
            bool started = WaitFor([&] {
                std::wstring hid = KeyOf(kHidClass, d.id, p.pid);
                return !hid.empty() && Opens(PathOf(hid));
            });
            if (!started)
                return ::testing::AssertionFailure() << d.id << " did not appear as a HID device";
            if (!KeyOf(kKeyboardClass, d.id, p.pid).empty())
                return ::testing::AssertionFailure() << d.id << " has a keyboard interface";
            return ::testing::AssertionSuccess();
        }
        bool listed = WaitFor([&] {
            p.key = KeyOf(kKeyboardClass, d.id, p.pid);
            return !p.key.empty() && Opens(PathOf(p.key));
        });
        if (!listed)
            return ::testing::AssertionFailure() << d.id << " did not appear as a keyboard interface that opens";
        ok = RespellAsWindows(&p.key);
        p.path = PathOf(p.key);
        plugged.push_back(p);
        return ok;
    }

    // Unplugs the device and waits until its interface no longer opens.
    ::testing::AssertionResult Unplug(const std::string& id)
    {
        ::testing::AssertionResult ok = testbed.Order("unplug " + id);
        if (!ok)
            return ok;
        const Plugged& p = Of(id);
        if (!p.path.empty() && !WaitFor([&] { return !Opens(p.path); }))
            return ::testing::AssertionFailure() << id << " still opens after it was unplugged";
        return ::testing::AssertionSuccess();
    }

    // The requests the device's firmware saw since the last look.
    std::vector<std::string> Log(const std::string& id)
    {
        std::vector<std::string> lines;
        EXPECT_TRUE(testbed.Order("log " + id, &lines));
        return lines;
    }

    std::string TickPane(void (CHidBenchDlg::*tick)())
    {
        size_t before = host.m_pane.size();
        (dlg.*tick)();
        return host.m_pane.substr(before);
    }

    // Unplugs what the case plugged and removes the keys Wine left behind, so that the
    // next case starts from the prefix as it was.
    void CleanUp()
    {
        dlg.m_reader.CloseIfOpen();
        dlg.m_converter.CloseIfOpen();
        HKEY classKey;
        bool canDelete = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKeyboardClass, 0, KEY_ALL_ACCESS, &classKey) ==
                         ERROR_SUCCESS;
        for (const Plugged& p : plugged) {
            EXPECT_TRUE(Unplug(p.id));
            if (canDelete && !p.key.empty())
                RegDeleteTreeW(classKey, p.key.c_str());
        }
        if (canDelete)
            RegCloseKey(classKey);
    }
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

std::string ReaderPassed(int n)
{
    char line[64];
    snprintf(line, sizeof line, TXT_READER_PASSED_FMT "\r\n", n);
    return line;
}

// ---- what the cases check beyond the lookup ----------------------------------------

// The caps as hid.dll gives them, a monitor tick end to end, and the reports as they
// reached the device: report id 0, eight frame bytes and the rest of the length the
// device declares, each way.
void MonitorTickPasses(Bench& b, const std::string& id, unsigned short featureLength)
{
    HANDLE h = b.dlg.m_reader.FindDevice();
    ASSERT_TRUE(IsOpenHandle(h));
    b.platform.CloseDevice(h);
    const HIDP_CAPS& caps = b.dlg.m_reader.m_caps;
    EXPECT_EQ(caps.FeatureReportByteLength, featureLength);
    EXPECT_EQ(caps.InputReportByteLength, 9);
    EXPECT_EQ(caps.OutputReportByteLength, 0);
    EXPECT_EQ(caps.UsagePage, 0x01);
    EXPECT_EQ(caps.Usage, 0x06);
    b.Log(id);

    EXPECT_EQ(b.TickPane(&CHidBenchDlg::MonitorTick), ReaderPassed(1));
    EXPECT_EQ(b.host.m_text[IDC_STATUS], TXT_STATUS_CONNECTED);
    EXPECT_TRUE(b.dlg.m_monitor.g_bReaderCounted);

    // The exchanges as the device took them: each request's set-feature reports, then
    // the gets up to the end of the reply, a not-ready poll first; written "command:
    // sets/gets".
    std::vector<std::string> seen;
    int sets = 0, gets = 0, command = -1;
    auto close = [&] {
        if (command >= 0) {
            char text[32];
            snprintf(text, sizeof text, "%02X: %d/%d", command, sets, gets);
            seen.push_back(text);
        }
    };
    for (const std::string& entry : b.Log(id)) {
        if (entry[0] == 'S') {
            EXPECT_EQ(entry.size(), 1u + 3u * featureLength) << entry;
            EXPECT_EQ(entry.substr(0, 5), "S 00 ") << entry;
            if (gets > 0 || command < 0) {
                close();
                command = (int)strtol(entry.substr(8, 2).c_str(), nullptr, 16);
                sets = gets = 0;
            }
            ++sets;
        } else {
            // Wine hands the caller's buffer length through to HIDIOCGFEATURE (and cuts a
            // longer set-feature buffer to the declared length).
            EXPECT_EQ(entry, "G " + std::to_string(featureLength));
            ++gets;
        }
    }
    close();
    // Request lengths 3, 2, 6, 10, 19, 3, 3, 3; reply lengths 4, 6, 3, 2, 2, 18, 2, 2.
    const std::vector<std::string> expected = {"20: 1/2", "21: 1/2", "22: 1/2", "23: 2/2",
                                               "26: 3/2", "27: 1/4", "13: 1/2", "12: 1/2"};
    EXPECT_EQ(seen, expected);
}

void ReaderPassesAMonitorTick(Bench& b)
{
    MonitorTickPasses(b, "HBR1", 9);
}

// A device that declares a longer feature report gets that length on every call, with
// the frame bytes still in report bytes 1 to 8.
void LongerReportPassesAMonitorTick(Bench& b)
{
    MonitorTickPasses(b, "HBL1", 17);
}

// The converter's GID record sealed, stored by its firmware and read back, both devices
// attached.
void ConverterGidReadsBack(Bench& b)
{
    b.clock.SetLocal(2026, 12, 22, 10, 20, 30);
    HANDLE reader = b.dlg.m_reader.Relookup();
    ASSERT_TRUE(IsOpenHandle(reader));
    EXPECT_EQ(b.platform.opened.back(), b.Of("HBR2").path);

    EXPECT_EQ(b.TickPane(&CHidBenchDlg::ConverterGidTick), TXT_CONVERTER_GID_UPDATED "2026-12-22 10:20:30\r\n");
    EXPECT_EQ(b.platform.opened.back(), b.Of("HBC1").path);
    // Converter frames go by their own length rule, byte 2 + 4: the write 01 02 10 with
    // sixteen sealed bytes and the CRC-8 takes three reports, its reply 01 02 00 one; the
    // read-back 01 03 00 C0 one, its reply with eight bytes two.
    std::vector<std::string> log = b.Log("HBC1");
    std::string kinds;
    for (const std::string& entry : log)
        kinds += entry[0];
    EXPECT_EQ(kinds, "SSSGSGG");
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].substr(0, 14), "S 00 01 02 10 ") << log[0];
    EXPECT_EQ(log[4].substr(0, 17), "S 00 01 03 00 C0 ") << log[4];
    EXPECT_TRUE(b.Log("HBR2").empty()) << "the reader heard nothing of it";
}

// The device refuses the second report of a reply: the receive keeps frame bytes 0 to 7
// of the first report, zeros after them, and fails; the next exchange works again.
void GetFailingMidFrame(Bench& b)
{
    CDeviceCore& core = b.dlg;
    ASSERT_TRUE(IsOpenHandle(core.m_reader.Relookup()));
    unsigned int uid = 0;
    ASSERT_TRUE(core.FindCard(&uid));
    ASSERT_TRUE(core.CardAuthenticate(0x60, 1, HIDBENCH_TRANSPORT_KEY));
    unsigned char pattern[16];
    for (int i = 0; i < 16; ++i)
        pattern[i] = (unsigned char)(0xA0 + i);
    ASSERT_TRUE(core.CardWriteBlock(1, pattern));

    ASSERT_TRUE(b.testbed.Order("fail-get HBR4 2"));
    unsigned char data[16];
    unsigned char length = 0;
    EXPECT_FALSE(core.CardReadBlock(1, data, &length));
    const unsigned char first[8] = {0x12, 0x27, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(memcmp(core.m_frame, first, 8), 0);
    for (int i = 8; i < FRAME_SIZE; ++i)
        ASSERT_EQ(core.m_frame[i], 0) << "frame byte " << i;

    memset(data, 0, sizeof data);
    ASSERT_TRUE(core.CardReadBlock(1, data, &length));
    EXPECT_EQ(memcmp(data, pattern, 16), 0);
}

// A reader that passed is unplugged before the next tick: the old handle fails, the tick
// finds no reader and clears the count flag; another reader plugged in is counted anew.
void UnplugBetweenTicks(Bench& b)
{
    EXPECT_EQ(b.TickPane(&CHidBenchDlg::MonitorTick), ReaderPassed(1));
    HANDLE old = b.dlg.m_reader.m_hDevice;
    ASSERT_TRUE(IsOpenHandle(old));

    ASSERT_TRUE(b.Unplug("HBR5"));
    // Wine fails calls on a handle of a removed device with ERROR_ACCESS_DENIED, Windows
    // with ERROR_DEVICE_NOT_CONNECTED; the program only sees that they fail.
    EXPECT_FALSE(b.dlg.SendReaderFrame());
    EXPECT_EQ(b.dlg.m_reader.m_hDevice, old);

    EXPECT_EQ(b.TickPane(&CHidBenchDlg::MonitorTick), "");
    EXPECT_EQ(b.host.m_text[IDC_STATUS], TXT_STATUS_DISCONNECTED);
    EXPECT_FALSE(b.dlg.m_monitor.g_bReaderCounted);
    EXPECT_EQ(b.dlg.m_reader.m_hDevice, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(b.platform.open.empty());

    ASSERT_TRUE(b.Plug({"HBR6", "reader", "", true, false}));
    b.platform.opened.clear();
    EXPECT_EQ(b.TickPane(&CHidBenchDlg::MonitorTick), ReaderPassed(2));
    EXPECT_EQ(b.host.m_text[IDC_STATUS], TXT_STATUS_CONNECTED);
    // The unplugged reader's key is still there, and comes first.
    const std::vector<std::string> expected = {b.Of("HBR5").path, b.Of("HBR6").path, b.Of("HBR6").path};
    EXPECT_EQ(b.platform.opened, expected);
}

// Wine's own virtual keyboard stands where a PC's keyboard stands: a real HID keyboard
// behind the class key, with no feature report. Nothing the bench looks for matches it.
void WineKeyboardIsThere(Bench& b)
{
    std::wstring keyboard;
    for (const std::wstring& name : InterfaceKeys(kKeyboardClass))
        if (Lower(name).find(L"vid_845e&pid_0002") != std::wstring::npos)
            keyboard = name;
    ASSERT_FALSE(keyboard.empty()) << "Wine's virtual keyboard is not listed";
    CWin32Platform platform;
    HANDLE h = platform.OpenPath(PathOf(keyboard).c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDP_CAPS caps = {};
    EXPECT_TRUE(platform.GetCaps(h, &caps));
    EXPECT_EQ(caps.Usage, 0x06);
    EXPECT_EQ(caps.FeatureReportByteLength, 0);
    platform.CloseDevice(h);

    b.dlg.m_converter.m_hDevice = b.dlg.m_converter.FindDevice();
    EXPECT_EQ(b.dlg.m_converter.m_hDevice, INVALID_HANDLE_VALUE);
}

const Case kCases[] = {
    {"OneReaderThroughTheKeyboardClassKey",
     {{"HBR1", "reader", "busy=1", true, false}},
     "HBR1",
     {"HBR1", "HBR1"},
     ReaderPassesAMonitorTick},
    {"ReaderAndConverter",
     {{"HBR2", "reader", "", true, false}, {"HBC1", "converter", "", true, false}},
     "HBR2",
     {"HBR2", "HBR2"},
     ConverterGidReadsBack},
    {"LongerFeatureReport",
     {{"HBL1", "reader", "busy=1 feature=17", true, false}},
     "HBL1",
     {"HBL1", "HBL1"},
     LongerReportPassesAMonitorTick},
    {"WrongReleaseNumber", {{"HBR3", "reader", "release=0101", true, false}}, "", {"HBR3"}, nullptr},
    {"VendorOnlyCollection", {{"HBV1", "reader", "collection=vendor", false, false}}, "", {}, nullptr},
    {"WineKeyboardIsPassedOver", {}, "", {}, WineKeyboardIsThere},
    {"StaleKeyOfAnEarlierReader",
     {{"HBS1", "reader", "", true, true}, {"HBS2", "reader", "", true, false}},
     "HBS2",
     {"HBS1", "HBS2", "HBS2"},
     nullptr},
    {"GetFeatureFailsMidFrame",
     {{"HBR4", "reader", "busy=0", true, false}},
     "HBR4",
     {"HBR4", "HBR4"},
     GetFailingMidFrame},
    {"UnplugBetweenTwoTicks", {{"HBR5", "reader", "", true, false}}, "HBR5", {"HBR5", "HBR5"}, UnplugBetweenTicks},
};

class WineHidStack : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite()
    {
        s_testbed = new CTestbed;
        s_connected = s_testbed->Connect();
        if (!s_connected)
            fprintf(stderr, "%s\n", s_connected.message());
    }
    static void TearDownTestSuite()
    {
        delete s_testbed;
        s_testbed = nullptr;
    }

    static CTestbed* s_testbed;
    static ::testing::AssertionResult s_connected;
};

CTestbed* WineHidStack::s_testbed = nullptr;
::testing::AssertionResult WineHidStack::s_connected = ::testing::AssertionFailure();

} // namespace

TEST_P(WineHidStack, Case)
{
    ASSERT_TRUE(s_connected);
    const Case& c = GetParam();
    Bench bench(*s_testbed);
    struct CleanUp {
        Bench& b;
        ~CleanUp() { b.CleanUp(); }
    } cleanUp{bench};

    for (const Device& d : c.devices) {
        ASSERT_TRUE(bench.Plug(d));
        if (d.unplugAfter) {
            ASSERT_TRUE(bench.Unplug(d.id));
        }
    }

    // The lookup as every tick makes it: the first matching key that opens, in the order
    // the registry lists them.
    CHidDevice& reader = bench.dlg.m_reader;
    HANDLE h = reader.FindDevice();
    std::vector<std::string> expected;
    for (const char* id : c.opened)
        expected.push_back(bench.Of(id).path);
    EXPECT_EQ(bench.platform.opened, expected);
    if (*c.found) {
        ASSERT_TRUE(IsOpenHandle(h));
        EXPECT_EQ(bench.platform.open.size(), 1u);
        bench.platform.CloseDevice(h);
    } else {
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(bench.platform.open.empty()) << "a refused device is closed again";
    }
    bench.platform.opened.clear();

    if (c.more)
        c.more(bench);
}

INSTANTIATE_TEST_SUITE_P(Cases, WineHidStack, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
