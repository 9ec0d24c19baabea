#include "trace/trace_output.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

std::string SystemError(int err)
{
    return err ? strerror(err) : "write failed";
}

FILE* OpenForWriting(const std::string& path)
{
#ifdef _WIN32
    // The narrow functions would take the path in the ANSI code page.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (n <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::wstring wide((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    return _wfopen(wide.c_str(), L"wb");
#else
    // Authenticate frames carry card keys: a new trace is for its user's eyes only.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
#endif
}

} // namespace

std::unique_ptr<CTraceFile> CTraceFile::Create(const std::string& path, std::string* error)
{
    errno = 0;
    FILE* f = OpenForWriting(path);
    if (!f) {
        *error = SystemError(errno);
        return nullptr;
    }
    // The writer keeps its own buffer and writes whole blocks; a second buffer here would
    // only hide a full disk until later.
    setvbuf(f, nullptr, _IONBF, 0);
    return std::unique_ptr<CTraceFile>(new CTraceFile(f));
}

CTraceFile::~CTraceFile()
{
    Close();
}

int CTraceFile::Write(const void* data, size_t size)
{
    if (!m_file) {
        m_error = "file closed";
        return 0;
    }
    errno = 0;
    if (fwrite(data, 1, size, m_file) == size)
        return 1;
    m_error = SystemError(errno);
    return 0;
}

void CTraceFile::Truncate(uint64_t size)
{
    if (!m_file)
        return;
        // Best effort: a device such as /dev/full cannot be cut back, and nothing is lost then.
#ifdef _WIN32
    if (_chsize_s(_fileno(m_file), (long long)size) == 0)
        _fseeki64(m_file, (long long)size, SEEK_SET);
#else
    if (ftruncate(fileno(m_file), (off_t)size) == 0)
        fseeko(m_file, (off_t)size, SEEK_SET);
#endif
}

int CTraceFile::Close()
{
    if (!m_file)
        return 1;
    errno = 0;
    int ok = fclose(m_file) == 0;
    m_file = nullptr;
    if (!ok)
        m_error = SystemError(errno);
    return ok;
}
