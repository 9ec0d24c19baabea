// The Win32 backend under Wine: the keyboard class key of the registry, lower-casing in
// code page 936, CreateFile and hid.dll, and the lookup running over them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/hid_device.h"
#include "platform/native.h"
#include "platform/win32/win32_platform.h"
#include "recording_platform.h"

namespace {

const wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
const wchar_t kClassSuffix[] = L"#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
// Every key these tests add has this in its name, so that leftovers of an aborted run can
// be found and removed.
const wchar_t kMarker[] = L"hbtest";

// Chinese characters, two bytes each in code page 936.
const wchar_t kReaderText[] = L"\u8BFB\u5361\u5668"; // 读卡器: B6 C1 BF A8 C6 F7
const char kReaderTextGbk[] = "\xB6\xC1\xBF\xA8\xC6\xF7";
const wchar_t kWideChar = L'\u4E2D'; // 中: D6 D0

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The interface keys a test adds under the keyboard class key; removed again at the end.
class CInterfaceKeys {
public:
    CInterfaceKeys()
    {
        LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kClassKey, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &m_class, NULL);
        if (r != ERROR_SUCCESS)
            m_class = 0;
        RemoveLeftovers();
    }
    ~CInterfaceKeys()
    {
        for (const std::wstring& name : m_added)
            RegDeleteKeyW(m_class, name.c_str());
        if (m_class)
            RegCloseKey(m_class);
    }

    bool Ready() const { return m_class != 0; }

    ::testing::AssertionResult Add(const std::wstring& name)
    {
        HKEY key;
        LONG r = RegCreateKeyExW(m_class, name.c_str(), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL);
        if (r != ERROR_SUCCESS)
            return ::testing::AssertionFailure() << "RegCreateKeyExW failed: " << r;
        RegCloseKey(key);
        m_added.push_back(name);
        return ::testing::AssertionSuccess();
    }

    void Remove(const std::wstring& name) { RegDeleteKeyW(m_class, name.c_str()); }

    // The index of a subkey in enumeration order, or -1.
    long IndexOf(const std::wstring& name) const
    {
        wchar_t buffer[300];
        for (DWORD i = 0;; ++i) {
            DWORD size = 300;
            if (RegEnumKeyExW(m_class, i, buffer, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                return -1;
            if (name == buffer)
                return static_cast<long>(i);
        }
    }

    DWORD Count() const
    {
        DWORD subkeys = 0;
        RegQueryInfoKeyW(m_class, NULL, NULL, NULL, &subkeys, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
        return subkeys;
    }

private:
    void RemoveLeftovers()
    {
        wchar_t buffer[300];
        for (DWORD i = 0;;) {
            DWORD size = 300;
            if (RegEnumKeyExW(m_class, i, buffer, &size, NULL, NULL, NULL, NULL) != ERROR_SUCCESS)
                return;
            std::wstring lower = buffer;
            CharLowerW(&lower[0]);
            if (lower.find(kMarker) != std::wstring::npos && RegDeleteKeyW(m_class, buffer) == ERROR_SUCCESS)
                continue;
            ++i;
        }
    }

    HKEY m_class = 0;
    std::vector<std::wstring> m_added;
};

// An interface key name: "##?#HID#<ids>#<instance>" + the class suffix.
std::wstring KeyName(const std::wstring& ids, const std::wstring& instance)
{
    return L"##?#HID#" + ids + L"#" + instance + kClassSuffix;
}

class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(GetACP(), 936u) << "run with HIDBENCH_WINE_LANG=zh_CN.UTF-8 (scripts/wine-run.sh)";
        ASSERT_TRUE(keys.Ready()) << "keyboard class key cannot be opened for writing";
    }

    CInterfaceKeys keys;
};

} // namespace

TEST_F(Win32Platform, LowerNameKeepsDoubleByteCharacters)
{
    CWin32Platform platform;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"##?#HID#Vid_4113&Pid_00F0#7&1A2B", "##?#hid#vid_4113&pid_00f0#7&1a2b"},
        // 丄 is 81 41: a byte-wise tolower would make it 81 61, another character.
        {"##?#HID#\x81\x41#VID_4113", "##?#hid#\x81\x41#vid_4113"},
        {"\xB6\xC1\xBF\xA8\xC6\xF7PID_00F1", "\xB6\xC1\xBF\xA8\xC6\xF7pid_00f1"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char name[260];
        strcpy(name, c.in);
        platform.LowerName(name);
        EXPECT_STREQ(name, c.out);
    }
}

TEST_F(Win32Platform, NameThatDoesNotFitTheBufferEndsTheEnumeration)
{
    // Key names hold at most 255 characters, so only a name of double-byte characters can
    // outgrow 260 bytes. 259 bytes and the terminating zero fit; 260 do not.
    struct Case {
        size_t ansiBytes;
        bool fits;
    } cases[] = {{259, true}, {260, false}, {300, false}};
    for (const Case& c : cases) {
        std::wstring name = L"##?#HID#VID_046D&PID_0000#hbtest&";
        size_t ascii = name.size();
        if ((c.ansiBytes - ascii) % 2)
            name += L'x';
        std::string expected = Lower(std::string(name.begin(), name.end()));
        while (expected.size() < c.ansiBytes) {
            name += kWideChar;
            expected += "\xD6\xD0";
        }
        ASSERT_TRUE(keys.Add(name));
        long index = keys.IndexOf(name);
        ASSERT_GE(index, 0);

        CWin32Platform platform;
        ASSERT_TRUE(platform.OpenInterfaceList());
        char buffer[260];
        int ok = platform.EnumInterface(static_cast<unsigned long>(index), buffer, sizeof buffer);
        EXPECT_EQ(ok != 0, c.fits) << c.ansiBytes << " bytes";
        if (ok) {
            platform.LowerName(buffer);
            EXPECT_EQ(std::string(buffer), expected);
        }
        platform.CloseInterfaceList();
        keys.Remove(name);
    }
}

TEST_F(Win32Platform, LookupOpensEveryMatchingInterfaceInOrderWithTheLowerCasePath)
{
    // None of these keys belongs to a device, so CreateFile fails on each path and the
    // lookup goes on to the next match.
    const std::wstring other = KeyName(L"VID_046D&PID_C31C", L"7&hbtest&0&0000");
    const std::wstring reader1 = KeyName(L"Vid_4113&Pid_00F0", L"7&1hbtest&0&0000");
    const std::wstring reader2 = KeyName(L"VID_4113&PID_00F0", L"7&2hbtest&" + std::wstring(kReaderText));
    const std::wstring converter = KeyName(L"VID_4113&PID_00F1", L"7&3HBTEST&0&0000");
    for (const std::wstring& k : {other, reader1, reader2, converter})
        ASSERT_TRUE(keys.Add(k));
    ASSERT_LT(keys.IndexOf(reader1), keys.IndexOf(reader2));

    const std::string suffix = "#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    struct Case {
        unsigned short pid;
        std::vector<std::string> opened;
    } cases[] = {
        {0x00F0,
         {"\\\\?\\hid#vid_4113&pid_00f0#7&1hbtest&0&0000" + suffix,
          "\\\\?\\hid#vid_4113&pid_00f0#7&2hbtest&" + std::string(kReaderTextGbk) + suffix}},
        {0x00F1, {"\\\\?\\hid#vid_4113&pid_00f1#7&3hbtest&0&0000" + suffix}},
        {0x00F2, {}},
    };
    for (const Case& c : cases) {
        CRecordingPlatform platform;
        CHidDevice device(platform);
        device.SetIds(0x4113, c.pid);
        EXPECT_EQ(device.FindDevice(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform.opened, c.opened) << std::hex << c.pid;
        EXPECT_EQ(device.m_hDevice, (HANDLE)0);
        // The key outlived its device: the lookup tells why the last match did not open.
        const std::string why = c.opened.empty() ? "" : c.opened.back() + ": no such device: it was unplugged (error 2";
        EXPECT_EQ(device.LookupError().substr(0, why.size()), why) << device.LookupError();
    }
}

TEST_F(Win32Platform, UnreadableNameEndsTheLookupBeforeLaterMatches)
{
    const std::wstring first = KeyName(L"Vid_4113&Pid_00F0", L"1&hbtest&0&0000");
    const std::wstring tooLong = KeyName(L"VID_4113&PID_00F0", L"2&hbtest&" + std::wstring(120, kWideChar));
    const std::wstring last = KeyName(L"VID_4113&PID_00F0", L"3&hbtest&0&0000");
    for (const std::wstring& k : {first, tooLong, last})
        ASSERT_TRUE(keys.Add(k));
    ASSERT_EQ(keys.IndexOf(first) + 1, keys.IndexOf(tooLong));
    ASSERT_EQ(keys.IndexOf(tooLong) + 1, keys.IndexOf(last));

    const std::string firstPath = "\\\\?\\hid#vid_4113&pid_00f0#1&hbtest&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    const std::string lastPath = "\\\\?\\hid#vid_4113&pid_00f0#3&hbtest&0&0000#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}";
    {
        CRecordingPlatform platform;
        CHidDevice reader(platform);
        EXPECT_EQ(reader.FindDevice(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform.opened, std::vector<std::string>{firstPath});
    }
    // Without the long name the last key is reached.
    keys.Remove(tooLong);
    {
        CRecordingPlatform platform;
        CHidDevice reader(platform);
        EXPECT_EQ(reader.FindDevice(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(platform.opened, (std::vector<std::string>{firstPath, lastPath}));
    }
}

// Wine registers a virtual HID keyboard of its own in every prefix: a real device behind
// the class key, reached through CreateFile and hid.dll.
TEST_F(Win32Platform, RealKeyboardOpensButFailsTheIdentityTest)
{
    CWin32Platform platform;
    ASSERT_TRUE(platform.OpenInterfaceList());
    std::string path;
    char name[260];
    for (unsigned long i = 0; path.empty() && platform.EnumInterface(i, name, sizeof name); ++i) {
        platform.LowerName(name);
        std::string candidate = platform.InterfacePath(name);
        HANDLE h = platform.OpenPath(candidate.c_str());
        if (h != INVALID_HANDLE_VALUE) {
            platform.CloseDevice(h);
            path = candidate;
        }
    }
    platform.CloseInterfaceList();
    ASSERT_FALSE(path.empty()) << "no openable keyboard interface in the Wine prefix";

    HANDLE h = platform.OpenPath(path.c_str());
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes = {};
    ASSERT_TRUE(platform.GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.Size, 12u);
    HIDP_CAPS caps = {};
    ASSERT_TRUE(platform.GetCaps(h, &caps));
    EXPECT_EQ(caps.UsagePage, 0x01);
    EXPECT_EQ(caps.Usage, 0x06);
    platform.CloseDevice(h);
    ASSERT_NE(attributes.VersionNumber, HIDBENCH_DEVICE_RELEASE);

    // Its ids match, so the lookup opens it, and the release number turns it away.
    CRecordingPlatform recording;
    CHidDevice device(recording);
    device.SetIds(attributes.VendorID, attributes.ProductID);
    HIDP_CAPS before = device.m_caps;
    EXPECT_EQ(device.FindDevice(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(recording.open.empty()) << "the refused device is closed again";
    ASSERT_FALSE(recording.opened.empty());
    EXPECT_EQ(recording.opened.back(), path);
    EXPECT_EQ(memcmp(&before, &device.m_caps, sizeof before), 0) << "caps of a refused device are not kept";
}

TEST_F(Win32Platform, CallsOnAMissingDeviceFail)
{
    CWin32Platform platform;
    EXPECT_EQ(platform.OpenPath("\\\\?\\hid#vid_4113&pid_00f0#nothing#{884b96c3-56ef-11d1-bc8c-00a0c91405dd}"),
              INVALID_HANDLE_VALUE);
    // The reason, then the number and the system's own words.
    const std::string gone = platform.LastError();
    EXPECT_EQ(gone.rfind("no such device: it was unplugged (error 2: ", 0), 0u) << gone;
    EXPECT_GT(gone.size(), strlen("no such device: it was unplugged (error 2: )")) << gone;
    EXPECT_EQ(gone.back(), ')') << gone;
    for (HANDLE h : {INVALID_HANDLE_VALUE, (HANDLE)0}) {
        HIDD_ATTRIBUTES attributes = {};
        HIDP_CAPS caps = {};
        caps.FeatureReportByteLength = 9;
        unsigned char report[9] = {0};
        EXPECT_FALSE(platform.GetAttributes(h, &attributes));
        EXPECT_FALSE(platform.GetCaps(h, &caps));
        EXPECT_EQ(caps.FeatureReportByteLength, 9) << "caps are left as they were";
        EXPECT_FALSE(platform.SetFeature(h, report, sizeof report));
        EXPECT_FALSE(platform.GetFeature(h, report, sizeof report));
        EXPECT_EQ(platform.LastError().rfind("no device open", 0), 0u) << platform.LastError();
    }
}

TEST_F(Win32Platform, RefusedOpenSaysPermissionDenied)
{
    // CreateFile refuses a folder without FILE_FLAG_BACKUP_SEMANTICS with ERROR_ACCESS_DENIED,
    // as it refuses a device that another program holds exclusively.
    char folder[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(folder, MAX_PATH), 0u);
    CWin32Platform platform;
    EXPECT_EQ(platform.OpenPath(folder), INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform.LastError().rfind("permission denied (error 5: ", 0), 0u) << platform.LastError();
}

TEST_F(Win32Platform, DevicesShareOneNamedMutexForTheirLifetime)
{
    const char name[] = "IID_MutexToProtectUSBIssue";
    std::unique_ptr<CHidPlatform> platform = CreateNativePlatform();
    {
        CHidDevice converter(*platform);
        CHidDevice reader(*platform);
        ASSERT_NE(converter.m_hMutex, (HANDLE)0);
        ASSERT_NE(reader.m_hMutex, (HANDLE)0);
        EXPECT_NE(converter.m_hMutex, reader.m_hMutex);

        HANDLE probe = CreateMutexA(NULL, FALSE, name);
        DWORD error = GetLastError();
        ASSERT_NE(probe, (HANDLE)NULL);
        EXPECT_EQ(error, (DWORD)ERROR_ALREADY_EXISTS);
        CloseHandle(probe);
    }
    // Both devices closed their handles: the mutex is gone.
    HANDLE probe = CreateMutexA(NULL, FALSE, name);
    DWORD error = GetLastError();
    ASSERT_NE(probe, (HANDLE)NULL);
    EXPECT_NE(error, (DWORD)ERROR_ALREADY_EXISTS);
    CloseHandle(probe);
}
