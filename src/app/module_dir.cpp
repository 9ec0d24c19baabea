#include <string>
#include <vector>

#include "app/hidbench_dlg.h"

#ifdef _WIN32
#include "platform/hidtypes.h"
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const char kSeparator = '\\';

std::string ExecutablePath()
{
    // Grown until the path fits: a path cut at 260 characters would name another folder.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), (DWORD)buffer.size());
        if (n == 0)
            return std::string();
        if (n < buffer.size()) {
            int len = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), (int)n, nullptr, 0, nullptr, nullptr);
            std::string path((size_t)(len > 0 ? len : 0), '\0');
            if (len > 0)
                WideCharToMultiByte(CP_UTF8, 0, buffer.data(), (int)n, &path[0], len, nullptr, nullptr);
            return path;
        }
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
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
#endif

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

std::string DefaultDataPath()
{
    return GetModuleDirectory() + kSeparator + "data.ini";
}
