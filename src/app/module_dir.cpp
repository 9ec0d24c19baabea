#include <string>
#include <vector>

#include "app/hidbench_dlg.h"
#include "app/profile.h"

#ifdef _WIN32
#include "platform/hidtypes.h"
#include <shlobj.h>
#else
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char kSeparator = '\\';

std::string Utf8(const wchar_t* text, size_t length)
{
    int len = length ? WideCharToMultiByte(CP_UTF8, 0, text, (int)length, nullptr, 0, nullptr, nullptr) : 0;
    std::string s((size_t)(len > 0 ? len : 0), '\0');
    if (len > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, (int)length, &s[0], len, nullptr, nullptr);
    return s;
}

std::wstring Wide(const std::string& text)
{
    int n = text.empty() ? 0 : MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring w((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &w[0], n);
    return w;
}

std::string ExecutablePath()
{
    // Grown until the path fits: a path cut at 260 characters would name another folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), (DWORD)buffer.size());
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return Utf8(buffer.data(), n);
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// Under Program Files a program may not write beside itself (the manifest turns file
// virtualisation off), so a data.ini there counts only when it can be written. A file
// another program holds open is still ours to use.
bool UsableBesideProgram(const std::string& path)
{
    // The read-only attribute alone already refuses writing, for every user.
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(h);
    return true;
}

bool MakeFolder(const std::string& path)
{
    return CreateDirectoryW(Wide(path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}
#else
const char kSeparator = '/';

std::string ExecutablePath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return std::string();
        if ((size_t)n < buffer.size())
            return std::string(buffer.data(), (size_t)n);
        if (buffer.size() >= (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

bool UsableBesideProgram(const std::string& path)
{
    return FileExists(path);
}

// Private to the user, as the base directory rules ask for folders they create.
bool MakeFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

bool Absolute(const char* path)
{
    return path && path[0] == '/';
}
#endif

// Every missing folder along the path, outermost first. A step that fails on a folder
// that is already there (a drive, a share) does not matter; only the last one counts.
bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i < path.size(); ++i)
        // kSeparator is '/' itself on Linux; Windows takes both.
        if (path[i] == '/' || path[i] == kSeparator) // NOLINT(misc-redundant-expression)
            MakeFolder(path.substr(0, i));
    return MakeFolder(path);
}

} // namespace

std::string GetModuleDirectory()
{
    std::string path = ExecutablePath();
    // The first character is never taken as the separator, so a root folder stays whole.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == kSeparator) {
            path.resize(i);
            break;
        }
    }
    return path;
}

std::string UserDataDirectory()
{
#ifdef _WIN32
    PWSTR folder = nullptr;
    std::string path;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &folder)) && folder[0])
        path = Utf8(folder, wcslen(folder)) + "\\HidBench";
    CoTaskMemFree(folder);
    return path;
#else
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    const char* config = getenv("XDG_CONFIG_HOME");
    if (Absolute(config))
        return std::string(config) + "/hidbench";
    const char* home = getenv("HOME");
    if (!Absolute(home)) {
        const struct passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return Absolute(home) ? std::string(home) + "/.config/hidbench" : std::string();
#endif
}

std::string ChooseDataPath(const std::string& moduleDir, const std::string& userDir)
{
    std::string beside = moduleDir + kSeparator + "data.ini";
    if (userDir.empty() || UsableBesideProgram(beside))
        return beside;
    // Made now, so the first save has a folder to write into. When that fails the save
    // fails too, and its message names the path.
    MakeFolders(userDir);
    return userDir + kSeparator + "data.ini";
}

std::string DefaultDataPath()
{
    return ChooseDataPath(GetModuleDirectory(), UserDataDirectory());
}
