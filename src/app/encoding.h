// UTF-8 inside the program, code page 936 in data.ini: the conversions between the two.
// Linux uses glibc's iconv ("CP936"), Windows its own code page 936 tables.
#pragma once

#include <string>

// Code page 936 bytes to UTF-8. A byte sequence that is not a character of the code page
// becomes U+FFFD, one for each byte that cannot start a character, so a damaged file
// still loads and shows where it is damaged.
std::string Cp936ToUtf8(const std::string& bytes);

// UTF-8 to code page 936. False when the text is not valid UTF-8 or holds a character
// that the code page cannot hold; *out is then unspecified.
bool Utf8ToCp936(const std::string& text, std::string* out);

// As Utf8ToCp936, but every character the code page cannot hold (or every invalid UTF-8
// byte) is written as '?'.
std::string Utf8ToCp936Lossy(const std::string& text);

// Whether the text survives a trip to code page 936 and back unchanged.
bool FitsCp936(const std::string& text);

// The text with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& text);

// UTF-16 (little-endian) to UTF-8, for profile files saved as "Unicode". An unpaired
// surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(const std::string& bytes);
