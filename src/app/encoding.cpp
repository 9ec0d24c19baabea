#include "app/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include "platform/hidtypes.h"   // brings <windows.h> the one way the program includes it
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";   // U+FFFD in UTF-8

void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | (cp >> 6));
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | (cp >> 12));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | (cp >> 18));
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}

// Bytes of the UTF-8 sequence at `at`: a whole character, or else the longest start of
// one (at least one byte), so a damaged or cut-off character counts once and the byte
// after it is not swallowed. *valid tells which.
size_t Utf8SequenceLength(const std::string& text, size_t at, bool* valid = nullptr)
{
    unsigned char lead = (unsigned char)text[at];
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;   // range of the second byte
    if (lead < 0x80)
        len = 1;
    else if (lead >= 0xC2 && lead <= 0xDF)
        len = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            lo = 0xA0;        // overlong
        if (lead == 0xED)
            hi = 0x9F;        // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            lo = 0x90;
        if (lead == 0xF4)
            hi = 0x8F;        // past U+10FFFF
    }
    size_t matched = 1;
    while (matched < len && at + matched < text.size()) {
        unsigned char c = (unsigned char)text[at + matched];
        bool fits = matched == 1 ? (c >= lo && c <= hi) : ((c & 0xC0) == 0x80);
        if (!fits)
            break;
        ++matched;
    }
    if (valid)
        *valid = len != 0 && matched == len;
    return matched;
}

// Most of data.ini is ASCII, the same bytes in UTF-8 and in code page 936, and a call to
// the converter for each short run of other characters would cost more than the whole
// conversion. So the runs go in one call, each followed by a line feed (a byte that
// no character of either encoding holds), and come back to their places. `runEnd` tells
// where the run at a byte ends. False when the runs do not convert cleanly; the caller
// then converts the whole text its careful way.
template <class RunEnd, class Converter>
bool ConvertOutsideAscii(const std::string& text, RunEnd runEnd, Converter convert, std::string* out)
{
    std::string runs;
    std::vector<size_t> bounds;   // start and end of each run
    for (size_t i = 0; i < text.size();) {
        if ((unsigned char)text[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t end = runEnd(text, i);
        bounds.push_back(i);
        bounds.push_back(end);
        runs.append(text, i, end - i);
        runs += '\n';
        i = end;
    }
    if (bounds.empty()) {
        *out = text;
        return true;
    }
    std::string converted;
    if (!convert(runs, &converted) ||
        (size_t)std::count(converted.begin(), converted.end(), '\n') != bounds.size() / 2)
        return false;
    out->clear();
    out->reserve(text.size() + converted.size());
    size_t from = 0, at = 0;
    for (size_t k = 0; k < bounds.size(); k += 2) {
        out->append(text, from, bounds[k] - from);
        const size_t feed = converted.find('\n', at);
        out->append(converted, at, feed - at);
        at = feed + 1;
        from = bounds[k + 1];
    }
    out->append(text, from, std::string::npos);
    return true;
}

// A run of code page 936: a lead byte takes the byte after it as its trail, which may be
// an ASCII letter.
size_t Cp936RunEnd(const std::string& bytes, size_t i)
{
    while (i < bytes.size() && (unsigned char)bytes[i] >= 0x80) {
        const unsigned char c = (unsigned char)bytes[i];
        const bool lead = c >= 0x81 && c <= 0xFE;
        i += lead && i + 1 < bytes.size() && (unsigned char)bytes[i + 1] >= 0x40 ? 2 : 1;
    }
    return i;
}

// A run of UTF-8: no byte of a multi-byte character is ASCII.
size_t Utf8RunEnd(const std::string& text, size_t i)
{
    while (i < text.size() && (unsigned char)text[i] >= 0x80)
        ++i;
    return i;
}

#ifndef _WIN32
// One iconv pass over the whole input. `onBad` is called at a sequence the converter
// refuses (or one cut off at the end) with the input position; it returns how many bytes
// to skip, or 0 to give up.
template <typename OnBad>
bool Convert(const char* to, const char* from, const std::string& in, std::string* out, OnBad onBad)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1)
        return false;
    out->clear();
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char chunk[4096];
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = chunk;
        size_t dstLeft = sizeof chunk;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out->append(chunk, dst - chunk);
        if (r != (size_t)-1)
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ, or EINVAL for a sequence cut off by the end of the input.
        size_t skip = onBad(*out, (size_t)(src - in.data()));
        if (skip == 0) {
            ok = false;
            break;
        }
        if (skip > srcLeft)
            skip = srcLeft;
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return ok;
}
#else
std::wstring Widen(UINT codePage, DWORD flags, const char* text, int length, bool* ok)
{
    *ok = true;
    if (length == 0)
        return std::wstring();
    int n = MultiByteToWideChar(codePage, flags, text, length, nullptr, 0);
    if (n <= 0) {
        *ok = false;
        return std::wstring();
    }
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(codePage, flags, text, length, &w[0], n);
    return w;
}

std::string Narrow(UINT codePage, DWORD flags, const std::wstring& w, bool* usedDefault)
{
    BOOL used = FALSE;
    // Code page 65001 takes no default-character arguments.
    BOOL* usedArg = codePage == CP_UTF8 ? nullptr : &used;
    std::string out;
    if (!w.empty()) {
        int n = WideCharToMultiByte(codePage, flags, w.data(), (int)w.size(), nullptr, 0, nullptr, usedArg);
        if (n > 0) {
            out.assign((size_t)n, '\0');
            WideCharToMultiByte(codePage, flags, w.data(), (int)w.size(), &out[0], n, nullptr, usedArg);
        } else {
            used = TRUE;
        }
    }
    if (usedDefault)
        *usedDefault = used != FALSE;
    return out;
}

// U+10000 and above are two UTF-16 units but one character: one '?' in code page 936.
std::wstring OneUnitPerCharacter(const std::wstring& w)
{
    std::wstring units;
    units.reserve(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        bool pair = w[i] >= 0xD800 && w[i] <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF;
        units += pair ? L'?' : w[i];
        if (pair)
            ++i;
    }
    return units;
}
#endif

} // namespace

std::string Cp936ToUtf8(const std::string& bytes)
{
#ifndef _WIN32
    std::string out;
    if (ConvertOutsideAscii(bytes, Cp936RunEnd,
                            [](const std::string& runs, std::string* converted) {
                                return Convert("UTF-8", "CP936", runs, converted,
                                               [](std::string&, size_t) { return (size_t)0; });
                            },
                            &out))
        return out;
    bool ok = Convert("UTF-8", "CP936", bytes, &out, [](std::string& o, size_t) {
        o += kReplacement;
        return (size_t)1;
    });
    if (ok)
        return out;
    // No converter at all: keep what is plain ASCII.
    out.clear();
    for (unsigned char c : bytes)
        if (c < 0x80)
            out += (char)c;
        else
            out += kReplacement;
    return out;
#else
    std::string fast;
    if (ConvertOutsideAscii(bytes, Cp936RunEnd,
                            [](const std::string& runs, std::string* out) {
                                bool ok = false;
                                std::wstring w = Widen(936, MB_ERR_INVALID_CHARS, runs.data(), (int)runs.size(), &ok);
                                if (ok)
                                    *out = Narrow(CP_UTF8, 0, w, nullptr);
                                return ok;
                            },
                            &fast))
        return fast;
    bool ok = false;
    std::wstring w = Widen(936, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(), &ok);
    if (ok)
        return Narrow(CP_UTF8, 0, w, nullptr);
    // Some sequence is not of the code page: go character by character.
    std::string out;
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = (unsigned char)bytes[i];
        if (c < 0x80) {
            out += (char)c;
            ++i;
            continue;
        }
        int len = (IsDBCSLeadByteEx(936, c) && i + 1 < bytes.size()) ? 2 : 1;
        std::wstring one = Widen(936, MB_ERR_INVALID_CHARS, bytes.data() + i, len, &ok);
        if (ok && !one.empty()) {
            out += Narrow(CP_UTF8, 0, one, nullptr);
            i += len;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
#endif
}

bool Utf8ToCp936(const std::string& text, std::string* out)
{
#ifndef _WIN32
    return Convert("CP936", "UTF-8", text, out, [](std::string&, size_t) { return (size_t)0; });
#else
    bool ok = false;
    std::wstring w = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), (int)text.size(), &ok);
    if (!ok)
        return false;
    bool usedDefault = false;
    // No best fit: a character the code page lacks must fail, not turn into a look-alike.
    *out = Narrow(936, WC_NO_BEST_FIT_CHARS, w, &usedDefault);
    return !usedDefault;
#endif
}

std::string Utf8ToCp936Lossy(const std::string& text)
{
    std::string out;
#ifndef _WIN32
    // Text the code page holds whole (the program's own) goes the short way.
    if (ConvertOutsideAscii(text, Utf8RunEnd,
                            [](const std::string& runs, std::string* converted) {
                                return Convert("CP936", "UTF-8", runs, converted,
                                               [](std::string&, size_t) { return (size_t)0; });
                            },
                            &out))
        return out;
    bool ok = Convert("CP936", "UTF-8", text, &out, [&text](std::string& o, size_t at) {
        o += '?';
        return Utf8SequenceLength(text, at);
    });
    if (!ok) {
        out.clear();
        for (unsigned char c : text)
            if (c < 0x80)
                out += (char)c;
            else if (c >= 0xC0)
                out += '?';
    }
#else
    // Text the code page holds whole (the program's own) goes the short way.
    if (ConvertOutsideAscii(text, Utf8RunEnd,
                            [](const std::string& runs, std::string* converted) {
                                bool ok = false;
                                std::wstring w = Widen(CP_UTF8, MB_ERR_INVALID_CHARS, runs.data(), (int)runs.size(), &ok);
                                if (ok)
                                    *converted = Narrow(936, WC_NO_BEST_FIT_CHARS, OneUnitPerCharacter(w), nullptr);
                                return ok;
                            },
                            &out))
        return out;
    bool ok = false;
    // Without MB_ERR_INVALID_CHARS a bad UTF-8 byte becomes U+FFFD, which then becomes '?'.
    std::wstring w = Widen(CP_UTF8, 0, text.data(), (int)text.size(), &ok);
    out = Narrow(936, WC_NO_BEST_FIT_CHARS, OneUnitPerCharacter(w), nullptr);
#endif
    return out;
}

bool FitsCp936(const std::string& text)
{
    std::string bytes;
    if (!Utf8ToCp936(text, &bytes))
        return false;
    return Cp936ToUtf8(bytes) == text;
}

std::string ValidUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool valid = false;
        size_t len = Utf8SequenceLength(text, i, &valid);
        if (valid)
            out.append(text, i, len);
        else
            out += kReplacement;
        i += len;
    }
    return out;
}

std::string Utf16LeToUtf8(const std::string& bytes)
{
    std::string out;
    size_t n = bytes.size() / 2;
    auto unit = [&bytes](size_t i) {
        return (uint32_t)(unsigned char)bytes[2 * i] | ((uint32_t)(unsigned char)bytes[2 * i + 1] << 8);
    };
    for (size_t i = 0; i < n; ++i) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            uint32_t v = unit(i + 1);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            out += kReplacement;
        else
            AppendUtf8(out, u);
    }
    if (bytes.size() % 2)
        out += kReplacement;
    return out;
}
