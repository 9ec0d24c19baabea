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
// Writing gives the layout WritePrivateProfileString gives a fresh file: "[name]\r\n"
// then "key=value\r\n" per key, no blank lines, code page 936.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CProfile {
public:
    // Reads the file. A missing or unreadable file gives an empty profile and false.
    bool Load(const std::string& path);
    // Parses the bytes of a file.
    void Parse(const std::string& bytes);

    // The value (UTF-8) as read into a buffer of bufferSize bytes: at most bufferSize - 1
    // bytes in code page 936, cut before a character that does not fit whole. False when
    // the section or the key is missing.
    bool GetString(const std::string& section, const std::string& key, std::string* value,
                   size_t bufferSize = 260) const;
    // GetPrivateProfileInt: the default when the section, the key or its value is missing.
    int GetInt(const std::string& section, const std::string& key, int defaultValue) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    const Section* Find(const std::string& section) const;

    std::vector<Section> m_sections;
    // Section names, ASCII lower-cased, to the first section of that name.
    std::unordered_map<std::string, size_t> m_index;
};

// The integer of a profile value as GetPrivateProfileInt reads it: leading blanks, an
// optional sign, then decimal digits up to the first other character, wrapping to 32 bits
// as the platform does; no digits give 0.
int ProfileTextToInt(const std::string& text);

// Builds the text of a profile file, section by section, in UTF-8.
class CProfileWriter {
public:
    void Section(const std::string& name);
    // A value that the reader would change (blanks at its ends, or a pair of enclosing
    // quotes) is written inside quotes, which the reader takes off again.
    void Key(const std::string& key, const std::string& value);
    const std::string& Text() const { return m_text; }
    // The file's bytes: code page 936, '?' for a character the code page cannot hold.
    std::string Bytes() const;

private:
    std::string m_text;
};

// Whether anything (readable or not) stands at the path.
bool FileExists(const std::string& path);
// The whole file, as bytes. False when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);
// Replaces the file with these bytes. They are written to a temporary file beside it,
// which then takes the old file's place, so a failure at any step leaves the old file
// whole. False on any failure; *error then says which step failed.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, std::string* error = nullptr);
