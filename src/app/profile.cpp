#include "app/profile.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "app/encoding.h"

#ifdef _WIN32
#include "platform/hidtypes.h"
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

bool IsBlank(uint32_t c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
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

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank((unsigned char)s[b]))
        ++b;
    while (e > b && IsBlank((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The characters of a file in its encoding. Every character that matters to the layout
// (line ends, blanks, brackets, '=', ';', quotes) is ASCII, and no byte sequence of
// another character reads as ASCII, so the layout is found on the characters and each
// value keeps its own bytes.
class CFileText {
public:
    CFileText(ProfileEncoding encoding, const std::string& bytes)
        : m_encoding(encoding), m_byteWise(encoding == PROFILE_CP936 || encoding == PROFILE_UTF8), m_bytes(bytes)
    {
    }

    // The character at `at` (U+FFFD where the bytes are not one); *length its bytes.
    uint32_t At(size_t at, size_t* length) const
    {
        // Most of a file is ASCII, which in code page 936 and UTF-8 is a byte on its own.
        const unsigned char c = (unsigned char)m_bytes[at];
        if (c < 0x80 && m_byteWise) {
            *length = 1;
            return c;
        }
        switch (m_encoding) {
        case PROFILE_CP936: return Cp936CharAt(m_bytes, at, length);
        case PROFILE_UTF8: return Utf8CharAt(m_bytes, at, length);
        default: break;
        }
        if (at + 1 >= m_bytes.size()) {
            *length = m_bytes.size() - at;
            return 0xFFFD;
        }
        uint32_t u = Unit(at);
        *length = 2;
        if (u >= 0xD800 && u <= 0xDBFF && at + 3 < m_bytes.size()) {
            uint32_t v = Unit(at + 2);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                *length = 4;
                return 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            }
        }
        return (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u;
    }
    // [*begin, *end) without the blanks at its ends.
    void Trim(size_t* begin, size_t* end) const
    {
        if (m_byteWise) {
            // Blanks are bytes below '@', which no character of code page 936 or UTF-8
            // holds inside itself: they can be found byte by byte from both ends.
            while (*begin < *end && IsBlank((unsigned char)m_bytes[*begin]))
                ++*begin;
            while (*end > *begin && IsBlank((unsigned char)m_bytes[*end - 1]))
                --*end;
            return;
        }
        size_t first = *end, last = *end;
        for (size_t at = *begin; at < *end;) {
            size_t len;
            uint32_t c = At(at, &len);
            if (!IsBlank(c)) {
                if (first == *end)
                    first = at;
                last = at + len;
            }
            at += len;
        }
        *begin = first;
        *end = first == *end ? first : last;
    }
    // Where the character `ch` first stands in [begin, end), or npos.
    size_t Find(size_t begin, size_t end, uint32_t ch) const
    {
        // An ASCII byte below '@' is always a character of its own in code page 936, and
        // any ASCII byte is in UTF-8; ']' may be the second byte of a Chinese character.
        if (m_byteWise && (ch < 0x40 || (m_encoding == PROFILE_UTF8 && ch < 0x80))) {
            const void* hit = begin < end ? memchr(m_bytes.data() + begin, (int)ch, end - begin) : nullptr;
            return hit ? (size_t)((const char*)hit - m_bytes.data()) : std::string::npos;
        }
        for (size_t at = begin; at < end;) {
            size_t len;
            if (At(at, &len) == ch)
                return at;
            at += len;
        }
        return std::string::npos;
    }
    std::string Utf8(size_t begin, size_t end) const
    {
        std::string out;
        out.reserve(end - begin);
        for (size_t at = begin; at < end;) {
            // ASCII goes across as it is.
            if (m_byteWise && (unsigned char)m_bytes[at] < 0x80) {
                size_t run = at;
                while (run < end && (unsigned char)m_bytes[run] < 0x80)
                    ++run;
                out.append(m_bytes, at, run - at);
                at = run;
                continue;
            }
            size_t len;
            AppendUtf8(out, At(at, &len));
            at += len;
        }
        return out;
    }
    size_t Size() const { return m_bytes.size(); }
    bool ByteWise() const { return m_byteWise; }

private:
    uint32_t Unit(size_t at) const
    {
        uint32_t a = (unsigned char)m_bytes[at], b = (unsigned char)m_bytes[at + 1];
        return m_encoding == PROFILE_UTF16LE ? (a | b << 8) : (a << 8 | b);
    }

    ProfileEncoding m_encoding;
    bool m_byteWise; // ASCII stands for itself, one byte each
    const std::string& m_bytes;
};

size_t ByteOrderMark(const std::string& bytes, ProfileEncoding* encoding)
{
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        *encoding = PROFILE_UTF8;
        return 3;
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) {
        *encoding = PROFILE_UTF16LE;
        return 2;
    }
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFE\xFF") == 0) {
        *encoding = PROFILE_UTF16BE;
        return 2;
    }
    *encoding = PROFILE_CP936;
    return 0;
}

} // namespace

// ---- reading ----------------------------------------------------------------------

bool CProfile::Load(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes)) {
        Parse(std::string());
        return false;
    }
    Parse(std::move(bytes));
    return true;
}

void CProfile::Parse(std::string bytes)
{
    m_sections.clear();
    m_index.clear();
    m_last = kNone;
    m_bytes = std::move(bytes);
    // A guess at the sections, so the list of them and their index grow only once.
    const size_t sections = (size_t)std::count(m_bytes.begin(), m_bytes.end(), '[');
    m_sections.reserve(sections);
    m_numbered = false;
    size_t pos = ByteOrderMark(m_bytes, &m_encoding);
    CFileText text(m_encoding, m_bytes);
    Section* current = nullptr;
    while (pos < text.Size()) {
        // One line: up to CR or LF.
        size_t begin = pos, end = pos;
        if (text.ByteWise()) {
            // Both are bytes below '@' (see Find).
            while (end < text.Size() && m_bytes[end] != '\r' && m_bytes[end] != '\n')
                ++end;
            pos = end < text.Size() ? end + 1 : end;
        } else
            for (;;) {
                if (end >= text.Size()) {
                    pos = end;
                    break;
                }
                size_t len;
                uint32_t c = text.At(end, &len);
                if (c == '\r' || c == '\n') {
                    pos = end + len;
                    break;
                }
                end += len;
            }
        text.Trim(&begin, &end);
        if (begin == end)
            continue;
        size_t first;
        uint32_t lead = text.At(begin, &first);
        if (lead == ';')
            continue;
        if (lead == '[') {
            size_t close = text.Find(begin + first, end, ']');
            if (close != std::string::npos) {
                size_t nameBegin = begin + first, nameEnd = close;
                text.Trim(&nameBegin, &nameEnd);
                m_sections.push_back(Section());
                m_sections.back().name = text.Utf8(nameBegin, nameEnd);
                current = &m_sections.back();
                // The program writes four keys to a section.
                current->keys.reserve(4);
                continue;
            }
        }
        size_t eq = text.Find(begin, end, '=');
        // Lines without '=' and keys before the first section are never found by name.
        if (eq == std::string::npos || !current)
            continue;
        size_t keyBegin = begin, keyEnd = eq;
        text.Trim(&keyBegin, &keyEnd);
        size_t eqLen;
        text.At(eq, &eqLen);
        size_t valueBegin = eq + eqLen, valueEnd = end;
        text.Trim(&valueBegin, &valueEnd);
        current->keys.push_back(
            Key{text.Utf8(keyBegin, keyEnd), text.Utf8(valueBegin, valueEnd), valueBegin, valueEnd});
    }
    // The program writes sections 0, 1, 2, ... in order: each is found by its number, and
    // no index is needed (no name repeats). Any other file gets the index.
    m_numbered = true;
    for (size_t i = 0; m_numbered && i < m_sections.size(); ++i)
        m_numbered = m_sections[i].name == std::to_string(i);
    if (!m_numbered) {
        m_index.reserve(m_sections.size());
        // The first section of a name is the one found.
        for (size_t i = 0; i < m_sections.size(); ++i)
            m_index.emplace(LowerAscii(m_sections[i].name), i);
    }
}

const CProfile::Section* CProfile::Find(const std::string& section) const
{
    // LoadList asks for the keys of one section after another.
    if (m_last != kNone && section == m_lastName)
        return &m_sections[m_last];
    // An index, not a walk: LoadList asks for every section of a long file, by names
    // (numbers) that need neither trimming nor lower case.
    bool plain = !section.empty() && !IsBlank((unsigned char)section.front()) &&
                 !IsBlank((unsigned char)section.back());
    for (size_t i = 0; plain && i < section.size(); ++i)
        plain = !(section[i] >= 'A' && section[i] <= 'Z');
    const std::string name = plain ? section : LowerAscii(Trim(section));
    size_t at = kNone;
    if (m_numbered) {
        // Only a number as the file writes it (no sign, no leading zero) names a section.
        bool number = !name.empty() && name.size() < 10 && (name[0] != '0' || name.size() == 1);
        size_t n = 0;
        for (size_t i = 0; number && i < name.size(); ++i) {
            number = name[i] >= '0' && name[i] <= '9';
            n = n * 10 + (size_t)(name[i] - '0');
        }
        if (number && n < m_sections.size())
            at = n;
    } else {
        auto it = m_index.find(name);
        if (it != m_index.end())
            at = it->second;
    }
    if (at == kNone)
        return nullptr;
    m_lastName = section;
    m_last = at;
    return &m_sections[m_last];
}

bool CProfile::GetString(const std::string& section, const std::string& key, std::string* value, size_t bufferSize,
                         std::string* raw) const
{
    const Section* s = Find(section);
    if (!s)
        return false;
    std::string name = Trim(key);
    for (const Key& kv : s->keys) {
        if (!SameName(kv.name, name))
            continue;
        CFileText text(m_encoding, m_bytes);
        std::string v = kv.value;
        size_t begin = kv.rawBegin, end = kv.rawEnd;
        if (v.size() > 1 && IsQuote(v[0]) && v.back() == v[0]) {
            v = v.substr(1, v.size() - 2);
            size_t quote;
            text.At(begin, &quote);
            begin += quote;
            end -= quote;
        }
        // Cut by characters, counting the bytes each takes in code page 936, as the
        // buffer of the A function holds them.
        size_t limit = bufferSize ? bufferSize - 1 : 0;
        bool fits = m_encoding == PROFILE_CP936 ? end - begin <= limit : false;
        if (!fits) {
            size_t bytes = 0, at = begin;
            while (at < end) {
                size_t len;
                uint32_t c = text.At(at, &len);
                char b[2];
                size_t size = m_encoding == PROFILE_CP936 ? len : std::max<size_t>(1, Cp936Encode(c, b));
                if (bytes + size > limit)
                    break;
                bytes += size;
                at += len;
            }
            if (at < end) {
                end = at;
                v = text.Utf8(begin, end);
            }
        }
        *value = std::move(v);
        if (raw)
            raw->assign(m_bytes, begin, end - begin);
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

CProfileWriter::CProfileWriter(ProfileEncoding encoding) : m_encoding(encoding)
{
    switch (encoding) {
    case PROFILE_UTF8: m_bytes = "\xEF\xBB\xBF"; break;
    case PROFILE_UTF16LE: m_bytes = "\xFF\xFE"; break;
    case PROFILE_UTF16BE: m_bytes = "\xFE\xFF"; break;
    default: break;
    }
}

void CProfileWriter::Append(const std::string& text)
{
    // ASCII is the same bytes in code page 936 and UTF-8; a long list is mostly that.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    switch (m_encoding) {
    case PROFILE_CP936: m_bytes += ascii ? text : Utf8ToCp936Lossy(text); return;
    case PROFILE_UTF8: m_bytes += ascii ? text : ValidUtf8(text); return;
    default: break;
    }
    auto unit = [this](uint32_t u) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        m_bytes += m_encoding == PROFILE_UTF16LE ? lo : hi;
        m_bytes += m_encoding == PROFILE_UTF16LE ? hi : lo;
    };
    for (size_t i = 0; i < text.size();) {
        size_t len;
        uint32_t c = Utf8CharAt(text, i, &len);
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
        i += len;
    }
}

void CProfileWriter::Append(const char* ascii)
{
    if (m_encoding == PROFILE_CP936 || m_encoding == PROFILE_UTF8)
        m_bytes += ascii;
    else
        Append(std::string(ascii));
}

// Piece by piece: a text converts the same in pieces as whole, as every piece boundary
// falls on ASCII, and a long list would otherwise build a few strings for every line.
void CProfileWriter::Section(const std::string& name)
{
    Append("[");
    Append(name);
    Append("]\r\n");
}

namespace {
bool NeedsQuotes(const std::string& value)
{
    return !value.empty() && (IsBlank((unsigned char)value[0]) || IsBlank((unsigned char)value.back()) ||
                              (value.size() > 1 && IsQuote(value[0]) && value.back() == value[0]));
}
} // namespace

void CProfileWriter::Key(const std::string& key, const std::string& value)
{
    bool quote = NeedsQuotes(value);
    Append(key);
    Append(quote ? "=\"" : "=");
    Append(value);
    Append(quote ? "\"\r\n" : "\r\n");
}

void CProfileWriter::Key(const std::string& key, const std::string& value, const std::string& raw)
{
    // Half a UTF-16 unit would shift every byte after it off its place: such a value
    // (cut by the end of the file) goes in as its text.
    if ((m_encoding == PROFILE_UTF16LE || m_encoding == PROFILE_UTF16BE) && raw.size() % 2) {
        Key(key, value);
        return;
    }
    // The value's first and last characters are those of its bytes (blanks and quotes
    // are ASCII in every encoding), so the text decides the quotes.
    bool quote = NeedsQuotes(value);
    Append(key);
    Append(quote ? "=\"" : "=");
    m_bytes += raw;
    Append(quote ? "\"\r\n" : "\r\n");
}

// ---- files ------------------------------------------------------------------------

namespace {

// Beside the file: its lock, and the temporary files of its saves (the name, then six
// letters or digits).
const char kLockSuffix[] = ".hidbench-lock";
const char kTempInfix[] = ".hidbench-save-";
const size_t kTempRandom = 6;

bool IsTempName(const std::string& name, const std::string& base)
{
    std::string prefix = base + kTempInfix;
    if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// The folder part (with its separator) and the name part of a path.
void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
#ifdef _WIN32
    size_t slash = path.find_last_of("\\/");
#else
    size_t slash = path.rfind('/');
#endif
    *folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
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

std::string Utf8Path(const std::wstring& path)
{
    if (path.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, path.data(), (int)path.size(), nullptr, 0, nullptr, nullptr);
    std::string s((size_t)(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.data(), (int)path.size(), &s[0], n, nullptr, nullptr);
    return s;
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

// The file a path names, through symbolic links. Empty when the links go round.
std::string ResolveLinks(const std::string& path)
{
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return path;
    HANDLE h = CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return path;
    std::wstring target(32768, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, &target[0], (DWORD)target.size(), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= target.size())
        return path;
    target.resize(n);
    return Utf8Path(target);
#else
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return p;
        std::vector<char> buffer(4096);
        ssize_t n;
        while ((n = readlink(p.c_str(), buffer.data(), buffer.size())) == (ssize_t)buffer.size())
            buffer.resize(buffer.size() * 2);
        if (n <= 0)
            return p;
        std::string link(buffer.data(), (size_t)n);
        if (link[0] != '/') {
            std::string folder, name;
            SplitPath(p, &folder, &name);
            link = folder + link;
        }
        p = link;
    }
    errno = ELOOP;
    return std::string();
#endif
}

// Removes the temporary files that saves of this file left when they were killed. Only
// while holding the file's lock: then no save of it is running.
void RemoveStaleTemporaries(const std::string& target)
{
    std::string folder, base;
    SplitPath(target, &folder, &base);
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(WidePath(target + kTempInfix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = Utf8Path(found.cFileName);
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTempName(name, base))
            DeleteFileW(WidePath(folder + name).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
#else
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        struct stat st;
        if (IsTempName(name, base) && lstat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            unlink((folder + name).c_str());
    }
    closedir(dir);
#endif
}

} // namespace

FileReadResult ReadFileBounded(const std::string& path, size_t limit, std::string* bytes)
{
    bytes->clear();
#ifdef _WIN32
    std::wstring wide = WidePath(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? FILE_MISSING : FILE_UNREADABLE;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return FILE_NOT_REGULAR;
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return FILE_UNREADABLE;
    FileReadResult result = FILE_READ;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        result = FILE_NOT_REGULAR;
    } else if (!GetFileSizeEx(h, &size)) {
        result = FILE_UNREADABLE;
    } else if ((unsigned long long)size.QuadPart > (unsigned long long)limit) {
        result = FILE_TOO_LARGE;
    } else {
        bytes->reserve((size_t)size.QuadPart);
        char chunk[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h, chunk, sizeof chunk, &n, nullptr)) {
                result = FILE_UNREADABLE;
                break;
            }
            if (n == 0)
                break;
            // The file may grow while it is read.
            if (n > limit - bytes->size()) {
                result = FILE_TOO_LARGE;
                break;
            }
            bytes->append(chunk, n);
        }
    }
    CloseHandle(h);
#else
    // Looked at before it is opened: opening a device or a FIFO may block or act.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FILE_MISSING;
        return FILE_UNREADABLE;
    }
    if (!S_ISREG(st.st_mode))
        return FILE_NOT_REGULAR;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FILE_MISSING : FILE_UNREADABLE;
    FileReadResult result = FILE_READ;
    // It may have been swapped for something else in between.
    if (fstat(fd, &st) != 0) {
        result = FILE_UNREADABLE;
    } else if (!S_ISREG(st.st_mode)) {
        result = FILE_NOT_REGULAR;
    } else if ((unsigned long long)st.st_size > (unsigned long long)limit) {
        result = FILE_TOO_LARGE;
    } else {
        bytes->reserve((size_t)st.st_size);
        char chunk[65536];
        for (;;) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = FILE_UNREADABLE;
                break;
            }
            if (n == 0)
                break;
            if ((size_t)n > limit - bytes->size()) {
                result = FILE_TOO_LARGE;
                break;
            }
            bytes->append(chunk, (size_t)n);
        }
    }
    close(fd);
#endif
    if (result != FILE_READ)
        bytes->clear();
    return result;
}

bool FileExists(const std::string& path)
{
#ifdef _WIN32
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

bool IsIrregularFile(const std::string& path)
{
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
#endif
}

bool RegularFileSizeDiffers(const std::string& path, size_t size)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    // A symbolic link tells its own size, not its file's: that one is read.
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT)))
        return false;
    return (((unsigned long long)data.nFileSizeHigh << 32) | data.nFileSizeLow) != (unsigned long long)size;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (unsigned long long)st.st_size != size;
#endif
}

bool ReadWholeFile(const std::string& path, std::string* bytes)
{
    return ReadFileBounded(path, (size_t)-1, bytes) == FILE_READ;
}

// ---- the lock ---------------------------------------------------------------------

bool CFileLock::Held() const
{
#ifdef _WIN32
    return m_handle != nullptr;
#else
    return m_fd >= 0;
#endif
}

bool CFileLock::Covers(const std::string& path) const
{
    return Held() && ResolveLinks(path) == m_target;
}

bool CFileLock::Acquire(const std::string& path, int timeoutMs, std::string* error)
{
    Release();
    std::string target = ResolveLinks(path);
    if (target.empty()) {
        SetError(error, "follow symbolic link");
        return false;
    }
    if (IsIrregularFile(target)) {
        if (error)
            *error = "not a regular file: " + target;
        return false;
    }
    std::string lockPath = target + kLockSuffix;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
#ifdef _WIN32
        // Opened for no one else to share: the open is the lock, and the file goes with
        // the handle, also when its holder is killed.
        std::wstring wide = WidePath(lockPath);
        HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            m_target = target;
            m_lockPath = lockPath;
            return true;
        }
        DWORD e = GetLastError();
        // Held by another, or still being deleted by the last holder; anything else (a
        // folder the user may not write) does not pass by waiting.
        bool busy = e == ERROR_SHARING_VIOLATION || e == ERROR_LOCK_VIOLATION ||
                    (e == ERROR_ACCESS_DENIED && GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!busy) {
            SetLastError(e);
            SetError(error, "open lock file");
            return false;
        }
#else
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
        // A lock file another user left is still good to lock through a read-only open.
        if (fd < 0 && errno == EACCES) {
            fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
            // None there: the folder is what may not be written.
            if (fd < 0 && errno == ENOENT)
                errno = EACCES;
        }
        if (fd < 0) {
            SetError(error, "open lock file");
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The holder before removes the lock file before it lets go: a lock on a file
            // that is no longer at the path locks nothing, so open it again.
            struct stat mine, now;
            if (fstat(fd, &mine) == 0 && stat(lockPath.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
                mine.st_ino == now.st_ino) {
                m_fd = fd;
                m_target = target;
                m_lockPath = lockPath;
                return true;
            }
            close(fd);
            continue;
        }
        int e = errno;
        close(fd);
        if (e != EWOULDBLOCK && e != EINTR) {
            errno = e;
            SetError(error, "lock");
            return false;
        }
#endif
        if (std::chrono::steady_clock::now() >= until) {
            if (error)
                *error = "the file is locked by another program: " + lockPath;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CFileLock::Release()
{
    if (!Held())
        return;
#ifdef _WIN32
    CloseHandle((HANDLE)m_handle);
    m_handle = nullptr;
#else
    // Removed while still locked, so a waiter never locks a file that is going.
    unlink(m_lockPath.c_str());
    close(m_fd);
    m_fd = -1;
#endif
    m_target.clear();
    m_lockPath.clear();
}

// ---- replacing a file -------------------------------------------------------------

bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error, const CFileLock* held)
{
    std::string target = ResolveLinks(path);
    if (target.empty()) {
        SetError(error, "follow symbolic link");
        return false;
    }
    CFileLock own;
    if (!(held && held->Covers(target)) && !own.Acquire(target, 10000, error))
        return false;
#ifdef _WIN32
    std::wstring wideTarget = WidePath(target);
    DWORD attributes = GetFileAttributesW(wideTarget.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
            if (error)
                *error = "not a regular file";
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            if (error)
                *error = "the file is read-only";
            return false;
        }
    }
    RemoveStaleTemporaries(target);
    static unsigned long counter = 0;
    std::wstring temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        unsigned long long seed = ((unsigned long long)GetCurrentProcessId() << 32) ^ GetTickCount() ^
                                  (++counter * 0x9E3779B97F4A7C15ull);
        std::string random;
        for (size_t i = 0; i < kTempRandom; ++i, seed /= 62)
            random += digits[seed % 62];
        temp = WidePath(target + kTempInfix + random);
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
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
    if (ok && !MoveFileExW(temp.c_str(), wideTarget.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        SetError(error, "replace file");
        ok = false;
    }
    if (!ok)
        DeleteFileW(temp.c_str());
    return ok;
#else
    struct stat st;
    bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (error)
            *error = "not a regular file: " + target;
        return false;
    }
    // The rename below needs only the folder's permission; the file's own says whether
    // the user may change it.
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        SetError(error, "may not write " + target);
        return false;
    }
    RemoveStaleTemporaries(target);
    std::string temp = target + kTempInfix + "XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0) {
        SetError(error, "create temporary file");
        return false;
    }
    // mkstemp makes the file private and ours: give it the old file's owner (where we
    // may) and mode, or the mode a new file gets. The owner first: a change of owner
    // clears the set-id bits.
    mode_t mode;
    if (exists) {
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd, st.st_uid, st.st_gid) != 0 &&
            fchown(fd, (uid_t)-1, st.st_gid) != 0) {
            // Not ours to give away: the file becomes the saving user's.
        }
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
    if (ok && rename(temp.c_str(), target.c_str()) != 0) {
        SetError(error, "replace file");
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
#endif
}
