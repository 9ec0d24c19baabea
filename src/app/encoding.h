// UTF-8 inside the program, code page 936 in data.ini: the conversions between the two.
// Code page 936 is converted with the program's own copy of Windows' table (user-defined
// areas and all, without best fit), so both builds read and write every byte pair the
// way Windows does.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One character at `at`: its code point, or U+FFFD where the bytes there are not one
// character; *length says how many bytes it took (at least one).
// Code page 936: one byte, or a lead byte with its trail byte.
uint32_t Cp936CharAt(const std::string& bytes, size_t at, size_t* length);
// UTF-8: a whole character, or else the longest start of one, so a damaged character
// counts once and the byte after it is not swallowed.
uint32_t Utf8CharAt(const std::string& text, size_t at, size_t* length);

// The code page 936 bytes of one character: 1 or 2 written to `out`, 0 when the code
// page cannot hold it.
size_t Cp936Encode(uint32_t codePoint, char out[2]);

void AppendUtf8(std::string& out, uint32_t codePoint);
