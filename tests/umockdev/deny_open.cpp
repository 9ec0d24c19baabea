// Makes open(2) of one path fail with a chosen error, as an unreadable device node does
// for a user without the udev rule. The tests run as root, whom no mode bits stop.
// Linked into a test program it interposes the open hidapi calls; preloaded ahead of
// umockdev's library into a program the test starts, it takes the path and the error from
// HIDBENCH_DENY_OPEN and HIDBENCH_DENY_ERRNO.
#include <dlfcn.h>
#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "deny_open.h"

namespace {

// Read by umockdev's worker thread too.
std::atomic<const std::string*> g_path(nullptr);
std::atomic<int> g_errno(EACCES);

__attribute__((constructor)) void FromEnvironment()
{
    const char* path = getenv("HIDBENCH_DENY_OPEN");
    const char* err = getenv("HIDBENCH_DENY_ERRNO");
    if (path && *path)
        DenyOpen(path, err ? atoi(err) : EACCES);
}

} // namespace

void DenyOpen(const char* path, int err)
{
    // Every path is kept for the life of the program: the other thread may still be
    // reading the one before.
    static std::deque<std::string> paths;
    g_errno = err;
    if (path)
        paths.emplace_back(path);
    g_path = path ? &paths.back() : nullptr;
}

extern "C" int open(const char* path, int flags, ...)
{
    static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const std::string* denied = g_path;
    if (denied && *denied == path) {
        errno = g_errno;
        return -1;
    }
    return real(path, flags, mode);
}
