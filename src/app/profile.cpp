#include "app/profile.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/encoding.h"

#ifdef _WIN32
#include "platform/hidtypes.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// ASCII case only: the text is UTF-8, where no byte of a multi-byte character is ASCII.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z')
            x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = (unsigned char)(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

bool IsQuote(char c)
{
    return c == '"' || c == '\'';
}

// The file's text in UTF-8, by its byte-order mark or else as code page 936.
std::string DecodeFile(const std::string& bytes)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return ValidUtf8(bytes.substr(3));
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0)
        return Utf16LeToUtf8(bytes.substr(2));
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
        std::string swapped = bytes.substr(2);
        for (size_t i = 0; i + 1 < swapped.size(); i += 2)
            std::swap(swapped[i], swapped[i + 1]);
        return Utf16LeToUtf8(swapped);
    }
    return Cp936ToUtf8(bytes);
}

#ifdef _WIN32
std::wstring WidePath(const std::string& path)
{
    if (path.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), (int)path.size(), nullptr, 0);
    std::wstring w((size_t)(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, path.data(), (int)path.size(), &w[0], n);
    return w;
}
#endif

void SetError(std::string* error, const std::string& step)
{
    if (!error)
        return;
#ifdef _WIN32
    *error = step + " (" + std::to_string((unsigned long)GetLastError()) + ")";
#else
    *error = step + ": " + strerror(errno);
#endif
}

} // namespace

// ---- reading ----------------------------------------------------------------------

bool CProfile::Load(const std::string& path)
{
    m_sections.clear();
    std::string bytes;
    if (!ReadWholeFile(path, &bytes))
        return false;
    Parse(bytes);
    return true;
}

void CProfile::Parse(const std::string& bytes)
{
    m_sections.clear();
    m_index.clear();
    std::string text = DecodeFile(bytes);
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            size_t close = line.find(']', 1);
            if (close != std::string::npos) {
                m_sections.push_back(Section());
                m_sections.back().name = Trim(line.substr(1, close - 1));
                current = &m_sections.back();
                // The first section of a name is the one found.
                m_index.emplace(LowerAscii(current->name), m_sections.size() - 1);
                continue;
            }
        }
        size_t eq = line.find('=');
        // Lines without '=' and keys before the first section are never found by name.
        if (eq == std::string::npos || !current)
            continue;
        current->keys.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
}

const CProfile::Section* CProfile::Find(const std::string& section) const
{
    // An index, not a walk: LoadList asks for every section of a long file.
    auto it = m_index.find(LowerAscii(Trim(section)));
    return it == m_index.end() ? nullptr : &m_sections[it->second];
}

bool CProfile::GetString(const std::string& section, const std::string& key, std::string* value,
                         size_t bufferSize) const
{
    const Section* s = Find(section);
    if (!s)
        return false;
    std::string name = Trim(key);
    for (const auto& kv : s->keys) {
        if (!SameName(kv.first, name))
            continue;
        std::string v = kv.second;
        if (v.size() > 1 && IsQuote(v[0]) && v.back() == v[0])
            v = v.substr(1, v.size() - 2);
        size_t limit = bufferSize ? bufferSize - 1 : 0;
        if (Utf8ToCp936Lossy(v).size() > limit) {
            // Cut by characters, counting the bytes each takes in the file's code page.
            std::string cut;
            size_t bytes = 0;
            size_t i = 0;
            while (i < v.size()) {
                size_t len = 1;
                unsigned char c = (unsigned char)v[i];
                if (c >= 0xF0)
                    len = 4;
                else if (c >= 0xE0)
                    len = 3;
                else if (c >= 0xC0)
                    len = 2;
                std::string ch = v.substr(i, len);
                size_t chBytes = c < 0x80 ? 1 : Utf8ToCp936Lossy(ch).size();
                if (bytes + chBytes > limit)
                    break;
                cut += ch;
                bytes += chBytes;
                i += len;
            }
            v = cut;
        }
        *value = v;
        return true;
    }
    return false;
}

int CProfile::GetInt(const std::string& section, const std::string& key, int defaultValue) const
{
    std::string v;
    if (!GetString(section, key, &v) || v.empty())
        return defaultValue;
    return ProfileTextToInt(v);
}

int ProfileTextToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && ((unsigned char)text[i] <= ' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10u + (uint32_t)(text[i] - '0');
    if (negative)
        value = 0u - value;
    return (int)(int32_t)value;
}

// ---- writing ----------------------------------------------------------------------

void CProfileWriter::Section(const std::string& name)
{
    m_text += "[" + name + "]\r\n";
}

void CProfileWriter::Key(const std::string& key, const std::string& value)
{
    bool quote = !value.empty() && (IsBlank(value[0]) || IsBlank(value.back()) ||
                                    (value.size() > 1 && IsQuote(value[0]) && value.back() == value[0]));
    m_text += key + "=" + (quote ? "\"" + value + "\"" : value) + "\r\n";
}

std::string CProfileWriter::Bytes() const
{
    return Utf8ToCp936Lossy(m_text);
}

// ---- files ------------------------------------------------------------------------

bool FileExists(const std::string& path)
{
#ifdef _WIN32
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

bool ReadWholeFile(const std::string& path, std::string* bytes)
{
#ifdef _WIN32
    FILE* f = _wfopen(WidePath(path).c_str(), L"rb");
#else
    FILE* f = fopen(path.c_str(), "rb");
#endif
    if (!f)
        return false;
    bytes->clear();
    char chunk[8192];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes->append(chunk, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error)
{
#ifdef _WIN32
    std::wstring target = WidePath(path);
    std::wstring temp = target + L".tmp" + std::to_wstring((unsigned long)GetCurrentProcessId());
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        SetError(error, "create temporary file");
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        DWORD chunk = (DWORD)std::min<size_t>(bytes.size() - done, 1u << 20);
        DWORD written = 0;
        ok = WriteFile(h, bytes.data() + done, chunk, &written, nullptr) && written == chunk;
        done += written;
    }
    if (!ok)
        SetError(error, "write temporary file");
    if (ok && !FlushFileBuffers(h)) {
        SetError(error, "flush temporary file");
        ok = false;
    }
    if (!CloseHandle(h) && ok) {
        SetError(error, "close temporary file");
        ok = false;
    }
    if (ok && !MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetError(error, "replace file");
        ok = false;
    }
    if (!ok)
        DeleteFileW(temp.c_str());
    return ok;
#else
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        SetError(error, "create temporary file");
        return false;
    }
    // mkstemp makes the file private; give it the old file's mode, or what a new file gets.
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    if (!ok)
        SetError(error, "set mode of temporary file");
    size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetError(error, "write temporary file");
            ok = false;
            break;
        }
        done += (size_t)n;
    }
    if (ok && fsync(fd) != 0) {
        SetError(error, "flush temporary file");
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        SetError(error, "close temporary file");
        ok = false;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        SetError(error, "replace file");
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
#endif
}
