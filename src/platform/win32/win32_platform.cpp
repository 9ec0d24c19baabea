#include "platform/win32/win32_platform.h"

#include <cstring>

#include "platform/native.h"

namespace {

// The device interface class of keyboards. Its subkeys are named after the interface
// paths, with the leading \\?\ written as ##?#.
const char kKeyboardClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\{884b96c3-56ef-11d1-bc8c-00a0c91405dd}\\";

// hid.dll fills the 12-byte record; the lookup code fills in the same size.
static_assert(sizeof(HIDD_ATTRIBUTES) == 12, "HIDD_ATTRIBUTES must be the 12-byte record");

const char kNotOpen[] = "no device open: the handle is closed or was never opened";

// A system error in words: the operator's reason where one is known, then the number and
// the system's own text. FormatMessageW, converted to UTF-8: the ANSI text would be in the
// machine's code page.
std::string Describe(DWORD error)
{
    const char* reason = nullptr;
    switch (error) {
    case ERROR_ACCESS_DENIED: reason = "permission denied"; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEV_NOT_EXIST:
        // A device-class key outlives its device: the key is listed, the path is gone.
        reason = "no such device: it was unplugged";
        break;
    case ERROR_SHARING_VIOLATION: reason = "in use by another program"; break;
    }
    std::string text = "error " + std::to_string((unsigned long)error);
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, error, 0, (LPWSTR)&message, 0, NULL);
    while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n' || message[n - 1] == L' '))
        --n;
    if (n > 0) {
        int bytes = WideCharToMultiByte(CP_UTF8, 0, message, (int)n, NULL, 0, NULL, NULL);
        if (bytes > 0) {
            std::string utf8((size_t)bytes, '\0');
            WideCharToMultiByte(CP_UTF8, 0, message, (int)n, &utf8[0], bytes, NULL, NULL);
            text += ": " + utf8;
        }
    }
    if (message)
        LocalFree(message);
    return reason ? std::string(reason) + " (" + text + ")" : text;
}

} // namespace

CWin32Platform::CWin32Platform() : m_list(0) {}

CWin32Platform::~CWin32Platform()
{
    CloseInterfaceList();
}

int CWin32Platform::OpenInterfaceList()
{
    CloseInterfaceList();
    HKEY key = 0;
    LONG r = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKeyboardClassKey, 0, KEY_READ, &key);
    if (r != ERROR_SUCCESS) {
        m_lastError = "the keyboard interface class cannot be read: " + Describe((DWORD)r);
        return 0;
    }
    m_list = key;
    return 1;
}

int CWin32Platform::EnumInterface(unsigned long index, char* name, unsigned long size)
{
    if (!m_list || !name || size == 0)
        return 0;
    // Key names are stored in UTF-16 and converted to the ANSI code page here, so a name
    // of at most 255 characters can still need more than size bytes (two per Chinese
    // character in code page 936). RegEnumKeyA then answers ERROR_MORE_DATA; like every
    // other error, and like ERROR_NO_MORE_ITEMS, that ends the search.
    return RegEnumKeyA(m_list, index, name, size) == ERROR_SUCCESS;
}

void CWin32Platform::CloseInterfaceList()
{
    if (m_list) {
        RegCloseKey(m_list);
        m_list = 0;
    }
}

void CWin32Platform::LowerName(char* name)
{
    if (!name || !*name)
        return;
    // Windows names an interface key after the instance id in upper case but for the
    // class GUID (##?#HID#VID_4113&PID_00F0#...); Wine writes it all in lower case. Both
    // lower to the same name, and so to the same path.
    // Not a byte-wise tolower: in a double-byte code page the trail byte of a character
    // may be 'A' to 'Z' (GBK 0x81 0x41), and lowering it would turn the character into
    // another one. CharLowerA converts through UTF-16 in the ANSI code page. (It reads a
    // pointer below 0x10000 as a single character; no string lives at such an address.)
    CharLowerA(name);
}

std::string CWin32Platform::InterfacePath(const char* lowerName)
{
    // "##?#hid#..." becomes "\\?\hid#...": the name from its fifth character on.
    std::string path = "\\\\?\\";
    if (lowerName && strlen(lowerName) > 4)
        path += lowerName + 4;
    return path;
}

HANDLE CWin32Platform::OpenPath(const char* path)
{
    if (!path) {
        m_lastError = "no path to open";
        return INVALID_HANDLE_VALUE;
    }
    // Access 0: Windows opens keyboards exclusively for its own input thread, so a request
    // for read or write access is refused with ERROR_ACCESS_DENIED. A handle without
    // access still carries the HID class requests: attributes, caps and feature reports.
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE)
        m_lastError = Describe(GetLastError());
    return h;
}

void CWin32Platform::CloseDevice(HANDLE h)
{
    if (IsOpenHandle(h))
        CloseHandle(h);
}

// INVALID_HANDLE_VALUE is also the pseudo-handle of the current process, and 0 is no
// handle at all: neither may reach hid.dll, whose requests would then go to whatever the
// value happens to name. A device that was not found fails at its first HID call here.

int CWin32Platform::GetAttributes(HANDLE h, HIDD_ATTRIBUTES* attributes)
{
    if (!IsOpenHandle(h) || !attributes) {
        m_lastError = kNotOpen;
        return 0;
    }
    attributes->Size = sizeof(HIDD_ATTRIBUTES);
    return Result(HidD_GetAttributes(h, attributes));
}

int CWin32Platform::GetCaps(HANDLE h, HIDP_CAPS* caps)
{
    if (!IsOpenHandle(h) || !caps) {
        m_lastError = kNotOpen;
        return 0;
    }
    PHIDP_PREPARSED_DATA preparsed = NULL;
    if (!Result(HidD_GetPreparsedData(h, &preparsed)))
        return 0;
    HIDP_CAPS read;
    NTSTATUS status = HidP_GetCaps(preparsed, &read);
    HidD_FreePreparsedData(preparsed);
    if (status != HIDP_STATUS_SUCCESS) {
        m_lastError = "the device's preparsed data cannot be read";
        return 0;
    }
    *caps = read;
    return 1;
}

// The class driver refuses a buffer shorter than the device's FeatureReportByteLength,
// report id included (hidapi pads its buffers for this reason); the caller passes that
// length, with id 0 first for a device without report ids.

int CWin32Platform::SetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!IsOpenHandle(h) || !report) {
        m_lastError = kNotOpen;
        return 0;
    }
    return Result(HidD_SetFeature(h, report, length));
}

int CWin32Platform::GetFeature(HANDLE h, unsigned char* report, unsigned long length)
{
    if (!IsOpenHandle(h) || !report) {
        m_lastError = kNotOpen;
        return 0;
    }
    return Result(HidD_GetFeature(h, report, length));
}

HANDLE CWin32Platform::CreateNamedMutex(const char* name)
{
    // Creates the mutex, or opens it when another object or program made it first
    // (GetLastError is then ERROR_ALREADY_EXISTS, which is no failure here).
    HANDLE h = CreateMutexA(NULL, FALSE, name);
    return h ? h : 0;
}

void CWin32Platform::CloseNamedMutex(HANDLE h)
{
    if (IsOpenHandle(h))
        CloseHandle(h);
}

int CWin32Platform::Result(BOOLEAN ok)
{
    if (ok)
        return 1;
    m_lastError = Describe(GetLastError());
    return 0;
}

std::unique_ptr<CHidPlatform> CreateNativePlatform()
{
    return std::unique_ptr<CHidPlatform>(new CWin32Platform());
}
