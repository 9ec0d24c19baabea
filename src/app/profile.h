// Private-profile (INI) files read and written the way the Windows private-profile
// functions do, with the same code on every platform, so data.ini moves between the
// builds and files written by older versions or by hand still load.
//
// Reading (as GetPrivateProfileString / GetPrivateProfileInt):
// - the file is code page 936, unless it starts with a UTF-8 or UTF-16 byte-order mark;
// - a line ends at CR, LF or CR LF; blank lines and lines starting with ';' are skipped;
// - "[name]" opens a section; "key = value" is a key; blanks around names and values go;
// - section and key names compare without regard to ASCII case;
// - the first of repeated keys wins, and so does the first of repeated sections (a later
//   section of the same name is not looked at at all);
// - a value enclosed in a pair of the same quotes (' or ") loses them; a ';' inside a
//   value is part of it.
// The file is read character by character in its own encoding, as Windows reads it after
// converting it, so the bytes of each value are known too: a value that is written back
// unchanged keeps them, whatever they are.
// Writing gives the layout WritePrivateProfileString gives a fresh file: "[name]\r\n"
// then "key=value\r\n" per key, no blank lines, in the encoding of the file it replaces.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// How a profile file's text is stored. Files with a byte-order mark keep it.
enum ProfileEncoding {
    PROFILE_CP936,
    PROFILE_UTF8,
    PROFILE_UTF16LE,
    PROFILE_UTF16BE,
};

class CProfile {
public:
    // Reads the file. A missing or unreadable file gives an empty profile and false.
    bool Load(const std::string& path);
    // Parses the bytes of a file, which the profile keeps.
    void Parse(std::string bytes);

    ProfileEncoding Encoding() const { return m_encoding; }
    size_t SectionCount() const { return m_sections.size(); }
    // The value (UTF-8) as read into a buffer of bufferSize bytes: at most bufferSize - 1
    // bytes in code page 936, cut before a character that does not fit whole. False when
    // the section or the key is missing. *raw, when given, gets the same value as the
    // bytes that stand for it in the file.
    bool GetString(const std::string& section, const std::string& key, std::string* value, size_t bufferSize = 260,
                   std::string* raw = nullptr) const;
    // GetPrivateProfileInt: the default when the section, the key or its value is missing.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) const;

private:
    struct Key {
        std::string name;
        std::string value;       // UTF-8
        size_t rawBegin, rawEnd; // the value's bytes in m_bytes
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };
    const Section* Find(const std::string& section) const;

    ProfileEncoding m_encoding = PROFILE_CP936;
    std::string m_bytes;
    std::vector<Section> m_sections;
    // Sections named 0, 1, 2, ... in order, found by position; otherwise the index of
    // section names, ASCII lower-cased, to the first section of that name.
    bool m_numbered = false;
    std::unordered_map<std::string, size_t> m_index;
    // The section asked for last, by the name it was asked by.
    static constexpr size_t kNone = (size_t)-1;
    mutable std::string m_lastName;
    mutable size_t m_last = kNone;
};

// The integer of a profile value as GetPrivateProfileInt reads it: leading blanks, an
// optional sign, then decimal digits up to the first other character, wrapping to 32 bits
// as the platform does; no digits give 0.
int ProfileTextToInt(const std::string& text);

// Builds the bytes of a profile file, section by section, from UTF-8 text.
class CProfileWriter {
public:
    explicit CProfileWriter(ProfileEncoding encoding = PROFILE_CP936);
    void Section(const std::string& name);
    // A value that the reader would change (blanks at its ends, or a pair of enclosing
    // quotes) is written inside quotes, which the reader takes off again.
    void Key(const std::string& key, const std::string& value);
    // As Key, but the value goes in as `raw`, the bytes that stood for it in a file of
    // this encoding (CProfile::GetString), so a value read and written back is unchanged
    // even where its bytes are not a text of the encoding.
    void Key(const std::string& key, const std::string& value, const std::string& raw);
    // The file's bytes. In code page 936 a character the code page cannot hold is '?'.
    const std::string& Bytes() const { return m_bytes; }

private:
    void Append(const std::string& text);
    void Append(const char* ascii);

    ProfileEncoding m_encoding;
    std::string m_bytes;
};

// ---- files ------------------------------------------------------------------------

// What reading a file found.
enum FileReadResult {
    FILE_READ,        // the bytes are in *bytes
    FILE_MISSING,     // nothing at the path
    FILE_NOT_REGULAR, // a directory, a FIFO, a device: not opened for reading
    FILE_TOO_LARGE,   // more than the limit
    FILE_UNREADABLE,  // present, but it could not be read
};

// Reads a regular file of at most `limit` bytes. A FIFO or a device is never read from,
// so a read cannot block or run without end.
FileReadResult ReadFileBounded(const std::string& path, size_t limit, std::string* bytes);
// Whether anything (readable or not) stands at the path.
bool FileExists(const std::string& path);
// Whether what stands at the path, through symbolic links, is a folder, a FIFO or a
// device: a file the store never reads nor replaces.
bool IsIrregularFile(const std::string& path);
// Whether a regular file stands at the path, through symbolic links, with another size
// than `size`: then it does not hold those bytes, which it takes no read to tell.
bool RegularFileSizeDiffers(const std::string& path, size_t size);
// The whole regular file, as bytes. False when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// An exclusive lock on a file of the store, shared by every process of the program on
// every build: a lock file beside the file, which goes away with its holder (or is
// taken over after a holder that was killed).
class CFileLock {
public:
    CFileLock() {}
    ~CFileLock() { Release(); }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

    // Waits up to timeoutMs for the lock of the file at `path` (through symbolic links:
    // the file they lead to). False when it could not be had, or when the path holds no
    // regular file (no lock file is made beside a device); *error then says why.
    bool Acquire(const std::string& path, int timeoutMs = 10000, std::string* error = nullptr);
    void Release();
    bool Held() const;
    // Whether this lock is held and covers the file at `path`.
    bool Covers(const std::string& path) const;

private:
#ifdef _WIN32
    void* m_handle = nullptr;
#else
    int m_fd = -1;
#endif
    std::string m_target;
    std::string m_lockPath;
};

// Replaces the file with these bytes. They are written to a temporary file beside it,
// which then takes the old file's place, so a failure at any step leaves the old file
// whole. A symbolic link is written through: the file it leads to is replaced, the link
// stays. The replaced file keeps its mode, and its owner where the process may set it.
// Refused when the file is not a regular file or when the user may not write it (its
// mode bits and ACL, or the read-only attribute), even though the folder would allow the
// replacement. The file's lock is held for the time of the write (taken here unless
// `held` covers the file already), and temporary files that a killed save left beside
// the file are removed first. False on any failure; *error then says which step failed.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr,
                         const CFileLock* held = nullptr);
